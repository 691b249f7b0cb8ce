#include "picture/file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace picture {

namespace {

constexpr const char* AccessAcl = "system.posix_acl_access";

// A full disk (or a full quota) is said as such; anything else in the system's words.
QString systemWords(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// `path` with its symbolic links followed as far as they lead, missing or not.
QString followLinks(const QString& path)
{
    QFileInfo named(path);
    for (int depth = 0; depth < 40 && named.isSymLink(); ++depth)
        named.setFile(named.symLinkTarget());
    return named.filePath();
}

// The process's file-creation mask, read without changing it (umask() sets it, which another
// thread creating a file meanwhile would see).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

bool writeAll(int fd, const char* data, qint64 size, off_t at)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, std::size_t(std::min<qint64>(size, 1 << 30)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

bool readAll(int fd, QByteArray& out, qint64 size)
{
    out.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out.data() + done, std::size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    out.resize(qsizetype(done));
    return true;
}

void syncFolderOf(const QString& path)
{
    const int dir = ::open(encoded(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// A new file beside `target`, named from `pattern` (with XXXXXX), open for writing.
int makeBeside(const QString& target, const QString& pattern, QString& made)
{
    const QFileInfo info(target);
    QByteArray name = encoded(QDir(info.absolutePath()).filePath(pattern.arg(info.fileName())));
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        made = QFile::decodeName(name);
    return fd;
}

// Gives the file open as `fd` the owner, group, ACL, extended attributes and mode of the file
// `from` (whose status is `st`). Returns false where one of them cannot be given.
bool copyIdentity(const QByteArray& from, const struct stat& st, int fd)
{
    struct stat own {};
    if (fstat(fd, &own) != 0)
        return false;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    std::vector<char> names;
    for (;;) {
        const ssize_t length = llistxattr(from.constData(), nullptr, 0);
        if (length < 0) {
            if (errno == ENOTSUP)
                break;
            return false;
        }
        names.resize(std::size_t(length));
        const ssize_t got = llistxattr(from.constData(), names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    bool hasAcl = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        hasAcl = hasAcl || std::strcmp(name, AccessAcl) == 0;
        const ssize_t length = lgetxattr(from.constData(), name, nullptr, 0);
        if (length < 0)
            return false;
        value.resize(std::size_t(length));
        const ssize_t got = lgetxattr(from.constData(), name, value.data(), value.size());
        if (got < 0 || fsetxattr(fd, name, value.data(), std::size_t(got), 0) != 0)
            return false;
    }
    // An ACL the folder's default gave the new file, which the old one did not have.
    if (!hasAcl && fremovexattr(fd, AccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    // The mode last, since setting an ACL sets the group bits.
    return fchmod(fd, st.st_mode & 07777) == 0;
}

}  // namespace

FileWriter::~FileWriter()
{
    discardTemporary();
    if (m_fd >= 0)
        close(m_fd);
}

void FileWriter::discardTemporary()
{
    if (!m_temporary.isEmpty()) {
        ::unlink(encoded(m_temporary).constData());
        m_temporary.clear();
    }
}

std::optional<QString> FileWriter::open(const QString& path)
{
    m_target = followLinks(path);
    const QByteArray target = encoded(m_target);
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return systemWords(errno);
    if (exists && S_ISDIR(st.st_mode))
        return systemWords(EISDIR);
    // Renaming over a device or a pipe would replace it, not write into it.
    if (exists && !S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");

    QString temporary;
    const int fd = makeBeside(m_target, QStringLiteral(".%1.XXXXXX"), temporary);
    if (fd < 0)
        return systemWords(errno);
    m_fd = fd;
    m_temporary = temporary;
    if (!exists) {
        if (fchmod(m_fd, 0666 & ~currentUmask()) != 0)
            return systemWords(errno);
        return std::nullopt;
    }
    if (st.st_nlink == 1 && copyIdentity(target, st, m_fd))
        return std::nullopt;
    // The rename would split the links or lose what makes the file the user's.
    discardTemporary();
    close(m_fd);
    m_fd = -1;
    return prepareInPlace();
}

std::optional<QString> FileWriter::prepareInPlace()
{
    m_inPlace = true;
    // Not blocking, so that a pipe put in the file's place meanwhile cannot hold the open.
    m_fd = ::open(encoded(m_target).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return systemWords(errno);
    struct stat st {};
    if (fstat(m_fd, &st) != 0)
        return systemWords(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    return std::nullopt;
}

std::optional<QString> FileWriter::write(const QByteArray& bytes)
{
    if (m_fd < 0 || m_written)
        return QStringLiteral("the file is not open for writing");
    m_written = true;
    if (m_inPlace) {
        m_pending = bytes;
        return std::nullopt;
    }
    if (!writeAll(m_fd, bytes.constData(), bytes.size(), 0) || fsync(m_fd) != 0) {
        const int error = errno;
        discardTemporary();
        return systemWords(error);
    }
    return std::nullopt;
}

std::optional<QString> FileWriter::commit()
{
    if (m_fd < 0 || !m_written)
        return QStringLiteral("the file is not open for writing");
    if (m_inPlace)
        return commitInPlace();
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) {
        const int error = errno;
        discardTemporary();
        return systemWords(error);
    }
    if (std::rename(encoded(m_temporary).constData(), encoded(m_target).constData()) != 0) {
        const int error = errno;
        discardTemporary();
        return systemWords(error);
    }
    m_temporary.clear();
    syncFolderOf(m_target);
    return std::nullopt;
}

std::optional<QString> FileWriter::commitInPlace()
{
    struct stat st {};
    QByteArray old;
    if (fstat(m_fd, &st) != 0 || !readAll(m_fd, old, st.st_size))
        return systemWords(errno);

    QString backup;
    const int backupFd = makeBeside(m_target, QStringLiteral("%1.backup-XXXXXX"), backup);
    if (backupFd < 0)
        return systemWords(errno);
    const bool backedUp = writeAll(backupFd, old.constData(), old.size(), 0) && fsync(backupFd) == 0;
    const int backupError = errno;
    close(backupFd);
    if (!backedUp) {
        ::unlink(encoded(backup).constData());
        return systemWords(backupError);
    }
    syncFolderOf(backup);

    const auto put = [this](const QByteArray& bytes) {
        return writeAll(m_fd, bytes.constData(), bytes.size(), 0) && fsync(m_fd) == 0
               && ftruncate(m_fd, off_t(bytes.size())) == 0 && fsync(m_fd) == 0;
    };
    std::optional<QString> failure;
    if (!put(m_pending)) {
        failure = systemWords(errno);
        // The old bytes back where they fit again; the backup stays where they do not.
        if (!put(old))
            return QStringLiteral("%1; the old file is kept in \"%2\"").arg(*failure, backup);
    }
    ::unlink(encoded(backup).constData());
    syncFolderOf(backup);
    close(m_fd);
    m_fd = -1;
    m_pending.clear();
    return failure;
}

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes)
{
    FileWriter writer;
    if (auto failure = writer.open(path))
        return failure;
    if (auto failure = writer.write(bytes))
        return failure;
    return writer.commit();
}

}  // namespace picture
