/*
 * Shared machinery of the subcommands: argument conversion, stderr messages, stdout writing, ISO
 * 8601 timestamps with local UTC offsets, the data set list as text, CSV or JSON, per-subcommand
 * option parsing with help and a completion table, opening the meter, a stderr progress bar and
 * subcommand dispatch. Output to stdout goes through writeOut, which records the first failure in
 * g_stdoutErrno; endCommand reads it at the end and turns a success into exit 1. A command builds
 * a CommandParser, calls parse before reading any option, and ends through endCommand (and
 * endMeterCommand once the meter was opened). quietToolkitMessages keeps the previous Qt handler
 * in g_qtHandler and forwards to it.
 */
#include "cli/CliSupport.h"

#include "core/DateTimeText.h"
#include "core/Notes.h"
#include "core/Reading.h"
#include "files/FileNames.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "link/TransportFactory.h"
#include "live/MeterIdentity.h"
#include "logger/DataSetTexts.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace cli {

// Ties the "up to 16" in --meter's help text to the constant: changing MaxVirtualMeters breaks the
// build until the help is changed too.
static_assert(MaxVirtualMeters == 16, "--meter's help says 16");

QStringList arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << FileNames::fromBytes(argv[i]);
    return args;
}

void error(const QString& text) {
    // Control characters (from a file name, say) never reach the terminal as such, nor bytes
    // of a name that are not UTF-8.
    QString safe = FileNames::shown(text);
    // After FileNames::shown, each control character other than newline and tab becomes '?', so an
    // escape sequence in a name cannot act on the terminal.
    for (QChar& c : safe)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
            c != QLatin1Char('\t'))
            c = QLatin1Char('?');
    std::fprintf(stderr, "q7320: %s\n", safe.toLocal8Bit().constData());
    // Flushed at once, so the message is out before whatever the program writes next.
    std::fflush(stderr);
}

namespace {
int g_stdoutErrno = 0; // the first failure on stdout; nothing more is written after it
} // namespace

core::Result<void> writeOut(const QByteArray& bytes) {
    if (g_stdoutErrno == 0) {
        // Cleared first so that a failing fwrite or fflush that sets no errno is told as EIO, not
        // as a stale errno.
        errno = 0;
        const size_t n = static_cast<size_t>(bytes.size());
        if (std::fwrite(bytes.constData(), 1, n, stdout) != n || std::fflush(stdout) != 0)
            g_stdoutErrno = errno != 0 ? errno : EIO;
    }
    // Once a failure is recorded nothing more is written, and every later call returns the reason
    // of that first failure.
    return stdoutWritten();
}

core::Result<void> stdoutWritten() {
    // Flushing here also catches bytes put on stdout by other means than writeOut, such as the
    // fputs of runSubcommands.
    if (g_stdoutErrno == 0 && std::fflush(stdout) != 0) g_stdoutErrno = errno != 0 ? errno : EIO;
    if (g_stdoutErrno == 0) return {};
    return core::Error(QString::fromLocal8Bit(std::strerror(g_stdoutErrno)));
}

void out(const QString& line) {
    (void)writeOut(line.toLocal8Bit() + '\n'); // a failure is told when the command ends
}

namespace {
QtMessageHandler g_qtHandler = nullptr;
// Only warnings that begin with "QStandardPaths:" are dropped; every other message goes to the
// handler that was in place before, or nowhere when that was null.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (g_qtHandler) g_qtHandler(type, context, text);
}
} // namespace

void quietToolkitMessages() {
    // The replaced handler is kept so that the other messages still reach it.
    g_qtHandler = qInstallMessageHandler(messageHandler);
}

int endCommand(int exit) {
    if (const core::Result<void> written = stdoutWritten(); !written) {
        error(QStringLiteral("standard output: %1").arg(written.message()));
        // A failure already decided keeps its code (exit 2 stays 2); only a success becomes
        // ExitFailure.
        return exit == ExitOk ? int(ExitFailure) : exit;
    }
    return exit;
}

void note(const QString& line) {
    // Unlike error, no "q7320:" prefix and no replacing of control characters: the line goes out
    // as given.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString utcOffsetText(int offsetSeconds) {
    // The sign is taken apart from the magnitude, and seconds below a whole minute are dropped:
    // -19800 gives 330 minutes, "-05:30"; 3630 gives "+01:00"; 0 gives "+00:00".
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

int localUtcOffset(qint64 wallSeconds, const DateTimeText::LocalOffsets& offsets) {
    const auto offsetAt = [&](qint64 utc) { return offsets.at(utc); };
    // The offsets on either side of any change near this time; the one that maps the wall
    // time back onto itself is in force. Both do in the autumn hour (the earlier is first),
    // neither in the spring gap (the earlier was in force just before it).
    constexpr qint64 Side = 12 * 3600;
    // Example, a zone going from +01:00 to +02:00 at 01:00 UTC, wall time 02:30: before is 3600,
    // 01:30 UTC has +7200, no match; after is 7200, 00:30 UTC has +3600, no match; so 3600 is
    // returned.
    const int before = offsetAt(wallSeconds - Side);
    if (offsetAt(wallSeconds - before) == before) return before;
    const int after = offsetAt(wallSeconds + Side);
    if (offsetAt(wallSeconds - after) == after) return after;
    return before;
}

std::optional<qint64> wallSeconds(double days) {
    // The upper bound is the end of the last ISO day, so every moment of 9999-12-31 passes and the
    // next day does not.
    if (!std::isfinite(days) || days < IsoFirstDay || days >= IsoLastDay + 1) return std::nullopt;
    // Rounded to the millisecond as the date and time texts are, then cut to the second.
    const reading::DayAndMs d = reading::splitDays(days);
    if (double(d.day) > IsoLastDay) return std::nullopt; // rounded into the year 10000
    return reading::secondsOf(d);
}

QString isoDateTime(double days) {
    const std::optional<qint64> wall = wallSeconds(days);
    if (!wall) return {};
    // Formatted as UTC so QDateTime applies no zone of its own to seconds that are already
    // wall-clock seconds; the offset is appended separately.
    return QDateTime::fromSecsSinceEpoch(*wall, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           utcOffsetText(localUtcOffset(*wall));
}

// The cached day and minute start at the smallest qint64, which no time yields, so the first call
// always fills m_date and m_offset.
IsoLineWriter::IsoLineWriter(char separator)
    : m_separator(separator), m_day(std::numeric_limits<qint64>::min()), m_date{},
      m_minute(std::numeric_limits<qint64>::min()), m_offset{} {}

void IsoLineWriter::append(std::string& out, double x, double ppm, double rh,
                           double temperature) const {
    // The line is made in one buffer and appended once: a million lines take a fraction of
    // a second.
    char line[64 + 3 * TextLines::MaxValueChars];
    out.append(line, TextLines::writeValuesAndLineEnd(writeTimestamp(line, x), m_separator, ppm, rh,
                                                      temperature, '.'));
}

namespace {
// Writes exactly two digits, so v must be 0 to 99; a year is written as y/100 then y%100 (2026 as
// "20", "26"), four digits for the years 0001 to 9999 that wallSeconds lets through.
char* writeTwoDigits(char* at, int v) {
    *at++ = static_cast<char>('0' + v / 10);
    *at++ = static_cast<char>('0' + v % 10);
    return at;
}
} // namespace

char* IsoLineWriter::writeTimestamp(char* at, double x) const {
    const std::optional<qint64> wall = wallSeconds(x);
    // A time with no ISO date writes nothing, which leaves the timestamp field empty.
    if (!wall) return at;
    // Floor division, so a time before 1970 falls on the earlier day: wall second -1 is day -1,
    // not day 0.
    const qint64 day = reading::floorDiv(*wall, reading::DaySeconds);
    // The date text is rebuilt only when the day changes; the cache members are mutable because
    // append is const.
    if (day != m_day) {
        m_day = day;
        int y = 0, m = 0, d = 0;
        QDate(1970, 1, 1).addDays(day).getDate(&y, &m, &d);
        char* p = writeTwoDigits(writeTwoDigits(m_date, y / 100), y % 100);
        *p++ = '-';
        p = writeTwoDigits(p, m);
        *p++ = '-';
        writeTwoDigits(p, d);
    }
    std::memcpy(at, m_date, sizeof m_date);
    at += sizeof m_date;
    *at++ = 'T';
    // Seconds into the day, 0 to 86399, since day was taken by floor division.
    const int second = int(*wall - day * reading::DaySeconds);
    at = writeTwoDigits(at, second / 3600);
    *at++ = ':';
    at = writeTwoDigits(at, second / 60 % 60);
    *at++ = ':';
    at = writeTwoDigits(at, second % 60);
    // Offsets change on whole minutes at the finest: one look-up per minute of the clock.
    const qint64 minute = *wall >= 0 ? *wall / 60 : (*wall - 59) / 60;
    if (minute != m_minute) {
        m_minute = minute;
        const QByteArray text = utcOffsetText(localUtcOffset(*wall, m_offsets)).toLatin1();
        // At most the six bytes of m_offset are copied, enough for any offset below 100 hours.
        std::memcpy(m_offset, text.constData(), std::min(sizeof m_offset, size_t(text.size())));
    }
    std::memcpy(at, m_offset, sizeof m_offset);
    return at + sizeof m_offset;
}

QCommandLineOption listFormatOption() {
    // The last argument makes "text" the value when --format is not given.
    return QCommandLineOption(QStringLiteral("format"),
                              QStringLiteral("text (default), csv or json."),
                              QStringLiteral("text|csv|json"), QStringLiteral("text"));
}

// The match is exact and case-sensitive: "CSV" or "Text" give null.
std::optional<ListFormat> parseListFormat(const QString& text) {
    if (text == QLatin1String("text")) return ListFormat::Text;
    if (text == QLatin1String("csv")) return ListFormat::Csv;
    if (text == QLatin1String("json")) return ListFormat::Json;
    return std::nullopt;
}

// A field without a comma, quote or line end is returned unchanged.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled before the whole is quoted: a"b becomes "a""b".
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

namespace {
double signedTenths(int storedByte) {
    // Only the low byte counts, read as signed tenths: 0xFB is -5, so -0.5; 0x05 is 0.5.
    return static_cast<int8_t>(storedByte & 0xFF) / 10.0;
}
} // namespace

QStringList dataSetLines(const DataSetStore& store) {
    QStringList headers;
    for (const char* h : DataSetHeaders)
        headers << QString::fromLatin1(h);
    // The first line is the column titles, tab-separated like the rows from dataSetRowTexts.
    QStringList lines{headers.join(QLatin1Char('\t'))};
    for (int k = 0; k < store.count(); ++k) {
        const auto texts = dataSetRowTexts(store, k);
        lines << QStringList(texts.begin(), texts.end()).join(QLatin1Char('\t'));
    }
    return lines;
}

void printDataSets(const DataSetStore& store, ListFormat format) {
    if (format == ListFormat::Text) {
        for (const QString& line : dataSetLines(store))
            out(line);
        return;
    }
    // For programs: the same columns with fixed formats, whatever the locale.
    struct Row {
        int set;
        QString start, date, time, rate;
        int interval, samples;
        QString unit;
        int ppmOffset;
        QString rhOffset, temperatureOffset;
    };
    auto row = [&](int k) {
        const double start = store.startTime[size_t(k)];
        const QDateTime wall = DateTimeText::fromDays(start);
        const bool fahrenheit = store.temperatureUnit[size_t(k)] != 0;
        double t = signedTenths(store.temperatureOffset[size_t(k)]);
        // The stored temperature offset is converted from Fahrenheit to Celsius degrees only when
        // the set's unit is Celsius: byte 18 is 1.8, shown as 1.0.
        if (!fahrenheit) t = t * 5.0 / 9.0;
        return Row{k + 1,
                   isoDateTime(start),
                   wall.date().toString(QStringLiteral("yyyy-MM-dd")),
                   wall.time().toString(QStringLiteral("HH:mm:ss")),
                   intervalText(store.interval[size_t(k)]),
                   store.interval[size_t(k)],
                   store.sampleCount[size_t(k)],
                   fahrenheit ? QStringLiteral("F") : QStringLiteral("C"),
                   store.co2Offset[size_t(k)],
                   QString::number(signedTenths(store.rhOffset[size_t(k)]), 'f', 1),
                   QString::number(t, 'f', 1)};
    };
    if (format == ListFormat::Csv) {
        QStringList headers;
        for (const char* h : DataSetHeaders)
            headers << csvField(QString::fromLatin1(h));
        out(headers.join(QLatin1Char(',')));
        for (int k = 0; k < store.count(); ++k) {
            const Row r = row(k);
            // The ISO start is not a CSV column: date and time go separately, in the order of the
            // titles.
            out(QStringList{QString::number(r.set), r.date, r.time, r.rate,
                            QString::number(r.samples), r.unit, QString::number(r.ppmOffset),
                            r.rhOffset, r.temperatureOffset}
                    .join(QLatin1Char(',')));
        }
        return;
    }
    // The program's JSON names and units: the interval in seconds, the offsets of CO2, humidity
    // and temperature (degrees Celsius), null for a start that is no date.
    QJsonArray sets;
    for (int k = 0; k < store.count(); ++k) {
        const Row r = row(k);
        // Tenths of a Fahrenheit degree; divided by 1.8 and rounded, they give tenths of a Celsius
        // degree, whatever the set's unit: 18 gives 10, so 1.0.
        const double tenthsF = signedTenths(store.temperatureOffset[size_t(k)]) * 10.0;
        sets.append(QJsonObject{
            {QStringLiteral("set"), r.set},
            {QStringLiteral("start"),
             r.start.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.start)},
            {QStringLiteral("interval"), r.interval},
            {QStringLiteral("samples"), r.samples},
            {QStringLiteral("unit"), r.unit},
            {QStringLiteral("co2_offset"), r.ppmOffset},
            {QStringLiteral("humidity_offset"), r.rhOffset.toDouble()},
            {QStringLiteral("temperature_offset"), std::round(tenthsF / 1.8) / 10.0},
        });
    }
    // Compact JSON: the whole array on one line.
    out(QString::fromUtf8(QJsonDocument(sets).toJson(QJsonDocument::Compact)));
}

namespace {
// Paragraphs wrapped at 79 columns for the terminal.
QString wrapped(const QString& text) {
    QStringList out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        // Splitting on single spaces and skipping empty parts collapses runs of spaces; a word
        // longer than 79 columns stands alone on its line, unbroken.
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 79) {
                out << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // An empty paragraph gives an empty line, so blank lines in the description stay.
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

// "Usage: q7320 <synopsis>" in lines of at most 79 columns, the later ones indented under the
// program's name.
QString usageText(const QString& synopsis) {
    QStringList lines;
    QString line = QStringLiteral("Usage: q7320");
    for (const QString& word : synopsis.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The size check keeps a continuation line from being broken before it holds a word, so a
        // word too long for 79 columns stands alone; six spaces plus the separating space put
        // continued words at column 7, under "q7320".
        if (line.size() + 1 + word.size() > 79 && line.size() > 7) {
            lines << line;
            line = QStringLiteral("      ");
        }
        line += QLatin1Char(' ') + word;
    }
    return (lines << line).join(QLatin1Char('\n'));
}
} // namespace

CommandParser::CommandParser(const QString& commandName, const QString& commandSynopsis,
                             const QString& description, Kind kind)
    : name(commandName), synopsis(commandSynopsis) {
    parser.setApplicationDescription(wrapped(description));
    // With this mode "-frob" is read as the long option "--frob", not as the letters f, r, o, b.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    parser.addOption(quiet);
    // --help and --quiet are on every command; --meter, --serial and --record only on those that
    // talk to the meter.
    if (kind == MeterCommand) {
        parser.addOption(meter);
        parser.addOption(serial);
        parser.addOption(record);
    }
}

void completionLine(const char* kind, const QString& name, const QString& value) {
    // With no value the line ends in a tab, so every line has three fields.
    out(QStringLiteral("%1\t%2\t%3").arg(QLatin1String(kind), name, value));
}

bool OptionParser::addOption(const QCommandLineOption& option) {
    // Kept in the order added, which is the order of the completion table.
    m_options << option;
    return QCommandLineParser::addOption(option);
}

bool OptionParser::addOptions(const QList<QCommandLineOption>& options) {
    m_options << options;
    return QCommandLineParser::addOptions(options);
}

void OptionParser::addPositionalArgument(const QString& name, const QString& description,
                                         const QString& syntax) {
    m_arguments << name;
    QCommandLineParser::addPositionalArgument(name, description, syntax);
}

void OptionParser::printCompletionTable() const {
    for (const QCommandLineOption& o : m_options) {
        if (o.flags() & QCommandLineOption::HiddenFromHelp) continue;
        QStringList names;
        for (const QString& n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        completionLine("option", names.join(QLatin1Char(',')), o.valueName());
    }
    for (const QString& a : m_arguments)
        completionLine("argument", a);
}

core::Result<void> CommandParser::parse(const QStringList& args) {
    // Only when it is the sole argument after the command's name; any other argument gets ordinary
    // parsing.
    if (args.size() == 2 && args[1] == QLatin1String(CompletionTable)) {
        parser.printCompletionTable();
        // An error with no message and code ExitOk ends the command as a success with nothing more
        // said.
        return core::Error(QString(), ExitOk);
    }
    // The parser takes the first argument for the program's name: give it "q7320 <command>".
    QStringList all = args;
    all[0] = QStringLiteral("q7320 ") + name;
    if (!parser.parse(all)) {
        const QString text = parseError(args);
        // usage prints the message and the hint, and its ExitUsage becomes the error's code.
        return core::Error(text, usage(text));
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The parser's own usage line knows nothing of the positional form: ours replaces it.
        const int end = text.indexOf(QLatin1Char('\n'));
        text = usageText(synopsis) + text.mid(end);
        (void)writeOut(text.toLocal8Bit()); // a failure is told when the command ends
        return core::Error(QString(), ExitOk);
    }
    // Set for the whole run: the progress bar and the notes consult it later.
    notes::setQuiet(parser.isSet(quiet));
    return {};
}

QString CommandParser::parseError(const QStringList& args) const {
    // In the words of the program's own checks: unknown option "--frob", --set needs a value.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // As typed: "--frob", "-frob", "--frob=1".
        const QString& name = unknown.first();
        QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString& a : args.mid(1)) {
            // The part before '=', or the whole argument when there is none: "--frob=1" is
            // compared as "--frob".
            const QString bare = a.left(a.indexOf(QLatin1Char('=')));
            if (bare == QLatin1Char('-') + name || bare == QStringLiteral("--") + name) {
                typed = bare;
                break;
            }
        }
        return QStringLiteral("unknown option \"%1\"").arg(typed);
    }
    // These match Qt's English error texts; any text they do not match is returned as Qt wrote it.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString text = parser.errorText();
    if (const auto m = missing.match(text); m.hasMatch())
        return QStringLiteral("%1 needs a value").arg(m.captured(1));
    if (const auto m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("%1 takes no value").arg(m.captured(1));
    return text;
}

int CommandParser::usage(const QString& text) const {
    error(text);
    // Two lines on stderr: the message from error, then the usage and the hint to --help.
    note(QStringLiteral("%1\nTry 'q7320 %2 --help' for more.").arg(usageText(synopsis), name));
    return ExitUsage;
}

int CommandParser::fail(const core::Error& e) const {
    if (e.code == ExitUsage) return usage(e.message);
    error(e.message);
    // A code of 0 becomes ExitFailure.
    return e.code ? e.code : ExitFailure; // a failure never ends as a success
}

core::Result<std::unique_ptr<Transport>> openTransport(const CommandParser& p) {
    const QString meter = p.parser.value(p.meter);
    // A meter name with a problem is bad usage (exit 2); a transport that cannot be created is a
    // failure (exit 1).
    if (const QString problem = meterNameProblem(meter); !problem.isEmpty())
        return core::Error(problem, ExitUsage);
    core::Result<std::unique_ptr<Transport>> t =
        createTransport(meter, Clock::system(), p.parser.value(p.record), RecordSaving::Whole,
                        p.parser.value(p.serial));
    if (!t) return core::Error(t.message(), ExitFailure);
    return std::move(*t);
}

int endMeterCommand(Transport& transport, int exit) {
    const core::Result<void> finished = finishRecording(transport);
    if (finished) return exit;
    error(finished.message());
    // A failure already decided keeps its code; only a success becomes ExitFailure.
    return exit == ExitOk ? int(ExitFailure) : exit;
}

QString noConnectionText(const Transport& transport) {
    const QString problem = transportProblem(transport);
    // The transport's own problem wins; the fixed text is the fallback when it has none.
    return problem.isEmpty() ? QStringLiteral("There is no connection with meter !") : problem;
}

bool identify(Exchange& exchange) {
    if (identifyMeter(exchange)) return true;
    error(noConnectionText(exchange.transport()));
    return false;
}

void StderrProgress::open(int transferSize) {
    m_total = transferSize;
    // A bar redrawn in place means something on a terminal only; in a log or a pipe it is noise.
    m_open = !notes::quiet() && ::isatty(STDERR_FILENO) == 1;
    if (!m_open) return;
    m_drawn.invalidate();
    draw(0);
}

void StderrProgress::received(int bytes, bool) {
    if (!m_open) return;
    // Redraws at most every 100 ms, but the count that equals the total is always drawn, so a
    // finished transfer shows a full bar.
    if (m_drawn.isValid() && m_drawn.elapsed() < 100 && bytes != m_total) return;
    draw(bytes);
}

void StderrProgress::close() {
    if (!m_open) return;
    m_open = false;
    // The newline ends the bar's line, so later stderr lines do not overwrite it.
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void StderrProgress::draw(int bytes) {
    m_drawn.start();
    constexpr int Width = 40;
    // Multiplied as qint64 so large transfers cannot overflow; a total of 0 gives an empty bar.
    // Example: 512 of 2048 bytes fills 10 of 40.
    const int filled = m_total > 0 ? int(qint64(bytes) * Width / m_total) : 0;
    // The clamp keeps a count beyond the total, or below zero, inside the bar.
    std::string bar(size_t(std::clamp(filled, 0, Width)), '#');
    bar.resize(Width, '.');
    // The carriage return brings the cursor back to the line's start, so each draw replaces the
    // last.
    std::fprintf(stderr, "\r[%s] %d/%d bytes", bar.c_str(), bytes, m_total);
    std::fflush(stderr);
}

int runSubcommands(const char* command, std::span<const Subcommand> subcommands,
                   const QString& intro, const QStringList& args) {
    const QString name = QString::fromLatin1(command);
    const QString sub = args.value(1);
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h") ||
        sub == QLatin1String("help")) {
        qsizetype width = 0;
        for (const Subcommand& s : subcommands)
            width = std::max(width, qsizetype(std::strlen(s.name)));
        QString text =
            QStringLiteral("Usage: q7320 %1 <subcommand> [options]\n\n%2\nSubcommands:\n")
                .arg(name, intro);
        for (const Subcommand& s : subcommands)
            text += QStringLiteral("  %1 %2\n")
                        .arg(QString::fromLatin1(s.name), -int(width + 1))
                        .arg(QString::fromLatin1(s.summary));
        text += QStringLiteral("\n'q7320 %1 <subcommand> --help' tells more.\n").arg(name);
        std::fputs(text.toLocal8Bit().constData(), stdout);
        // Written straight to stdout, not through writeOut, so success is judged by its own flush
        // and error flag.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? ExitOk : ExitFailure;
    }
    // Only when nothing follows it, as in CommandParser::parse.
    if (sub == QLatin1String(CompletionTable) && args.size() == 2) {
        for (const Subcommand& s : subcommands)
            completionLine("command", QString::fromLatin1(s.name));
        return ExitOk;
    }
    for (const Subcommand& s : subcommands)
        if (sub == QLatin1String(s.name)) return s.run(args.mid(1));
    // args.value(1) is empty when no subcommand was given, which picks the "needs a subcommand"
    // message.
    error(sub.isEmpty() ? QStringLiteral("%1 needs a subcommand").arg(name)
                        : QStringLiteral("unknown %1 subcommand \"%2\"").arg(name, sub));
    note(QStringLiteral("Try 'q7320 %1 --help' for more.").arg(name));
    return ExitUsage;
}

} // namespace cli
