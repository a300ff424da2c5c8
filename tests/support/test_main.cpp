// One main for every test program: a QApplication (offscreen under CTest), then GoogleTest.
#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nothing a test writes for "the user" (the user's chart template) lands in a real home.
    QStandardPaths::setTestModeEnabled(true);
    // Nor in the user's archive, when a test program runs outside CTest (which names the
    // build's own): the programs it starts feed one of their own.
    QTemporaryDir archiveDir;
    if (qEnvironmentVariableIsEmpty("Q7320_ARCHIVE"))
        qputenv("Q7320_ARCHIVE", QFile::encodeName(archiveDir.filePath("archive.sqlite")));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
