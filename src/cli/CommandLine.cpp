/*
 * Routes the program's arguments to one of three ends: a table command run headless, printed help,
 * version or completion lines, or the window. run looks only at the first word to choose a
 * command, and passes anything else to windowArguments. windowArguments fills the caller's
 * WindowStart with the meter options and the resolved files, and returns no value when the window
 * is to start. A command with no function of its own is looked up by name in the DrawingCommands
 * handed in. Text goes to stdout through print, so a failed write shows in the exit status.
 */
#include "cli/CommandLine.h"

#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"

#include "Version.h"
#include "core/TextLines.h"
#include "files/FileNames.h"
#include "link/TransportFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {
// One line a command. A drawing command has no function here: the program's drawing part
// runs it (see DrawingCommands).
struct Command {
    // Matched exactly and case-sensitively against the first argument; also the word shown in the
    // help and the completion table.
    const char* name;
    // Null marks a command that runCommand looks up by name in DrawingCommands instead.
    CommandFn run;
    const char* summary;
};

// The help and the completion table list the commands in this order. find returns the first entry
// that matches, so a repeated name would leave the later entry unreachable.
const Command Commands[] = {
    {"info", infoCommand, "identify the meter, print its configuration and clock difference"},
    {"live", liveCommand, "print the live reading, one line per sample (CSV or JSON)"},
    {"download", downloadCommand, "download the logger memory into a collection file (.732)"},
    {"sets", setsCommand, "list the data sets of a collection file"},
    {"export", exportCommand, "write a data set or chart as text or CSV lines"},
    {"plot", nullptr, "draw the program's chart of a file into a PNG, PDF or SVG picture"},
    {"report", nullptr, "write the air quality report (PDF) of a recording or data set"},
    {"ventilation", ventilationCommand,
     "air changes per hour and outdoor air per person from the CO2"},
    {"setup", setupCommand, "send the Setup window's commands (interval, offsets, alarm, ...)"},
    {"list", listCommand, "list the meters plugged in (serial string, device path)"},
    {"serve", nullptr, "serve the live readings to Prometheus and MQTT / Home Assistant"},
    {"archive", archiveCommand, "the archive of every reading: import, list, export, check"},
    {"rooms", roomsCommand, "rooms, their occupied hours and meters, kept in the archive"},
};

// A linear scan with exact comparison; null when no entry has this name.
const Command* find(const QString& name) {
    for (const Command& c : Commands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

bool isHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h") ||
           arg == QLatin1String("-?");
}

bool isVersion(const QString& arg) {
    return arg == QLatin1String("--version") || arg == QLatin1String("-V");
}

// Text on stdout; the exit status tells whether it got there (a full disk, a closed pipe).
int print(const QString& text) {
    (void)writeOut(text.toLocal8Bit()); // endCommand tells a failure
    return endCommand(ExitOk);
}

int printHelp() {
    QString text = QStringLiteral(
        "Usage: q7320 [--meter usb|virtual[:N]|replay:FILE] [--serial SN] [--record FILE] "
        "[FILE...]\n"
        "       q7320 <command> [options]\n"
        "\n"
        "CARBON DIOXIDE METER Software. Without a command it opens the window, with the files\n"
        "given (collections .732, charts .ghf, tables .txt and .csv) open in it as File > Open\n"
        "opens them; with a command it runs headless (no display needed).\n"
        "\n"
        "Commands:\n");
    // The summaries line up after the longest name, at least two blanks after each.
    int width = 9;
    // A negative field width in arg left-aligns the name and pads it to width. The longest name,
    // "ventilation" (11), gives width 12, so it gets one pad blank plus the format's blank: two in
    // all. The floor of 9 keeps that gap for short names too.
    for (const Command& c : Commands)
        width = std::max(width, int(std::strlen(c.name)) + 1);
    for (const Command& c : Commands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromLatin1(c.name), -width)
                    .arg(QString::fromLatin1(c.summary));
    // %1 is MaxVirtualMeters, the limit of virtual:N.
    text +=
        QStringLiteral(
            "\n"
            "Options of the window, and of the commands that talk to the meter (info, live,\n"
            "download, setup):\n"
            "  --meter usb|virtual|replay:FILE  the meter: over USB (default), the built-in "
            "virtual\n"
            "                                   meter, or a recording played back as the meter;\n"
            "                                   virtual:N stands for N meters (up to %1)\n"
            "  --serial SN                      the meter of this serial string when several are\n"
            "                                   plugged in (see q7320 list); else the first found\n"
            "  --record FILE                    write every USB operation to FILE (plain text, "
            "one\n"
            "                                   operation a line, bytes in hex)\n"
            "  -h, --help                       this help; 'q7320 <command> --help' for a command\n"
            "  -V, --version                    the program's version\n"
            "\n"
            "Exit status: 0 success, 1 failure (the message and its code on stderr), 2 bad usage.\n"
            "\n"
            "The meter's USB device must be readable and writable by the user: the installed udev\n"
            "rule 60-q7320.rules (TAG+=\"uaccess\") gives the logged-in user access.\n")
            .arg(MaxVirtualMeters);
    return print(text);
}

int printVersion() {
    return print(
        QStringLiteral("q7320 %1\n"
                       "CARBON DIOXIDE METER Software\n"
                       "License GPLv3+: GNU GPL version 3 or later "
                       "<https://gnu.org/licenses/gpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n")
            .arg(QStringLiteral(Q7320_VERSION_TEXT)));
}

// The commands, and the window's options and files (as printHelp tells them).
int printCompletionTable() {
    // One line for each table command, then the help pseudo-command, then the window's options
    // with their value hints, then its file argument.
    for (const Command& c : Commands)
        completionLine("command", QString::fromLatin1(c.name));
    completionLine("command", QStringLiteral("help"));
    completionLine("option", QStringLiteral("--meter"),
                   QStringLiteral("usb|virtual[:N]|replay:FILE"));
    completionLine("option", QStringLiteral("--serial"), QStringLiteral("SN"));
    completionLine("option", QStringLiteral("--record"), QStringLiteral("FILE"));
    completionLine("option", QStringLiteral("-h,--help"));
    completionLine("option", QStringLiteral("-V,--version"));
    completionLine("argument", QStringLiteral("FILE"));
    return endCommand(ExitOk);
}

// Every usage error ends in exit status ExitUsage after the message and the hint on stderr.
int windowUsage(const QString& text) {
    error(text);
    note(QStringLiteral("Try 'q7320 --help' for more."));
    return ExitUsage;
}

// Qt's own options, which the window's application object takes for itself: with a value
// ("-platform offscreen", "-style=fusion") or without.
bool isToolkitOption(const QString& arg, bool* takesValue) {
    static const char* const withValue[] = {
        "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
        "display",     "geometry",           "name",          "title",  "visual"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb",
                                        "dograb",  "sync",        "testability"};
    // Strips one or two leading dashes, so "-style" and "--style" match alike, and drops any
    // "=value". For "--style=fusion" the name is "style" and eq >= 0, so takesValue is false
    // because the value is inline. For "-platform" takesValue is true and the caller skips the
    // next argument.
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    if (eq >= 0) name = name.left(eq);
    for (const char* w : withValue)
        if (name == QLatin1String(w)) {
            *takesValue = eq < 0;
            return true;
        }
    for (const char* f : flags)
        if (name == QLatin1String(f)) {
            *takesValue = false;
            return true;
        }
    return false;
}

// The drawing entry must match by name and start must be set; otherwise the command fails with
// ExitFailure. A table command gets its argument list without argv[0], so the list starts with the
// command's own word.
int runCommand(int argc, char** argv, const Command& command, const DrawingCommands& drawing) {
    if (!command.run) {
        for (const DrawingCommands::Entry& e : drawing.commands)
            if (std::strcmp(e.name, command.name) == 0 && drawing.start)
                return drawing.start(argc, argv, e.run);
        error(QStringLiteral("%1: this program was built without its drawing part")
                  .arg(QString::fromLatin1(command.name)));
        return ExitFailure;
    }
    // The meter and file commands need no GUI: no display, no platform plugin.
    quietToolkitMessages();
    // The application object lives on this stack frame for the command's whole run; the name is
    // set after it exists.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Q7320"));
    return endCommand(command.run(arguments(argc, argv).mid(1)));
}

// The whole path of a file, as the open dialog gives it (it is the window's title); a name that
// is not UTF-8 keeps its bytes.
QString absolutePath(const QString& name) {
    // An absolute name is only cleaned. For a relative one, the working directory is read into a
    // buffer that doubles from 4096 bytes for as long as getcwd reports ERANGE.
    if (name.startsWith(QLatin1Char('/'))) return QDir::cleanPath(name);
    std::vector<char> here(4096);
    while (!::getcwd(here.data(), here.size()) && errno == ERANGE)
        here.resize(here.size() * 2);
    // With the working directory /srv/x, the name "../data/a.732" becomes "/srv/x/../data/a.732",
    // which cleanPath turns into "/srv/data/a.732".
    return QDir::cleanPath(FileNames::fromBytes(here.data()) + QLatin1Char('/') + name);
}

// The window's arguments: the meter options and the files to open.
std::optional<int> windowArguments(const QStringList& args, WindowStart* start) {
    // A platform set in the environment counts as given, so the display check below is skipped.
    bool platformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    bool filesOnly = false;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A word without a leading dash, and "-" alone, is a file. After "--" every word is a
        // file, even one that starts with a dash.
        if (filesOnly || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            files << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            filesOnly = true;
            continue;
        }
        // Help and version end the parse at once, whatever follows them.
        if (isHelp(a)) return printHelp();
        if (isVersion(a)) return printVersion();
        bool takesValue = false;
        // With no '=', indexOf gives -1 and left(-1) keeps the whole word. "--meter=virtual:3"
        // gives the option "--meter" with the value "virtual:3"; "--meter virtual" takes the next
        // word and advances i past it. A repeated option overwrites, so the last one given counts.
        const QString optionName = a.left(a.indexOf(QLatin1Char('=')));
        QString* valueFor = optionName == QLatin1String("--meter")    ? &start->meter
                            : optionName == QLatin1String("--record") ? &start->record
                            : optionName == QLatin1String("--serial") ? &start->serial
                                                                      : nullptr;
        if (valueFor) {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                *valueFor = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                *valueFor = args[++i];
            } else {
                // An option that needs a value is last, with nothing after it.
                return windowUsage(QStringLiteral("%1 needs a value").arg(a));
            }
            continue;
        }
        if (isToolkitOption(a, &takesValue)) {
            // Any toolkit option whose name starts with "platform" (platform, platformpluginpath,
            // platformtheme) counts as choosing a platform.
            if (a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1)
                    .startsWith(QLatin1String("platform")))
                platformGiven = true;
            // Skips the toolkit's value. If the option was the last word, i passes the end and the
            // loop stops.
            if (takesValue) ++i;
            continue;
        }
        // Any other dash-led word is refused rather than handed to the toolkit.
        return windowUsage(QStringLiteral("unknown option \"%1\"").arg(a));
    }
    // Checked only after every option is read, so only the final --meter value is judged.
    if (const QString problem = meterNameProblem(start->meter); !problem.isEmpty())
        return windowUsage(problem);

    // Files are checked in order; the first bad one ends the start with its message.
    for (const QString& name : files) {
        if (name == QLatin1String("-"))
            return windowUsage(QStringLiteral("the window opens files, not standard input"));
        if (isArchiveInputName(name))
            return windowUsage(QStringLiteral("%1: the window opens files; plot, report and "
                                              "export take archive ranges")
                                   .arg(name));
        // Catches a command word that appears after an option or a file, where run did not take it
        // as a command, unless a file of that name exists.
        if (find(name) && !FileNames::exists(name))
            return windowUsage(
                QStringLiteral("\"%1\" is a command: it comes first (q7320 %1 ...)").arg(name));
        // openInput settles the kind and a table's separator. Its usage errors get the usage hint;
        // any other error is shown and its own code returned.
        const core::Result<Input> input = openInput(name);
        if (!input) {
            if (input.code() == ExitUsage) return windowUsage(input.message());
            error(input.message());
            return input.code();
        }
        // As the open dialog gives it: the whole path (it is the window's title).
        start->files.push_back({absolutePath(name), input->kind, input->separator});
    }

    // Without a display the toolkit would abort: say so instead.
    if (!platformGiven && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // Comes after the file checks, so a bad file is reported before a missing display.
        error(QStringLiteral("no display to open the window on (DISPLAY is not set); the "
                             "commands run without one: see q7320 --help"));
        return ExitFailure;
    }
    // No exit status: the caller starts the window with *start as filled here.
    return std::nullopt;
}
} // namespace

// The command word counts only in first place. A file named like a command is run as that command.
std::optional<int> run(int argc, char** argv, WindowStart* start, const DrawingCommands& drawing) {
    const QStringList args = arguments(argc, argv).mid(1);
    if (!args.isEmpty()) {
        if (const Command* command = find(args[0]))
            return runCommand(argc, argv, *command, drawing);
        // The completion table is printed only when its marker is the sole argument.
        if (args == QStringList{QLatin1String(CompletionTable)}) return printCompletionTable();
        if (args[0] == QLatin1String("help")) {
            if (args.size() == 1) return printHelp();
            const Command* command = find(args[1]);
            if (!command) return windowUsage(QStringLiteral("unknown command \"%1\"").arg(args[1]));
            if (args.size() > 2) return windowUsage(QStringLiteral("help takes one command"));
            // "q7320 help export" is "q7320 export --help"
            char help[] = "--help";
            char* helpArgv[] = {argv[0], argv[2], help, nullptr};
            return runCommand(3, helpArgv, *command, drawing);
        }
        // A first word that is neither a command nor a file is a mistyped command.
        if (!args[0].startsWith(QLatin1Char('-')) && !FileNames::exists(args[0]) &&
            !inputKind(args[0]))
            return windowUsage(QStringLiteral("unknown command \"%1\"").arg(args[0]));
    }
    return windowArguments(args, start);
}

} // namespace cli
