#pragma once
// What every subcommand shares: exit codes, the messages on stderr, the options that pick the
// meter, and the download progress bar.
#include "core/DateTimeText.h"
#include "core/Notes.h"
#include "core/Result.h"
#include "core/TextLines.h"
#include "logger/DataSetStore.h"
#include "logger/MemoryReader.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>

class Exchange;
class Transport;

namespace cli {

enum Exit { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A subcommand: takes its arguments from its own name on, returns the exit status.
using CommandFn = int (*)(const QStringList& args);

// The program's arguments (argv[0] first), file names keeping their bytes (FileNames).
QStringList arguments(int argc, char** argv);

// "q7320: text" on stderr.
void error(const QString& text);
// A line on stdout / stderr (the line end is added).
void out(const QString& line);
void note(const QString& line);
// Bytes on stdout as they are. The error holds the system's reason.
core::Result<void> writeOut(const QByteArray& bytes);
// Whether everything put on stdout got there; the error holds the reason of the first failure
// (a full disk, a closed pipe).
core::Result<void> stdoutWritten();
// Qt's chatter about a headless run (no runtime folder, ...) is no concern of a command's
// user: it is dropped, everything else goes through.
void quietToolkitMessages();
// Ends a command's run: lines that never reached stdout (a full disk, a closed pipe) make a
// failure, told on stderr. Returns the exit status.
int endCommand(int exit);
// Text from a file as a message may show it (see notes::shownText).
using notes::shownText;

// The hidden argument that makes a command, or the program itself, print the table of its
// options, arguments and subcommands instead of running (one a line, tab-separated: "option",
// the names, the value's name or nothing; "argument" and its name; "command" and its name).
// The bash completion is written from it at build time.
constexpr const char* CompletionTable = "--completion-table";
// Prints one line of that table.
void completionLine(const char* kind, const QString& name, const QString& value = QString());

// Qt's parser, keeping the options and arguments it is given, so that they can be listed.
class OptionParser : public QCommandLineParser {
  public:
    bool addOption(const QCommandLineOption& option);
    bool addOptions(const QList<QCommandLineOption>& options);
    void addPositionalArgument(const QString& name, const QString& description,
                               const QString& syntax = QString());
    // The completion table of the options and arguments.
    void printCompletionTable() const;

  private:
    QList<QCommandLineOption> m_options;
    QStringList m_arguments;
};

// A parser for one subcommand with --help; the commands that talk to the meter also take
// --meter and --record.
struct CommandParser {
    enum Kind { FileCommand, MeterCommand };
    CommandParser(const QString& name, const QString& synopsis, const QString& description,
                  Kind kind = FileCommand);
    // Parses the subcommand's arguments (argv from the subcommand's name on). An error: the
    // command is over, and has told why; its code is the exit status (a usage error, or 0 when
    // the help was printed).
    core::Result<void> parse(const QStringList& args);
    // A bad-usage message with the hint to --help; returns ExitUsage.
    int usage(const QString& text) const;
    // Tells a command's error: bad usage (code ExitUsage) with the hint to --help, any other
    // on its own. Returns the error's code, the exit status.
    int fail(const core::Error& e) const;
    // The parser's complaint about the arguments, as the program's other usage errors say it.
    QString parseError(const QStringList& args) const;

    OptionParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Nothing on stderr but errors and warnings: no "
                                            "progress bar, no notes.")};
    QCommandLineOption meter{QStringLiteral("meter"),
                             QStringLiteral("The meter: usb (default), virtual, virtual:N (N "
                                            "virtual meters, up to 16), or replay:FILE (a "
                                            "recording played back as the meter)."),
                             QStringLiteral("usb|virtual[:N]|replay:FILE"), QStringLiteral("usb")};
    QCommandLineOption serial{QStringLiteral("serial"),
                              QStringLiteral("The meter with this serial string, when several "
                                             "are plugged in (q7320 list shows them); without "
                                             "it, the first one found."),
                              QStringLiteral("SN")};
    QCommandLineOption record{QStringLiteral("record"),
                              QStringLiteral("Write every USB operation to FILE (plain text, one "
                                             "operation a line)."),
                              QStringLiteral("FILE")};
    QString name;
    QString synopsis;
};

// A UTC offset in seconds as ISO 8601 writes it: "+01:00", "-05:30", "+00:00" (not "Z").
QString utcOffsetText(int offsetSeconds);
// The local UTC offset in force at a wall-clock time, given as seconds since 1970-01-01 00:00
// of that clock. A time the clock skips (spring forward) takes the offset in force just before
// the gap; a time it shows twice (autumn) the first of its two.
int localUtcOffset(qint64 wallSeconds,
                   const DateTimeText::LocalOffsets& offsets = DateTimeText::LocalOffsets());
// The days since 1899-12-30 that ISO 8601 writes with four-digit years (0001 to 9999).
constexpr double IsoFirstDay = -693593.0, IsoLastDay = 2958465.0;
// Days since 1899-12-30 as wall-clock seconds since 1970 (to the second the time text
// shows); null outside the ISO years or when not finite.
std::optional<qint64> wallSeconds(double days);
// Days since 1899-12-30 as "2026-03-14T09:26:53+01:00"; empty outside the ISO years.
QString isoDateTime(double days);

// A chart text line with one ISO 8601 timestamp and its UTC offset in place of the date and
// time ("2026-03-14T09:26:53+01:00"), and '.' as decimal separator. A time that is no date
// ISO 8601 can write leaves the field empty, as the window's writer leaves its date and time.
class IsoLineWriter : public TextLines::LineWriter {
  public:
    explicit IsoLineWriter(char separator);
    void append(std::string& out, double x, double ppm, double rh,
                double temperature) const override;

  private:
    char* writeTimestamp(char* at, double x) const;

    DateTimeText::LocalOffsets m_offsets;
    char m_separator;
    mutable qint64 m_day;
    mutable char m_date[10]; // "yyyy-MM-dd" of m_day
    mutable qint64 m_minute;
    mutable char m_offset[6]; // "+01:00" in force in m_minute
};

// --format of info and sets: the window's text, CSV with a header line, or JSON.
enum class ListFormat { Text, Csv, Json };
std::optional<ListFormat> parseListFormat(const QString& text);
// The option that asks for one: --format text|csv|json, text when not told.
QCommandLineOption listFormatOption();
// One CSV field, quoted when it holds a comma, a quote or a line end.
QString csvField(const QString& text);

// The "Data Sets" list on stdout: its column titles, then a line a data set, tab-separated;
// or as CSV or JSON, with ISO dates and '.' as decimal separator.
void printDataSets(const DataSetStore& store, ListFormat format = ListFormat::Text);
// The "Data Sets" list as text lines: the column titles, then a line a data set.
QStringList dataSetLines(const DataSetStore& store);

// The meter named by --meter (with --record, written as a whole: see endMeterCommand). The
// error's code is the exit status: a bad --meter is bad usage.
core::Result<std::unique_ptr<Transport>> openTransport(const CommandParser& p);
// Ends a command that opened the meter: puts its recording in place. A recording that could
// not be written turns a success into a failure (exit 1) with the reason.
int endMeterCommand(Transport& transport, int exit);

// Identifies the meter ('K') through the exchange. On failure shows why: the transport's own
// problem (device permissions, a departure from a replayed recording), else the program's
// "There is no connection with meter !".
bool identify(Exchange& exchange);
QString noConnectionText(const Transport& transport);

// "[#####.....]  bytes/total bytes" on stderr, redrawn at most every 100 ms; only on a terminal,
// and not with --quiet.
class StderrProgress : public DownloadProgress {
  public:
    void open(int transferSize) override;
    void received(int bytesReceived, bool repaint) override;
    void close() override;

  private:
    void draw(int bytes);
    int m_total = 0;
    bool m_open = false;
    QElapsedTimer m_drawn;
};

// A command made of subcommands (archive, rooms): "q7320 NAME SUB ...". --help (or -h, help)
// prints the usage line, the intro and the subcommands with their summaries; a missing or
// unknown subcommand is bad usage (exit 2).
struct Subcommand {
    const char* name;
    CommandFn run;
    const char* summary;
};
int runSubcommands(const char* command, std::span<const Subcommand> subcommands,
                   const QString& intro, const QStringList& args);

} // namespace cli
