// The recording's header: what the recorder writes reads back as the same canvas and picture,
// whatever the picture's file is called; a script without a header promises nothing; a
// mangled header line is an error, not a promise quietly dropped.

#include "script/recording_header.h"
#include "script/session_script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

using script::HeaderFacts;
using script::PixelSize;
using script::readHeader;
using script::RecordingHeader;

std::string textOf(const RecordingHeader& header, const std::string& rest = "move 0 1 1\n")
{
    std::string text;
    for (const std::string& line : script::headerLines(header))
        text += line + '\n';
    return text + rest;
}

TEST(RecordingHeader, ReadsBackWhatIsWritten)
{
    struct Case {
        const char* name;
        std::string picture;
    };
    const Case cases[] = {
        {"the sample", ""},
        {"a plain name", "/home/ann/photo.jpg"},
        {"quotes and backslashes", "a \"b\" \\c\\\\.png"},
        {"line ends and control bytes", std::string("x\ny\r\tz\x01\x7f.png")},
        {"an escape's look-alike", "\\x41.png"},
        {"UTF-8", "F\xc3\xb6hre \xe2\x80\x93 Sommer.jpg"},
        {"a byte of no encoding", "\xff\xfe.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingHeader header{"lumbrisca", "1.2", {453, 315}, c.picture, {4000, 3000}};
        const std::string text = textOf(header);
        for (const std::string& line : script::headerLines(header))
            EXPECT_EQ(line.find('\n'), std::string::npos) << "a header line was split";
        HeaderFacts facts;
        ASSERT_EQ(readHeader(text, facts), std::nullopt);
        ASSERT_TRUE(facts.canvas);
        EXPECT_EQ(*facts.canvas, (PixelSize{453, 315}));
        EXPECT_TRUE(facts.pictureGiven);
        EXPECT_EQ(facts.picture, c.picture);
        ASSERT_TRUE(facts.pictureSize);
        EXPECT_EQ(*facts.pictureSize, (PixelSize{4000, 3000}));
        // And the script reader takes the header as the comments it is.
        const script::ParsedScript parsed = script::parseScript(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error->message;
        EXPECT_EQ(parsed.events.size(), 1u);
    }
}

// A picture's header names the view the session started at, on a line of its own that the
// script reader skips as a comment; the sample's has none.
TEST(RecordingHeader, NamesTheViewOfAPictureOfTheUsersOwn)
{
    RecordingHeader header{"lumbrisca", "1.2", {700, 500}, "/home/ann/photo.jpg", {4000, 3000}};
    header.zoom = "1/6";
    header.offsetX = 12;
    header.offsetY = 34;
    const std::vector<std::string> lines = script::headerLines(header);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "# view: zoom 1/6, offset 12 34"), lines.end());
    HeaderFacts facts;
    ASSERT_EQ(readHeader(textOf(header), facts), std::nullopt);
    EXPECT_EQ(facts.picture, "/home/ann/photo.jpg");
    EXPECT_EQ(facts.zoom, (document::Zoom{1, 6}));
    EXPECT_TRUE(script::parseScript(textOf(header)).ok());
    const RecordingHeader sample{"lumbrisca", "1.2", {453, 315}, "", {555, 480}};
    for (const std::string& line : script::headerLines(sample))
        EXPECT_EQ(line.find("# view:"), std::string::npos) << line;
    ASSERT_EQ(readHeader(textOf(sample), facts), std::nullopt);
    EXPECT_FALSE(facts.zoom);
}

TEST(RecordingHeader, WithoutAHeaderNothingIsPromised)
{
    const char* texts[] = {
        "",
        "move 0 1 1\n",
        // Comments of a hand-written script, even with the labels of a header.
        "# my drag\n# canvas: the left half\ndown 1 2 3\n",
        // A header's lines after an event are no header.
        "move 0 1 1\n# lumbrisca 1: a recorded session\n# canvas: 9 x 9 pixels\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        HeaderFacts facts;
        EXPECT_EQ(readHeader(text, facts), std::nullopt);
        EXPECT_FALSE(facts.canvas);
        EXPECT_FALSE(facts.pictureGiven);
    }
}

// Recordings made before the header gave the sample's size still play, on the sample.
TEST(RecordingHeader, OlderSampleLineNamesTheSampleWithoutASize)
{
    HeaderFacts facts;
    ASSERT_EQ(readHeader("# lumbrisca 0.1: a recorded session\r\n# canvas: 453 x 315 pixels\r\n"
                         "# picture: the built-in sample (replay without --picture)\r\n"
                         "size 20\r\n",
                         facts),
              std::nullopt);
    EXPECT_EQ(facts.canvas, (PixelSize{453, 315}));
    EXPECT_TRUE(facts.pictureGiven);
    EXPECT_TRUE(facts.picture.empty());
    EXPECT_FALSE(facts.pictureSize);
}

TEST(RecordingHeader, MangledLineIsAnErrorOnItsLine)
{
    const char* badLines[] = {
        "# canvas: 453 x pixels",
        "# canvas: 453x315 pixels",
        "# canvas: 0 x 315 pixels",
        "# canvas: -453 x 315 pixels",
        "# canvas: 453 x 315 pixels wide",
        "# canvas: 99999999999 x 315 pixels",
        "# picture: the built-in sample, 555 x 480",
        "# picture: a photo",
        "# picture: 40 x 30 pixels, photo.jpg",
        "# picture: 40 x 30 pixels, \"photo.jpg",
        "# picture: 40 x 30 pixels, \"\"",
        "# picture: 40 x 30 pixels, \"a\"b\"",
        "# picture: 40 x 30 pixels, \"a\\qb\"",
        "# picture: 40 x 30 pixels, \"a\\x4\"",
        "# view: zoom 1/5, offset 0 0",
        "# view: zoom 1/4, offset -3 0",
        "# view: zoom 1/4, offset 0",
        "# view: zoom 1/4 offset 0 0",
        "# view: zoom 1/4, offset 0 0 0",
        "# view: 1/4",
    };
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        HeaderFacts facts;
        const std::optional<script::HeaderError> error =
            readHeader(std::string("# lumbrisca 1: a recorded session\n# canvas: 453 x 315 "
                                   "pixels\n") +
                           bad + "\nmove 0 1 1\n",
                       facts);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->line, 3);
        EXPECT_NE(error->message.find("recording's"), std::string::npos) << error->message;
    }
}

}  // namespace
