#include "service/ArchiveWriter.h"

#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "core/Notes.h"

#include <QDateTime>

using namespace archive;

ArchiveWriter::ArchiveWriter(const QString& path, int flushMs, QObject* parent)
    : QObject(parent), m_path(path) {
    m_timer.setInterval(flushMs);
    connect(&m_timer, &QTimer::timeout, this, &ArchiveWriter::flush);
    m_timer.start();
}

ArchiveWriter::~ArchiveWriter() {
    flush();
}

void ArchiveWriter::trouble(const QString& text) {
    if (text == m_trouble) return;
    if (text.isEmpty())
        notes::info(QStringLiteral("archive %1: writing again").arg(m_path));
    else
        notes::warning(QStringLiteral("archive %1: %2 (the readings wait and are tried again; the "
                                      "live readings are served all the same)")
                           .arg(m_path, text));
    m_trouble = text;
}

bool ArchiveWriter::open() {
    if (m_archive) return true;
    core::Result<std::unique_ptr<Archive>> opened = Archive::open(m_path);
    if (!opened) {
        trouble(opened.message());
        return false;
    }
    m_archive = std::move(*opened);
    return true;
}

Sample ArchiveWriter::sample(const Readout& r, int64_t timeMs) {
    Sample x;
    x.t = timeMs;
    const std::optional<int32_t> co2 = r.co2Ppm ? ppmValue(*r.co2Ppm) : std::nullopt;
    if (r.co2OverRange)
        x.flags |= Co2Over;
    else if (co2)
        x.co2 = *co2;
    else
        x.flags |= Co2Missing;
    if (r.humidityOverRange)
        x.flags |= RhOver;
    else if (r.humidityPercent)
        putRh(x, *r.humidityPercent);
    else
        x.flags |= RhMissing;
    // The readout's temperature is in Celsius whatever the meter shows.
    if (r.temperatureOverRange)
        x.flags |= TempOver;
    else if (r.temperatureUnderRange)
        x.flags |= TempUnder;
    else if (r.temperatureCelsius)
        putTemperature(x, *r.temperatureCelsius, false);
    else
        x.flags |= TempMissing;
    return x;
}

void ArchiveWriter::add(const QString& label, const QString& serial, const Readout& readout,
                        int64_t timeMs) {
    Meter& m = m_meters[label];
    m.serial = serial;
    m.waiting.push_back(sample(readout, timeMs));
    if (m.waiting.size() > MaxWaiting) {
        const size_t extra = m.waiting.size() - MaxWaiting;
        m.waiting.erase(m.waiting.begin(), m.waiting.begin() + qsizetype(extra));
        if (m_dropped == 0)
            notes::warning(QStringLiteral("archive %1: the archive could not be written for too "
                                          "long; the oldest readings waiting are let go")
                               .arg(m_path));
        m_dropped += int64_t(extra);
    }
}

bool ArchiveWriter::flush() {
    bool any = false;
    for (const auto& [label, m] : m_meters)
        any |= !m.waiting.empty();
    if (!any || !open()) return !any;
    ArchiveFeed feed(*m_archive);
    bool ok = true;
    for (auto& [label, m] : m_meters) {
        if (m.waiting.empty()) continue;
        if (!m.importId) {
            // A meter without a serial string keeps one stand-in key from run to run.
            QString name = QStringLiteral("serve-") + label;
            name.replace(QLatin1Char('/'), QLatin1Char('-'))
                .replace(QLatin1Char('.'), QLatin1Char('-'));
            if (!m.serial.isEmpty())
                name = QStringLiteral("q7320 serve %1 %2")
                           .arg(label, QDateTime::currentDateTime().toString(Qt::ISODate));
            m.importId = feed.startReadings(ImportKind::Service, m.serial, name);
            if (!m.importId) {
                trouble(m_archive->problem().text);
                m_archive->clearProblem();
                ok = false;
                continue;
            }
        }
        const ImportOutcome out = feed.appendReadings(*m.importId, m.waiting);
        if (!out.ok()) {
            trouble(out.problem.text);
            m_archive->clearProblem();
            ok = false;
            continue;
        }
        m_written += int64_t(m.waiting.size());
        m.waiting.clear();
    }
    if (ok) trouble(QString());
    return ok;
}
