#include "record/recorded_path.h"

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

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
    if (recordingPath == "-") {
        // "--record - > session.txt" is replayed from session.txt, whose folder its names are
        // read from.
        struct stat out {};
        std::error_code error;
        const fs::path file = fs::read_symlink("/proc/self/fd/1", error);
        if (!error && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
            file.is_absolute() && fs::exists(file, error))
            return recordingFolder(file.string());
    }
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
    if (below)
        return relative.string();
    if (namedAbsolute && fs::path(path).is_absolute())
        return path;
    // The replayer's ".." is the kernel's, which goes up from where a symbolic link in the
    // folder's path leads, not from the link's own name: taken from the real folder, with the
    // links in both names followed, it reaches the same picture.
    std::error_code error;
    const fs::path realFolder = fs::weakly_canonical(folder, error);
    if (error)
        return relative.string();
    const fs::path realPicture = fs::weakly_canonical(picture, error);
    if (error)
        return relative.string();
    const fs::path real = realPicture.lexically_relative(realFolder);
    return real.empty() ? relative.string() : real.string();
}

}  // namespace record
