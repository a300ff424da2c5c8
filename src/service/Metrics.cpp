/*
 * Turns the meters' statuses into Prometheus exposition text and keeps the last text for reuse.
 * metricsText works out each meter's label prefix and freshness once, then walks the Families
 * table, writing each family's HELP and TYPE lines and calling its samples function for every
 * meter in order. Reading families take their name, type and help from the archive's export.
 * MetricsCache::text sums each meter up as a Shown and calls metricsText only when that summary
 * has changed.
 */
#include "service/Metrics.h"

#include "archive/ArchiveExport.h"

#include <charconv>
#include <functional>
#include <optional>

namespace {

// Writes the shortest text that reads back as the same double; to_chars picks the scientific form
// when it is shorter, so 1000000.0 comes out as 1e+06.
void appendNumber(QByteArray& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

// Counters use this overload so every digit stays: 1000000 prints as 1000000, and counts above
// 2^53 are not rounded as a double would round them.
void appendNumber(QByteArray& out, uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

// Appends a family's samples of one meter (labels given as `{serial="..."`, unclosed).
using Samples = std::function<void(QByteArray& out, const QByteArray& name,
                                   const QByteArray& labels, const MeterStatus& meter, bool fresh)>;

struct Family {
    const char* name;
    const char* type;
    const char* help;
    Samples samples;
};

// The readings' families are named as the archive's export names them.
Family reading(archive::ReadingMetric which, Samples samples) {
    const archive::MetricFamily& f = archive::readingFamily(which);
    return {f.name, f.type, f.help, std::move(samples)};
}

// Closes the brace that labels left open, after any extra labels, so one line reads like
// name{serial="A1",quantity="co2"} 1.
void sample(QByteArray& out, const QByteArray& name, const QByteArray& labels,
            const char* extraLabels, double value) {
    out += name;
    out += labels;
    out += extraLabels;
    out += "} ";
    appendNumber(out, value);
    out += '\n';
}

// The samples function for one Readout field writes a line only when the reading is fresh and the
// field holds a value, so a missing quantity gives no line at all.
auto gauge(std::optional<double> Readout::*field) {
    return [field](QByteArray& out, const QByteArray& name, const QByteArray& labels,
                   const MeterStatus& m, bool fresh) {
        if (fresh && (m.last.*field)) sample(out, name, labels, "", *(m.last.*field));
    };
}

const Family Families[] = {
    reading(archive::ReadingMetric::Co2, gauge(&Readout::co2Ppm)),
    reading(archive::ReadingMetric::Humidity, gauge(&Readout::humidityPercent)),
    reading(archive::ReadingMetric::Temperature, gauge(&Readout::temperatureCelsius)),
    reading(archive::ReadingMetric::OverRange,
            [](QByteArray& out, const QByteArray& name, const QByteArray& labels,
               const MeterStatus& m, bool fresh) {
                // Each over-range flag goes out as 0 or 1 through the bool-to-double conversion,
                // one line per quantity.
                if (!fresh) return;
                sample(out, name, labels, ",quantity=\"co2\"", m.last.co2OverRange);
                sample(out, name, labels, ",quantity=\"humidity\"", m.last.humidityOverRange);
                sample(out, name, labels, ",quantity=\"temperature\"", m.last.temperatureOverRange);
            }),
    reading(archive::ReadingMetric::UnderRange,
            [](QByteArray& out, const QByteArray& name, const QByteArray& labels,
               const MeterStatus& m, bool fresh) {
                if (fresh)
                    sample(out, name, labels, ",quantity=\"temperature\"",
                           m.last.temperatureUnderRange);
            }),
    {"q7320_last_reading_timestamp_seconds", "gauge",
     "When the last live reading arrived, in seconds since 1970 UTC.",
     [](QByteArray& out, const QByteArray& name, const QByteArray& labels, const MeterStatus& m,
        bool) {
         // Not tied to freshness: 1700000000123 ms gives 1700000000.123.
         if (m.hasReading) sample(out, name, labels, "", double(m.lastReadingMs) / 1000.0);
     }},
    {"q7320_connected", "gauge", "1 while the meter answers, 0 after three failed reads in a row.",
     [](QByteArray& out, const QByteArray& name, const QByteArray& labels, const MeterStatus& m,
        bool) { sample(out, name, labels, "", m.connected ? 1 : 0); }},
    {"q7320_reads_total", "counter", "Live reads that the meter answered.",
     [](QByteArray& out, const QByteArray& name, const QByteArray& labels, const MeterStatus& m,
        bool) {
         // Written with the integer appendNumber, not sample, whose double would print large
         // counts in scientific form.
         out += name + labels + "} ";
         appendNumber(out, m.reads);
         out += '\n';
     }},
    {"q7320_read_failures_total", "counter", "Live reads that failed.",
     [](QByteArray& out, const QByteArray& name, const QByteArray& labels, const MeterStatus& m,
        bool) {
         out += name + labels + "} ";
         appendNumber(out, m.readFailures);
         out += '\n';
     }},
    {"q7320_meter_info", "gauge", "The meter's device path, as a label; always 1.",
     [](QByteArray& out, const QByteArray& name, const QByteArray& labels, const MeterStatus& m,
        bool) { out += name + labels + ",path=\"" + archive::escapedLabel(m.path) + "\"} 1\n"; }},
};

} // namespace

QByteArray metricsText(const std::vector<MeterStatus>& meters, int64_t nowMs, int64_t intervalMs) {
    std::vector<QByteArray> labels;
    std::vector<bool> fresh;
    for (const MeterStatus& m : meters) {
        labels.push_back("{serial=\"" + archive::escapedLabel(m.serial) + '"');
        fresh.push_back(isFresh(m, nowMs, intervalMs));
    }
    QByteArray out;
    out.reserve(int(512 + meters.size() * 900));
    // Families form the outer loop because the format wants a family's samples together under its
    // one HELP and TYPE line.
    for (const Family& f : Families) {
        const QByteArray name(f.name);
        out += "# HELP " + name + ' ' + f.help + '\n';
        out += "# TYPE " + name + ' ' + f.type + '\n';
        for (size_t i = 0; i < meters.size(); ++i)
            f.samples(out, name, labels[i], meters[i], fresh[i]);
    }
    return out;
}

// Only what the text shows beyond the Readout is compared; freshness is part of it, so a reading
// growing stale rebuilds the text without any new read.
QByteArray MetricsCache::text(const std::vector<MeterStatus>& meters, int64_t nowMs,
                              int64_t intervalMs) {
    std::vector<Shown> shown;
    shown.reserve(meters.size());
    for (const MeterStatus& m : meters)
        shown.push_back({m.serial, m.path, m.connected, m.hasReading, isFresh(m, nowMs, intervalMs),
                         m.lastReadingMs, m.reads, m.readFailures});
    // With no meters both vectors are empty on the first call, so the null check is what forces
    // that first build.
    if (shown != m_shown || m_text.isNull()) {
        m_text = metricsText(meters, nowMs, intervalMs);
        m_shown = std::move(shown);
    }
    return m_text;
}
