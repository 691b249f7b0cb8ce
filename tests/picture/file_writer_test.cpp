// The one file writer keeps what makes a file the user's: its owner, group, mode, ACL,
// extended attributes and other hard links, judged by stat, getfacl and getfattr; where the
// rename cannot keep them it writes in place, and a failure there leaves the old bytes.

#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using picturetest::readFile;
using picturetest::saidByChild;
using picturetest::writeFile;

// What `program` prints for `arguments`; a failure to run it fails the test.
QString judge(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(program);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(program) << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Owner, group, mode and link count, by stat.
QString ownership(const QString& file)
{
    return judge(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%u:%g %a %h"), file});
}

// The ACL, by getfacl, without the header naming the file.
QString acl(const QString& file)
{
    return judge(QStringLiteral("getfacl"), {QStringLiteral("-c"), QStringLiteral("-p"), file});
}

// Every extended attribute with its value, by getfattr, without the line naming the file.
QString attributes(const QString& file)
{
    QStringList lines = judge(QStringLiteral("getfattr"),
                              {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("-"),
                               QStringLiteral("--absolute-names"), file})
                            .split(QLatin1Char('\n'));
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("# file:")); });
    return lines.join(QLatin1Char('\n'));
}

void run(const QString& program, const QStringList& arguments) { judge(program, arguments); }

class FileWriter : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An ordinary user in a child reaches the files below it.
        ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir m_dir;
};

struct IdentityCase {
    const char* name;
    std::function<void(const QString& file, const QString& folder)> make;
    bool keepsInode;  // written in place: the other links see the new bytes
};

// Guards against the rename giving the file the saver's owner, group and default mode, and
// dropping its ACL and extended attributes, or splitting its hard links.
TEST_F(FileWriter, SavingKeepsOwnerGroupModeAclAttributesAndLinks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner needs root";
    const IdentityCase cases[] = {
        {"owner, group and mode",
         [](const QString& f, const QString&) {
             ASSERT_EQ(chown(QFile::encodeName(f).constData(), 1, 50), 0);
             ASSERT_EQ(chmod(QFile::encodeName(f).constData(), 0660), 0);
         },
         false},
        {"ACL", [](const QString& f, const QString&) {
             run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:daemon:rw-,g:staff:r--"), f});
         },
         false},
        {"desktop tags",
         [](const QString& f, const QString&) {
             run(QStringLiteral("setfattr"),
                 {QStringLiteral("-n"), QStringLiteral("user.xdg.tags"), QStringLiteral("-v"),
                  QStringLiteral("holiday,beach"), f});
             run(QStringLiteral("setfattr"),
                 {QStringLiteral("-n"), QStringLiteral("user.xdg.comment"), QStringLiteral("-v"),
                  QStringLiteral("0x00ff10"), f});
         },
         false},
        // A folder's default ACL is not given to a file that had none.
        {"folder with a default ACL",
         [](const QString&, const QString& folder) {
             run(QStringLiteral("setfacl"), {QStringLiteral("-d"), QStringLiteral("-m"),
                                             QStringLiteral("u:daemon:rwx"), folder});
         },
         false},
        {"another hard link",
         [](const QString& f, const QString& folder) {
             ASSERT_EQ(link(QFile::encodeName(f).constData(),
                            QFile::encodeName(folder + QStringLiteral("/other-name.png")).constData()),
                       0);
         },
         true},
    };
    int n = 0;
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/photo.png");
        writeFile(file, "old bytes");
        c.make(file, folder);
        struct stat before {};
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &before), 0);
        const QString owner = ownership(file), access = acl(file), tags = attributes(file);
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

        picture::FileWriter writer;
        ASSERT_FALSE(writer.open(file).has_value());
        EXPECT_EQ(writer.inPlace(), c.keepsInode);
        const QByteArray fresh = "the new bytes, longer than the old";
        ASSERT_FALSE(writer.write(fresh).has_value());
        ASSERT_FALSE(writer.commit().has_value());

        EXPECT_EQ(readFile(file), fresh);
        EXPECT_EQ(ownership(file).toStdString(), owner.toStdString());
        EXPECT_EQ(acl(file).toStdString(), access.toStdString());
        EXPECT_EQ(attributes(file).toStdString(), tags.toStdString());
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), names);
        struct stat after {};
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.keepsInode);
        if (c.keepsInode) {
            EXPECT_EQ(readFile(folder + QStringLiteral("/other-name.png")), fresh);
        }
    }
}

// Runs `work` as an ordinary user (nobody) who is a member of group staff, in a child; returns
// its exit status, or -1 where it died.
int asMemberOfStaff(const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t staff = 50;
        if (setgroups(1, &staff) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(90);
        _exit(work());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Was saved as nobody:nogroup: the rename cannot give the file its owner back, so the save
// writes in place.
TEST_F(FileWriter, MemberOfTheGroupSavesAFileOfAnotherOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of daemon:staff needs root";
    const QString folder = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString file = folder + QStringLiteral("/photo.png");
    QImage old(8, 8, QImage::Format_RGB32);
    old.fill(Qt::red);
    ASSERT_TRUE(old.save(file));
    ASSERT_EQ(chown(QFile::encodeName(file).constData(), 1, 50), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0660), 0);
    run(QStringLiteral("setfattr"), {QStringLiteral("-n"), QStringLiteral("user.xdg.tags"),
                                     QStringLiteral("-v"), QStringLiteral("family"), file});
    const QString tags = attributes(file);
    const int status = asMemberOfStaff([&] {
        QImage blue(8, 8, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const auto error = picture::writePicture(file, blue, {}, "png", {});
        return error ? 1 : 0;
    });
    ASSERT_EQ(status, 0) << "1: the save failed; 90: no ordinary user";
    EXPECT_EQ(ownership(file).toStdString(), "1:50 660 1\n");
    EXPECT_EQ(attributes(file).toStdString(), tags.toStdString());
    EXPECT_EQ(QImage(file).pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("photo.png")});
}

// A write in place that fails part way (here the file-size limit, as a full disk would) puts
// the old bytes back and leaves no backup behind.
TEST_F(FileWriter, FailureInPlaceLeavesTheOldBytes)
{
    const QString file = path(QStringLiteral("photo.png"));
    const QByteArray old(4000, 'o');
    writeFile(file, old);
    ASSERT_EQ(link(QFile::encodeName(file).constData(),
                   QFile::encodeName(path(QStringLiteral("link.png"))).constData()),
              0);
    const QStringList before = entries();
    QByteArray said;
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(saidByChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8192, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            const QByteArray fresh(20000, 'n');
            picture::FileWriter writer;
            std::optional<QString> error = writer.open(file);
            if (!error)
                error = writer.write(fresh);
            if (!error)
                error = writer.commit();
            return error ? error->toUtf8() : QByteArray("written");
        },
        said, status));
    EXPECT_EQ(said.toStdString(), "File too large");
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(entries(), before);
}

TEST_F(FileWriter, NewFileGetsTheUsualModeAndTargetsThatAreNotFilesAreRefused)
{
    const QString file = path(QStringLiteral("new.png"));
    ASSERT_FALSE(picture::writeWholeFile(file, "abc").has_value());
    EXPECT_EQ(readFile(file), QByteArray("abc"));
    const mode_t mask = umask(022);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("folder.png"))));
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {{"folder.png", "Is a directory"},
                   {"pipe.png", "not a regular file"},
                   {"missing/x.png", "No such file or directory"}};
    const QStringList before = entries();
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const auto error = picture::writeWholeFile(path(QLatin1String(r.name)), "abc");
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->toStdString(), r.reason);
    }
    EXPECT_EQ(entries(), before);
}

}  // namespace
