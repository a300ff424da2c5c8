/*
 * Gives the command line its GUI-side pieces: a table of the drawing commands "plot" and "report"
 * with a starter that runs the chosen one inside an offscreen QApplication, and a routine that
 * opens each start-up file through the window's own file commands, chosen by the file's kind. The
 * application must exist before a drawing command runs, so startDrawing builds it first and only
 * then calls the command with the arguments left after the program's name.
 */
#include "cli/gui/GuiCommands.h"

#include "cli/CliSupport.h"

#include "core/TextLines.h"
#include "ui/files/FileCommands.h"

#include <QApplication>

namespace cli {

namespace {
const DrawingCommands::Entry Drawing[] = {
    {"plot", plotCommand},
    {"report", reportCommand},
};

int startDrawing(int argc, char** argv, CommandFn run) {
    quietToolkitMessages();
    // Nothing here needs a display; charts are drawn offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Q7320"));
    // The application took its own options out of argc and argv.
    return endCommand(run(arguments(argc, argv).mid(1)));
}
} // namespace

const DrawingCommands& drawingCommands() {
    // Built on the first call and shared by every later caller for the rest of the run.
    static const DrawingCommands commands{Drawing, startDrawing};
    return commands;
}

void openFiles(FileCommands& commands, const std::vector<WindowStart::File>& files) {
    for (const WindowStart::File& f : files) {
        switch (f.kind) {
        case InputKind::Collection:
            commands.openCollectionFile(f.name);
            break;
        case InputKind::GraphFile:
            commands.openChartFile(f.name);
            break;
        case InputKind::Table:
            // A table goes through ReadListText with an extension that stands for its separator: a
            // comma-separated table is passed as .csv, any other separator as .txt.
            commands.ReadListText(f.name, f.separator == TextLines::Comma ? QStringLiteral(".csv")
                                                                          : QStringLiteral(".txt"));
            break;
        }
    }
}

} // namespace cli
