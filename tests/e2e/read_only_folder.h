#pragma once
// A folder that cannot be written, for the tests of what is refused there: a read-only file
// system mounted on it where the test may mount one (the superuser writes into any folder
// whatever its mode), else a folder without write permission.

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

class ReadOnlyFolder {
public:
    // Makes the folder at `path` (and its parents) and, as the superuser, mounts an empty
    // writable file system on it, so that the test can fill it before seal().
    explicit ReadOnlyFolder(const QString& path) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::geteuid() == 0 &&
                    ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                            "size=32m") == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        else
            ::chmod(QFile::encodeName(m_path).constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Makes the folder read-only from now on; whether it could.
    bool seal()
    {
        if (m_mounted)
            return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                           MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        return ::geteuid() != 0 && ::chmod(QFile::encodeName(m_path).constData(), 0555) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

}  // namespace e2e
