#include "record/recorded_path.h"

#include <system_error>

namespace record {

namespace {

namespace fs = std::filesystem;

// `path` made absolute from the current folder; as it is where that is gone.
fs::path absoluteFrom(const fs::path& path)
{
    if (path.is_absolute())
        return path.lexically_normal();
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? path.lexically_normal() : (current / path).lexically_normal();
}

}  // namespace

fs::path recordingFolder(const std::string& recordingPath)
{
    const fs::path given = recordingPath == "-" ? fs::path() : fs::path(recordingPath).parent_path();
    fs::path folder = absoluteFrom(given.empty() ? fs::path(".") : given);
    // "/a/b/" of "/a/b/." names the same folder as "/a/b".
    if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

std::string recordedPath(const std::string& path, const fs::path& folder, bool namedAbsolute)
{
    const fs::path picture = absoluteFrom(path);
    const fs::path relative = picture.lexically_relative(folder);
    if (relative.empty() || !picture.is_absolute())
        return path;
    const bool below = relative.begin() != relative.end() && *relative.begin() != "..";
    if (!below && namedAbsolute && fs::path(path).is_absolute())
        return path;
    return relative.string();
}

}  // namespace record
