#pragma once
// The meters' state in the Prometheus text exposition format (version 0.0.4), every series
// labelled with the meter's serial. Values that are not fresh (see isFresh) are left out, so a
// scrape never shows an old reading as a new one; the connection, the time of the last reading
// and the read counters are always there.
#include "service/MeterStatus.h"

#include <QByteArray>
#include <vector>

// The Content-Type of the text.
constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

QByteArray metricsText(const std::vector<MeterStatus>& meters, int64_t nowMs, int64_t intervalMs);

// metricsText kept from one call to the next and built again only when what it shows has
// changed (a poll, a value growing old): between two polls a scrape costs a comparison and gets
// the same shared bytes, which the server sends (and gzips) without copying them.
class MetricsCache {
  public:
    QByteArray text(const std::vector<MeterStatus>& meters, int64_t nowMs, int64_t intervalMs);

  private:
    // What of a meter the text shows: the values change only with `reads`.
    struct Shown {
        QString serial, path;
        bool connected, hasReading, fresh;
        int64_t lastReadingMs;
        uint64_t reads, readFailures;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> m_shown;
    QByteArray m_text;
};
