/*
 * Turns stat and fstat results into identities through one shared conversion, so one taken from a
 * path compares with one taken from a descriptor.
 */
#include "picture/file_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace picture {

namespace {

FileIdentity fromStat(const struct stat& st)
{
    FileIdentity id;
    id.valid = true;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
    // Widened before multiplying, so a narrower time_t cannot overflow: 2 s and 5 ns give
    // 2000000005.
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

FileIdentity identityOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return fromStat(st);
}

FileIdentity identityOfDescriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return fromStat(st);
}

bool sameFile(const QString& a, const QString& b)
{
    const FileIdentity ia = identityOf(a), ib = identityOf(b);
    if (ia.valid && ib.valid)
        return ia.sameFileAs(ib);
    // Compares text only: "/a/./b" matches "/a/b", but symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace picture
