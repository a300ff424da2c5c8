// The main of test programs that link the core library only: a QCoreApplication, then
// GoogleTest. No widgets and no platform plugin, so these tests show the core needs neither.
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Nothing a test writes for "the user" lands in a real home.
    QStandardPaths::setTestModeEnabled(true);
    // Nor in the user's archive, when a test program runs outside CTest (which names the
    // build's own): the programs it starts feed one of their own.
    QTemporaryDir archiveDir;
    if (qEnvironmentVariableIsEmpty("Q7320_ARCHIVE"))
        qputenv("Q7320_ARCHIVE", QFile::encodeName(archiveDir.filePath("archive.sqlite")));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
