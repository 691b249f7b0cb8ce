// The e2e tests drive other programs through QProcess and read screenshots with QImage; both
// want a Qt application object (QProcess for its child handling, QImage for its plugins).

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
