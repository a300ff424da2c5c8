// The program's entry: the meter and file commands, the help and bad usage end here, over the
// core library alone; the window and the drawing commands go on in q7320-gui, the program
// beside this one, with the same arguments.
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// q7320-gui in this program's own folder.
std::string guiProgram() {
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string path = n > 0 ? std::string(self.data(), size_t(n)) : std::string();
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + "q7320-gui";
}

int startGui(int argc, char** argv) {
    const std::string program = guiProgram();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    cli::error(QStringLiteral("%1: %2").arg(QString::fromStdString(program),
                                            QString::fromLocal8Bit(std::strerror(errno))));
    return cli::ExitFailure;
}

int startDrawing(int argc, char** argv, cli::CommandFn) {
    return startGui(argc, argv);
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
    return startGui(argc, argv);
}
