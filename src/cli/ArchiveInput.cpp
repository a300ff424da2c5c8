#include "cli/ArchiveInput.h"

#include "cli/CliSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveRange.h"
#include "archive/WallClock.h"
#include "graph/chart/ChartState.h"

#include <QIODevice>
#include <string>

namespace cli {

namespace {

// The samples as the lines of a table, made as they are read.
class ArchiveTable : public QIODevice {
  public:
    ArchiveTable(std::unique_ptr<archive::Archive> archive, int64_t meter,
                 const archive::TimeRange& range, bool fahrenheit)
        : m_archive(std::move(archive)), m_meter(meter), m_next(range.from), m_to(range.to),
          m_fahrenheit(fahrenheit), m_times(m_zone) {}

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 max) override {
        qint64 given = 0;
        while (given < max) {
            if (m_at == m_text.size() && !refill()) break;
            const qint64 n = std::min<qint64>(max - given, qint64(m_text.size() - m_at));
            std::copy_n(m_text.data() + m_at, n, data + given);
            m_at += size_t(n);
            given += n;
        }
        return given == 0 && m_failed ? -1 : given;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    bool refill() {
        m_text.clear();
        m_at = 0;
        if (m_next >= m_to || m_failed) return false;
        const auto samples = m_archive->page(m_meter, m_next, m_to, 4096);
        if (!samples) {
            m_failed = true;
            setErrorString(m_archive->problem().text);
            return false;
        }
        if (samples->empty()) {
            m_next = m_to;
            return false;
        }
        for (const archive::Sample& x : *samples)
            archive::appendTableLine(m_text, m_times, x, ',', m_fahrenheit);
        m_next = samples->back().t + 1;
        return true;
    }

    std::unique_ptr<archive::Archive> m_archive;
    int64_t m_meter, m_next, m_to;
    bool m_fahrenheit;
    bool m_failed = false;
    archive::ZoneClock m_zone;
    archive::IsoTimes m_times;
    std::string m_text;
    size_t m_at = 0;
};

} // namespace

bool isArchiveInputName(const QString& name) {
    return archive::isArchiveInput(name);
}

std::optional<Input> openArchiveInput(const QString& name, QString* why, int* exit) {
    archive::ZoneClock zone;
    const std::optional<archive::ArchiveInput> ref = archive::parseArchiveInput(name, zone, why);
    if (!ref) {
        *exit = ExitUsage;
        return std::nullopt;
    }
    *exit = ExitFailure;
    archive::Problem problem;
    std::unique_ptr<archive::Archive> db = archive::Archive::open(archive::defaultPath(), &problem);
    if (!db) {
        *why = problem.text;
        return std::nullopt;
    }
    const std::optional<int64_t> meter = db->meterId(ref->meter);
    if (!meter) {
        *why = db->problem() ? db->problem().text
                             : QStringLiteral("%1: the archive holds no meter %2 (q7320 archive "
                                              "list shows them)")
                                   .arg(name, ref->meter);
        return std::nullopt;
    }
    const auto count = db->count(*meter, ref->range.from, ref->range.to);
    const auto fahrenheit =
        db->count(*meter, ref->range.from, ref->range.to, archive::ShownFahrenheit);
    if (!count || !fahrenheit) {
        *why = db->problem().text;
        return std::nullopt;
    }
    if (*count == 0) {
        *why = QStringLiteral("%1: the archive holds no samples of %2 there").arg(name, ref->meter);
        return std::nullopt;
    }
    if (*count > chart::MaxPoints) {
        *why = QStringLiteral("%1: %2 samples, more than a chart holds (%3): give a shorter "
                              "range (archive:SN@FROM..TO), or use q7320 archive export")
                   .arg(name)
                   .arg(*count)
                   .arg(chart::MaxPoints);
        return std::nullopt;
    }
    Input input;
    input.name = name;
    input.shownName = name;
    input.kind = InputKind::Table;
    input.separator = ',';
    // In the unit the meter showed, when it showed Fahrenheit all along, as its data sets are.
    input.device =
        std::make_unique<ArchiveTable>(std::move(db), *meter, ref->range, *fahrenheit == *count);
    input.device->open(QIODevice::ReadOnly);
    return input;
}

} // namespace cli
