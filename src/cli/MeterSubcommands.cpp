// info, live, download and setup: the subcommands that talk to the meter.
#include "cli/CliSupport.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"

#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "archive/ArchiveRange.h"
#include "core/DateTimeText.h"
#include "core/Notes.h"
#include "core/NumberText.h"
#include "core/Reading.h"
#include "files/CollectionFile.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "link/TransportFactory.h"
#include "live/LiveReading.h"
#include "live/LiveSession.h"
#include "live/MeterIdentity.h"
#include "live/Readout.h"
#include "logger/DataSetTexts.h"
#include "logger/LoggerTexts.h"
#include "logger/MemoryDecoder.h"
#include "logger/MemoryReader.h"
#include "setup/MeterInfo.h"
#include "setup/SetupFrames.h"
#include "setup/SetupSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iterator>
#include <optional>
#include <thread>

namespace cli {

namespace {
// The meter identified, as the poll tick would before the Setup window's commands.
bool connect(Exchange& ex) {
    return identify(ex);
}

// ---- Live lines --------------------------------------------------------------------------------

std::atomic<bool> g_stop{false};
void onSignal(int) {
    g_stop = true;
}

// A live line: CSV (time,ppm,%RH,temperature,unit, as the meter shows them, with "OL", "-OL"
// and "----" as the window writes them) or the program's JSON for a reading.
QString liveLine(const LiveReading& r, const QDateTime& time, bool json, bool milliseconds) {
    if (json)
        return QString::fromUtf8(QJsonDocument(readingJson(readout(r), time, milliseconds))
                                     .toJson(QJsonDocument::Compact));
    const uint8_t f = r.OverRangeFlags;
    using reading::Mark;
    const auto mark = [](Mark m) { return QString::fromLatin1(reading::markText(m)); };
    const QString co2 = r.co2Dashes     ? mark(Mark::NoReading)
                        : (f & OverCo2) ? mark(Mark::Over)
                                        : QString::number(r.co2Ppm);
    const QString rh = (f & NoRhReading) ? mark(Mark::NoReading)
                       : (f & OverRh)    ? mark(Mark::Over)
                                         : QString::number(r.humidity, 'f', 1);
    const QString temperature = (f & NoTempReading) ? mark(Mark::NoReading)
                                : (f & OverTemp)    ? mark(Mark::Over)
                                : (f & UnderTemp)   ? mark(Mark::Under)
                                                    : QString::number(r.temperature, 'f', 1);
    return QStringList{isoTimeText(time, milliseconds), co2, rh, temperature,
                       r.fahrenheit ? QStringLiteral("F") : QStringLiteral("C")}
        .join(QLatin1Char(','));
}

// The setup command's checked values, written plainly; empty: not asked for.
struct SetupValues {
    QString minutes, seconds, rh, temperature, co2, altitude, high, low;
    bool alarm = false, alarmOn = false, powerOff = false, clock = false, erase = false;
    int powerIndex = 0;
};
QString plainFloat(float value);

// The commands' work once the meter is open; the command then puts its recording in place.
struct LiveOptions {
    double seconds = 2;
    long long count = -1;         // -1: until interrupted
    std::optional<double> giveUp; // seconds without a reading; none: wait for ever
    bool json = false;
};
int printLive(Transport& transport, const LiveOptions& options);
// Where a download goes besides its file: the archive, unless turned off.
struct Archiving {
    bool on = true;
    QString path;
};
int download(Transport& transport, const QString& fileName, const Archiving& archiving);
int sendSetup(Transport& transport, const SetupValues& values);

// Sleeps until the clock reaches `until` or a signal asks to stop.
void sleepUntil(std::chrono::steady_clock::time_point until) {
    while (!g_stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
}
} // namespace

// ---- info
// ----------------------------------------------------------------------------------------

namespace {
// The names of the information read for programs, in the order of the Setup window's labels.
const QString InfoKeys[] = {
    QStringLiteral("firmware_version"),
    QStringLiteral("serial"),
    QStringLiteral("unit"),
    QStringLiteral("interval"),
    QStringLiteral("humidity_offset"),
    QStringLiteral("temperature_offset"),
    QStringLiteral("co2_offset"),
    QStringLiteral("altitude"),
    QStringLiteral("alarm"),
    QStringLiteral("alarm_high"),
    QStringLiteral("alarm_low"),
    QStringLiteral("power_off"),
    QStringLiteral("meter_time"),
    QStringLiteral("data_sets"),
    QStringLiteral("memory_available"),
    QStringLiteral("col_2000"),
    QStringLiteral("col_400"),
    QStringLiteral("col_0"),
    QStringLiteral("clock_difference"),
};

// A BCD byte's value; null when a nibble is no digit.
std::optional<int> bcd(uint8_t b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    return (b >> 4) * 10 + (b & 0x0F);
}

QJsonObject meterInfoJson(const MeterInfo& m, const QString& serial, const QDateTime& meterTime,
                          const std::optional<qint64>& clockDifference) {
    const std::optional<int> minutes = bcd(m.intervalMinutes), seconds = bcd(m.intervalSeconds);
    // Automatic power-off after 0 (never), 10 or 30 minutes, 1, 2, 4 or 8 hours.
    constexpr int PowerOffSeconds[] = {0, 600, 1800, 3600, 7200, 14400, 28800};
    const QJsonValue powerOff = m.powerOff < std::size(PowerOffSeconds)
                                    ? QJsonValue(PowerOffSeconds[m.powerOff])
                                    : QJsonValue(QJsonValue::Null);
    const QJsonValue interval =
        minutes && seconds ? QJsonValue(*minutes * 60 + *seconds) : QJsonValue(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("firmware_version"), meterInfoTexts(m, QLatin1Char('.')).version},
        {QStringLiteral("serial"), serial},
        {QStringLiteral("unit"), m.fahrenheit() ? QStringLiteral("F") : QStringLiteral("C")},
        {QStringLiteral("interval"), interval},
        {QStringLiteral("humidity_offset"), m.rhOffset / 10.0},
        // Kept in tenths of a degree F; given in degrees Celsius, to a tenth.
        {QStringLiteral("temperature_offset"), std::round(m.tempOffset / 1.8) / 10.0},
        {QStringLiteral("co2_offset"), m.co2Offset},
        {QStringLiteral("altitude"), m.altitude},
        {QStringLiteral("alarm"), m.alarmOn()},
        {QStringLiteral("alarm_high"), m.alarmHigh},
        {QStringLiteral("alarm_low"), m.alarmLow},
        {QStringLiteral("power_off"), powerOff},
        {QStringLiteral("meter_time"),
         meterTime.isValid() ? QJsonValue(isoDateTime(DateTimeText::toDays(meterTime)))
                             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("data_sets"), m.dataSets},
        {QStringLiteral("memory_available"),
         meterInfoTexts(m, QLatin1Char('.')).memoryAvailable.toInt()},
        {QStringLiteral("col_2000"), m.col2000},
        {QStringLiteral("col_400"), m.col400},
        {QStringLiteral("col_0"), m.col0},
        {QStringLiteral("clock_difference"),
         clockDifference ? QJsonValue(double(*clockDifference)) : QJsonValue(QJsonValue::Null)},
    };
}

// The meter's time as the Setup window's "Meter Time" shows it ("MM/DD/20YY   hh:mm:ss");
// invalid when that is no valid date and time.
QDateTime meterTime(const MeterInfoTexts& x) {
    return QDateTime::fromString(x.meterTime, QStringLiteral("MM/dd/yyyy   HH:mm:ss"));
}

// The information read as the labels of the Setup window show it, one a line, then the clock
// difference.
void printInfoText(const MeterInfoTexts& x, const QString& serial, std::optional<qint64> diff) {
    const struct {
        const char* label;
        QString value;
    } rows[] = {
        {"FirmWare Version:", x.version},
        {"SN:", serial},
        {"Unit Type:", x.unit},
        {"Recording Interval:", x.interval},
        {"RH offset:", x.rhOffset},
        {"Temp. offset:", x.tempOffset},
        {"ppm offset:", x.co2Offset},
        {"altitude compensation:", x.altitude + QStringLiteral(" m")},
        {"ALARM:", x.alarm},
        {"Hi:", x.alarmHigh},
        {"Lo:", x.alarmLow},
        {"time to off:", x.sleepTime},
        {"Meter Time:", x.meterTime},
        {"Data Sets In Memory:", x.dataSets},
        {"Memory Available:", x.memoryAvailable},
        {"Col 2000", x.col2000},
        {"Col 400", x.col400},
        {"Col 0", x.col0},
    };
    for (const auto& row : rows)
        out(QStringLiteral("%1 %2").arg(QString::fromLatin1(row.label), -24).arg(row.value));
    if (!diff) {
        out(QStringLiteral("%1 unknown (the meter's clock is not a valid date and time)")
                .arg(QStringLiteral("Clock difference:"), -24));
        return;
    }
    const QString side = *diff == 0  ? QStringLiteral("the same as the computer's")
                         : *diff > 0 ? QStringLiteral("meter ahead of the computer")
                                     : QStringLiteral("meter behind the computer");
    out(QStringLiteral("%1 %2%3 s (%4)")
            .arg(QStringLiteral("Clock difference:"), -24)
            .arg(*diff > 0 ? QStringLiteral("+") : QString())
            .arg(*diff)
            .arg(side));
}

// The information's JSON for programs as CSV: the names on a first line, the values on a
// second.
void printInfoCsv(const QJsonObject& o) {
    QStringList keys, values;
    for (const QString& key : InfoKeys) {
        const QJsonValue v = o.value(key);
        keys << key;
        values << csvField(v.isDouble()   ? QString::number(v.toDouble(), 'g', 10)
                           : v.isBool()   ? QString::fromLatin1(v.toBool() ? "true" : "false")
                           : v.isString() ? v.toString()
                                          : QString());
    }
    out(keys.join(QLatin1Char(',')));
    out(values.join(QLatin1Char(',')));
}

// The information read, printed as the labels of the Setup window show it,
// or as CSV (a line of keys, a line of values) or JSON for programs.
int printInfo(Transport& transport, ListFormat format) {
    Exchange ex(transport, Clock::system());
    if (!connect(ex)) return ExitFailure;
    SetupSession session(ex);
    const SetupSession::InfoRead read = session.readInfo();
    const QDateTime computer = QDateTime::currentDateTime();
    if (read.code != 0) {
        error(setupResultText(read.code, true));
        return ExitFailure;
    }
    // As the Setup window shows them.
    const MeterInfoTexts x = meterInfoTexts(read.info, QLatin1Char(NumberText::decimalSeparator()));
    const QString serial = serialText(read.serial);
    const QDateTime meter = meterTime(x);
    std::optional<qint64> diff;
    if (meter.isValid()) diff = computer.secsTo(meter);
    if (format == ListFormat::Text) {
        printInfoText(x, serial, diff);
        return ExitOk;
    }
    // For programs: the program's JSON names and units, numbers as numbers, the meter's time in
    // ISO 8601, intervals and the clock difference in seconds; null for what the meter did
    // not tell.
    const QJsonObject o = meterInfoJson(read.info, serial, meter, diff);
    if (format == ListFormat::Csv)
        printInfoCsv(o);
    else
        out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    return ExitOk;
}
} // namespace

int infoCommand(const QStringList& args) {
    CommandParser p(QStringLiteral("info"),
                    QStringLiteral("info [--format text|csv|json] [--meter M] [--record FILE]"),
                    QStringLiteral("Identifies the meter and prints its configuration (the "
                                   "information read of the Setup window), and how far the "
                                   "meter's clock is from the computer's: as the window labels "
                                   "it, or as CSV (a line of keys, a line of values) or JSON."),
                    CommandParser::MeterCommand);
    const QCommandLineOption format = listFormatOption();
    p.parser.addOption(format);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("info takes no arguments"));
    const std::optional<ListFormat> listFormat = parseListFormat(p.parser.value(format));
    if (!listFormat) return p.usage(QStringLiteral("--format is text, csv or json"));
    core::Result<std::unique_ptr<Transport>> transport = openTransport(p);
    if (!transport) return p.fail(transport.error());
    return endMeterCommand(**transport, printInfo(**transport, *listFormat));
}

// ---- live
// ----------------------------------------------------------------------------------------

int liveCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("live"),
        QStringLiteral("live [--interval S] [--count N [--timeout S]] [--format csv|json] "
                       "[--meter M] [--record FILE]"),
        QStringLiteral(
            "Prints the meter's live reading, one line per sample, until interrupted (Ctrl+C) "
            "or N lines are out. CSV lines: time,ppm,%RH,temperature,unit, the temperature in "
            "the unit the meter shows, a value out of range \"OL\" (over) or \"-OL\" (under), "
            "a missing one \"----\". JSON lines: the program's reading object (see the manual "
            "page): {\"time\",\"co2\",\"humidity\",\"temperature\" (degrees Celsius), and "
            "flags \"co2_over_range\", ...}, a value the meter does not have null. The time is "
            "ISO 8601 with the UTC offset, with milliseconds below a second between samples.\n"
            "When the meter goes away, the command says so on stderr and carries on once it is "
            "back; with --count it gives up (exit 1) when no reading came for the --timeout. A "
            "replayed recording that has run out ends the command (exit 1), and so does an "
            "interruption before the --count lines are out."),
        CommandParser::MeterCommand);
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Seconds between samples (default 2, at "
                                                     "least 0.5)."),
                                      QStringLiteral("S"), QStringLiteral("2"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Stop after N samples."),
                                   QStringLiteral("N"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("With --count: give up when no reading came for S seconds (default 60)."),
        QStringLiteral("S"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("csv (default) or json."),
                                    QStringLiteral("csv|json"), QStringLiteral("csv"));
    p.parser.addOptions({interval, count, timeout, format});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("live takes no arguments"));
    LiveOptions o;
    bool ok = false;
    o.seconds = p.parser.value(interval).toDouble(&ok);
    if (!ok || !std::isfinite(o.seconds) || o.seconds < 0.5 || o.seconds > 86400)
        return p.usage(QStringLiteral("--interval is a number of seconds from 0.5 to 86400"));
    if (p.parser.isSet(count)) {
        o.count = p.parser.value(count).toLongLong(&ok);
        if (!ok || o.count < 1) return p.usage(QStringLiteral("--count is a number from 1"));
        o.giveUp = 60;
    }
    if (p.parser.isSet(timeout)) {
        if (!p.parser.isSet(count)) return p.usage(QStringLiteral("--timeout goes with --count"));
        o.giveUp = p.parser.value(timeout).toDouble(&ok);
        if (!ok || !std::isfinite(*o.giveUp) || *o.giveUp < 1 || *o.giveUp > 86400)
            return p.usage(QStringLiteral("--timeout is a number of seconds from 1 to 86400"));
    }
    const QString fmt = p.parser.value(format);
    if (fmt != QLatin1String("csv") && fmt != QLatin1String("json"))
        return p.usage(QStringLiteral("--format is csv or json"));
    o.json = fmt == QLatin1String("json");

    core::Result<std::unique_ptr<Transport>> transport = openTransport(p);
    if (!transport) return p.fail(transport.error());
    return endMeterCommand(**transport, printLive(**transport, o));
}

namespace {
int printLive(Transport& transport, const LiveOptions& o) {
    using Clock = std::chrono::steady_clock;
    using Tick = LiveSession::Tick;
    Exchange ex(transport, ::Clock::system());
    PollState state;
    // The poll rules of the window and the service: identify while disconnected, the third
    // failed read in a row disconnects, a reply that is not a live one is passed over.
    LiveSession session(ex, state);
    if (session.tick() != Tick::WentOnline) {
        error(noConnectionText(transport));
        return ExitFailure;
    }

    g_stop = false;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    const auto giveUpAfter =
        o.giveUp
            ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.giveUp))
            : Clock::duration::max();
    auto next = Clock::now();
    auto lastReading = Clock::now();
    long long printed = 0;
    QString failure;
    while (!g_stop && (o.count < 0 || printed < o.count)) {
        const Tick tick = session.tick();
        if (tick == Tick::Reading) {
            lastReading = Clock::now();
            out(liveLine(session.reading(), session.tickTime(), o.json, o.seconds < 1));
            if (!stdoutWritten()) break; // nobody reads on: the command tells why
            if (++printed == o.count) break;
            next = std::max(next + step, Clock::now());
            sleepUntil(next);
            continue;
        }
        if (transportEnded(transport)) {
            failure = transportProblem(transport);
            break;
        }
        if (Clock::now() - lastReading >= giveUpAfter) {
            failure = QStringLiteral("no reading from the meter for %1 s; giving up")
                          .arg(QString::number(*o.giveUp));
            break;
        }
        switch (tick) {
        case Tick::WentOffline: {
            const QString problem = transportProblem(transport);
            notes::info(
                QStringLiteral("lost the connection with the meter%1; waiting for it")
                    .arg(problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
            break; // the next tick looks for it at once
        }
        case Tick::WentOnline:
            notes::info(QStringLiteral("the meter is connected again"));
            break;
        case Tick::Searching:
            sleepUntil(Clock::now() + std::chrono::seconds(1));
            break;
        case Tick::NotLive:
            sleepUntil(Clock::now() + std::chrono::milliseconds(500)); // the next poll tick
            break;
        case Tick::Failed: // tried again at once, as the next poll would
        case Tick::Reading:
            break;
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (failure.isEmpty() && g_stop && o.count >= 0 && printed < o.count)
        failure = QStringLiteral("interrupted");
    if (failure.isEmpty()) return ExitOk;
    error(o.count < 0 ? failure
                      : QStringLiteral("%1 (%2 of %3 readings printed)")
                            .arg(failure)
                            .arg(printed)
                            .arg(o.count));
    return ExitFailure;
}
} // namespace

// ---- download
// ------------------------------------------------------------------------------------

int downloadCommand(const QStringList& args) {
    CommandParser p(QStringLiteral("download"),
                    QStringLiteral("download -o FILE.732|- [--meter M] [--record FILE] "
                                   "[--no-archive | --archive FILE]"),
                    QStringLiteral("Downloads the meter's logger memory into a data set collection "
                                   "file (a progress bar on stderr when it is a terminal) and "
                                   "prints its data sets as the \"sets\" command does; with -o - "
                                   "the collection goes to standard output and the data sets to "
                                   "stderr. The samples also go into the archive (see q7320 "
                                   "archive --help), merged with what it holds, and a line on "
                                   "stderr says so; --no-archive, or the setting "
                                   "ArchiveEnabled=0, leaves the archive alone."),
                    CommandParser::MeterCommand);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The collection file to write (.732); - for "
                                                   "standard output."),
                                    QStringLiteral("FILE.732"));
    const QCommandLineOption noArchive(QStringLiteral("no-archive"),
                                       QStringLiteral("Do not put the samples into the archive."));
    const QCommandLineOption archiveFile(
        QStringLiteral("archive"),
        QStringLiteral("The archive file (default: $Q7320_ARCHIVE, else "
                       "~/.local/share/Q7320/archive.sqlite)."),
        QStringLiteral("FILE"));
    p.parser.addOptions({output, noArchive, archiveFile});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("download takes no arguments"));
    if (!p.parser.isSet(output)) return p.usage(QStringLiteral("-o FILE.732 is missing"));
    const QString fileName = p.parser.value(output);
    if (fileName != StandardStream &&
        !fileName.endsWith(QLatin1String(".732"), Qt::CaseInsensitive))
        return p.usage(QStringLiteral("%1: the collection file ends in .732").arg(fileName));
    if (p.parser.isSet(noArchive) && p.parser.isSet(archiveFile))
        return p.usage(QStringLiteral("--no-archive and --archive exclude each other"));
    Archiving archiving;
    archiving.on =
        !p.parser.isSet(noArchive) && (p.parser.isSet(archiveFile) || archive::feedingEnabled());
    archiving.path =
        p.parser.isSet(archiveFile) ? p.parser.value(archiveFile) : archive::defaultPath();

    core::Result<std::unique_ptr<Transport>> transport = openTransport(p);
    if (!transport) return p.fail(transport.error());
    return endMeterCommand(**transport, download(**transport, fileName, archiving));
}

namespace {
// The meter's serial string, which names its samples in the archive.
std::array<char, 32> meterSerial(Transport& transport) {
    std::array<char, 32> serial{};
    if (transport.open(MeterVendorId, MeterProductId) == 0) transport.readSerialString(serial);
    transport.close();
    return serial;
}

// The logger memory as the transfer received it, a progress bar on stderr. A meter that
// records refuses the transfer: the window asks to stop recording first. The error is told.
std::optional<MemoryImage> readLoggerMemory(Exchange& ex) {
    LiveReading reading;
    if (ex.liveRead(true) && decodeLiveReply(ex.reply, reading) && reading.meterRecording) {
        error(QString::fromLatin1(LoggerText::Recording));
        return std::nullopt;
    }
    MemoryImage image;
    MemoryReader reader(ex, image);
    StderrProgress progress;
    const int code = reader.ReadMemory(&progress);
    progress.close();
    if (code != 0) {
        error(QString::fromLatin1(LoggerText::Error) + QString::number(code));
        abandonTransfer(ex); // as the window does
        const QString problem = transportProblem(ex.transport());
        if (!problem.isEmpty()) error(problem);
        return std::nullopt;
    }
    // The collection file holds the bytes the transfer received, as the temp file does.
    image.resize(std::min(image.size(), size_t(std::max(reader.bytesReceived(), 0))));
    return image;
}

// The image decoded into its data sets, as the window lists them. The error holds the
// window's message.
core::Result<DataSetStore> decodeDownload(const MemoryImage& image) {
    DataSetStore store;
    const int decoded = DecodeMemory(image, store, QDateTime::currentDateTime());
    if (decoded == DecodeNoData) return core::Error(QString::fromLatin1(LoggerText::NoData));
    if (decoded != DecodeOk)
        return core::Error(QString::fromLatin1(LoggerText::Error) + QString::number(decoded));
    return store;
}

// The collection file, or its bytes on standard output with the data sets on stderr; the
// exit code.
int writeDownload(const QString& fileName, const MemoryImage& image, const DataSetStore& store) {
    if (fileName == StandardStream) {
        const int exit =
            writeOutput(fileName, QByteArray(reinterpret_cast<const char*>(image.data()),
                                             qsizetype(image.size())));
        if (exit != ExitOk) return exit;
        if (!notes::quiet())
            for (const QString& line : dataSetLines(store))
                note(line);
        return ExitOk;
    }
    if (auto written = CollectionFile::writeImage(fileName, image); !written) {
        error(QStringLiteral("%1: %2").arg(fileName, written.message()));
        return ExitFailure;
    }
    printDataSets(store);
    return ExitOk;
}

// The download put into the archive, merged with what it holds; the exit code.
int archiveDownload(Exchange& ex, const MemoryImage& image, const QString& fileName,
                    const std::array<char, 32>& serial, const Archiving& archiving) {
    // The meter's clock against the computer's, as the information read shows both: kept with
    // the import. A meter that does not answer it leaves the offset unknown.
    std::optional<int64_t> clockOffset;
    if (const SetupSession::InfoRead info = SetupSession(ex).readInfo(); info.code == 0)
        clockOffset = clockOffsetMs(info.info, QDateTime::currentDateTime());
    core::Result<std::unique_ptr<archive::Archive>> db = archive::Archive::open(archiving.path);
    std::optional<core::Error> problem;
    archive::ImportOutcome outcome;
    if (!db) {
        problem = db.error();
    } else {
        archive::FeedOptions options;
        options.meter = serialText(serial);
        options.clockOffsetMs = clockOffset;
        outcome = archive::ArchiveFeed(**db).importImage(image, fileName,
                                                         archive::ImportKind::Download, options);
        problem = outcome.problem;
    }
    if (problem) {
        error(QStringLiteral("%1 (the download is %2; --no-archive leaves the archive alone)")
                  .arg(problem->message, fileName == StandardStream
                                             ? QStringLiteral("on standard output")
                                             : QStringLiteral("saved in %1").arg(fileName)));
        return ExitFailure;
    }
    notes::info(QStringLiteral("Archived in %1: %2").arg(archiving.path, outcome.summary()));
    return ExitOk;
}

int download(Transport& transport, const QString& fileName, const Archiving& archiving) {
    Exchange ex(transport, Clock::system());
    if (!identify(ex)) return ExitFailure;
    const std::array<char, 32> serial = meterSerial(transport);
    const std::optional<MemoryImage> image = readLoggerMemory(ex);
    if (!image) return ExitFailure;
    const core::Result<DataSetStore> store = decodeDownload(*image);
    if (!store) {
        error(store.message());
        return ExitFailure;
    }
    if (const int exit = writeDownload(fileName, *image, *store); exit != ExitOk) return exit;
    if (!archiving.on) return ExitOk;
    return archiveDownload(ex, *image, fileName, serial, archiving);
}
} // namespace

// ---- setup
// ---------------------------------------------------------------------------------------

namespace {
// The options of setup, each as its --help shows it.
struct SetupOptions {
    const QCommandLineOption clock{QStringLiteral("clock"),
                                   QStringLiteral("Set the meter's clock to the computer's.")};
    const QCommandLineOption interval{
        QStringLiteral("interval"),
        QStringLiteral("Recording interval, 00:01 to 60:60 (minutes and seconds, one or two "
                       "digits each)."),
        QStringLiteral("mm:ss")};
    const QCommandLineOption alarm{QStringLiteral("alarm"),
                                   QStringLiteral("CO2 alarm off, or on with high and low "
                                                  "limits in ppm (0 to 40000)."),
                                   QStringLiteral("off|HI,LO")};
    const QCommandLineOption rh{QStringLiteral("rh-offset"),
                                QStringLiteral("%RH offset, -10.0 to 10.0."), QStringLiteral("X")};
    const QCommandLineOption temp{QStringLiteral("temp-offset"),
                                  QStringLiteral("Temperature offset in the meter's unit: -5.0 "
                                                 "to 5.0 (C) or -9.0 to 9.0 (F)."),
                                  QStringLiteral("X")};
    const QCommandLineOption co2{QStringLiteral("co2-offset"),
                                 QStringLiteral("CO2 offset in ppm, -400 to 400."),
                                 QStringLiteral("N")};
    const QCommandLineOption altitude{QStringLiteral("altitude"),
                                      QStringLiteral("Altitude compensation, 0 to 3000 m."),
                                      QStringLiteral("M")};
    const QCommandLineOption powerOff{
        QStringLiteral("power-off"),
        QStringLiteral("Automatic power-off: 0 Off, 1 10 minutes, 2 30 minutes, 3 1 hour, "
                       "4 2 hours, 5 4 hours, 6 8 hours (7: the list's empty item)."),
        QStringLiteral("INDEX")};
    const QCommandLineOption erase{QStringLiteral("erase"),
                                   QStringLiteral("Erase the logger memory (needs --yes).")};
    const QCommandLineOption yes{QStringLiteral("yes"),
                                 QStringLiteral("Answer Yes to \"This will delete all data in "
                                                "the meter, are you sure ?\".")};

    QList<QCommandLineOption> list() const {
        return {clock, interval, alarm, rh, temp, co2, altitude, powerOff, erase, yes};
    }
    // Whether any setting is asked for (--yes alone asks for nothing).
    bool anySet(const QCommandLineParser& parser) const {
        for (const QCommandLineOption* o :
             {&clock, &interval, &alarm, &rh, &temp, &co2, &altitude, &powerOff, &erase})
            if (parser.isSet(*o)) return true;
        return false;
    }
};

// --interval mm:ss, checked as the window checks its two fields and kept with two digits each,
// as the fields hold them.
core::Result<void> checkIntervalOption(const QString& text, SetupValues& v) {
    static const QRegularExpression mmss(QStringLiteral("^(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = mmss.match(text);
    if (!m.hasMatch()) return core::Error(SetupText::InvalidInput, ExitUsage);
    if (const auto c = checkInterval(m.captured(1), m.captured(2)); !c)
        return core::Error(c.message(), ExitUsage);
    v.minutes = QStringLiteral("%1").arg(m.captured(1).toInt(), 2, 10, QLatin1Char('0'));
    v.seconds = QStringLiteral("%1").arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
    return {};
}

// --alarm off|HI,LO; a low limit above the high one swaps the two, as the window does.
core::Result<void> checkAlarmOption(const QString& text, SetupValues& v) {
    v.alarm = true;
    v.alarmOn = text != QLatin1String("off");
    if (!v.alarmOn) return {};
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2) return core::Error(SetupText::AlarmRange, ExitUsage);
    const core::Result<AlarmLimits> c = checkAlarm(parts[0], parts[1]);
    if (!c) return core::Error(c.message(), ExitUsage);
    v.high = QString::number(c->high);
    v.low = QString::number(c->low);
    return {};
}

// Every value but --power-off, checked before anything is sent, with the window's own checks
// and texts, in the window's order. The checked values are kept written plainly and read back
// as they are sent, so that what goes out is exactly what was checked. The error is bad usage.
core::Result<SetupValues> checkedSetupValues(const QCommandLineParser& parser,
                                             const SetupOptions& o) {
    SetupValues v;
    if (parser.isSet(o.interval))
        if (const auto c = checkIntervalOption(parser.value(o.interval), v); !c) return c.error();
    if (parser.isSet(o.rh)) {
        if (const auto c = checkRhOffset(parser.value(o.rh)); !c)
            return core::Error(c.message(), ExitUsage);
        v.rh = plainFloat(*parseFloat(parser.value(o.rh)));
    }
    if (parser.isSet(o.temp)) {
        // The widest range for now; the meter's unit decides once it is read.
        if (const auto c = checkTempOffset(parser.value(o.temp), true); !c)
            return core::Error(c.message(), ExitUsage);
        v.temperature = plainFloat(*parseFloat(parser.value(o.temp)));
    }
    if (parser.isSet(o.co2)) {
        const core::Result<int16_t> c = checkCo2Offset(parser.value(o.co2));
        if (!c) return core::Error(c.message(), ExitUsage);
        v.co2 = QString::number(*c);
    }
    if (parser.isSet(o.altitude)) {
        const core::Result<uint16_t> c = checkAltitude(parser.value(o.altitude));
        if (!c) return core::Error(c.message(), ExitUsage);
        v.altitude = QString::number(*c);
    }
    if (parser.isSet(o.alarm))
        if (const auto c = checkAlarmOption(parser.value(o.alarm), v); !c) return c.error();
    v.powerOff = parser.isSet(o.powerOff);
    v.clock = parser.isSet(o.clock);
    v.erase = parser.isSet(o.erase);
    return v;
}
} // namespace

int setupCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("setup"),
        QStringLiteral("setup [--clock] [--interval mm:ss] [--alarm off|HI,LO] [--rh-offset X] "
                       "[--temp-offset X] [--co2-offset N] [--altitude M] [--power-off INDEX] "
                       "[--erase --yes] [--meter M] [--record FILE]"),
        QStringLiteral(
            "Sends the Setup window's commands, in the order of its \"Setup All\": interval, "
            "offsets, altitude, alarm, power-off, clock, erase, each followed by the window's "
            "pause (0.5 to 2 s). Each prints its result (\"OK\", "
            "or \"Fail\" / \"Fail code=N\" on stderr). Values are checked as the window checks "
            "them, with its messages, the temperature offset in the meter's unit (read first); "
            "nothing is sent when one is out of range (exit 2). When a command fails after "
            "others were sent, the last line on stderr lists what was sent and what was not "
            "(exit 1)."),
        CommandParser::MeterCommand);
    const SetupOptions o;
    p.parser.addOptions(o.list());
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("setup takes no arguments"));
    if (!o.anySet(p.parser)) return p.usage(QStringLiteral("nothing to set up"));
    if (p.parser.isSet(o.erase) && !p.parser.isSet(o.yes)) {
        error(SetupText::EraseConfirm);
        return p.usage(QStringLiteral("--erase needs --yes"));
    }
    core::Result<SetupValues> v = checkedSetupValues(p.parser, o);
    if (!v) {
        error(v.message());
        return ExitUsage;
    }
    // Checked last, after the values the window checks.
    if (p.parser.isSet(o.powerOff)) {
        const std::optional<int32_t> index = parseInteger(p.parser.value(o.powerOff));
        if (!index || *index < 0 || *index > 7)
            return p.usage(QStringLiteral("--power-off is an index from 0 to 7"));
        v->powerIndex = *index;
    }

    core::Result<std::unique_ptr<Transport>> transport = openTransport(p);
    if (!transport) return p.fail(transport.error());
    return endMeterCommand(**transport, sendSetup(**transport, *v));
}

namespace {
QString plainFloat(float value) {
    // Nine digits give the same float back.
    return QString::number(double(value), 'g', 9);
}

// The meter read first, as the Setup window does when it opens: the temperature offset is
// then checked in the meter's unit, and sent as its byte (null: not asked for). The error's
// code is the exit status: 1 when the read failed, 2 for an offset out of the meter's range
// (nothing has been sent).
core::Result<std::optional<uint8_t>> readMeterUnit(SetupSession& session, const SetupValues& v) {
    if (const int code = session.readInfo().code; code != 0)
        return core::Error(QStringLiteral("Read: %1").arg(setupResultText(code, true)),
                           ExitFailure);
    if (v.temperature.isEmpty()) return std::optional<uint8_t>();
    const core::Result<uint8_t> c = checkTempOffset(v.temperature, session.unit().fahrenheit);
    if (!c) return core::Error(c.message(), ExitUsage);
    return std::optional<uint8_t>(*c);
}

// The commands sent, each with the result its label shows: "OK" on stdout, a failure on
// stderr; and at the end what was sent and what was not.
class SetupResults {
  public:
    void add(const char* name, bool withCode, int code) {
        const QString what = QString::fromLatin1(name);
        if (code == 0) {
            out(QStringLiteral("%1: OK").arg(what));
            m_sent << what;
        } else {
            error(QStringLiteral("%1: %2").arg(what, setupResultText(code, withCode)));
            m_notSent << what;
        }
    }
    int exit() const {
        if (m_notSent.isEmpty()) return ExitOk;
        error(QStringLiteral("sent: %1; not sent (or not confirmed by the meter): %2")
                  .arg(m_sent.isEmpty() ? QStringLiteral("nothing")
                                        : m_sent.join(QStringLiteral(", ")),
                       m_notSent.join(QStringLiteral(", "))));
        return ExitFailure;
    }

  private:
    QStringList m_sent, m_notSent;
};

// One step of "Setup All" as its button sends it, when asked for; false: not asked for.
bool sendSetupStep(SetupSession& session, SetupStep step, const SetupValues& v,
                   std::optional<uint8_t> temperature, SetupResults& results) {
    switch (step) {
    case SetupStep::Interval:
        if (v.minutes.isEmpty()) return false;
        results.add("Recording interval", false,
                    session.setInterval(*checkInterval(v.minutes, v.seconds)));
        return true;
    case SetupStep::RhOffset:
        if (v.rh.isEmpty()) return false;
        results.add("RH offset", false,
                    session.writeSetting(RhOffsetAddress, *checkRhOffset(v.rh)));
        return true;
    case SetupStep::TempOffset:
        if (!temperature) return false;
        results.add("Temp. offset", false, session.writeSetting(TempOffsetAddress, *temperature));
        return true;
    case SetupStep::Co2Offset:
        if (v.co2.isEmpty()) return false;
        results.add("ppm offset", false, session.setCo2Offset(*checkCo2Offset(v.co2)));
        return true;
    case SetupStep::Altitude:
        if (v.altitude.isEmpty()) return false;
        results.add("altitude compensation", false,
                    session.setAltitude(*checkAltitude(v.altitude)));
        return true;
    case SetupStep::Alarm: {
        if (!v.alarm) return false;
        std::optional<AlarmLimits> limits;
        if (v.alarmOn) limits = *checkAlarm(v.high, v.low);
        results.add("CO2 Alarm", false, session.setAlarm(limits));
        return true;
    }
    case SetupStep::PowerOff:
        if (!v.powerOff) return false;
        results.add(
            "auto power off", false,
            session.writeSetting(PowerOffAddress, static_cast<uint8_t>(v.powerIndex & 0xFF)));
        return true;
    case SetupStep::Clock:
        if (!v.clock) return false;
        results.add("Meter Clock", true, session.adjustClock());
        return true;
    }
    return false;
}

int sendSetup(Transport& transport, const SetupValues& v) {
    Exchange ex(transport, Clock::system());
    if (!connect(ex)) return ExitFailure;
    SetupSession session(ex);
    const core::Result<std::optional<uint8_t>> temperature = readMeterUnit(session, v);
    if (!temperature) {
        error(temperature.message());
        return temperature.code();
    }
    // The session's "Setup All": its steps in its order, each sent setting followed by its
    // pause.
    SetupResults results;
    session.setupAll(
        [&](SetupStep step) { return sendSetupStep(session, step, v, *temperature, results); });
    if (v.erase) {
        // --erase comes with --yes: the question is answered on stderr.
        notes::info(QStringLiteral("%1 Yes").arg(SetupText::EraseConfirm));
        results.add("Erase Meter Memory", true, session.eraseMemory());
    }
    return results.exit();
}
} // namespace

} // namespace cli
