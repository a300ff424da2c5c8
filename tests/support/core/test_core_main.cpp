// The main of test programs that link the core library only: a QCoreApplication, then
// GoogleTest. No widgets and no platform plugin, so these tests show the core needs neither.
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Nothing a test writes for "the user" lands in a real home.
    QStandardPaths::setTestModeEnabled(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
