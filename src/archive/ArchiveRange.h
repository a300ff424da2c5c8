#pragma once
// Where the user's archive lives, whether readings go into it, and the texts that name a
// meter's range in it ("archive:SN@2026-03-01..2026-03-31").
#include "core/Result.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>

namespace archive {

class ZoneClock;

// The environment variable that names another archive file (tests, a second archive).
constexpr const char* PathVariable = "Q7320_ARCHIVE";
// The setting (in the program's settings file) that turns the feeding of the archive off: 0.
constexpr const char* EnabledSetting = "SOFTWARE/Q7320/ArchiveEnabled";

// $Q7320_ARCHIVE, else archive.sqlite in the Q7320 folder of the user's data folder
// (~/.local/share/Q7320/archive.sqlite).
QString defaultPath();
// Whether downloads and opened files go into the archive: on unless the setting says 0.
bool feedingEnabled();

constexpr int64_t Beginning = std::numeric_limits<int64_t>::min() / 4;
constexpr int64_t End = std::numeric_limits<int64_t>::max() / 4;

// A moment as the user writes it, in the zone's local time unless it has an offset or Z:
// 2026, 2026-03, 2026-03-14, 2026-03-14T09:30, 2026-03-14 09:30:15, 2026-03-14T09:30:15+01:00.
// As a start: its first moment; as an end (`end` true): the first moment after it, so that
// "..2026-03-14" takes all of that day. Null when the text is none of these.
std::optional<int64_t> parseMoment(const QString& text, bool end, ZoneClock& zone);

// "FROM..TO", "FROM..", "..TO", or one moment alone (all of it: a day, a month). [from, to).
struct TimeRange {
    int64_t from = Beginning, to = End;
};
std::optional<TimeRange> parseRange(const QString& text, ZoneClock& zone);

// "archive:SN" or "archive:SN@RANGE".
constexpr const char* InputPrefix = "archive:";
bool isArchiveInput(const QString& name);
struct ArchiveInput {
    QString meter;
    TimeRange range;
};
// The error says what is wrong with the text.
core::Result<ArchiveInput> parseArchiveInput(const QString& name, ZoneClock& zone);

// A moment as ISO 8601 local time with its offset ("2026-03-14T09:26:53+01:00"; with
// milliseconds when it has them).
QString isoText(int64_t utcMs, ZoneClock& zone);

} // namespace archive
