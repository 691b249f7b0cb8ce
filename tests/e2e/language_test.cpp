// The real program started in German (LANG=de_DE.UTF-8): its keys window comes up in German,
// and the main window's caption stays as it is.

#include "tests/e2e/x_session.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(Language, StartedInGermanTheKeysWindowIsGerman)
{
    Desktop desktop;
    QProcessEnvironment env = desktop.server().environment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(name);
    env.insert("LANG", "de_DE.UTF-8");
    LumbriscaWindow window(desktop, {}, env);  // found by the caption, which stays English
    desktop.server().xdotool({"windowactivate", "--sync", window.windowId(), "key", "F1"});
    EXPECT_TRUE(focusedOn(desktop.server(), "Tasten"))
        << "F1 showed \"" << activeCaption(desktop.server()).toStdString() << "\"\n"
        << window.log().toStdString();
    desktop.server().xdotool({"key", "Escape"});
    EXPECT_TRUE(focusedOn(desktop.server(), "Lumbrisca von Halvoreng"))
        << "the focus is on \"" << activeCaption(desktop.server()).toStdString() << "\"";
}

}  // namespace
}  // namespace e2e
