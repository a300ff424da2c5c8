/*
 * Locates a poppler tool on the search path and runs it with the given arguments.
 */
#include "RunProgram.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

ProgramResult runPoppler(const char* tool, const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (program.isEmpty()) {
        ADD_FAILURE() << tool << " is missing: scripts/install-deps.sh installs poppler-utils";
        // Exit stays -1, as if the tool never finished.
        return {};
    }
    return runProgram(program, args);
}
