#include "files/TableReader.h"

#include "archive/WallClock.h"
#include "core/Notes.h"
#include "core/TextLines.h"
#include "core/ThreadPriority.h"
#include "files/ListTextReader.h"
#include "logger/TableToGraph.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace TableReader {

namespace {
// Enough of a table for the lines before its header and the header itself.
constexpr qint64 HeaderSearchBytes = qint64(1) << 16;
} // namespace

void TableBlock::clear() {
    x.clear();
    ppm.clear();
    rh.clear();
    temperature.clear();
    text.clear();
}

bool opensWithReadingsHeader(QIODevice& in) {
    const QByteArray head = in.peek(HeaderSearchBytes);
    return archive::hasReadingsHeader(std::string_view(head.constData(), size_t(head.size())));
}

bool readReadingsChart(std::string_view bytes, int64_t maxPoints,
                       const archive::TableOptions& options, archive::TableChart* out) {
    archive::ZoneClock zone;
    return archive::readTableChart(bytes, zone, maxPoints, out, options);
}

namespace {
// The rows of one piece of a table read into a block: the cells of columns 1..5 as "Output
// Tabular to graph" reads them, and what the messages need of the first and last rows.
class TableRows {
  public:
    // The first piece of the file, or a later one whose rows are ISO timestamps or not as
    // the first piece's first row told.
    TableRows(TableBlock& block, TableToGraph::CellReader& parser, bool first, bool iso)
        : m_block(&block), m_parser(parser), m_first(first), m_iso(iso) {}

    void row(std::span<const std::string_view> f) {
        if (timeBad) return;
        if (m_first && rows == 0 && TableToGraph::isHeaderRow(f)) { // "export --header"
            headerSkipped = true;
            return;
        }
        ++rows;
        const bool firstRow = m_first && rows == 1;
        const std::string_view date = field(f, 0);
        if (firstRow) {
            firstDate.assign(date);
            m_iso = m_parser.isoTime(date).has_value();
        }
        const std::string_view timeOfDay = m_iso ? std::string_view() : field(f, 1);
        const TableToGraph::RowPoint point = m_parser.point(f, m_iso);
        const std::optional<double>& t = point.time;
        lastTime = t;
        // The text is only told when the row's time does not parse (the first or the last
        // row's): kept only then.
        if (!t || firstRow) {
            lastDateTime.assign(date);
            if (!m_iso) {
                lastDateTime.push_back(' ');
                lastDateTime.append(timeOfDay);
            }
        }
        if (firstRow) {
            firstDateTime = lastDateTime;
            firstTime = t;
            if (!t) timeBad = true; // the chart cannot be made: no need to read on
        }
        if (!t && !firstRow && badTimes++ == 0) firstBadRow = rows;
        // A row whose time does not parse is skipped: its cells stay empty.
        m_block->x.push_back(t ? *t : 0.0);
        m_block->ppm.push_back(point.values[0]);
        m_block->rh.push_back(point.values[1]);
        m_block->temperature.push_back(point.values[2]);
    }

    bool iso() const { return m_iso; }

    qint64 rows = 0;
    bool timeBad = false;
    qint64 badTimes = 0, firstBadRow = 0; // rows whose time does not parse, past the first
    bool headerSkipped = false;           // a header line came before the first row
    std::string firstDate, firstDateTime, lastDateTime;
    std::optional<double> firstTime, lastTime;

  private:
    static std::string_view field(std::span<const std::string_view> f, size_t i) {
        return i < f.size() ? f[i] : std::string_view();
    }

    TableBlock* m_block;
    TableToGraph::CellReader& m_parser;
    bool m_first;
    bool m_iso;
};

// Whole lines of a device, about so many bytes at a time. A line longer than the list reader
// looks at is cut there, so that no line, however long, is held whole.
class LineGatherer {
  public:
    LineGatherer(QIODevice& in, std::string start) : m_in(in), m_pending(std::move(start)) {}

    // The next lines: up to the first line end at or after `bytes` bytes, or all that is left
    // when the device has ended (the last line may lack its line end). False when nothing is
    // left.
    bool next(std::string& out, size_t bytes) {
        constexpr size_t Keep = ListTextReader::DecidingBytes + 1;
        const size_t readSize = std::clamp<size_t>(bytes, 1, size_t(1) << 20);
        out.clear();
        for (;;) {
            if (m_ended) {
                out.swap(m_pending);
                m_pending.clear();
                return !out.empty();
            }
            if (m_pending.size() >= bytes) {
                const size_t end = m_pending.find('\n', bytes > 0 ? bytes - 1 : 0);
                if (end != std::string::npos) {
                    // The lines are handed over whole; only the rest after them is copied.
                    out.swap(m_pending);
                    m_pending.assign(out, end + 1);
                    out.resize(end + 1);
                    return true;
                }
                // The last line goes on: only what decides it is kept.
                const size_t lastEnd = m_pending.rfind('\n');
                const size_t lineStart = lastEnd == std::string::npos ? 0 : lastEnd + 1;
                if (m_pending.size() - lineStart > Keep) {
                    m_pending.resize(lineStart + Keep);
                    m_skipping = true;
                }
            }
            m_block.resize(readSize);
            const qint64 n = m_in.read(m_block.data(), qint64(readSize));
            if (n <= 0) {
                m_ended = true;
                continue;
            }
            std::string_view got(m_block.data(), size_t(n));
            if (m_skipping) {
                const size_t end = got.find('\n');
                if (end == std::string_view::npos) continue;
                got.remove_prefix(end);
                m_skipping = false;
            }
            m_pending.append(got);
        }
    }

  private:
    QIODevice& m_in;
    std::string m_pending;
    std::vector<char> m_block;
    bool m_skipping = false; // in a line cut at Keep bytes, until its line end
    bool m_ended = false;
};

// One piece of the table: its bytes, and what its rows came to.
struct Piece {
    std::string bytes;
    TableBlock block;
    qint64 rows = 0;
    bool ended = false; // a line without the separator ended the table in this piece
    qint64 badTimes = 0, firstBadRow = 0;
    std::optional<double> lastTime;
    std::string lastDateTime;
    std::jthread worker;
};

using CellReaders = std::array<TableToGraph::CellReader, TableSlots>;
// Hands a block of rows over to the reading; `prepare`: the block was read on this thread.
using HandOver = std::function<void(TableBlock& block, bool prepare)>;

// How far the rows read so far go: their count, and the time and text of the last one.
struct RowsEnd {
    qint64 rows = 0;
    std::optional<double> lastTime;
    std::string lastDateTime;
};

// Reads on, here, up to the first row of the table: a header line ("export --header") is
// passed over. Gives what the last read brought after that row; *inputEnded when the input
// ended first.
std::string readToFirstRow(QIODevice& in, std::vector<char>& buffer, ListTextReader& reader,
                           const TableRows& first, bool* inputEnded) {
    *inputEnded = false;
    for (;;) {
        const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
        if (n <= 0) {
            *inputEnded = true;
            return {};
        }
        std::string_view got(buffer.data(), size_t(n));
        bool firstRowRead = false;
        while (!firstRowRead) {
            const size_t end = got.find('\n');
            if (end == std::string_view::npos) {
                reader.feed(got);
                break;
            }
            reader.feed(got.substr(0, end + 1));
            got.remove_prefix(end + 1);
            firstRowRead = !(first.headerSkipped && first.rows == 0);
        }
        if (firstRowRead) return std::string(got);
    }
}

// The rest of the table in pieces cut after a line end, read by threads of their own while
// this one reads the next piece and hands over the pieces done, in order. Stops when a piece
// ends the table or a hand-over sets `stopped`.
void readPieces(QIODevice& in, std::string rest, CellReaders& parsers, const TableReading& reading,
                bool iso, const HandOver& handOver, const bool& stopped, TableSummary* summary,
                RowsEnd& end) {
    LineGatherer lines(in, std::move(rest));
    std::array<Piece, TableSlots> pieces;
    std::deque<int> running;
    bool ended = false;
    const auto finishFront = [&] {
        Piece& p = pieces[size_t(running.front())];
        running.pop_front();
        if (p.worker.joinable()) p.worker.join();
        if (ended || stopped) return;
        if (p.badTimes > 0 && summary->badTimes == 0)
            summary->firstBadRow = end.rows + p.firstBadRow;
        summary->badTimes += p.badTimes;
        end.rows += p.rows;
        if (p.rows > 0) {
            end.lastTime = p.lastTime;
            end.lastDateTime = std::move(p.lastDateTime);
        }
        ended = p.ended;
        handOver(p.block, false);
    };
    for (int next = 0; !ended && !stopped; next = (next + 1) % TableSlots) {
        if (running.size() == size_t(TableSlots)) finishFront();
        if (ended || stopped) break;
        Piece& p = pieces[size_t(next)];
        if (!lines.next(p.bytes, reading.pieceBytes)) break;
        ++summary->pieces;
        p.block.clear();
        running.push_back(next);
        p.worker = core::beside([&p, &parsers, &reading, next, iso] {
            TableRows rowsOf(p.block, parsers[size_t(next)], false, iso);
            ListTextReader pieceReader(reading.separator,
                                       [&](std::span<const std::string_view> f) { rowsOf.row(f); });
            pieceReader.startAfterLineEnd();
            pieceReader.feed(p.bytes);
            pieceReader.finish();
            p.rows = rowsOf.rows;
            p.badTimes = rowsOf.badTimes;
            p.firstBadRow = rowsOf.firstBadRow;
            p.ended = pieceReader.ended();
            p.lastTime = rowsOf.lastTime;
            p.lastDateTime = std::move(rowsOf.lastDateTime);
            if (reading.prepare) reading.prepare(p.block, next);
        });
    }
    while (!running.empty())
        finishFront();
}

// Another logger's table: a header naming its columns, as File > Open and archive import know
// it. This program's own tables (no header, or the one "export --header" writes) are not.
bool isOtherLoggersTable(QIODevice& in) {
    if (!opensWithReadingsHeader(in)) return false;
    const QByteArray head = in.peek(HeaderSearchBytes);
    QByteArray first = head.left(head.indexOf('\n') < 0 ? head.size() : head.indexOf('\n'));
    if (first.startsWith("\xEF\xBB\xBF")) first.remove(0, 3);
    first = first.trimmed();
    for (const char separator : {TextLines::Tab, TextLines::Comma}) {
        const QList<QByteArray> parts = first.split(separator);
        std::vector<std::string_view> cells;
        for (const QByteArray& cell : parts)
            cells.emplace_back(cell.constData(), size_t(cell.size()));
        if (TableToGraph::isHeaderRow(cells)) return false;
    }
    return true;
}

// Another logger's table, read whole as the window's File > Open reads it, handed over as
// blocks of chart points as streamTable hands over this program's.
core::Result<TableSummary> readOtherLoggersTable(QIODevice& in, const TableReading& reading) {
    const QByteArray bytes = in.readAll();
    archive::TableChart chart;
    if (!readReadingsChart(std::string_view(bytes.constData(), size_t(bytes.size())),
                           std::numeric_limits<int64_t>::max(), {}, &chart))
        return core::Error(chart.read.problem);
    if (chart.x.empty()) return core::Error(QString::fromLatin1(TableToGraph::NoDataText));
    constexpr size_t BlockRows = size_t(1) << 16;
    TableBlock block;
    for (size_t at = 0; at < chart.x.size(); at += BlockRows) {
        const size_t end = std::min(chart.x.size(), at + BlockRows);
        const auto part = [&](const auto& from, auto& to) {
            to.assign(from.begin() + ptrdiff_t(at), from.begin() + ptrdiff_t(end));
        };
        part(chart.x, block.x);
        part(chart.ppm, block.ppm);
        part(chart.rh, block.rh);
        part(chart.temp, block.temperature);
        block.text.clear();
        if (reading.prepare) reading.prepare(block, 0);
        if (reading.take && !reading.take(block)) return core::Error(QString());
    }
    TableSummary summary;
    summary.rows = qint64(chart.x.size());
    summary.firstTime = chart.x.front();
    summary.lastTime = chart.x.back();
    summary.badTimes = chart.read.unreadable;
    if (!chart.read.unreadableLines.empty()) summary.firstBadRow = chart.read.unreadableLines[0];
    return summary;
}
} // namespace

core::Result<TableSummary> streamTable(QIODevice& in, const TableReading& reading) {
    if (isOtherLoggersTable(in)) return readOtherLoggersTable(in, reading);
    TableSummary summary;
    // A comma-separated table has a point as decimal separator whatever the locale.
    const auto decimal = reading.separator == TextLines::Comma
                             ? TableToGraph::CellReader::Decimal::Point
                             : TableToGraph::CellReader::Decimal::Locale;
    CellReaders parsers{TableToGraph::CellReader(decimal), TableToGraph::CellReader(decimal),
                        TableToGraph::CellReader(decimal), TableToGraph::CellReader(decimal)};
    static_assert(TableSlots == 4);
    // Rows read here, on this thread: the first line, and every line of a table that cannot
    // be cut in pieces (UTF-16).
    TableBlock here;
    TableRows first(here, parsers[0], true, false);
    ListTextReader reader(reading.separator,
                          [&](std::span<const std::string_view> f) { first.row(f); });
    bool stopped = false;
    constexpr size_t BlockRows = size_t(1) << 16;
    // A block read here is prepared here; a piece's block was prepared by its thread.
    const HandOver handOver = [&](TableBlock& block, bool prepare) {
        if (block.size() == 0 || stopped) return;
        if (prepare && reading.prepare) reading.prepare(block, 0);
        if (reading.take && !reading.take(block)) stopped = true;
        block.clear();
    };

    // The first line tells the encoding (a UTF-16 file is read here, line by line) and
    // whether the times are ISO 8601 ones.
    std::vector<char> buffer(size_t(1) << 16);
    bool inputEnded = false;
    std::string rest = readToFirstRow(in, buffer, reader, first, &inputEnded);
    RowsEnd end{first.rows, first.lastTime, first.lastDateTime};

    if (inputEnded || !reader.readsBytes() || reader.ended() || first.timeBad) {
        // Line by line here, a block of rows at a time.
        if (!reader.ended() && !first.timeBad && !rest.empty()) reader.feed(rest);
        while (!inputEnded && !reader.ended() && !first.timeBad && !stopped) {
            const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
            if (n <= 0) break;
            reader.feed(std::string_view(buffer.data(), size_t(n)));
            if (here.size() >= BlockRows) handOver(here, true);
        }
        if (!first.timeBad && !stopped) reader.finish();
        handOver(here, true);
        end = {first.rows, first.lastTime, first.lastDateTime};
        summary.badTimes = first.badTimes;
        summary.firstBadRow = first.firstBadRow;
    } else {
        handOver(here, true);
        readPieces(in, std::move(rest), parsers, reading, first.iso(), handOver, stopped, &summary,
                   end);
    }
    if (stopped) return core::Error(QString());

    if (end.rows == 0 || first.firstDate.empty())
        return core::Error(QString::fromLatin1(TableToGraph::NoDataText));
    if (first.timeBad || !end.lastTime) {
        // The text comes from the file, which may be anything: only what can be shown is.
        const QString text =
            QString::fromStdString(first.timeBad ? first.firstDateTime : end.lastDateTime);
        return core::Error(TableToGraph::notValidDateTimeText(notes::shownText(text)));
    }
    summary.rows = end.rows;
    summary.firstTime = *first.firstTime;
    summary.lastTime = *end.lastTime;
    return summary;
}

core::Result<TableColumns> readTable(QIODevice& in, char separator, size_t pieceBytes) {
    TableColumns table;
    TableReading reading;
    reading.separator = separator;
    reading.pieceBytes = pieceBytes;
    reading.take = [&](const TableBlock& b) {
        const auto add = [](auto& to, const auto& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        add(table.x, b.x);
        add(table.ppm, b.ppm);
        add(table.rh, b.rh);
        add(table.temperature, b.temperature);
        return true;
    };
    const core::Result<TableSummary> summary = streamTable(in, reading);
    if (!summary) return summary.error();
    static_cast<TableSummary&>(table) = *summary;
    return table;
}

namespace {
// Blocks of samples handed from the thread that reads a table to the one that imports them,
// a few at a time at most.
class BlockQueue {
  public:
    // False once closed and empty.
    bool pop(std::vector<archive::Sample>* block) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_blocks.empty() || m_closed; });
        if (m_blocks.empty()) return false;
        *block = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_changed.notify_all();
        return true;
    }
    void push(std::vector<archive::Sample> block) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_blocks.size() < 4; });
        m_blocks.push_back(std::move(block));
        m_changed.notify_all();
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<archive::Sample>> m_blocks;
    bool m_closed = false;
};

} // namespace

bool readSamples(std::string_view bytes, archive::ZoneClock& zone,
                 const archive::TableOptions& options, const archive::SampleSink& sink,
                 archive::TableRead* read) {
    BlockQueue queue;
    std::atomic<bool> stop{false};
    bool ok = false;
    const auto reader = [&] {
        ok = archive::readTable(
            bytes, zone, options,
            [&](std::span<const archive::Sample> s) {
                if (stop) return false;
                queue.push(std::vector<archive::Sample>(s.begin(), s.end()));
                return true;
            },
            read);
        queue.close();
    };
    std::jthread thread = core::beside(reader);
    bool taken = true;
    std::vector<archive::Sample> block;
    while (queue.pop(&block))
        if (taken && !sink(block)) {
            taken = false;
            stop = true; // the reader stops at its next block
        }
    if (thread.joinable()) thread.join();
    return taken && ok;
}

} // namespace TableReader
