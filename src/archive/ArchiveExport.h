#pragma once
// A meter's samples over a range written out, a block at a time (memory stays bounded
// however long the range): as a table (ISO 8601 local times with their offset, '.' as
// decimal mark, temperatures in Celsius, " OL", " -OL" and "----" as this program's tables
// write them), as JSON in the program's one vocabulary (live/Readout.h: null and the range
// flags for a value without a number), or in the OpenMetrics text format with the monitoring
// service's metric names and labels, each sample with its timestamp (for Prometheus's block
// import).
#include "archive/ArchiveRange.h"
#include "archive/Sample.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace archive {

class Archive;
class ZoneClock;

enum class ExportFormat { Txt, Csv, Json, OpenMetrics };
std::optional<ExportFormat> exportFormat(const QString& name);

// Takes the next bytes of the output; false: the output failed, and the export stops.
using ByteSink = std::function<bool(std::string_view bytes)>;

struct ExportDone {
    bool outputFailed = false; // the sink refused bytes: the output is not whole
    int64_t samples = 0;
    bool ok() const { return !outputFailed; }
};
// `label` is the meter's name in the output (its serial string or key). With `header`, a
// table starts with a line naming its columns. An error: the archive failed.
core::Result<ExportDone> exportSamples(Archive& archive, int64_t meter, const QString& label,
                                       const TimeRange& range, ExportFormat format, bool header,
                                       ZoneClock& zone, const ByteSink& write);

// The metric families of the readings, as the monitoring service names them: name, type and
// help text, in the order written.
struct MetricFamily {
    const char* name;
    const char* type;
    const char* help;
};
std::span<const MetricFamily> readingFamilies();
enum class ReadingMetric { Co2, Humidity, Temperature, OverRange, UnderRange };
const MetricFamily& readingFamily(ReadingMetric which);

// A label value with \, " and line ends escaped as the format wants them.
QByteArray escapedLabel(const QString& value);

// Writes ISO 8601 local times with their offset quickly: dates and offsets are looked up once
// per day and per change of offset.
class IsoTimes {
  public:
    explicit IsoTimes(ZoneClock& zone) : m_zone(zone) {}
    void append(std::string& out, int64_t utcMs);

  private:
    ZoneClock& m_zone;
    int64_t m_day = INT64_MIN;
    char m_date[40] = {}; // "yyyy-MM-dd" and room for any year
    int64_t m_offset = INT64_MIN;
    char m_offsetText[40] = {};
};

// One line of this program's ISO table: time, ppm, %RH, temperature, joined by `separator`,
// ending in CR LF. Temperatures in Celsius, or in Fahrenheit when `fahrenheit`.
void appendTableLine(std::string& out, IsoTimes& times, const Sample& x, char separator,
                     bool fahrenheit = false);

} // namespace archive
