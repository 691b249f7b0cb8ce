#include "script/session_script.h"

#include "document/zoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace script {

namespace {

// How many values follow the word: the names in `fields`.
int fieldCount(const EventSyntax& g)
{
    int count = 0;
    bool inName = false;
    for (char c : g.fields) {
        count += c != ' ' && !inName;
        inName = c != ' ';
    }
    return count;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A script word as a message shows it: quoted, bytes outside printable ASCII as \xNN (a NUL
// would otherwise end the message where C strings end), and cut short past MaxEchoed bytes.
std::string quoted(std::string_view s)
{
    constexpr std::size_t MaxEchoed = 40;
    constexpr char Hex[] = "0123456789abcdef";
    std::string q = "\"";
    for (std::size_t i = 0; i < s.size() && i < MaxEchoed; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            q += static_cast<char>(c);
        } else {
            q += "\\x";
            q += Hex[c >> 4];
            q += Hex[c & 0xf];
        }
    }
    q += '"';
    if (s.size() > MaxEchoed)
        q += "... (" + std::to_string(s.size()) + " bytes)";
    return q;
}

// Whether a decimal (one that looksDecimal) is below 1 in magnitude. from_chars reports
// out of range both for a number too large for a float and for one that rounds to zero;
// this tells them apart, as the two ranges lie far apart on either side of 1.
bool isBelowOne(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    long long magnitude = 0;  // the power of ten of the leading non-zero digit, plus one
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            afterPoint = true;
        } else if (!seenNonZero && s[i] == '0') {
            magnitude -= afterPoint;
        } else {
            seenNonZero = true;
            magnitude += !afterPoint;
        }
    }
    if (i < s.size()) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        long long exponent = 0;
        // Saturates: an exponent of a billion is as far off either way as any larger one.
        for (; i < s.size(); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude <= 0;
}

// from_chars takes no leading '+', which a hand-written script may well have.
std::string_view withoutPlus(std::string_view s)
{
    return !s.empty() && s.front() == '+' ? s.substr(1) : s;
}

// Digits with an optional sign: the only spelling of a whole number we accept.
bool looksWhole(std::string_view s)
{
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// [+-] digits [. digits] | [+-] . digits, then an optional exponent. from_chars alone would
// also take "inf", "nan" and hexadecimal forms, none of which is a position.
bool looksDecimal(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

// Reads one line's values; the first problem found is left in `error`.
class LineReader {
public:
    explicit LineReader(std::string_view word) : m_word(word) {}

    int whole(std::string_view name, std::string_view text)
    {
        if (m_error)
            return 0;
        int v = 0;
        const std::string_view digits = withoutPlus(text);
        if (!looksWhole(text)) {
            fail(std::string(name) + " " + quoted(text) + " is not a whole number");
            return 0;
        }
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || end != digits.data() + digits.size())
            fail(std::string(name) + " " + quoted(text) + " is too large");
        return v;
    }

    float decimal(std::string_view name, std::string_view text)
    {
        if (m_error)
            return 0;
        float v = 0;
        const std::string_view digits = withoutPlus(text);
        if (!looksDecimal(text)) {
            fail(std::string(name) + " " + quoted(text) + " is not a number");
            return 0;
        }
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc::result_out_of_range && isBelowOne(text))
            return text.front() == '-' ? -0.0f : 0.0f;
        if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v))
            fail(std::string(name) + " " + quoted(text) +
                 " is beyond what a single-precision float holds");
        return v;
    }

    void fail(std::string message)
    {
        if (!m_error)
            m_error = std::string(m_word) + ": " + std::move(message);
    }

    const std::optional<std::string>& error() const { return m_error; }

private:
    std::string_view m_word;
    std::optional<std::string> m_error;
};

std::optional<std::string> readEvent(const EventSyntax& g,
                                     const std::vector<std::string_view>& words,
                                     const ScriptLimits& limits, ScriptEvent& event)
{
    const int got = static_cast<int>(words.size()) - 1;
    const int count = fieldCount(g);
    if (got != count && count == 0)
        return std::string(g.word) + " takes no values, got " + std::to_string(got);
    if (got != count)
        return std::string(g.word) + " takes " + std::to_string(count) +
               (count == 1 ? " value (" : " values (") + std::string(g.fields) + "), got " +
               std::to_string(got);

    LineReader r(g.word);
    event.kind = g.kind;
    switch (g.kind) {
    case EventKind::Size:
    case EventKind::Strength: {
        const bool isSize = g.kind == EventKind::Size;
        const ValueRange range = isSize ? limits.size : limits.strength;
        event.value = r.whole(isSize ? "V" : "S", words[1]);
        if (!r.error() && !range.contains(event.value))
            r.fail(std::string(isSize ? "V " : "S ") + std::to_string(event.value) +
                   " is outside the slider's range " + std::to_string(range.min) + ".." +
                   std::to_string(range.max));
        break;
    }
    case EventKind::Down:
    case EventKind::Up:
        event.value = r.whole("button", words[1]);
        // 0 is what a handler gets for a button it has no bit for (back, forward, ...), so a
        // recorded press of one reads back as it was written.
        if (!r.error() && event.value != 0 && event.value != 1 && event.value != 2 &&
            event.value != 4)
            r.fail("button " + std::to_string(event.value) +
                   " is not 0 (any other), 1 (left), 2 (right) or 4 (middle)");
        event.x = r.decimal("X", words[2]);
        event.y = r.decimal("Y", words[3]);
        break;
    case EventKind::Move:
        event.value = r.whole("buttons", words[1]);
        if (!r.error() && (event.value < 0 || event.value > 7))
            r.fail("buttons " + std::to_string(event.value) +
                   " are outside 0..7 (bits 1 left, 2 right, 4 middle)");
        event.x = r.decimal("X", words[2]);
        event.y = r.decimal("Y", words[3]);
        break;
    case EventKind::FormMove:
        event.x = r.decimal("X", words[1]);
        event.y = r.decimal("Y", words[2]);
        break;
    case EventKind::Pan:
        for (int i = 0; i < 2; ++i) {
            const int v = r.whole(i == 0 ? "X" : "Y", words[1 + i]);
            if (!r.error() && (v < 0 || v > MaxPanOffset))
                r.fail(std::string(i == 0 ? "X " : "Y ") + std::to_string(v) +
                       " is outside 0.." + std::to_string(MaxPanOffset));
            (i == 0 ? event.x : event.y) = static_cast<float>(v);
        }
        break;
    case EventKind::Zoom:
        if (const std::optional<document::Zoom> zoom = document::parseZoom(words[1])) {
            event.value = zoom->num;
            event.den = zoom->den;
        } else {
            r.fail("Z " + quoted(words[1]) +
                   " is not a zoom level (1/32, 1/24, 1/16, 1/12, 1/8, 1/6, 1/4, 1/3, 1/2, 2/3, "
                   "1, 3/2, 2, 3, 4, 6, 8, 12, 16, 24 or 32)");
        }
        break;
    case EventKind::Resize:
    case EventKind::Undo:
    case EventKind::Redo:
    case EventKind::Open:
        break;
    }
    return r.error();
}

// The path of an open line: everything after the word and the one blank after it.
std::optional<std::string> readOpen(std::string_view line, ScriptEvent& event)
{
    std::size_t at = line.find_first_not_of(" \t\r\v\f");
    at += std::string_view("open").size();
    std::string_view path = at < line.size() ? line.substr(at + 1) : std::string_view();
    if (!path.empty() && path.back() == '\r')
        path.remove_suffix(1);
    if (path.empty())
        return std::string("open takes a PATH, the rest of the line, and got none");
    if (path.find('\0') != std::string_view::npos)
        return std::string("open: the PATH holds a NUL byte");
    event.kind = EventKind::Open;
    event.path = std::string(path);
    return std::nullopt;
}

// "size, strength, down, move, up or formmove"
std::string expectedWords()
{
    std::string words;
    for (std::size_t i = 0; i < ScriptGrammar.size(); ++i) {
        if (i > 0)
            words += i + 1 == ScriptGrammar.size() ? " or " : ", ";
        words += ScriptGrammar[i].word;
    }
    return words;
}

}  // namespace

std::string grammarText()
{
    std::size_t width = 0;
    for (const EventSyntax& g : ScriptGrammar)
        width = std::max(width, g.word.size() + 1 + g.fields.size());
    std::string text;
    for (const EventSyntax& g : ScriptGrammar) {
        std::string head = "  " + std::string(g.word) + " " + std::string(g.fields);
        head.resize(2 + width + 3, ' ');
        text += head + std::string(g.meaning) + "\n";
    }
    return text;
}

std::string_view eventWord(EventKind kind)
{
    for (const EventSyntax& g : ScriptGrammar)
        if (g.kind == kind)
            return g.word;
    return {};
}

ParsedScript parseScript(std::string_view text, const ScriptLimits& limits)
{
    ParsedScript result;
    int lineNumber = 0;
    std::size_t pos = 0;
    // Zeros reserved past the last line of a recording that was cut short; what precedes them
    // ends with a line end, so no line is cut by dropping them.
    const std::size_t zeros = text.find_last_not_of('\0') + 1;
    if (zeros > 0 && zeros < text.size() && text[zeros - 1] == '\n')
        text = text.substr(0, zeros);
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (static_cast<std::size_t>(lineNumber) > limits.maxLines) {
            result.events.clear();
            result.error = ScriptError{lineNumber, "the script goes on past " +
                                                       std::to_string(limits.maxLines) +
                                                       " lines, the most it may hold"};
            return result;
        }

        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty() || words.front().front() == '#')
            continue;

        const EventSyntax* grammar = nullptr;
        for (const EventSyntax& g : ScriptGrammar)
            if (g.word == words.front())
                grammar = &g;
        std::optional<std::string> error;
        ScriptEvent event;
        event.line = lineNumber;
        if (grammar == nullptr)
            error = "unknown event " + quoted(words.front()) + " (expected " + expectedWords() +
                    ")";
        else if (grammar->kind == EventKind::Open)
            error = readOpen(line, event);
        else
            error = readEvent(*grammar, words, limits, event);

        if (error) {
            result.events.clear();
            result.error = ScriptError{lineNumber, std::move(*error)};
            return result;
        }
        result.events.push_back(std::move(event));
    }
    return result;
}

}  // namespace script
