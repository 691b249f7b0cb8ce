// The script's events as the README and the replayer's manual page list them, against the
// grammar the parser reads: an event added to (or dropped from) the grammar fails here until
// both documents say so too.

#include "script/session_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using Events = std::set<std::string>;

// "word fields" for each event, as both documents write it: "size V", "resize".
Events grammarEvents()
{
    Events events;
    for (const auto& g : script::ScriptGrammar) {
        std::string event(g.word);
        if (!g.fields.empty()) {
            event += ' ';
            event += g.fields;
        }
        events.insert(event);
    }
    return events;
}

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README lists the events in one sentence, wrapped over several lines: each in backticks,
// up to the full stop that ends the sentence.
constexpr std::string_view ReadmeSentence = "The script has one event a line:";

Events readmeEvents(const std::string& readme, std::string& problem)
{
    std::string flat;  // the text with every run of blanks and line ends made one space
    for (char c : readme) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!blank)
            flat += c;
        else if (!flat.empty() && flat.back() != ' ')
            flat += ' ';
    }
    const auto start = flat.find(ReadmeSentence);
    if (start == std::string::npos) {
        problem = "no sentence \"" + std::string(ReadmeSentence) + "\"";
        return {};
    }
    Events events;
    bool quoted = false;
    std::string event;
    for (std::size_t i = start + ReadmeSentence.size(); i < flat.size(); ++i) {
        const char c = flat[i];
        if (c == '`') {
            if (quoted)
                events.insert(event);
            event.clear();
            quoted = !quoted;
        } else if (quoted) {
            event += c;
        } else if (c == '.') {
            return events;
        }
    }
    problem = "the sentence \"" + std::string(ReadmeSentence) + "\" has no end";
    return {};
}

// The manual page's SCRIPT section has one tagged paragraph an event: ".TP" and then
// ".BI word \" fields\"" or ".B word".
Events manualEvents(const std::string& page, std::string& problem)
{
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line) && line != ".SH SCRIPT") {
    }
    if (!lines) {
        problem = "no SCRIPT section";
        return {};
    }
    Events events;
    bool tag = false;
    while (std::getline(lines, line) && line.rfind(".SH ", 0) != 0) {
        if (tag) {
            std::string cleaned;
            for (char c : line.substr(line.find(' ') + 1)) {
                if (c != '"' && c != '\\')  // roff's quotes, and "\-" for a hyphen
                    cleaned += c;
            }
            std::istringstream words(cleaned);
            std::string event, word;
            while (words >> word) {
                if (!event.empty())
                    event += ' ';
                event += word;
            }
            events.insert(event);
        }
        tag = line == ".TP";
    }
    return events;
}

struct ScriptDocument {
    const char* name;
    const char* path;
    Events (*events)(const std::string& text, std::string& problem);
};

const ScriptDocument Documents[] = {
    {"Readme", LUMBRISCA_README, readmeEvents},
    {"ManualPage", LUMBRISCA_REPLAY_MANUAL, manualEvents},
};

void PrintTo(const ScriptDocument& doc, std::ostream* out) { *out << doc.path; }

class ScriptDocumentTest : public ::testing::TestWithParam<ScriptDocument> {};

TEST_P(ScriptDocumentTest, ListsTheEventsOfTheGrammar)
{
    const ScriptDocument& doc = GetParam();
    const std::string text = readFile(doc.path);
    ASSERT_FALSE(text.empty()) << "cannot read " << doc.path;
    std::string problem;
    const Events listed = doc.events(text, problem);
    ASSERT_TRUE(problem.empty()) << doc.path << ": " << problem;

    const Events grammar = grammarEvents();
    for (const auto& event : grammar)
        EXPECT_TRUE(listed.count(event)) << doc.path << " does not list \"" << event << "\"";
    for (const auto& event : listed)
        EXPECT_TRUE(grammar.count(event))
            << doc.path << " lists \"" << event << "\", which is not an event of the script";
}

INSTANTIATE_TEST_SUITE_P(ScriptDocs, ScriptDocumentTest, ::testing::ValuesIn(Documents),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
