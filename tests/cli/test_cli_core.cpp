// The meter and file commands as a library over the core alone: this program links no GUI
// library (it would not link if the commands needed one), and none is loaded while they run.
#include "cli/CommandLine.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <vector>

namespace {

int run(std::vector<std::string> args) {
    args.insert(args.begin(), "q7320");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    cli::WindowStart start;
    const std::optional<int> exit = cli::run(int(args.size()), argv.data(), &start);
    return exit ? *exit : -1;
}

bool guiLoaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            if (std::strstr(name, "libQt6Gui") || std::strstr(name, "libQt6Widgets"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(CliCore, MeterAndFileCommandsRunWithoutAnyGuiLibrary) {
    QTemporaryDir dir;
    const std::string sets = dir.filePath(QStringLiteral("m.732")).toStdString();
    const std::string csv = dir.filePath(QStringLiteral("m.csv")).toStdString();
    EXPECT_EQ(run({"download", "--meter", "virtual", "-o", sets}), 0);
    EXPECT_EQ(run({"sets", sets}), 0);
    EXPECT_EQ(run({"export", sets, "--all", "-o", csv}), 0);
    EXPECT_EQ(run({"ventilation", sets, "--set", "6", "--format", "csv"}), 0);
    EXPECT_EQ(run({"info", "--meter", "virtual"}), 0);
    EXPECT_EQ(run({"setup", "--meter", "virtual", "--power-off", "3"}), 0);
    EXPECT_GT(QFile(QString::fromStdString(csv)).size(), 1000);
    // A drawing command needs the program's drawing part, which this one has not.
    EXPECT_EQ(run({"plot", sets, "-o", "-"}), 1);
    EXPECT_FALSE(guiLoaded());
}

} // namespace
