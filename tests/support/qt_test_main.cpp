// Entry of the widget tests: a QApplication on Qt's offscreen platform, then GoogleTest.
//
// The platform is forced, not defaulted: the tests read back what windows show from the
// offscreen backing store, and they must not open windows on a developer's display. Setting it
// here also covers ctest's test discovery, which runs the executable before any test
// property applies.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
