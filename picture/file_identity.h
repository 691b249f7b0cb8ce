#pragma once
// What makes a file the same file, and whether it changed: the one notion of both, used by
// opening (the identity of what was read), saving (whether the file changed on disk since,
// whether a name is the picture's own file) and the replayer's and recorder's checks that two
// names are one file.
//
// Two names are the same file when they reach the same device and inode (links, "..", a
// bind mount of the same file system all count). A file is unchanged since an identity was
// taken when its device, inode, size and modification time (nanoseconds) are all as they were.

#include <QString>

#include <cstdint>

namespace picture {

struct FileIdentity {
    bool valid = false;  // false: nothing was there (or it could not be asked)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // st_mtim, in nanoseconds since the epoch

    // Same device and inode: the same file, whatever its size or time.
    bool sameFileAs(const FileIdentity& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
    // The same file, with the size and time it had.
    bool unchangedFrom(const FileIdentity& other) const
    {
        return sameFileAs(other) && size == other.size && modifiedNs == other.modifiedNs;
    }
};

// The identity of what `path` names now, following symbolic links; invalid when nothing is
// there or it cannot be asked.
FileIdentity identityOf(const QString& path);
// The identity of the open descriptor `fd`; invalid if fstat fails.
FileIdentity identityOfDescriptor(int fd);

// Whether `a` and `b` name the same file (device and inode). Where either does not exist, the
// two absolute, cleaned names are compared instead, so that a file about to be written is the
// same as itself under one spelling.
bool sameFile(const QString& a, const QString& b);

}  // namespace picture
