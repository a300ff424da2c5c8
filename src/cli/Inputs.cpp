#include "cli/Inputs.h"

#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "core/Notes.h"

#include "archive/TableChart.h"
#include "archive/WallClock.h"

#include "core/ChartState.h"
#include "core/SafeFile.h"
#include "core/TextLines.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "files/ListTextReader.h"
#include "logger/MemoryDecoder.h"
#include "logger/TableToGraph.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {
constexpr float NullValue = TableToGraph::NullValue;
} // namespace

std::optional<InputKind> inputKind(const QString& fileName) {
    if (isArchiveInputName(fileName)) return InputKind::Table;
    const QString ext = TextLines::lowerExtension(fileName);
    if (ext == QLatin1String(".732")) return InputKind::Collection;
    if (ext == QLatin1String(".ghf")) return InputKind::GraphFile;
    if (ext == QLatin1String(".txt") || ext == QLatin1String(".csv")) return InputKind::Table;
    return std::nullopt;
}

std::optional<InputKind> contentKind(QIODevice& device, char* separator) {
    const QByteArray head = device.peek(CollectionFile::MaxImageBytes + 1);
    if (head.size() >= 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
        const qint64 length =
            qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
        if (length == device.size() - 4) return InputKind::GraphFile;
    }
    // A logger memory: its first data set record opens with the markers 0xA5 0x5A at 2816,
    // and it decodes.
    constexpr qsizetype FirstRecord = 2816;
    if (head.size() > FirstRecord + 1 && head.size() <= CollectionFile::MaxImageBytes &&
        uint8_t(head[FirstRecord]) == 0xA5 && uint8_t(head[FirstRecord + 1]) == 0x5A) {
        const MemoryImage image(head.begin(), head.end());
        DataSetStore store;
        if (DecodeMemory(image, store, QDateTime::currentDateTime()) == DecodeOk)
            return InputKind::Collection;
    }
    const qsizetype end = head.indexOf('\n');
    const QByteArray first = end < 0 ? head : head.left(end);
    for (const char c : {TextLines::Tab, TextLines::Comma})
        if (first.contains(c)) {
            *separator = c;
            return InputKind::Table;
        }
    return std::nullopt;
}

namespace {
// Reads standard input on until `bytes` holds `upTo` bytes or the input has ended.
bool readStdinUpTo(QByteArray& bytes, qint64 upTo, QString* why) {
    bytes.reserve(qsizetype(upTo)); // only what arrives is ever touched
    while (bytes.size() < upTo) {
        const qsizetype at = bytes.size();
        bytes.resize(qsizetype(std::min<qint64>(upTo, at + (qint64(1) << 20))));
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n < 0) *why = QString::fromLocal8Bit(std::strerror(errno));
        bytes.resize(at + std::max<qsizetype>(n, 0));
        if (n <= 0) return n == 0;
    }
    return true;
}

// Standard input after the bytes already read from it: one device that reads on as it is
// read, holding no more than a block.
class StandardInput : public QIODevice {
  public:
    explicit StandardInput(QByteArray head) : m_head(std::move(head)) {
        QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_at < m_head.size()) {
            const qint64 n = std::min<qint64>(maxSize, m_head.size() - m_at);
            std::memcpy(data, m_head.constData() + m_at, size_t(n));
            m_at += n;
            if (m_at == m_head.size()) m_head = QByteArray();
            return n;
        }
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, data, size_t(maxSize));
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray m_head;
    qint64 m_at = 0;
};

// Standard input, read only as far as its kind needs: a collection or a chart file is read
// whole, but never beyond the most bytes its format allows (more is not one of them); a
// table is read as it comes.
std::unique_ptr<QIODevice> openStdin(QString* why) {
    QByteArray head;
    const qint64 collectionMost = CollectionFile::MaxImageBytes;
    if (!readStdinUpTo(head, collectionMost + 1, why)) return nullptr;
    if (head.size() > collectionMost && head.mid(4, 4) == "Q7CS") {
        const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
        const qint64 length =
            qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
        if (length <= chart::MaxChartStateBytes && !readStdinUpTo(head, length + 4 + 1, why))
            return nullptr;
        if (head.size() != length + 4) return std::make_unique<StandardInput>(std::move(head));
    } else if (head.size() > collectionMost) {
        return std::make_unique<StandardInput>(std::move(head));
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(head);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}
} // namespace

core::Result<Input> openInput(const QString& name) {
    if (isArchiveInputName(name)) {
        return openArchiveInput(name);
    }
    Input input;
    input.name = name;
    input.shownName = name == QLatin1String("-") ? QStringLiteral("standard input") : name;
    QString reason;
    if (name == QLatin1String("-")) {
        input.device = openStdin(&reason);
    } else {
        auto file = std::make_unique<QFile>(name);
        if (auto opened = SafeFile::openForReading(*file); opened)
            input.device = std::move(file);
        else
            reason = opened.message();
    }
    if (!input.device) return core::Error(QStringLiteral("%1: %2").arg(input.shownName, reason), 1);
    std::optional<InputKind> kind = name == QLatin1String("-") ? std::nullopt : inputKind(name);
    if (kind == InputKind::Table)
        input.separator = *TextLines::readSeparatorForExtension(TextLines::lowerExtension(name));
    else if (!kind)
        kind = contentKind(*input.device, &input.separator);
    if (!kind)
        return core::Error(
            QStringLiteral("%1: not a .732, .ghf, .txt or .csv file (by name or content)")
                .arg(input.shownName),
            2);
    input.kind = *kind;
    return input;
}

core::Result<DataSetStore> readCollection(Input& input) {
    const core::Result<MemoryImage> image = CollectionFile::readImage(*input.device);
    if (!image)
        return core::Error(QStringLiteral("%1: not a data set collection file (%2)")
                               .arg(input.shownName, image.message()));
    DataSetStore store;
    const int code = DecodeMemory(*image, store, QDateTime::currentDateTime());
    if (code == DecodeNoData)
        return core::Error(
            QStringLiteral("%1: no data set in the file (code %2)").arg(input.shownName).arg(code),
            code);
    if (code != DecodeOk)
        return core::Error(QStringLiteral("%1: more data sets than a meter holds (code %2)")
                               .arg(input.shownName)
                               .arg(code),
                           code);
    return store;
}

void TableBlock::clear() {
    x.clear();
    ppm.clear();
    rh.clear();
    temperature.clear();
    text.clear();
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

// Runs the work on a thread of its own, or here and now when no thread can be had.
std::jthread beside(const std::function<void()>& work) {
    try {
        return std::jthread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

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
        p.worker = beside([&p, &parsers, &reading, next, iso] {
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
} // namespace

namespace {
// Enough of a table for the lines before its header and the header itself.
constexpr qint64 HeaderSearchBytes = qint64(1) << 16;

// Another logger's table: a header naming its columns, as File > Open and archive import know
// it. This program's own tables (no header, or the one "export --header" writes) are not.
bool isOtherLoggersTable(QIODevice& in) {
    const QByteArray head = in.peek(HeaderSearchBytes);
    if (!archive::hasReadingsHeader(std::string_view(head.constData(), size_t(head.size()))))
        return false;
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
    archive::ZoneClock zone;
    archive::TableChart chart;
    if (!archive::readTableChart(std::string_view(bytes.constData(), size_t(bytes.size())), zone,
                                 std::numeric_limits<int64_t>::max(), &chart))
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
        return core::Error(TableToGraph::notValidDateTimeText(shownText(text)));
    }
    summary.rows = end.rows;
    summary.firstTime = *first.firstTime;
    summary.lastTime = *end.lastTime;
    return summary;
}

void tellLeftOutRows(const QString& shownName, const TableSummary& summary) {
    if (summary.badTimes == 0) return;
    notes::warning(QStringLiteral("%1: %2 left out: the time does not parse (the first is row %3 "
                                  "of the table)")
                       .arg(shownName, summary.badTimes == 1
                                           ? QStringLiteral("1 row was")
                                           : QStringLiteral("%1 rows were").arg(summary.badTimes))
                       .arg(summary.firstBadRow));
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

core::Result<std::vector<int>> chosenDataSets(const DataSetStore& store, const QString& shownName,
                                              int setNumber, bool all) {
    const int count = store.count();
    if (all ? count < 1 : setNumber < 1 || setNumber > count)
        return core::Error(QStringLiteral("%1 holds %2 data sets, not %3")
                               .arg(shownName)
                               .arg(count)
                               .arg(setNumber));
    std::vector<int> sets;
    for (int k = all ? 0 : setNumber - 1; k <= (all ? count - 1 : setNumber - 1); ++k)
        sets.push_back(k);
    return sets;
}

core::Result<ChosenDataSets> readChosenDataSets(Input& input, int setNumber, bool all) {
    core::Result<DataSetStore> store = readCollection(input);
    if (!store) return core::Error(store.message(), ExitFailure);
    core::Result<std::vector<int>> sets = chosenDataSets(*store, input.shownName, setNumber, all);
    if (!sets) return core::Error(sets.message(), ExitFailure);
    return ChosenDataSets{std::move(store).value(), std::move(sets).value()};
}

void appendDataSetPoints(PointColumns& columns, const DataSetStore& store, int k) {
    // The chart of a data set holds its samples' cells three by three (time, then ppm, %RH,
    // temperature of one sample); a store shorter than its counts is not charted at all.
    if (!store.complete(k)) return;
    const std::span<const double> times = store.timesOf(k);
    const std::span<const float> values = store.valuesOf(k);
    const size_t points = std::min(times.size() / 3, size_t(chart::MaxPoints));
    for (size_t i = 0; i < points; ++i) {
        const double x = times[3 * i];
        if (x == 0) break; // the rest of a chart never written
        columns.x.push_back(x);
        columns.ppm.push_back(values[3 * i]);
        columns.rh.push_back(values[3 * i + 1]);
        columns.temperature.push_back(values[3 * i + 2]);
    }
}

core::Result<void> readChartPoints(Input& input, PointColumns& columns) {
    if (input.kind != InputKind::GraphFile)
        return core::Error(QStringLiteral("%1: not a chart file").arg(input.shownName));
    const core::Result<QByteArray> r = GraphFile::read(*input.device);
    if (!r) return core::Error(QStringLiteral("%1: %2").arg(input.shownName, r.message()));
    const core::Result<chart::ChartState> state = chart::decodeChartState(
        std::span(reinterpret_cast<const uint8_t*>(r->data()), size_t(r->size())));
    if (!state)
        return core::Error(QStringLiteral("%1: %2").arg(
            input.shownName, state.message().isEmpty() ? GraphFile::readError() : state.message()));
    columns.append(ChartPoints::fromCells(state->x, state->y, state->points));
    return {};
}

core::Result<void> makeRereadable(Input& input) {
    if (!input.device->isSequential()) {
        if (input.device->seek(0)) return {};
        return core::Error(
            QStringLiteral("%1: %2").arg(input.shownName, input.device->errorString()));
    }
    // Standard input goes to a file of its own that nobody else can read, and that is gone
    // when the command ends.
    auto spool = std::make_unique<QTemporaryFile>();
    if (!spool->open())
        return core::Error(QStringLiteral("%1: %2").arg(input.shownName, spool->errorString()));
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const qint64 n = input.device->read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return core::Error(
                QStringLiteral("%1: %2").arg(input.shownName, input.device->errorString()));
        if (n == 0) break;
        if (auto written = SafeFile::writeAll(*spool, buffer.data(), n); !written)
            return core::Error(QStringLiteral("%1: %2 (a temporary copy of it: %3)")
                                   .arg(input.shownName, spool->fileName(), written.message()));
    }
    if (!spool->flush() || !spool->seek(0))
        return core::Error(QStringLiteral("%1: %2").arg(input.shownName, spool->errorString()));
    input.device = std::move(spool);
    return {};
}

void PointColumns::append(const ChartPoints& p) {
    const int n = p.count();
    for (int i = 0; i < n; ++i) {
        if (p.x[size_t(i)] == 0) break; // the rest of a chart never written
        x.push_back(p.x[size_t(i)]);
        auto y = [&](std::span<const float> s) {
            return size_t(i) < s.size() ? s[size_t(i)] : NullValue;
        };
        ppm.push_back(y(p.ppm));
        rh.push_back(y(p.rh));
        temperature.push_back(y(p.temperature));
    }
}

namespace {
// Where an output goes: a save file put in place only when all of it is written, or stdout.
class Output {
  public:
    explicit Output(const QString& name) : m_name(name), m_file(name) {}

    bool open() { return toStdout() || kept(SafeFile::openForWriting(m_file)); }
    bool write(std::string_view bytes) {
        // A megabyte at a time: one write of tens of megabytes is slower.
        constexpr size_t Slice = size_t(1) << 20;
        for (size_t at = 0; at < bytes.size(); at += Slice) {
            const std::string_view slice = bytes.substr(at, Slice);
            if (!kept(toStdout()
                          ? writeOut(QByteArray::fromRawData(slice.data(), qsizetype(slice.size())))
                          : SafeFile::writeAll(m_file, slice.data(), qint64(slice.size()))))
                return false;
        }
        return true;
    }
    bool finish() { return toStdout() || kept(SafeFile::commit(m_file)); }
    // Leaves no file behind (what went to standard output has gone).
    void cancel() {
        if (!toStdout()) m_file.cancelWriting();
    }
    // Tells why, leaves no file behind, and gives the exit code.
    int failed() {
        if (!toStdout()) m_file.cancelWriting();
        error(QStringLiteral("%1: %2").arg(toStdout() ? QStringLiteral("standard output") : m_name,
                                           m_why));
        return ExitFailure;
    }

  private:
    bool toStdout() const { return m_name == StandardStream; }
    // Keeps the reason of a failed step for failed().
    bool kept(const core::Result<void>& step) {
        if (!step) m_why = step.message();
        return step.ok();
    }

    QString m_name;
    QSaveFile m_file;
    QString m_why;
};

// Outputs of this many lines or more are made in two halves at once.
constexpr int TwoHalvesFrom = 100000;
} // namespace

int writeOutput(const QString& outName, const QByteArray& bytes) {
    Output out(outName);
    if (!out.open() || !out.write(std::string_view(bytes.constData(), size_t(bytes.size()))) ||
        !out.finish())
        return out.failed();
    return ExitOk;
}

int writeLinesOutput(const QString& outName, const std::string& header, const ChartPoints& points,
                     const LineWriterFactory& makeWriter) {
    Output out(outName);
    if (!out.open()) return out.failed();
    // The points after the first whose X is 0 were never recorded.
    const int count = int(std::find(points.x.begin(), points.x.end(), 0.0) - points.x.begin());
    const int half = count >= TwoHalvesFrom ? count / 2 : count;
    std::string second;
    std::unique_ptr<TextLines::LineWriter> secondWriter;
    std::jthread secondHalf;
    if (half < count) {
        secondWriter = makeWriter(); // made here: a writer's locale is not for other threads
        secondHalf = beside([&] {
            second.reserve(size_t(count - half) * 48); // a line with an ISO time
            for (int i = half + 1; i <= count; ++i)
                appendChartLine(second, points, i, *secondWriter);
        });
    }
    const std::unique_ptr<TextLines::LineWriter> firstWriter = makeWriter();
    constexpr size_t BlockBytes = size_t(1) << 16;
    std::string block;
    block.reserve(BlockBytes + 1024);
    if (count > 0) block = header;
    for (int i = 1; i <= half; ++i) {
        appendChartLine(block, points, i, *firstWriter);
        if (block.size() >= BlockBytes) {
            if (!out.write(block)) return out.failed();
            block.clear();
        }
    }
    if (secondHalf.joinable()) secondHalf.join();
    if (!out.write(block) || !out.write(second) || !out.finish()) return out.failed();
    return ExitOk;
}

int writeTableLinesOutput(const QString& outName, const std::string& header, Input& input,
                          const LineWriterFactory& makeWriter) {
    Output out(outName);
    if (!out.open()) return out.failed();
    // Writers are made here: a writer's locale is not for other threads. Each is used by one
    // piece at a time.
    std::array<std::unique_ptr<TextLines::LineWriter>, TableSlots> writers;
    for (auto& w : writers)
        w = makeWriter();
    TableReading reading;
    reading.separator = input.separator;
    // The lines of a block; a row whose time did not parse is charted as nothing, and left
    // out here too (the count is told at the end).
    reading.prepare = [&](TableBlock& b, int slot) {
        b.text.reserve(b.size() * 48); // a line with an ISO time
        for (size_t i = 0; i < b.size(); ++i)
            if (b.x[i] != 0)
                writers[size_t(slot)]->append(b.text, b.x[i], b.ppm[i], b.rh[i], b.temperature[i]);
    };
    bool headerDone = header.empty(), writeFailed = false;
    reading.take = [&](const TableBlock& b) {
        if (!headerDone && !b.text.empty()) {
            headerDone = true;
            if (!out.write(header)) return !(writeFailed = true);
        }
        if (!out.write(b.text)) return !(writeFailed = true);
        return true;
    };
    const core::Result<TableSummary> summary = streamTable(*input.device, reading);
    if (!summary) {
        if (writeFailed) return out.failed();
        out.cancel();
        error(QStringLiteral("%1: %2").arg(input.shownName, summary.message()));
        return ExitFailure;
    }
    if (!out.finish()) return out.failed();
    tellLeftOutRows(input.shownName, *summary);
    return ExitOk;
}

core::Result<int> parseSet(const CommandParser& p, const QCommandLineOption& option, int unset) {
    if (!p.parser.isSet(option)) return unset;
    bool ok = false;
    const int set = p.parser.value(option).toInt(&ok);
    if (!ok || set < 1)
        return core::Error(QStringLiteral("--set needs a data set number from 1"), ExitUsage);
    return set;
}

core::Result<OutputKind> parseOutputKind(const CommandParser& p, const QCommandLineOption& output,
                                         const QCommandLineOption& format, const QStringList& kinds,
                                         const QString& notAKind) {
    const QString first = QLatin1Char('.') + kinds[0], second = QLatin1Char('.') + kinds[1];
    OutputKind out{p.parser.value(output), TextLines::lowerExtension(p.parser.value(output))};
    QString wrong;
    if (p.parser.isSet(format)) {
        const QString f = QLatin1Char('.') + p.parser.value(format).toLower();
        if (f != first && f != second)
            wrong = QStringLiteral("--format is %1 or %2").arg(kinds[0], kinds[1]);
        else if (out.name != StandardStream && f != out.ext)
            wrong = QStringLiteral("--format %1 is not what %2 is")
                        .arg(p.parser.value(format), out.name);
        else
            out.ext = f;
    } else if (out.name == StandardStream) {
        out.ext = first;
    }
    if (wrong.isEmpty() && out.ext != first && out.ext != second) wrong = notAKind.arg(out.name);
    if (!wrong.isEmpty()) return core::Error(wrong, ExitUsage);
    return out;
}

} // namespace cli
