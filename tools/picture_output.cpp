#include "tools/picture_output.h"

#include "picture/picture_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace replay {

namespace {

QString systemWords(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

PictureOutput::~PictureOutput() = default;

QString PictureOutput::open(const QString& path)
{
    // PNG bytes under a GIF's name would say one type and hold another.
    if (const std::optional<QString> reason = picture::unwritableType(path))
        return *reason;
    m_format = picture::formatForSaveName(path);
    // Written through symbolic links, as Save writes through them, rather than over the link:
    // the file moved into place is the one the links name, missing or not.
    QFileInfo named(path);
    for (int depth = 0; depth < 40 && named.isSymLink(); ++depth)
        named.setFile(named.symLinkTarget());
    m_path = named.filePath();
    // Moving the written file into place would only fail at the end, once other outputs are
    // in place.
    if (QFileInfo(path).isDir())
        return systemWords(EISDIR);
    const QFileInfo target(m_path);
    // Hidden, and named after the target, so that one left by a crash says what it was.
    m_file = std::make_unique<QTemporaryFile>(
        QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    errno = 0;
    if (!m_file->open()) {
        const int error = errno;
        const QString reason = error != 0 ? systemWords(error) : m_file->errorString();
        m_file.reset();
        return reason;
    }
    m_file->close();
    return {};
}

QString PictureOutput::write(const document::PictureDocument& picture)
{
    if (!m_file)
        return QStringLiteral("not open");
    const QString temporary = m_file->fileName();
    // Written afresh, so that it gets a new file's permissions rather than the private ones
    // of the name's reservation; an existing target's own are kept, as Save keeps them.
    QFile::remove(temporary);
    const std::optional<QString> error = picture::writePicture(
        temporary, picture.image(), picture.alpha(), m_format, picture.metadata());
    if (!error) {
        if (const QFileInfo target(m_path); target.exists())
            QFile::setPermissions(temporary, target.permissions());
        return {};
    }
    // The reason without writePicture's naming of the temporary file, which is not the
    // user's.
    const QString prefix = QStringLiteral("cannot save \"%1\": ").arg(temporary);
    return error->startsWith(prefix) ? error->mid(prefix.size()) : *error;
}

QString PictureOutput::commit()
{
    if (!m_file)
        return QStringLiteral("not open");
    if (std::rename(QFile::encodeName(m_file->fileName()).constData(),
                    QFile::encodeName(m_path).constData()) != 0)
        return systemWords(errno);
    m_file->setAutoRemove(false);
    m_file.reset();
    return {};
}

}  // namespace replay
