#pragma once
// The report of many rooms in one PDF: a first page ranking the rooms by their occupied hours
// against a rule, a chart of every room's daily occupied means, then each room's own report.
#include "core/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace archive {
class Archive;
}

namespace report {

struct RoomsReportRequest {
    QStringList rooms; // empty: every room of the archive, by name
    QDateTime from;    // invalid: from the first reading
    QDateTime to;      // invalid: up to the last reading; the moment after the range
    QString preset;    // a rule: bb101-natural, uba, en16798, ...
    QString title;     // empty: "Rooms report"
};

constexpr const char* RoomsDefaultTitle = "Rooms report";

// Writes the report of the rooms as a PDF into `fileName` (replaced only when the whole of it
// was written). An error says what went wrong (an unknown room or preset, the archive cannot
// be read, the file cannot be written).
core::Result<void> writeRoomsReport(archive::Archive& archive, const RoomsReportRequest& request,
                                    const QString& fileName);

} // namespace report
