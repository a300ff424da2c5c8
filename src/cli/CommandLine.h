#pragma once
// The program's arguments: `q7320 <command> ...` runs one subcommand headless; anything else
// opens the window, with the meter options and the files to open.
#include "cli/CliSupport.h" // CommandFn
#include "cli/Input.h"      // InputKind

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace cli {

// What the window starts with.
struct WindowStart {
    QString meter = QStringLiteral("usb");
    QString record;
    QString serial; // empty: the first meter found
    // Files to open as File > Open would, each with its kind (a table's separator too).
    struct File {
        QString name;
        InputKind kind;
        char separator;
    };
    std::vector<File> files;
};

// The commands that draw need the GUI library, which the meter and file commands do without,
// and the monitoring service needs the network libraries: the program hands them in, so that
// q7320 itself starts without loading either. start() makes the application object and runs
// one of them.
struct DrawingCommands {
    struct Entry {
        const char* name;
        CommandFn run;
    };
    std::span<const Entry> commands;
    int (*start)(int argc, char** argv, CommandFn run) = nullptr;
};

// Reads the arguments. A command, the help, the version or bad usage is dealt with here,
// without a window and without a display: the result is the exit status (0 success, 1
// failure, 2 bad usage). Null: the window is to start, as *start says.
std::optional<int> run(int argc, char** argv, WindowStart* start,
                       const DrawingCommands& drawing = {});

} // namespace cli
