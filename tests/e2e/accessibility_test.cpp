// The window as a screen reader meets it: through the real accessibility bus (AT-SPI), with
// the real program on a real X server and real key presses. Runs under dbus-run-session (see
// CMakeLists.txt), which gives it a private session bus; the test starts at-spi-bus-launcher
// on it and the program with Qt's accessibility switched on.

#include "tests/e2e/x_session.h"

#include <QCoreApplication>
#include <QDir>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace e2e {
namespace {

// Deleter that gives back one GObject reference. An Accessible therefore owns exactly one, and
// must be built from a call that hands a reference over, not from a borrowed pointer.
struct Unref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// Takes ownership of the string and frees it after copying. A null, as from a failed call, becomes
// an empty string, so callers see a mismatch instead of a crash.
std::string text(gchar* owned)
{
    std::string s = owned ? owned : "";
    g_free(owned);
    return s;
}

std::string nameOf(AtspiAccessible* a) { return text(atspi_accessible_get_name(a, nullptr)); }

// The first accessible under `root` (depth first, `root` included) with this role and name.
Accessible find(AtspiAccessible* root, AtspiRole role, const std::string& name)
{
    // The root is merely borrowed, so a match takes an extra reference for the returned owner to
    // release.
    if (atspi_accessible_get_role(root, nullptr) == role && nameOf(root) == name)
        return Accessible(static_cast<AtspiAccessible*>(g_object_ref(root)));
    // A failed query reports -1, which makes the loop run zero times.
    const gint children = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < children; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
        // A child can vanish between the count and the fetch; it is then passed over.
        if (!child)
            continue;
        if (Accessible found = find(child.get(), role, name))
            return found;
    }
    return nullptr;
}

// lumbrisca's application on the desktop, once it has registered with the bus.
Accessible findApplication(std::chrono::milliseconds timeout)
{
    Accessible application;
    pollUntil(
        [&] {
            // The desktop is fetched anew in each round, as the program registers some time after
            // it starts.
            Accessible desktop(atspi_get_desktop(0));
            const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
            for (gint i = 0; i < apps && !application; ++i) {
                Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
                if (app && nameOf(app.get()) == "lumbrisca")
                    application = std::move(app);
            }
            return application != nullptr;
        },
        timeout, 100ms);
    // Without this the library could answer from its own cache, and the polls on values after key
    // presses might keep seeing old ones. The result is null if the time ran out.
    if (application)
        atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
    return application;
}

struct Value {
    double minimum, maximum, current;
};

Value valueOf(AtspiAccessible* slider)
{
    AtspiValue* v = atspi_accessible_get_value_iface(slider);
    // The -1 values lie outside the ranges of both sliders, so an object without a value interface
    // fails the comparisons.
    if (!v)
        return {-1, -1, -1};
    const Value value{atspi_value_get_minimum_value(v, nullptr),
                      atspi_value_get_maximum_value(v, nullptr),
                      atspi_value_get_current_value(v, nullptr)};
    g_object_unref(v);
    return value;
}

bool isFocused(AtspiAccessible* a)
{
    // Focus moves while the test runs, so cached states are dropped before asking again.
    atspi_accessible_clear_cache(a);
    AtspiStateSet* states = atspi_accessible_get_state_set(a);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states)
        g_object_unref(states);
    return focused;
}

TEST(Accessibility, AScreenReaderFindsTheSlidersAndFollowsTheKeyboard)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        << "run this test under dbus-run-session";
    Desktop desktop;
    QProcessEnvironment env = desktop.server().environment();
    // The launcher has to run before atspi_init() below and before the program, as both look for
    // the bus it provides. Locals are destroyed in reverse order, so the window goes first, then
    // the launcher, then the desktop.
    Child busLauncher("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, env,
                      QDir(desktop.server().scratchDir()).filePath("at-spi-bus-launcher.log"));
    // The test is the screen reader: it must find the accessibility bus of this X server.
    qputenv("DISPLAY", desktop.server().display().toLatin1());
    ASSERT_EQ(atspi_init(), 0) << "cannot reach the accessibility bus";

    // Added after the launcher was started with its own environment, so this setting is for the
    // program alone.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    LumbriscaWindow window(desktop, {}, env);
    const Accessible app = findApplication(20s);
    ASSERT_TRUE(app) << "lumbrisca never appeared on the accessibility bus; its output:\n"
                     << window.log().toStdString();

    // Exactly one child also makes index 0 below valid.
    ASSERT_EQ(atspi_accessible_get_child_count(app.get(), nullptr), 1) << "one window";
    const Accessible frame(atspi_accessible_get_child_at_index(app.get(), 0, nullptr));
    EXPECT_EQ(nameOf(frame.get()), editor::layout::Caption) << "the window is not named after its caption";
    const Accessible size = find(app.get(), ATSPI_ROLE_SCROLL_BAR, "Brush size");
    const Accessible strength = find(app.get(), ATSPI_ROLE_SCROLL_BAR, "Strength");
    ASSERT_TRUE(size) << "no scroll bar named \"Brush size\"";
    ASSERT_TRUE(strength) << "no scroll bar named \"Strength\"";
    EXPECT_NE(text(atspi_accessible_get_description(size.get(), nullptr)).find("pixels"),
              std::string::npos);

    const Value sizeValue = valueOf(size.get());
    EXPECT_EQ(sizeValue.minimum, 10);
    EXPECT_EQ(sizeValue.maximum, 50);
    EXPECT_EQ(sizeValue.current, 20);
    const Value strengthValue = valueOf(strength.get());
    EXPECT_EQ(strengthValue.minimum, 1);
    EXPECT_EQ(strengthValue.maximum, 255);
    EXPECT_EQ(strengthValue.current, 128);
    // Shows that the focus seen later was brought by the Tab key and was not there from the start.
    EXPECT_FALSE(isFocused(size.get()));

    // Keys go to the focused window, as when the user works in it.
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "--delay",
                              "50", "Tab", "Right", "Right", "Right"});
    // The program handles the keys in its own time, so value and focus are polled together rather
    // than read once.
    const bool reached = pollUntil(
        [&] { return valueOf(size.get()).current == 23 && isFocused(size.get()); }, 10s);
    EXPECT_TRUE(reached) << "size slider at " << valueOf(size.get()).current << ", "
                         << (isFocused(size.get()) ? "focused" : "not focused")
                         << "; expected 23 and focused after Tab and three Right presses";
    // The keys must have reached the size slider alone.
    EXPECT_EQ(valueOf(strength.get()).current, 128);

    // A tool sets a value: the slider moves (and says so through the bus).
    AtspiValue* strengthIface = atspi_accessible_get_value_iface(strength.get());
    ASSERT_TRUE(strengthIface);
    // Taken before the value is set, since it is the reference for the comparison below. It is
    // cropped to the strength slider so that changes elsewhere do not count.
    const QImage slidersBefore = desktop.server().screenshot().copy(
        QRect(window.screenPointOfClient({174, 6}), QSize(157, 19)));
    EXPECT_TRUE(atspi_value_set_current_value(strengthIface, 200, nullptr));
    g_object_unref(strengthIface);
    EXPECT_TRUE(pollUntil([&] { return valueOf(strength.get()).current == 200; }, 10s))
        << "strength reads " << valueOf(strength.get()).current << " after setting 200";
    // The new value can be readable on the bus before the window has repainted, so the screen gets
    // its own poll.
    EXPECT_TRUE(pollUntil(
        [&] {
            return firstDifference(desktop.server().screenshot().copy(QRect(
                                       window.screenPointOfClient({174, 6}), QSize(157, 19))),
                                   slidersBefore)
                .has_value();
        },
        10s))
        << "the strength slider on the screen did not move";

    EXPECT_TRUE(window.closeAndWait());
}

}  // namespace
}  // namespace e2e

// The Qt application object has to exist before the tests start processes through Qt.
// InitGoogleTest() removes the flags it knows from argv.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
