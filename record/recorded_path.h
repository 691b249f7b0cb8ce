#pragma once
// The name a recording gives a picture file, so that a folder holding a recording and its
// pictures can be moved or shared: the replayer reads a relative name from the recording's own
// folder (tools/event_player.h).
//
//   a picture in the recording's folder or below it: its path from that folder ("photo.png",
//     "raw/photo.png");
//   any other picture: its path from that folder through ".." ("../photo.png"), unless the user
//     named it by an absolute path themselves (typed it so on the command line), which is
//     then written as they typed it.
//
// An absolute path the user did not write (a file dialog's, a drop's) is never written: it
// would give away the user's home folder and name, and fail on any other machine. Paths are
// the file names' bytes and are compared as written, "." and ".." taken out; a path through
// ".." is worked out with the symbolic links of both names followed, since that is how the
// replayer's system reads "..".
//
// A recording on standard output that is redirected into a file lives in that file's folder.

#include <filesystem>
#include <string>

namespace record {

// The folder a recording at `recordingPath` lives in, absolute; for "-" (standard output) the
// folder of the regular file standard output is, else the current folder.
std::filesystem::path recordingFolder(const std::string& recordingPath);

// The name a recording in `folder` (absolute) writes for the picture at `path` (as the program
// was given it: absolute, or relative to the current folder). `namedAbsolute`: the user typed
// `path` themselves, so that an absolute one may be written as it is.
std::string recordedPath(const std::string& path, const std::filesystem::path& folder,
                         bool namedAbsolute);

}  // namespace record
