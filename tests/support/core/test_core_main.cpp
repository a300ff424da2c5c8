// The main of test programs that link the core library only: a QCoreApplication, then
// GoogleTest. No widgets and no platform plugin, so these tests show the core needs neither.
#include "TestHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TestHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
