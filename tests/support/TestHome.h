#pragma once
// Keeps what test programs write for "the user" out of the real home: Qt's standard locations
// in test mode, and, when a test program runs outside CTest (which names the build's own), an
// archive of its own for the programs it starts, alive as long as this is.
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestHome {
  public:
    TestHome() {
        QStandardPaths::setTestModeEnabled(true);
        if (qEnvironmentVariableIsEmpty("Q7320_ARCHIVE"))
            qputenv("Q7320_ARCHIVE", QFile::encodeName(m_archiveDir.filePath("archive.sqlite")));
    }

  private:
    QTemporaryDir m_archiveDir;
};
