// The names a recording gives its pictures: from its own folder where it can, never an
// absolute path the user did not type.

#include "record/recorded_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

struct PathCase {
    const char* name;
    const char* path;
    const char* folder;
    bool namedAbsolute;
    const char* recorded;
};

class RecordedPath : public testing::TestWithParam<PathCase> {};

TEST_P(RecordedPath, IsNamedFromTheRecordingsFolder)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(record::recordedPath(c.path, c.folder, c.namedAbsolute), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RecordedPath,
    testing::Values(
        PathCase{"InTheFolder", "/home/ann/shoot/photo.jpg", "/home/ann/shoot", false,
                 "photo.jpg"},
        PathCase{"BelowTheFolder", "/home/ann/shoot/raw/photo.jpg", "/home/ann/shoot", false,
                 "raw/photo.jpg"},
        PathCase{"TypedAbsoluteBelowTheFolder", "/home/ann/shoot/photo.jpg", "/home/ann/shoot",
                 true, "photo.jpg"},
        PathCase{"WithDotsInIt", "/home/ann/shoot/./raw/../photo.jpg", "/home/ann/shoot/",
                 false, "photo.jpg"},
        PathCase{"BesideTheFolder", "/home/ann/other/photo.jpg", "/home/ann/shoot", false,
                 "../other/photo.jpg"},
        PathCase{"TypedAbsoluteOutsideTheFolder", "/home/ann/other/photo.jpg",
                 "/home/ann/shoot", true, "/home/ann/other/photo.jpg"},
        PathCase{"ANameLikeTheFolders", "/home/ann/shoot2/photo.jpg", "/home/ann/shoot", false,
                 "../shoot2/photo.jpg"},
        PathCase{"ABlankInTheName", "/srv/a b/c d.png", "/srv", false, "a b/c d.png"}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A relative name is the user's from the current folder.
TEST(RecordedPathFromHere, ARelativeNameIsTakenFromTheCurrentFolder)
{
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(record::recordedPath("photo.png", here, false), "photo.png");
    EXPECT_EQ(record::recordedPath("photo.png", here / "sessions", false), "../photo.png");
    EXPECT_EQ(record::recordedPath("sessions/x/../photo.png", here / "sessions", true),
              "photo.png");
    EXPECT_EQ(record::recordingFolder("-"), here);
    EXPECT_EQ(record::recordingFolder("session.txt"), here);
    EXPECT_EQ(record::recordingFolder("sessions/session.txt"), here / "sessions");
    EXPECT_EQ(record::recordingFolder("/tmp/session.txt"), "/tmp");
}

// The replayer's ".." goes up from where a symbolic link in the recording's folder leads: a
// name worked out from the link's own name reached another picture, or none.
TEST(RecordedPathThroughALink, DotDotIsTakenFromWhereTheLinkLeads)
{
    namespace fs = std::filesystem;
    const fs::path top = fs::temp_directory_path() / ("recorded-path-" + std::to_string(::getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "real" / "sub");
    fs::create_directory_symlink(top / "real" / "sub", top / "link");
    std::ofstream(top / "photo.png") << "x";
    const std::string name = record::recordedPath((top / "photo.png").string(), top / "link", false);
    EXPECT_EQ(name, "../../photo.png");
    // As the replayer reads it: from the recording's folder, through the link.
    EXPECT_TRUE(fs::equivalent(top / "link" / name, top / "photo.png"));
    EXPECT_EQ(record::recordedPath((top / "link" / "raw.png").string(), top / "link", false),
              "raw.png");
    fs::remove_all(top);
}

}  // namespace
