// q7320-serve: the monitoring service, which q7320 hands "q7320 serve ..." to. It is made of the
// core and service libraries alone: no widgets, no GUI, no drawing.
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Subcommands.h"

#include <QCoreApplication>

namespace {
int startServe(int argc, char** argv, cli::CommandFn run) {
    cli::quietToolkitMessages();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Q7320"));
    return cli::endCommand(run(cli::arguments(argc, argv).mid(1)));
}

const cli::DrawingCommands::Entry Serve[] = {
    {"serve", cli::serveCommand},
};
} // namespace

int main(int argc, char** argv) {
    cli::WindowStart start;
    if (const std::optional<int> exit = cli::run(argc, argv, &start, {Serve, startServe}))
        return *exit;
    cli::error(QStringLiteral("q7320-serve runs the serve command; the window is q7320's"));
    return cli::ExitUsage;
}
