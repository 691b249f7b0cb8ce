// Takes the README's picture of the window: lumbrisca under Xvfb and openbox, after one short
// stroke, with the pointer resting on the canvas so the brush outline shows; the window with
// the window manager's frame, written as a 256-colour PNG.
//
// Usage: e2e_readme_screenshot OUT.png     (the build's target readme_screenshot writes
// docs/screenshot.png with it)

#include "tests/e2e/x_session.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace {

// Left, right, top, bottom of the window manager's frame around the client.
QList<int> frameExtents(const e2e::XServer& server, const QString& windowId)
{
    const e2e::RunResult r = server.tool("xprop", {"-id", windowId, "_NET_FRAME_EXTENTS"});
    const QRegularExpressionMatch m =
        QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")
            .match(QString::fromLatin1(r.standardOutput));
    if (!m.hasMatch())
        return {0, 0, 0, 0};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
            m.captured(4).toInt()};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    try {
        e2e::Desktop desktop;
        e2e::LumbriscaWindow window(desktop);
        const QImage start = window.waitForCanvas(e2e::sampleCanvas());

        // A larger, stronger brush than at start, so that the stroke shows at this scale:
        // HScroll2's thumb dragged to the right end, two page steps on HScroll1's track.
        const auto client = [&](int x, int y) { return window.screenPointOfClient({x, y}); };
        desktop.server().xdotool(e2e::moveTo(client(253, 15)) + QStringList{"mousedown", "1"} +
                                 e2e::moveTo(client(300, 15)) + e2e::moveTo(client(345, 15)) +
                                 QStringList{"mouseup", "1"} + e2e::moveTo(client(135, 15)) +
                                 QStringList{"click", "1", "sleep", "0.1", "click", "1"});

        // A zigzag over the grass and the sign, then the pointer resting on the house.
        const QPoint press{40, 250};
        std::vector<QPoint> moves;
        for (int i = 1; i <= 60; ++i) {
            const int zig = i % 20 < 10 ? i % 10 : 10 - i % 10;
            moves.push_back(window.screenPoint(press + QPoint(3 * i, 3 * zig)));
        }
        desktop.server().xdotool(
            e2e::leftDrag(window.screenPoint(press), moves, std::chrono::milliseconds(10)) +
            e2e::moveTo(window.screenPoint(QPoint(330, 200))));
        window.waitForSettledChange(start);

        const e2e::ClientGeometry g = window.geometry();
        const QList<int> frame = frameExtents(desktop.server(), window.windowId());
        const QRect withFrame(g.origin.x() - frame[0], g.origin.y() - frame[2],
                              g.size.width() + frame[0] + frame[1],
                              g.size.height() + frame[2] + frame[3]);
        // 256 colours without dithering look the same at this size and take less than half
        // the bytes of a full-colour PNG. The size check makes sure the frame came along.
        const QString out = QString::fromLocal8Bit(argv[1]);
        const e2e::RunResult r = desktop.server().tool(
            "import", {"-window", window.windowId(), "-frame", "-silent",
                       "-dither", "None", "-colors", "256", "png8:" + out});
        if (!r.finished || r.exitCode != 0 || QImage(out).size() != withFrame.size()) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[1], r.standardError.constData());
            return 1;
        }
        window.closeAndWait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
