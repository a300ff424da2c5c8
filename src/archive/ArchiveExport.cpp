/*
 * Writes one meter's archived samples in a time range as a tab- or comma-separated table, a JSON
 * array or OpenMetrics text, handing the bytes to a sink in blocks of about 64 KiB. exportSamples
 * opens one reading state of the archive, picks a writer, and closes the reading again. Each
 * writer drives ExportRun::pass, which reads the archive block by block and formats every sample
 * through the shared appenders below. Times are local in the given zone, with their offset, and
 * are built by IsoTimes. OpenMetrics makes one pass per family, and an archive error outranks a
 * failed output.
 */
#include "archive/ArchiveExport.h"

#include "archive/Archive.h"
#include "archive/WallClock.h"
#include "core/Reading.h"
#include "core/TextLines.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace archive {

namespace {

using reading::DayMs;
// Output leaves in blocks of about this size.
constexpr size_t BlockBytes = size_t(1) << 16;

const MetricFamily Families[] = {
    {"q7320_co2_ppm", "gauge", "Carbon dioxide in parts per million."},
    {"q7320_relative_humidity_percent", "gauge", "Relative humidity in percent."},
    {"q7320_temperature_celsius", "gauge",
     "Temperature in degrees Celsius, whatever unit the meter shows."},
    {"q7320_over_range", "gauge",
     "1 while the quantity is above the meter's range (its value is then left out)."},
    {"q7320_under_range", "gauge",
     "1 while the quantity is below the meter's range (its value is then left out)."},
};

// 24 bytes hold any int64_t in decimal, sign included (at most 20 characters), so to_chars cannot
// run out of room.
void appendInt(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
}

// A fixed-point value held as an integer in units of 10^-decimals.
void appendScaled(std::string& out, int64_t v, int decimals) {
    // The sign is written and the magnitude handled apart, so the integer and fraction parts never
    // carry minus signs; v=-235 with 1 decimal gives "-23.5".
    if (v < 0) {
        out += '-';
        v = -v;
    }
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    appendInt(out, v / scale);
    out += '.';
    // Holds the fraction's digits, so decimals may be at most 8.
    char digits[8];
    int64_t frac = v % scale;
    // Fills the digits from the right, keeping leading zeros: v=1205, decimals 3 gives frac 205
    // and then 5, 0, 2, so "1.205"; v=1005 gives "1.005".
    for (int i = decimals - 1; i >= 0; --i) {
        digits[i] = char('0' + frac % 10);
        frac /= 10;
    }
    out.append(digits, size_t(decimals));
}

// Hundredths of a degree: one decimal when that is all they hold.
void appendCelsius(std::string& out, int32_t hundredths) {
    // 2150 hundredths gives "21.5"; 2155 gives "21.55". Negative values take the same path, since
    // -250 % 10 is 0, giving "-2.5".
    if (hundredths % 10 == 0)
        appendScaled(out, hundredths / 10, 1);
    else
        appendScaled(out, hundredths, 2);
}

// Seconds since 1970, with the milliseconds when there are any.
void appendSeconds(std::string& out, int64_t ms) {
    // 2000 ms gives "2"; 1500 ms gives "1.500", always three decimals.
    if (ms % 1000 == 0)
        appendInt(out, ms / 1000);
    else
        appendScaled(out, ms, 3);
}

int64_t floorDiv(int64_t a, int64_t b) {
    // Rounds toward minus infinity where / truncates toward zero: floorDiv(-1, DayMs) is -1, not
    // 0, so a moment just before 1970 falls on the day before.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Year, month and day of days since 1970-01-01.
void civilFromDays(int64_t z, int* y, int* m, int* d) {
    // Trace for z=0: z=719468, era=4, doe=135080, yoe=369, doy=306, mp=10, which gives d=1, m=1
    // and y=1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

} // namespace

// Any other name, including a different case, gives no format.
std::optional<ExportFormat> exportFormat(const QString& name) {
    if (name == QLatin1String("txt")) return ExportFormat::Txt;
    if (name == QLatin1String("csv")) return ExportFormat::Csv;
    if (name == QLatin1String("json")) return ExportFormat::Json;
    if (name == QLatin1String("openmetrics")) return ExportFormat::OpenMetrics;
    return std::nullopt;
}

std::span<const MetricFamily> readingFamilies() {
    return Families;
}

// In the order of the enum.
const MetricFamily& readingFamily(ReadingMetric which) {
    // Families must stay in ReadingMetric's order, since the enum value indexes the array.
    return Families[size_t(which)];
}

// Works on the UTF-8 bytes and escapes only backslash, double quote and newline; a"b becomes a\"b.
QByteArray escapedLabel(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The date text and the offset text are cached and rebuilt only when the local day or the zone
// offset changes, so a long run of samples formats only the time of day.
void IsoTimes::append(std::string& out, int64_t utcMs) {
    const int64_t offset = m_zone.offsetAt(utcMs);
    const int64_t wall = utcMs + offset;
    // floorDiv keeps wall times before 1970 on the right day.
    const int64_t day = floorDiv(wall, DayMs);
    if (day != m_day) {
        int y, m, d;
        civilFromDays(day, &y, &m, &d);
        std::snprintf(m_date, sizeof m_date, "%04d-%02d-%02d", y, m, d);
        m_day = day;
    }
    if (offset != m_offset) {
        // The offset is shown in whole minutes: -5 hours gives "-05:00".
        const int64_t minutes = (offset < 0 ? -offset : offset) / 60000;
        std::snprintf(m_offsetText, sizeof m_offsetText, "%c%02d:%02d", offset < 0 ? '-' : '+',
                      int(minutes / 60), int(minutes % 60));
        m_offset = offset;
    }
    const int64_t ms = wall - day * DayMs;
    const int64_t s = ms / 1000;
    char time[16];
    char* p = time;
    *p++ = 'T';
    const auto two = [&](int64_t v) {
        *p++ = char('0' + v / 10);
        *p++ = char('0' + v % 10);
    };
    two(s / 3600);
    *p++ = ':';
    two(s / 60 % 60);
    *p++ = ':';
    two(s % 60);
    // Milliseconds appear only when nonzero, as three digits.
    if (ms % 1000 != 0) {
        const int64_t f = ms % 1000;
        *p++ = '.';
        *p++ = char('0' + f / 100);
        *p++ = char('0' + f / 10 % 10);
        *p++ = char('0' + f % 10);
    }
    // Fixed lengths: ten characters of date and six of offset, matching the formats written above.
    out.append(m_date, 10);
    out.append(time, size_t(p - time));
    out.append(m_offsetText, 6);
}

void appendTableLine(std::string& out, IsoTimes& times, const Sample& x, char separator,
                     bool fahrenheit) {
    using reading::Quantity;
    times.append(out, x.t);
    out += separator;
    // A missing value takes the cell text of the mark its flags give instead of a number.
    if (x.hasCo2())
        appendInt(out, x.co2);
    else
        out += reading::cellText(reading::markOf(Quantity::Co2, x.flags));
    out += separator;
    if (x.hasRh())
        appendScaled(out, x.rh, 1);
    else
        out += reading::cellText(reading::markOf(Quantity::Rh, x.flags));
    out += separator;
    if (x.hasTemp()) {
        if (fahrenheit)
            TextLines::appendFixed1(out, x.fahrenheit(), '.');
        else
            appendCelsius(out, x.temp);
    } else {
        out += reading::cellText(reading::markOf(Quantity::Temperature, x.flags));
    }
    // Every line ends with CR LF, whatever the separator.
    out += "\r\n";
}

namespace {

// An export under way: the bytes gathered and handed on a block at a time, and a pass over
// the range for each part written.
struct ExportRun {
    // One export's state: the output buffer, the counts reported back, and the archive's error,
    // kept apart from an output failure.
    Archive& archive;
    int64_t meter;
    const TimeRange& range;
    const ByteSink& write;
    IsoTimes times;
    ExportDone done;
    std::string out;
    std::optional<core::Error> failed; // the archive's

    // Below BlockBytes the bytes wait unless `always`. A failed write sets outputFailed and
    // returns false, and that return from the read callback stops the archive read.
    bool flush(bool always) {
        if (out.size() < BlockBytes && !always) return true;
        if (!write(out)) {
            done.outputFailed = true;
            return false;
        }
        out.clear();
        return true;
    }
    // One pass over the range, each sample through `each`. False: the archive failed (its
    // error kept) or the output did.
    bool pass(const std::function<void(const Sample&)>& each) {
        core::Result<void> read =
            archive.read(meter, range.from, range.to, [&](std::span<const Sample> block) {
                for (const Sample& x : block)
                    each(x);
                return flush(false);
            });
        // Keeps the archive's error so exportSamples can return it in place of the counts.
        if (!read) failed = read.error();
        return read.ok() && !done.outputFailed;
    }
};

bool writeTable(ExportRun& run, char separator, bool header) {
    if (header) {
        // Each heading is followed by the separator; the temperature heading ends the line.
        for (const char* name : {"Time", "CO2 (ppm)", "Humidity (%RH)"}) {
            run.out += name;
            run.out += separator;
        }
        run.out += "Temperature (\xC2\xB0"
                   "C)\r\n";
    }
    // The temperature column is written in Celsius, as the header names it.
    return run.pass([&](const Sample& x) {
        appendTableLine(run.out, run.times, x, separator);
        ++run.done.samples;
    });
}

// In the program's one JSON vocabulary (readingJson, the live command's and the service's): a
// value the archive has no number for is null, and the range flags say when that is because it
// lay beyond the meter's range; "unit" is the temperature unit the meter showed, "C" or "F".
void appendJsonSample(std::string& out, IsoTimes& times, const Sample& x) {
    const auto flag = [&](const char* name, bool set) {
        out += ",\"";
        out += name;
        out += set ? "\":true" : "\":false";
    };
    out += "{\"time\":\"";
    times.append(out, x.t);
    out += "\",\"co2\":";
    if (x.hasCo2())
        appendInt(out, x.co2);
    else
        out += "null";
    out += ",\"humidity\":";
    if (x.hasRh())
        appendScaled(out, x.rh, 1);
    else
        out += "null";
    out += ",\"temperature\":";
    if (x.hasTemp())
        appendCelsius(out, x.temp);
    else
        out += "null";
    // One boolean member per entry of reading::JsonFlags, in that list's order.
    for (const reading::JsonFlag& f : reading::JsonFlags)
        flag(f.key, x.flags & f.flag);
    out += x.flags & ShownFahrenheit ? ",\"unit\":\"F\"}" : ",\"unit\":\"C\"}";
}

// Each sample goes on a line of its own; with no samples the output is "[]" and a newline.
bool writeJson(ExportRun& run) {
    run.out += '[';
    bool first = true;
    const bool ok = run.pass([&](const Sample& x) {
        run.out += first ? "\n" : ",\n";
        first = false;
        appendJsonSample(run.out, run.times, x);
        ++run.done.samples;
    });
    run.out += first ? "]\n" : "\n]\n";
    return ok;
}

// The lines of one family for one sample: `labels` is "{serial=\"...\"" without its brace.
void appendMetricLines(std::string& out, const std::string& name, const std::string& labels,
                       const Sample& x) {
    const auto line = [&](const char* extra, std::string_view value) {
        out += name;
        out += labels;
        out += extra;
        out += "} ";
        out += value;
        out += ' ';
        appendSeconds(out, x.t);
        out += '\n';
    };
    std::string value;
    // The family is chosen by name. The value families skip samples without that value, so a
    // missing reading leaves a gap rather than a line.
    if (name == "q7320_co2_ppm") {
        if (!x.hasCo2()) return;
        appendInt(value, x.co2);
        line("", value);
    } else if (name == "q7320_relative_humidity_percent") {
        if (!x.hasRh()) return;
        appendScaled(value, x.rh, 1);
        line("", value);
    } else if (name == "q7320_temperature_celsius") {
        if (!x.hasTemp()) return;
        appendCelsius(value, x.temp);
        line("", value);
    } else if (name == "q7320_over_range") {
        line(",quantity=\"co2\"", x.flags & Co2Over ? "1" : "0");
        line(",quantity=\"humidity\"", x.flags & RhOver ? "1" : "0");
        line(",quantity=\"temperature\"", x.flags & TempOver ? "1" : "0");
    } else {
        // The remaining family, the under-range one, writes only the temperature line.
        line(",quantity=\"temperature\"", x.flags & TempUnder ? "1" : "0");
    }
}

// Each family whole, one after the other, as the format wants; every sample with its
// timestamp in seconds.
bool writeOpenMetrics(ExportRun& run, const QString& label) {
    // The label is escaped, and its closing brace is left for each line to add after any extra
    // label.
    const std::string labels = "{serial=\"" + escapedLabel(label).toStdString() + '"';
    bool ok = true;
    // Five families, so the range is read five times. The loop stops after the first pass that
    // fails.
    for (size_t i = 0; i < std::size(Families) && ok; ++i) {
        const MetricFamily& f = Families[i];
        run.out += std::string("# HELP ") + f.name + ' ' + f.help + "\n# TYPE " + f.name + ' ' +
                   f.type + '\n';
        const std::string name = f.name;
        const bool last = i + 1 == std::size(Families);
        ok = run.pass([&](const Sample& x) {
            appendMetricLines(run.out, name, labels, x);
            // Counting only in the final pass gives each sample once, not five times.
            if (last) ++run.done.samples; // counted once, in the last family
        });
    }
    // "# EOF" is appended even after a failure, but it reaches the sink only if the final flush
    // below runs.
    run.out += "# EOF\n";
    return ok;
}

} // namespace

core::Result<ExportDone> exportSamples(Archive& archive, int64_t meter, const QString& label,
                                       const TimeRange& range, ExportFormat format, bool header,
                                       ZoneClock& zone, const ByteSink& write) {
    ExportRun run{archive, meter, range, write, IsoTimes(zone), {}, {}, {}};
    // Flushing happens only after a whole block from the archive, so the buffer can grow past
    // BlockBytes; the headroom keeps most blocks from reallocating.
    run.out.reserve(BlockBytes + 4096);
    // One reading state for every pass, so the OpenMetrics families all see the same samples, even
    // if another process writes meanwhile.
    if (core::Result<void> begun = archive.beginReading(); !begun) return begun.error();
    bool ok = true;
    switch (format) {
    case ExportFormat::Txt:
    case ExportFormat::Csv:
        ok = writeTable(run, format == ExportFormat::Csv ? ',' : '\t', header);
        break;
    case ExportFormat::Json:
        ok = writeJson(run);
        break;
    case ExportFormat::OpenMetrics:
        ok = writeOpenMetrics(run, label);
        break;
    }
    // Ends the reading on every path, including failures.
    archive.endReading();
    // An archive error discards the counts; an output failure is reported through
    // done.outputFailed instead.
    if (run.failed) return *run.failed;
    // The remaining bytes go out only when every pass succeeded; a failure in this last write also
    // sets outputFailed.
    if (ok) run.flush(true);
    return run.done;
}

} // namespace archive
