// The program's entry: the meter and file commands, the help and bad usage end here, over the
// core library alone; the window and the drawing commands go on in q7320-gui, the monitoring
// service in q7320-serve, the programs beside this one, with the same arguments.
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A program in this program's own folder.
std::string besideThis(const char* name) {
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string path = n > 0 ? std::string(self.data(), size_t(n)) : std::string();
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + name;
}

int startBeside(const char* name, int argc, char** argv) {
    const std::string program = besideThis(name);
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    cli::error(QStringLiteral("%1: %2").arg(QString::fromStdString(program),
                                            QString::fromLocal8Bit(std::strerror(errno))));
    return cli::ExitFailure;
}

// argv[1] is the command's name ("q7320 help serve" comes here as "q7320 serve --help").
int startDrawing(int argc, char** argv, cli::CommandFn) {
    const bool serve = argc > 1 && std::strcmp(argv[1], "serve") == 0;
    return startBeside(serve ? "q7320-serve" : "q7320-gui", argc, argv);
}

const cli::DrawingCommands::Entry Drawing[] = {
    {"plot", nullptr},
    {"report", nullptr},
    {"serve", nullptr},
};
} // namespace

int main(int argc, char** argv) {
    cli::WindowStart start;
    if (const std::optional<int> exit = cli::run(argc, argv, &start, {Drawing, startDrawing}))
        return *exit;
    return startBeside("q7320-gui", argc, argv);
}
