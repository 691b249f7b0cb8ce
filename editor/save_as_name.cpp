#include "editor/save_as_name.h"

#include <QDir>
#include <QFileInfo>

namespace editor {

QString saveAsName(const QString& path, bool writable, SaveAsFrom from, const QString& home)
{
    if (path.isEmpty())
        return QDir(home).filePath(QStringLiteral("picture.png"));
    const QFileInfo file(path);
    const QString suffix = writable ? file.suffix() : QStringLiteral("png");
    const QString base = file.completeBaseName();
    const auto named = [&](const QString& stem) {
        return file.dir().filePath(suffix.isEmpty() ? stem : stem + QLatin1Char('.') + suffix);
    };
    if (from == SaveAsFrom::Choice)
        return writable ? file.absoluteFilePath() : named(base);
    QString offered = named(base + QStringLiteral("-edited"));
    for (int n = 2; QFileInfo::exists(offered) || QFileInfo(offered).isSymLink(); ++n)
        offered = named(base + QStringLiteral("-edited-%1").arg(n));
    return offered;
}

}  // namespace editor
