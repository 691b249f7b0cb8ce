// The view's colours on a real X server whose desktop publishes the screen's profile on the
// root window (_ICC_PROFILE, set here as a colour manager would; xprop cuts a list at 64
// bytes, too few for a profile): a photo with an embedded profile is shown as lcms2 converts it
// to that profile, not to sRGB.

#include "editor/form1_layout.h"
#include "tests/e2e/x_session.h"
#include "tests/support/colour_profiles.h"

#include <QColorSpace>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

// Every level of every channel, so that a conversion that leaves some alone cannot pass.
QImage levelsPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, (x * 7 + y * 3) & 0xff, (y * 2 + x / 2) & 0xff));
    return image;
}

// Sets the root window's _ICC_PROFILE on the X server `display` names to `profile`; whether it
// could. The property stays while another client (the window manager) is connected.
bool publishScreenProfile(const QString& display, const QByteArray& profile)
{
    Display* const x = XOpenDisplay(display.toLocal8Bit().constData());
    if (x == nullptr)
        return false;
    XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_ICC_PROFILE", False), XA_CARDINAL,
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(profile.constData()),
                    static_cast<int>(profile.size()));
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

TEST(ViewColour, ThePhotoIsShownInTheProfileTheRootWindowPublishes)
{
    Desktop desktop;
    const QByteArray screen = test_support::gammaOneEightProfile();
    ASSERT_TRUE(publishScreenProfile(
        desktop.server().environment().value(QStringLiteral("DISPLAY")), screen));
    // As another client sees it.
    const RunResult shown = desktop.server().tool("xprop", {"-root", "_ICC_PROFILE"});
    ASSERT_TRUE(shown.standardOutput.startsWith("_ICC_PROFILE(CARDINAL) = "))
        << shown.standardOutput.constData();

    const QDir dir(desktop.server().scratchDir());
    const QImage pixels = levelsPicture(QSize(600, 400));
    QImage tagged = pixels;
    const QByteArray adobe = test_support::adobeRgbProfile();
    tagged.setColorSpace(QColorSpace::fromIccProfile(adobe));
    ASSERT_TRUE(tagged.save(dir.filePath("adobe.png")));

    LumbriscaWindow window(desktop, {dir.filePath("adobe.png")}, desktop.server().environment(),
                           QString("^adobe\\.png.*%1$").arg(editor::layout::Caption));
    // The window has room for all of it at 100 %: the canvas is the whole picture.
    const QImage expected = test_support::lcmsConverted(pixels, adobe, screen);
    ASSERT_FALSE(test_support::lcmsConverted(pixels, adobe, {}) == expected)
        << "the screen's profile changes nothing, proving nothing";
    EXPECT_EQ(describeMismatch(window.waitForCanvas(expected), expected, "colour-root-profile"),
              "")
        << window.log().toStdString();
}

}  // namespace
}  // namespace e2e
