// A session recorded under a style sheet that gives the canvas another frame: its recording
// names the canvas it was made on, and the replayer, which plays into the sample's canvas,
// refuses it with one line naming both sizes instead of playing it into another canvas.

#include "tests/e2e/x_session.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(StyledSession, RecordingOnAnotherCanvasIsRefusedByTheReplay)
{
    Desktop desktop;
    const QDir dir(desktop.server().scratchDir());
    const QString styleSheet = dir.filePath("frame.qss");
    {
        QFile f(styleSheet);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QFrame { border: 7px }\n");
    }
    const QString recording = dir.filePath("styled.txt");
    LumbriscaWindow window(desktop, {"-stylesheet", styleSheet, "--record", recording});
    ASSERT_TRUE(window.closeAndWait(20s)) << "the window did not close";

    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QByteArray sampleCanvas = QString("# canvas: %1 x %2 pixels\n")
                                        .arg(CanvasSize.width())
                                        .arg(CanvasSize.height())
                                        .toLatin1();
    ASSERT_TRUE(text.contains("# canvas: ")) << text.left(300).constData();
    ASSERT_FALSE(text.contains(sampleCanvas))
        << "the style sheet left the canvas as it was, so the test proves nothing";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const RunResult r = run(QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE),
                            {"--canvas", dir.filePath("canvas.png"), recording}, env, 60s);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 2) << r.standardError.toStdString();
    const QString err = QString::fromUtf8(r.standardError);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString("this replay plays into one of %1 \u00d7 %2 pixels")
                                 .arg(CanvasSize.width())
                                 .arg(CanvasSize.height())))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("canvas.png")));
}

}  // namespace
}  // namespace e2e
