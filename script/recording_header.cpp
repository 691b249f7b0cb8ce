#include "script/recording_header.h"

#include "script/session_script.h"

#include <charconv>

namespace script {

namespace {

constexpr std::string_view FirstLineEnd = ": a recorded session";
constexpr std::string_view CanvasLabel = "# canvas: ";
constexpr std::string_view PictureLabel = "# picture: ";
constexpr std::string_view ViewLabel = "# view: ";
constexpr std::string_view SampleWords = "the built-in sample";
// What the sample's line said before it gave the sample's size.
constexpr std::string_view OlderSampleLine = "the built-in sample (replay without --picture)";
constexpr char Hex[] = "0123456789abcdef";

std::string sizeText(PixelSize size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

std::string quotedName(std::string_view name)
{
    std::string q = "\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            q += '\\';
            q += ch;
        } else if (c < 0x20 || c == 0x7f) {
            q += "\\x";
            q += Hex[c >> 4];
            q += Hex[c & 0xf];
        } else {
            q += ch;
        }
    }
    return q + '"';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads quotedName's form, which must be all of `text`.
std::optional<std::string> unquotedName(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            return std::nullopt;
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            name += text[++i];
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 3]) >= 0) {
            name += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return name;
}

// Reads a positive whole number at the start of `text` and drops it from there.
std::optional<int> takeNumber(std::string_view& text)
{
    int value = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr == text.data() || value <= 0 || text.front() == '+' ||
        text.front() == '-')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()));
    return value;
}

bool takeWords(std::string_view& text, std::string_view words)
{
    if (text.substr(0, words.size()) != words)
        return false;
    text.remove_prefix(words.size());
    return true;
}

// Reads sizeText's form at the start of `text` and drops it from there.
std::optional<PixelSize> takeSize(std::string_view& text)
{
    const std::optional<int> width = takeNumber(text);
    if (!width || !takeWords(text, " x "))
        return std::nullopt;
    const std::optional<int> height = takeNumber(text);
    if (!height || !takeWords(text, " pixels"))
        return std::nullopt;
    return PixelSize{*width, *height};
}

// Reads the value of a picture line into `facts`; false if it does not read.
bool readPicture(std::string_view value, HeaderFacts& facts)
{
    facts.pictureGiven = true;
    if (value == OlderSampleLine)
        return true;
    if (takeWords(value, SampleWords)) {
        facts.pictureSize = takeWords(value, ", ") ? takeSize(value) : std::nullopt;
        return facts.pictureSize && value.empty();
    }
    facts.pictureSize = takeSize(value);
    if (!facts.pictureSize || !takeWords(value, ", "))
        return false;
    const std::optional<std::string> name = unquotedName(value);
    // An empty name would read back as the sample.
    if (!name || name->empty())
        return false;
    facts.picture = *name;
    return true;
}

// Reads the value of a view line ("zoom Z, offset X Y") into `facts`; false if it does not
// read. The offset is a pan line's, whole view pixels of 0 or more.
bool readView(std::string_view value, HeaderFacts& facts)
{
    if (!takeWords(value, "zoom "))
        return false;
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos)
        return false;
    const std::optional<document::Zoom> zoom = document::parseZoom(value.substr(0, comma));
    value.remove_prefix(comma);
    if (!zoom || !takeWords(value, ", offset "))
        return false;
    const auto offset = [&value]() -> bool {
        int v = 0;
        const std::from_chars_result r = std::from_chars(value.data(), value.data() + value.size(), v);
        if (r.ec != std::errc() || r.ptr == value.data() || v < 0 || v > MaxPanOffset ||
            value.front() == '-')
            return false;
        value.remove_prefix(static_cast<std::size_t>(r.ptr - value.data()));
        return true;
    };
    if (!offset() || !takeWords(value, " ") || !offset() || !value.empty())
        return false;
    facts.zoom = zoom;
    return true;
}

}  // namespace

std::vector<std::string> headerLines(const RecordingHeader& header)
{
    const bool sample = header.picture.empty();
    std::vector<std::string> lines{
        "# " + header.program + " " + header.version + std::string(FirstLineEnd),
        std::string(CanvasLabel) + sizeText(header.canvas),
        std::string(PictureLabel) +
            (sample ? std::string(SampleWords) + ", " + sizeText(header.pictureSize)
                    : sizeText(header.pictureSize) + ", " + quotedName(header.picture)),
    };
    if (!header.zoom.empty())
        lines.push_back("# view: zoom " + header.zoom + ", offset " + std::to_string(header.offsetX) +
                        ' ' + std::to_string(header.offsetY));
    lines.push_back(sample
                        ? "# replay: lumbrisca-replay --canvas canvas.png --screen shown.png THIS_FILE"
                        : "# replay: lumbrisca-replay --picture THE_PICTURE --output edited.png THIS_FILE");
    return lines;
}

std::optional<HeaderError> readHeader(std::string_view text, HeaderFacts& facts)
{
    facts = {};
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() != '#')
            break;
        if (lineNumber == 1) {
            if (line.size() < FirstLineEnd.size() ||
                line.substr(line.size() - FirstLineEnd.size()) != FirstLineEnd)
                break;
            continue;
        }
        if (line.substr(0, CanvasLabel.size()) == CanvasLabel) {
            std::string_view value = line.substr(CanvasLabel.size());
            facts.canvas = takeSize(value);
            if (!facts.canvas || !value.empty()) {
                facts.canvas.reset();
                return HeaderError{lineNumber,
                                   "the recording's canvas does not read as \"W x H pixels\""};
            }
        } else if (line.substr(0, PictureLabel.size()) == PictureLabel) {
            if (!readPicture(line.substr(PictureLabel.size()), facts))
                return HeaderError{lineNumber, "the recording's picture does not read as "
                                               "\"the built-in sample, W x H pixels\" or "
                                               "\"W x H pixels, \\\"FILE\\\"\""};
        } else if (line.substr(0, ViewLabel.size()) == ViewLabel) {
            if (!readView(line.substr(ViewLabel.size()), facts)) {
                facts.zoom.reset();
                return HeaderError{lineNumber, "the recording's view does not read as "
                                               "\"zoom Z, offset X Y\""};
            }
        }
    }
    return std::nullopt;
}

std::string describe(PixelSize size)
{
    return std::to_string(size.width) + " \u00d7 " + std::to_string(size.height);
}

}  // namespace script
