// A picture of the user's own in the real program on a real X server, driven as a user drives
// it: opened from the command line, softened with drags, panned with the wheel and saved with
// Ctrl+S. The saved file is what lumbrisca-replay makes of the session's recording, pixel for
// pixel, and keeps the photo's metadata. A save into a folder that cannot be written leaves
// the original byte for byte; unsaved changes are asked about at close, and Cancel keeps the
// window; the sample asks nothing.

#include "tests/e2e/read_only_folder.h"
#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace e2e {
namespace {

// Larger than the window can show on the 1024 x 768 screen, so that the wheel pans it.
constexpr QSize PhotoSize{1400, 1000};
constexpr const char* Artist = "Ann Example";

// Detail in every pixel, so that a stroke step anywhere changes pixels.
QImage detailedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = qRgb(static_cast<int>(state >> 24), static_cast<int>((state >> 16) & 0xFF),
                          (x + y) & 0xFF);
        }
    }
    return image;
}

// Writes the picture as a PNG carrying an EXIF artist, as a camera's or an editor's file does.
void writePhoto(const QString& path)
{
    ASSERT_TRUE(detailedPicture(PhotoSize).save(path, "png"));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    image->exifData()["Exif.Image.Artist"] = Artist;
    image->writeMetadata();
}

std::string artistOf(const QString& path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    return found == image->exifData().end() ? std::string() : found->toString();
}

QString captionOf(const QString& fileName)
{
    return QString("^%1.*%2$").arg(QRegularExpression::escape(fileName), editor::layout::Caption);
}

// The caption of the photo's window once it has unsaved changes: the photo opens at half its
// size, to show it whole.
QString changedPhotoCaption()
{
    return "photo.png* (50 %) \u2013 " + QString(editor::layout::Caption);
}

// A short stroke on `window`'s canvas, waited for until the change is on the screen.
void strokeOn(const Desktop& desktop, LumbriscaWindow& window)
{
    const QImage shown = window.canvas();
    desktop.server().xdotool(dragOnCanvas(window, {100, 100}, {4, 2}, 6));
    window.waitForSettledChange(shown);
}

TEST(PictureSession, SavedFileIsTheReplayOfTheRecordingAndKeepsItsMetadata)
{
    Desktop desktop;
    // The photo, the recording and the photo as it was are shared as one folder.
    QDir scratch(desktop.server().scratchDir());
    ASSERT_TRUE(scratch.mkpath("shared"));
    QDir dir(scratch.filePath("shared"));
    QString photo = dir.filePath("photo.png");
    const QString original = dir.filePath("original.png");
    QString recording = dir.filePath("session.txt");
    writePhoto(photo);
    ASSERT_TRUE(QFile::copy(photo, original));
    const QByteArray before = readAll(photo);

    LumbriscaWindow window(desktop, {"--record", recording, photo},
                           desktop.server().environment(), captionOf("photo.png"));
    // Larger than the screen, it opens whole, at half its size; Ctrl+1 shows it at 100 %.
    const QString fitCaption = "photo.png (50 %) \u2013 " + QString(editor::layout::Caption);
    ASSERT_TRUE(pollUntil([&] { return window.caption() == fitCaption; }, 20s))
        << window.caption().toStdString();
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+1"});
    ASSERT_TRUE(pollUntil([&] { return window.caption().contains("(100 %)"); }, 20s))
        << window.caption().toStdString();
    const QSize shownClient = window.geometry().size;

    QStringList session = dragOnCanvas(window, {100, 100}, {4, 2}, 8);
    // Three notches of the wheel down over the canvas, then a drag on what they brought in.
    session += moveTo(window.screenPoint({300, 200}));
    session << "click" << "--repeat" << "3" << "--delay" << "50" << "5" << "sleep" << "0.05";
    session += dragOnCanvas(window, {200, 150}, {3, 3}, 8);
    desktop.server().xdotool(session, 60s);
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+s"});
    ASSERT_TRUE(pollUntil([&] { return readAll(photo) != before; }, 20s))
        << "Ctrl+S did not save over " << photo.toStdString() << "\n"
        << window.log().toStdString();

    // Saved, nothing is asked: the window closes at once.
    ASSERT_TRUE(window.closeAndWait(20s)) << "the window did not close after the save";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();

    const QByteArray text = readAll(recording);
    // Typed as an absolute path, but in the recording's folder: named from there.
    EXPECT_TRUE(text.contains("\n# picture: 1400 x 1000 pixels, \"photo.png\"\n"))
        << "the header does not name the picture:\n" << text.left(400).constData();
    // The canvas the user saw: the window as the window manager gave it, laid out.
    const QSize beside(editor::layout::Picture1Rect.left() + editor::layout::Picture1RightMargin +
                           2 * editor::layout::Picture1FrameWidth,
                       editor::layout::Picture1Rect.top() + editor::layout::Picture1BottomMargin +
                           2 * editor::layout::Picture1FrameWidth);
    // Shown whole at half its size, the canvas is as large as the picture shown.
    const QSize canvas = (shownClient - beside).boundedTo(PhotoSize / 2);
    EXPECT_TRUE(text.contains(QString("\n# canvas: %1 x %2 pixels\n")
                                  .arg(canvas.width())
                                  .arg(canvas.height())
                                  .toUtf8()))
        << "the window's client was " << shownClient.width() << " x " << shownClient.height()
        << ":\n" << text.left(400).constData();
    EXPECT_TRUE(text.contains("\n# view: zoom 1/2, offset 0 0\n"))
        << "the header does not name the view the session started at:\n"
        << text.left(400).constData();
    EXPECT_TRUE(text.contains("\npan ")) << "the wheel did not pan:\n" << text.constData();

    // Moved elsewhere, the folder replays all the same.
    ASSERT_TRUE(scratch.rename("shared", "moved"));
    dir.setPath(scratch.filePath("moved"));
    photo = dir.filePath("photo.png");
    recording = dir.filePath("session.txt");
    const QString replayed = dir.filePath("replayed.png");
    ASSERT_EQ(replayFailure({"--picture", dir.filePath("original.png"), "--output", replayed,
                             recording}),
              "")
        << "\n" << text.left(400).constData();

    const QImage saved = QImage(photo).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), PhotoSize);
    ASSERT_FALSE(saved == QImage(dir.filePath("original.png")).convertToFormat(QImage::Format_RGB32))
        << "the session changed nothing, so its replay would prove nothing";
    EXPECT_EQ(describeMismatch(QImage(replayed).convertToFormat(QImage::Format_RGB32), saved,
                               "picture-replayed"),
              "");
    EXPECT_EQ(artistOf(photo), Artist) << "the saved file lost its EXIF data";
}

// A large JPEG named on the command line shows its window before it is read whole; a drag made
// as soon as the window is there (while the picture may still be read) is not lost: it is
// applied to the picture, which is then marked changed and saved.
TEST(PictureSession, ADragAsSoonAsALargeJpegsWindowShowsIsAppliedToThePicture)
{
    Desktop desktop;
    const QDir dir(desktop.server().scratchDir());
    const QString photo = dir.filePath("big.jpg");
    ASSERT_TRUE(detailedPicture(QSize(6000, 4000)).save(photo, "jpeg", 95));
    // The caption names the file only once it is read: any of the program's captions will do.
    LumbriscaWindow window(desktop, {photo}, desktop.server().environment(),
                           QString("%1$").arg(editor::layout::Caption));
    desktop.server().xdotool(dragOnCanvas(window, {100, 100}, {4, 2}, 6));
    // Marked changed, at whichever zoom the picture opened at.
    const auto modified = [&] {
        const QString c = window.caption();
        return c.startsWith("big.jpg* (") && c.endsWith(" %) \u2013 " + QString(editor::layout::Caption));
    };
    ASSERT_TRUE(pollUntil(modified, 30s))
        << "the drag did not change the picture; the caption is \""
        << window.caption().toStdString()
        << "\"\n" << window.log().toStdString();
    // Saved, nothing is asked: the window closes at once.
    const QByteArray before = readAll(photo);
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+s"});
    ASSERT_TRUE(pollUntil([&] { return readAll(photo) != before; }, 30s))
        << "Ctrl+S did not save over " << photo.toStdString() << "\n" << window.log().toStdString();
    EXPECT_TRUE(window.closeAndWait(20s)) << window.log().toStdString();
}

using e2e::ReadOnlyFolder;

TEST(PictureSession, FailedSaveKeepsTheFileAndClosingAsksAboutTheChanges)
{
    Desktop desktop;
    const QString folder = QDir(desktop.server().scratchDir()).filePath("sealed");
    ReadOnlyFolder sealed(folder);
    const QString photo = QDir(folder).filePath("photo.png");
    writePhoto(photo);
    if (!sealed.seal())
        GTEST_SKIP() << "no folder that this user cannot write could be made";
    const QByteArray before = readAll(photo);

    LumbriscaWindow window(desktop, {photo}, desktop.server().environment(),
                           captionOf("photo.png"));
    strokeOn(desktop, window);

    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+s"});
    ASSERT_TRUE(focusedOn(desktop.server(), "Lumbrisca"))
        << "no message about the failed save; the focus is on \""
        << activeCaption(desktop.server()).toStdString() << "\"\n" << window.log().toStdString();
    EXPECT_EQ(readAll(photo), before) << "the failed save changed the file";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"photo.png"})
        << "the failed save left a file behind";
    desktop.server().xdotool({"key", "Return"});
    const QString modified = changedPhotoCaption();
    ASSERT_TRUE(focusedOn(desktop.server(), modified)) << "the focus is on \""
                                   << activeCaption(desktop.server()).toStdString() << "\"";

    // Still unsaved: Ctrl+Q asks, and Cancel (Escape) keeps the window and its picture.
    desktop.server().xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(focusedOn(desktop.server(), "Unsaved Changes"))
        << "closing with unsaved changes asked nothing; the focus is on \""
        << activeCaption(desktop.server()).toStdString() << "\"\n" << window.log().toStdString();
    desktop.server().xdotool({"key", "Escape"});
    ASSERT_TRUE(focusedOn(desktop.server(), modified));
    EXPECT_TRUE(window.process().running()) << "Cancel ended the program";
    const RunResult state = desktop.server().tool("xwininfo", {"-id", window.windowId()});
    EXPECT_TRUE(state.standardOutput.contains("IsViewable"))
        << "Cancel did not keep the window:\n" << state.standardOutput.toStdString();
    EXPECT_EQ(readAll(photo), before);
}

// Guards against a SIGTERM refused by Cancel ending the program by that signal when the user
// quits much later. Unrefused, the signal still ends it, by the signal.
TEST(PictureSession, ASignalAsksAboutUnsavedChangesAndCancelForgetsIt)
{
    Desktop desktop;
    const QString photo = QDir(desktop.server().scratchDir()).filePath("photo.png");
    writePhoto(photo);
    const QString recording = QDir(desktop.server().scratchDir()).filePath("session.txt");
    for (const QStringList& arguments :
         {QStringList{"--record", recording, photo}, QStringList{photo}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        LumbriscaWindow window(desktop, arguments, desktop.server().environment(),
                               captionOf("photo.png"));
        strokeOn(desktop, window);
        const QString modified = changedPhotoCaption();
        ASSERT_TRUE(focusedOn(desktop.server(), modified));

        ASSERT_EQ(kill(static_cast<pid_t>(window.process().processId()), SIGTERM), 0);
        ASSERT_TRUE(focusedOn(desktop.server(), "Unsaved Changes"))
            << "SIGTERM with unsaved changes asked nothing; the focus is on \""
            << activeCaption(desktop.server()).toStdString() << "\"\n"
            << window.log().toStdString();
        desktop.server().xdotool({"key", "Escape"});
        ASSERT_TRUE(focusedOn(desktop.server(), modified));
        EXPECT_TRUE(window.process().running()) << "Cancel did not keep the program";

        // Undone back to the file, nothing is left to ask about: Ctrl+Q ends the program.
        desktop.server().xdotool(
            {"windowactivate", "--sync", window.windowId(), "key", "ctrl+z", "key", "ctrl+q"});
        ASSERT_TRUE(window.process().waitForExit(20s)) << "Ctrl+Q did not end the program";
        EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit)
            << "ended by the signal the user refused";
        EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
    }
    LumbriscaWindow window(desktop, {photo}, desktop.server().environment(),
                           captionOf("photo.png"));
    ASSERT_EQ(kill(static_cast<pid_t>(window.process().processId()), SIGTERM), 0);
    ASSERT_TRUE(window.process().waitForExit(20s)) << "SIGTERM with nothing unsaved asked";
    EXPECT_EQ(window.process().exitStatus(), QProcess::CrashExit) << "not ended by the signal";
}

// A signal that came while a file dialog was up closed the window from inside it, putting the
// question about unsaved changes on top of the dialog. It waits for the dialog to go.
TEST(PictureSession, ASignalWhileAFileDialogIsUpAsksOnceTheDialogHasGone)
{
    Desktop desktop;
    const QString photo = QDir(desktop.server().scratchDir()).filePath("photo.png");
    writePhoto(photo);
    LumbriscaWindow window(desktop, {photo}, desktop.server().environment(),
                           captionOf("photo.png"));
    strokeOn(desktop, window);
    const QString modified = changedPhotoCaption();
    ASSERT_TRUE(focusedOn(desktop.server(), modified));
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+o"});
    ASSERT_TRUE(focusedOn(desktop.server(), "Open Picture"))
        << activeCaption(desktop.server()).toStdString();
    ASSERT_EQ(kill(static_cast<pid_t>(window.process().processId()), SIGTERM), 0);
    // Escape closes the file dialog, not a question stacked on it; then the signal's close asks.
    desktop.server().xdotool({"key", "Escape"});
    ASSERT_TRUE(focusedOn(desktop.server(), "Unsaved Changes"))
        << "the focus is on \"" << activeCaption(desktop.server()).toStdString() << "\"\n"
        << window.log().toStdString();
    desktop.server().xdotool({"key", "Escape"});
    ASSERT_TRUE(focusedOn(desktop.server(), modified))
        << activeCaption(desktop.server()).toStdString();
    EXPECT_TRUE(window.process().running()) << "Cancel did not keep the program";
    desktop.server().xdotool(
        {"windowactivate", "--sync", window.windowId(), "key", "ctrl+z", "key", "ctrl+q"});
    ASSERT_TRUE(window.process().waitForExit(20s)) << "Ctrl+Q did not end the program";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
}

TEST(PictureSession, TheSampleAsksNothingAtClose)
{
    Desktop desktop;
    LumbriscaWindow window(desktop);
    const QImage sample = sampleCanvas();
    ASSERT_EQ(describeMismatch(window.waitForCanvas(sample), sample, "sample-before"), "");
    desktop.server().xdotool(dragOnCanvas(window, {100, 100}, {4, 2}, 6));
    window.waitForSettledChange(sample);
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "ctrl+q"});
    ASSERT_TRUE(window.process().waitForExit(20s)) << "the sample's window asked or hung";
    EXPECT_EQ(window.process().exitCode(), 0) << window.log().toStdString();
}

}  // namespace
}  // namespace e2e
