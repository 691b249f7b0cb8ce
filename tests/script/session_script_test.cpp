// The replayer's script parser: what each line becomes, and the first bad line with its
// reason.

#include "script/session_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using script::EventKind;
using script::parseScript;
using script::ScriptEvent;

std::string describe(const ScriptEvent& e)
{
    return std::string(script::eventWord(e.kind)) + " line=" + std::to_string(e.line) +
           " value=" + std::to_string(e.value) + " x=" + std::to_string(e.x) +
           " y=" + std::to_string(e.y) + " path=\"" + e.path + "\" den=" + std::to_string(e.den);
}

struct GoodScript {
    const char* name;
    const char* text;
    std::vector<ScriptEvent> events;
};

// Positions compare exactly: the parser must keep the float nearest the decimal, which is
// what the handler is to receive.
const GoodScript GoodScripts[] = {
    {"EveryEventKind",
     "size 20\nstrength 128\ndown 1 10 20\nmove 1 11 21\nup 1 11 21\nformmove 3 4\n"
     "resize\nundo\nredo\n",
     {{EventKind::Size, 1, 20, 0, 0},
      {EventKind::Strength, 2, 128, 0, 0},
      {EventKind::Down, 3, 1, 10, 20},
      {EventKind::Move, 4, 1, 11, 21},
      {EventKind::Up, 5, 1, 11, 21},
      {EventKind::FormMove, 6, 0, 3, 4},
      {EventKind::Resize, 7, 0, 0, 0},
      {EventKind::Undo, 8, 0, 0, 0},
      {EventKind::Redo, 9, 0, 0, 0}}},
    // 0 is a button without a bit of its own (back, forward), as the recorder writes it.
    {"EveryButtonOfDownAndUp",
     "down 1 0 0\ndown 2 0 0\ndown 4 0 0\nup 1 0 0\nup 2 0 0\nup 4 0 0\ndown 0 0 0\nup 0 0 0",
     {{EventKind::Down, 1, 1, 0, 0},
      {EventKind::Down, 2, 2, 0, 0},
      {EventKind::Down, 3, 4, 0, 0},
      {EventKind::Up, 4, 1, 0, 0},
      {EventKind::Up, 5, 2, 0, 0},
      {EventKind::Up, 6, 4, 0, 0},
      {EventKind::Down, 7, 0, 0, 0},
      {EventKind::Up, 8, 0, 0, 0}}},
    {"MoveButtonSetBounds",
     "move 0 1 1\nmove 7 1 1",
     {{EventKind::Move, 1, 0, 1, 1}, {EventKind::Move, 2, 7, 1, 1}}},
    {"SliderRangeEnds",
     "size 10\nsize 500\nstrength 1\nstrength 255",
     {{EventKind::Size, 1, 10, 0, 0},
      {EventKind::Size, 2, 500, 0, 0},
      {EventKind::Strength, 3, 1, 0, 0},
      {EventKind::Strength, 4, 255, 0, 0}}},
    {"NegativeFractionalAndOutsidePositions",
     "down 1 -3.5 0.25\nmove 1 1e2 -1E-1\nmove 1 .5 7.\nmove 1 +2.5 -0\nformmove -10000.125 99999",
     {{EventKind::Down, 1, 1, -3.5f, 0.25f},
      {EventKind::Move, 2, 1, 100.0f, -0.1f},
      {EventKind::Move, 3, 1, 0.5f, 7.0f},
      {EventKind::Move, 4, 1, 2.5f, 0.0f},
      {EventKind::FormMove, 5, 0, -10000.125f, 99999.0f}}},
    {"DecimalsKeepTheNearestFloat",
     "move 1 0.1 0.3\nmove 1 123.456 -77.7",
     {{EventKind::Move, 1, 1, 0.1f, 0.3f}, {EventKind::Move, 2, 1, 123.456f, -77.7f}}},
    {"SignedWholeNumbers",
     "size +20\nmove +0 0 0",
     {{EventKind::Size, 1, 20, 0, 0}, {EventKind::Move, 2, 0, 0, 0}}},
    {"BlankAndCommentLinesCountButAreSkipped",
     "# a drag\n\n   \n  # indented comment\n\t\nmove 1 2 3\n#move 1 9 9\n",
     {{EventKind::Move, 6, 1, 2, 3}}},
    {"TabsRunsOfSpacesAndCarriageReturns",
     "  move\t1   2 \t 3  \r\nsize 20\r\n\r\nup 1 2 3",
     {{EventKind::Move, 1, 1, 2, 3}, {EventKind::Size, 2, 20, 0, 0}, {EventKind::Up, 4, 1, 2, 3}}},
    // Numbers too small for a float round to the nearest one, 0 or a denormal, as every other
    // number does; they used to be refused as beyond a float.
    {"TooSmallForAFloatRoundsToZero",
     "move 0 1e-50 5\nmove 0 -1e-50 5\n"
     "move 0 0.00000000000000000000000000000000000000000000000001 1\n"
     "move 0 1e-99999999999999999999 2e-9999",
     {{EventKind::Move, 1, 0, 0.0f, 5},
      {EventKind::Move, 2, 0, -0.0f, 5},
      {EventKind::Move, 3, 0, 0.0f, 1},
      {EventKind::Move, 4, 0, 0.0f, 0.0f}}},
    {"DenormalsKeepTheNearestFloat",
     "move 0 1e-40 1e-45\nmove 0 8e-46 -1.5e-44",
     {{EventKind::Move, 1, 0, 1e-40f, 1e-45f}, {EventKind::Move, 2, 0, 1e-45f, -1.5e-44f}}},
    {"PanToWholePictureOffsets",
     "pan 0 0\npan 120 16384\npan +7 3\r\n",
     {{EventKind::Pan, 1, 0, 0, 0}, {EventKind::Pan, 2, 0, 120, 16384}, {EventKind::Pan, 3, 0, 7, 3}}},
    // The path is the rest of the line, blanks inside and at its end included; a CRLF's "\r"
    // is the line end's.
    {"OpenTakesTheRestOfTheLine",
     "open /tmp/my photo.jpg\nopen\t relative/a#b.png \n  open x.png\r\nopen  two spaces",
     {{EventKind::Open, 1, 0, 0, 0, "/tmp/my photo.jpg"},
      {EventKind::Open, 2, 0, 0, 0, " relative/a#b.png "},
      {EventKind::Open, 3, 0, 0, 0, "x.png"},
      {EventKind::Open, 4, 0, 0, 0, " two spaces"}}},
    // A level of the ladder, as a fraction or a whole number; a fraction not in lowest terms
    // names the level it equals.
    {"ZoomLevels",
     "zoom 1/4\nzoom 3/2\nzoom 1\nzoom 2/8\nzoom 32\nzoom 1/32",
     {{EventKind::Zoom, 1, 1, 0, 0, "", 4},
      {EventKind::Zoom, 2, 3, 0, 0, "", 2},
      {EventKind::Zoom, 3, 1, 0, 0, "", 1},
      {EventKind::Zoom, 4, 1, 0, 0, "", 4},
      {EventKind::Zoom, 5, 32, 0, 0, "", 1},
      {EventKind::Zoom, 6, 1, 0, 0, "", 32}}},
    {"EmptyScript", "", {}},
    {"OnlyCommentsAndBlankLines", "# nothing\n\n# to do\n", {}},
};

class GoodScriptTest : public ::testing::TestWithParam<GoodScript> {};

TEST_P(GoodScriptTest, ParsesToTheseEvents)
{
    const GoodScript& c = GetParam();
    const script::ParsedScript parsed = parseScript(c.text);
    ASSERT_TRUE(parsed.ok()) << "line " << parsed.error->line << ": " << parsed.error->message;
    ASSERT_EQ(parsed.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const ScriptEvent& got = parsed.events[i];
        const ScriptEvent& want = c.events[i];
        EXPECT_TRUE(got.kind == want.kind && got.line == want.line && got.value == want.value &&
                    got.x == want.x && got.y == want.y && got.path == want.path &&
                    got.den == want.den)
            << "event " << i << ": got " << describe(got) << ", expected " << describe(want);
    }
}

INSTANTIATE_TEST_SUITE_P(Parser, GoodScriptTest, ::testing::ValuesIn(GoodScripts),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadScript {
    const char* name;
    const char* text;
    int line;
    const char* message;  // must appear in the error message
};

const BadScript BadScripts[] = {
    {"UnknownWord", "jump 1 2", 1, "unknown event \"jump\""},
    {"WordsAreCaseSensitive", "Size 20", 1, "unknown event \"Size\""},
    {"TrailingCommentIsNotAComment", "move 1 2 3 # here", 1, "move takes 3 values (B X Y), got 5"},
    {"SizeWithoutValue", "size", 1, "size takes 1 value (V), got 0"},
    {"SizeWithExtraValue", "size 20 30", 1, "size takes 1 value (V), got 2"},
    {"StrengthWithoutValue", "strength", 1, "strength takes 1 value (S), got 0"},
    {"DownMissingY", "down 1 2", 1, "down takes 3 values (B X Y), got 2"},
    {"UpWithExtraField", "up 1 2 3 4", 1, "up takes 3 values (B X Y), got 4"},
    {"MoveWithoutAnything", "move", 1, "move takes 3 values (B X Y), got 0"},
    {"FormMoveMissingY", "formmove 1", 1, "formmove takes 2 values (X Y), got 1"},
    {"FormMoveWithButton", "formmove 1 2 3", 1, "formmove takes 2 values (X Y), got 3"},
    {"UndoWithAValue", "undo 1", 1, "undo takes no values, got 1"},
    {"RedoWithValues", "redo 2 3", 1, "redo takes no values, got 2"},
    {"SizeNotANumber", "size twenty", 1, "size: V \"twenty\" is not a whole number"},
    {"SizeFractional", "size 20.0", 1, "size: V \"20.0\" is not a whole number"},
    {"SizeTooLargeForAnInteger", "size 99999999999", 1, "size: V \"99999999999\" is too large"},
    {"ButtonNotANumber", "down left 1 1", 1, "down: button \"left\" is not a whole number"},
    {"ButtonsFractional", "move 1.0 1 1", 1, "move: buttons \"1.0\" is not a whole number"},
    {"XWithLetter", "move 1 1O 5", 1, "move: X \"1O\" is not a number"},
    {"YWithComma", "move 1 5 1,5", 1, "move: Y \"1,5\" is not a number"},
    {"NotANumberSpelledOut", "down 1 nan 0", 1, "down: X \"nan\" is not a number"},
    {"InfinitySpelledOut", "up 1 0 inf", 1, "up: Y \"inf\" is not a number"},
    {"Hexadecimal", "formmove 0x10 0", 1, "formmove: X \"0x10\" is not a number"},
    {"LoneDot", "move 1 . 0", 1, "move: X \".\" is not a number"},
    {"ExponentWithoutDigits", "move 1 1e 0", 1, "move: X \"1e\" is not a number"},
    {"TwoSigns", "move 1 +-1 0", 1, "move: X \"+-1\" is not a number"},
    {"BeyondFloat", "move 1 1e39 0", 1, "move: X \"1e39\" is beyond what a single-precision"},
    {"FarBeyondFloat", "move 1 0 -1e99999999999999999999", 1,
     "Y \"-1e99999999999999999999\" is beyond"},
    {"LargeDespiteLeadingZeros", "move 1 0000.00001e45 0", 1, "is beyond"},
    {"DownButtonThree", "down 3 1 1", 1,
     "down: button 3 is not 0 (any other), 1 (left), 2 (right) or 4 (middle)"},
    {"DownButtonSeven", "down 7 1 1", 1, "down: button 7 is not 0"},
    {"UpButtonEight", "up 8 1 1", 1, "up: button 8 is not 0"},
    {"UpButtonNegative", "up -1 1 1", 1, "up: button -1 is not 0"},
    {"MoveButtonsEight", "move 8 1 1", 1, "move: buttons 8 are outside 0..7"},
    {"MoveButtonsNegative", "move -1 1 1", 1, "move: buttons -1 are outside 0..7"},
    {"SizeBelowSlider", "size 9", 1, "size: V 9 is outside the slider's range 10..500"},
    {"SizeAboveSlider", "size 501", 1, "size: V 501 is outside the slider's range 10..500"},
    {"StrengthBelowSlider", "strength 0", 1, "strength: S 0 is outside the slider's range 1..255"},
    {"StrengthAboveSlider", "strength 256", 1, "strength: S 256 is outside the slider's range"},
    {"PanNegative", "pan -1 0", 1, "pan: X -1 is outside 0..524288"},
    {"PanBeyondAPictureSideAtTheLargestZoom", "pan 0 524289", 1, "pan: Y 524289 is outside 0..524288"},
    {"PanFractional", "pan 1.5 0", 1, "pan: X \"1.5\" is not a whole number"},
    {"PanMissingY", "pan 3", 1, "pan takes 2 values (X Y), got 1"},
    {"OpenWithoutPath", "open", 1, "open takes a PATH"},
    {"ZoomOffTheLadder", "zoom 1/5", 1, "zoom: Z \"1/5\" is not a zoom level (1/32, 1/24,"},
    {"ZoomBeyondTheLadder", "zoom 64", 1, "zoom: Z \"64\" is not a zoom level"},
    {"ZoomAsAPercent", "zoom 25%", 1, "zoom: Z \"25%\" is not a zoom level"},
    {"ZoomOfNothing", "zoom 0/4", 1, "zoom: Z \"0/4\" is not a zoom level"},
    {"ZoomWithoutLevel", "zoom", 1, "zoom takes 1 value (Z), got 0"},
    {"OpenWithOnlyABlank", "open \r\n", 1, "open takes a PATH"},
    {"LineNumberCountsSkippedLines", "# drag\n\nsize 20\ndown 1 5 5\nmove 1 6\n", 5,
     "move takes 3 values"},
    {"FirstBadLineWins", "size 20\nsize 5\njump\n", 2, "size: V 5 is outside"},
    {"LineAfterCarriageReturnLines", "size 20\r\nsize 20\r\nsize x\r\n", 3,
     "size: V \"x\" is not a whole number"},
};

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, NamesTheLineAndWhatIsWrongAndKeepsNoEvents)
{
    const BadScript& c = GetParam();
    const script::ParsedScript parsed = parseScript(c.text);
    ASSERT_FALSE(parsed.ok()) << "parsed without error";
    EXPECT_EQ(parsed.error->line, c.line);
    EXPECT_NE(parsed.error->message.find(c.message), std::string::npos)
        << "message: " << parsed.error->message;
    EXPECT_TRUE(parsed.events.empty()) << "events of the good lines before it were kept";
}

INSTANTIATE_TEST_SUITE_P(Parser, BadScriptTest, ::testing::ValuesIn(BadScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The program passes the real sliders' ranges; the parser must use them, not the defaults.
TEST(ParserLimits, SliderRangesComeFromTheCaller)
{
    script::ScriptLimits limits;
    limits.size = {1, 5};
    limits.strength = {100, 200};
    EXPECT_TRUE(parseScript("size 1\nsize 5\nstrength 100\nstrength 200", limits).ok());

    const script::ParsedScript tooBig = parseScript("size 6", limits);
    ASSERT_FALSE(tooBig.ok());
    EXPECT_NE(tooBig.error->message.find("1..5"), std::string::npos) << tooBig.error->message;

    const script::ParsedScript tooWeak = parseScript("strength 99", limits);
    ASSERT_FALSE(tooWeak.ok());
    EXPECT_NE(tooWeak.error->message.find("100..200"), std::string::npos)
        << tooWeak.error->message;
}

// A NUL used to end the message where a C string ends; the bytes outside printable ASCII
// are shown escaped, so the message stays whole.
TEST(ParserMessages, NonPrintableBytesAreEscaped)
{
    using namespace std::string_literals;
    const script::ParsedScript parsed = parseScript("move 0 1\0x\x7f\xff 5\n"s);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error->message.find("X \"1\\x00x\\x7f\\xff\" is not a number"),
              std::string::npos)
        << parsed.error->message;
    for (const char c : parsed.error->message)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << parsed.error->message;
}

// A recording cut short by a crash ends in the zeros its file was reserved with; those end
// the script, and a NUL that is not part of such a tail is still refused.
TEST(TrailingZeros, EndTheScriptOnlyAfterALineEnd)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::size_t events;  // when it parses
        int badLine;         // 0: it parses
    };
    const Case cases[] = {
        {"size 20\nmove 1 2 3\n"s + std::string(4096, '\0'), 2, 0},
        {"size 20\r\n\0\0"s, 1, 0},
        {std::string(100, '\0'), 0, 1},  // no line end before them: not a recording
        {"# header\n\0"s, 0, 0},
        // Cut inside a line: the zeros follow part of it, which is not a line.
        {"size 20\nmove 1 2\0\0"s, 0, 2},
        {"size 20\n\0\0move 1 2 3\n"s, 0, 2},  // not at the end
        {"size 20\n\0\0\n"s, 0, 2},
        {"\0size 20\n"s, 0, 1},
    };
    for (const Case& c : cases) {
        const script::ParsedScript parsed = parseScript(c.text);
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 40)));
        if (c.badLine == 0) {
            ASSERT_TRUE(parsed.ok()) << parsed.error->message;
            EXPECT_EQ(parsed.events.size(), c.events);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error->line, c.badLine) << parsed.error->message;
        }
    }
}

// A 10 MB bad number used to give a 10 MB message.
TEST(ParserMessages, LongWordIsCutAndItsLengthGiven)
{
    for (const std::string& line : {"move 0 " + std::string(10'000'000, '7') + "x 1",
                                    "jump" + std::string(10'000'000, 'p')}) {
        const script::ParsedScript parsed = parseScript(line);
        ASSERT_FALSE(parsed.ok());
        EXPECT_LT(parsed.error->message.size(), 200u) << parsed.error->message.substr(0, 300);
        EXPECT_NE(parsed.error->message.find("bytes)"), std::string::npos)
            << parsed.error->message;
    }
}

// An endless script must end in an error, not in memory exhausted: lines past the cap are
// refused, blank ones included; the cap admits a recorded hour of motions many times over.
TEST(ParserLimits, LinesPastTheCapAreAnError)
{
    script::ScriptLimits limits;
    limits.maxLines = 3;
    EXPECT_TRUE(parseScript("move 0 1 1\nmove 0 1 1\nmove 0 1 1\n", limits).ok());
    for (const char* text : {"move 0 1 1\nmove 0 1 1\nmove 0 1 1\nmove 0 1 1", "\n\n\n\n"}) {
        const script::ParsedScript parsed = parseScript(text, limits);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error->line, 4);
        EXPECT_NE(parsed.error->message.find("past 3 lines"), std::string::npos)
            << parsed.error->message;
        EXPECT_TRUE(parsed.events.empty());
    }
    EXPECT_GE(script::MaxScriptLines, 10'000'000u);
    EXPECT_GE(script::MaxScriptBytes, 10'000'000u * sizeof("move 1 123.456 -78.9012\n"));
}

// The usage text is made from the table the parser reads: every word it accepts is listed.
TEST(ParserGrammar, UsageListsEveryEventTheParserTakes)
{
    const std::string usage = script::grammarText();
    for (const script::EventSyntax& g : script::ScriptGrammar) {
        EXPECT_NE(usage.find("  " + std::string(g.word) + " " + std::string(g.fields)),
                  std::string::npos)
            << g.word;
        // One value more than any word takes: a word the parser knows says how many it takes;
        // open takes the rest of the line, whatever it holds.
        const script::ParsedScript parsed = parseScript(std::string(g.word) + " 1 1 1 1");
        if (g.kind == script::EventKind::Open) {
            ASSERT_TRUE(parsed.ok()) << parsed.error->message;
            EXPECT_EQ(parsed.events.at(0).path, "1 1 1 1");
            continue;
        }
        ASSERT_FALSE(parsed.ok()) << g.word;
        EXPECT_NE(parsed.error->message.find("takes"), std::string::npos)
            << g.word << " is not a word the parser knows";
    }
}

}  // namespace
