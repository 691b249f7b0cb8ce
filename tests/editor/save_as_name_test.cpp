// The name Save As offers: the file itself when the user asks for Save As, and a name beside
// it that is not taken when a question about saving over the file offers Save As instead.

#include "editor/save_as_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using editor::SaveAsFrom;

TEST(SaveAsName, OffersANameThatKeepsTheOriginalWhenAQuestionAsks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    for (const char* taken : {"photo.png", "taken.jpg", "taken-edited.jpg", "taken-edited-2.jpg"}) {
        QFile file(folder.filePath(QLatin1String(taken)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* name;
        const char* file;  // empty: the sample
        bool writable;
        SaveAsFrom from;
        const char* offered;
    } cases[] = {
        {"the sample", "", true, SaveAsFrom::Choice, "home/picture.png"},
        {"Save As asked for", "photo.png", true, SaveAsFrom::Choice, "photo.png"},
        {"a type that cannot be written", "anim.gif", false, SaveAsFrom::Choice, "anim.png"},
        // The fault: the deep file's question offered its own name, which, accepted, wrote
        // over the file the question had just kept.
        {"from a question", "photo.png", true, SaveAsFrom::KeepOriginal, "photo-edited.png"},
        {"from a question, names taken", "taken.jpg", true, SaveAsFrom::KeepOriginal,
         "taken-edited-3.jpg"},
        {"from a question, a type that cannot be written", "anim.gif", false,
         SaveAsFrom::KeepOriginal, "anim-edited.png"},
        {"from a question, no suffix", "scan", true, SaveAsFrom::KeepOriginal, "scan-edited"},
        {"from a question, dots in the name", "a.b.tif", true, SaveAsFrom::KeepOriginal,
         "a.b-edited.tif"},
    };
    for (const auto& c : cases) {
        const QString path =
            *c.file ? folder.filePath(QLatin1String(c.file)) : QString();
        const QString offered =
            editor::saveAsName(path, c.writable, c.from, folder.filePath(QStringLiteral("home")));
        EXPECT_EQ(offered, folder.filePath(QLatin1String(c.offered))) << c.name;
    }
}

}  // namespace
