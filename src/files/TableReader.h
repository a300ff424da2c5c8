#pragma once
// The one reader of tables of readings: this program's own text and CSV tables (date, time,
// ppm, %RH and temperature, or an ISO timestamp and the three values), read as they come in
// pieces of bounded size, and other loggers' tables, known by their header and read by the
// archive's importer of them. The commands, the window's File > Open and the archive's import
// read tables through it.
#include "archive/TableChart.h"
#include "archive/TableImport.h"
#include "core/Result.h"
#include "files/TextFiles.h"

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {
class ZoneClock;
}

namespace TableReader {

// Rows of a table of date, time, ppm, %RH and temperature (or of ISO timestamp, ppm, %RH and
// temperature, as "export --iso" writes it), as "Output Tabular to graph" charts them: a row
// whose time does not parse has X 0 and empty values.
struct TableBlock {
    std::vector<double> x;
    std::vector<float> ppm, rh, temperature;
    std::string text; // what the reading's prepare step made of the rows
    size_t size() const { return x.size(); }
    void clear();
};

// How a table is read: a piece of about pieceBytes at a time, several pieces at once, each
// on a thread of its own, so that a table of any length is read in bounded memory.
struct TableReading {
    char separator = '\t';
    size_t pieceBytes = size_t(1) << 20;
    // Runs on each block as soon as its rows are read, on the thread that read them. While
    // it runs, `slot` (below TableSlots) is that block's alone: what it needs of its own
    // (a line writer) can be kept per slot.
    std::function<void(TableBlock& block, int slot)> prepare;
    // Gets each block in the table's order, on the calling thread; false stops the reading.
    std::function<bool(const TableBlock& block)> take;
};
constexpr int TableSlots = 4;

struct TableSummary {
    qint64 rows = 0;
    double firstTime = 0, lastTime = 0;
    int pieces = 1; // pieces read apart (several at once)
    // Rows past the first whose time does not parse: charted as nothing, so left out of what
    // is made of the table; the first of them counted from the table's first row (1).
    qint64 badTimes = 0, firstBadRow = 0;
};

// Reads a table through the reading's steps. The error holds the message ("No data to
// graph !", a bad first/last date), or is empty when take stopped the reading. Blocks taken
// before a message came stand: the caller lets go of what it made of them.
core::Result<TableSummary> streamTable(QIODevice& in, const TableReading& reading);

// A whole table read into memory, for tables known to be small (and for tests).
struct TableColumns : PointColumns, TableSummary {};
core::Result<TableColumns> readTable(QIODevice& in, char separator,
                                     size_t pieceBytes = size_t(1) << 20);

// Whether the device (read from where it stands, nothing taken from it) opens with a header
// naming the time and a reading, as other loggers' tables do; within the first lines.
bool opensWithReadingsHeader(QIODevice& in);

// A table with a header (another logger's, a phone app's) as the points of a chart, in the
// system's time zone: at most maxPoints, the first in time. False: read.problem says why.
bool readReadingsChart(std::string_view bytes, int64_t maxPoints,
                       const archive::TableOptions& options, archive::TableChart* out);

// A table of any kind as the archive takes it in: its samples read on a thread of their own
// (local times made UTC in the zone) while the sink takes them here, a block at a time, in
// the table's order. False: read->problem says why no row could be read, or the sink stopped
// it.
bool readSamples(std::string_view bytes, archive::ZoneClock& zone,
                 const archive::TableOptions& options, const archive::SampleSink& sink,
                 archive::TableRead* read);

} // namespace TableReader
