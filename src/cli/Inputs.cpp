#include "cli/Inputs.h"

#include "cli/CliSupport.h"

#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "files/ListTextReader.h"
#include "files/SafeFile.h"
#include "files/TextLines.h"
#include "graph/chart/ChartState.h"
#include "logger/MemoryDecoder.h"
#include "logger/TableToGraph.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {
constexpr float NullValue = TableToGraph::NullValue;

// Runs the work on a thread of its own, or here and now when no thread can be had.
std::jthread beside(const std::function<void()>& work) {
    try {
        return std::jthread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}
} // namespace

std::optional<InputKind> inputKind(const QString& fileName) {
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
// Standard input may be a pipe: it is read to its end, into memory, up to this much.
constexpr qint64 MaxStdinBytes = qint64(1) << 30;

std::unique_ptr<QIODevice> readStdin(QString* why) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        *why = in.errorString();
        return nullptr;
    }
    QByteArray bytes;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const qint64 n = in.read(chunk.data(), qint64(chunk.size()));
        if (n < 0) {
            *why = in.errorString();
            return nullptr;
        }
        if (n == 0) break;
        if (bytes.size() + n > MaxStdinBytes) {
            *why = QStringLiteral("more than %1 bytes").arg(MaxStdinBytes);
            return nullptr;
        }
        bytes.append(chunk.data(), n);
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}
} // namespace

std::optional<Input> openInput(const QString& name, QString* why, int* exit) {
    Input input;
    input.name = name;
    input.shownName = name == QLatin1String("-") ? QStringLiteral("standard input") : name;
    QString reason;
    if (name == QLatin1String("-")) {
        input.device = readStdin(&reason);
    } else {
        auto file = std::make_unique<QFile>(name);
        if (SafeFile::openForReading(*file, &reason)) input.device = std::move(file);
    }
    if (!input.device) {
        *why = QStringLiteral("%1: %2").arg(input.shownName, reason);
        *exit = 1;
        return std::nullopt;
    }
    std::optional<InputKind> kind = name == QLatin1String("-") ? std::nullopt : inputKind(name);
    if (kind == InputKind::Table)
        input.separator = *TextLines::readSeparatorForExtension(TextLines::lowerExtension(name));
    else if (!kind)
        kind = contentKind(*input.device, &input.separator);
    if (!kind) {
        *why = QStringLiteral("%1: not a .732, .ghf, .txt or .csv file (by name or content)")
                   .arg(input.shownName);
        *exit = 2;
        return std::nullopt;
    }
    input.kind = *kind;
    return input;
}

std::optional<DataSetStore> readCollection(Input& input, QString* why) {
    QString reason;
    const std::optional<MemoryImage> image = CollectionFile::readImage(*input.device, &reason);
    if (!image) {
        *why =
            QStringLiteral("%1: not a data set collection file (%2)").arg(input.shownName, reason);
        return std::nullopt;
    }
    DataSetStore store;
    const int code = DecodeMemory(*image, store, QDateTime::currentDateTime());
    if (code == DecodeNoData) {
        *why =
            QStringLiteral("%1: no data set in the file (code %2)").arg(input.shownName).arg(code);
        return std::nullopt;
    }
    if (code != DecodeOk) {
        *why = QStringLiteral("%1: more data sets than a meter holds (code %2)")
                   .arg(input.shownName)
                   .arg(code);
        return std::nullopt;
    }
    return store;
}

namespace {
// The rows of one piece of a table read into columns: the cells of columns 1..5 as "Output
// Tabular to graph" reads them, and what the messages need of the first and last rows.
class TableRows {
  public:
    // The first piece of the file, or a later one whose rows are ISO timestamps or not as
    // the first piece's first row told.
    // A comma-separated table has a point as decimal separator whatever the locale.
    TableRows(TableColumns& columns, bool first, bool iso, char separator)
        : m_columns(columns),
          m_parser(separator == TextLines::Comma ? TableToGraph::CellReader::Decimal::Point
                                                 : TableToGraph::CellReader::Decimal::Locale),
          m_first(first), m_iso(iso) {}

    void row(std::span<const std::string_view> f) {
        if (timeBad) return;
        if (m_first && rows == 0 && TableToGraph::isHeaderRow(f)) return; // "export --header"
        ++rows;
        const bool firstRow = m_first && rows == 1;
        const std::string_view date = field(f, 0);
        if (firstRow) {
            firstDate.assign(date);
            m_iso = m_parser.isoTime(date).has_value();
        }
        const std::string_view timeOfDay = m_iso ? std::string_view() : field(f, 1);
        const std::optional<double> t =
            m_iso ? m_parser.isoTime(date) : m_parser.time(date, timeOfDay);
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
        // A row whose time does not parse is skipped: its cells stay empty.
        m_columns.x.push_back(t ? *t : 0.0);
        const size_t v = m_iso ? 1 : 2;
        const auto value = [&](std::string_view text) {
            return !t ? NullValue : m_iso ? m_parser.isoValue(text) : m_parser.value(text);
        };
        m_columns.ppm.push_back(value(field(f, v)));
        m_columns.rh.push_back(value(field(f, v + 1)));
        m_columns.temperature.push_back(value(field(f, v + 2)));
    }

    bool iso() const { return m_iso; }

    // The rows of the piece that follows this one, after this one's.
    void append(const TableRows& next) {
        if (next.rows == 0) return;
        rows += next.rows;
        lastTime = next.lastTime;
        lastDateTime = next.lastDateTime;
        const auto add = [](auto& to, const auto& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        add(m_columns.x, next.m_columns.x);
        add(m_columns.ppm, next.m_columns.ppm);
        add(m_columns.rh, next.m_columns.rh);
        add(m_columns.temperature, next.m_columns.temperature);
    }

    int rows = 0;
    bool timeBad = false;
    std::string firstDate, firstDateTime, lastDateTime;
    std::optional<double> firstTime, lastTime;

  private:
    static std::string_view field(std::span<const std::string_view> f, size_t i) {
        return i < f.size() ? f[i] : std::string_view();
    }

    TableColumns& m_columns;
    TableToGraph::CellReader m_parser;
    bool m_first;
    bool m_iso;
};

void reserveRows(TableColumns& columns, size_t rows) {
    for (auto* v : {&columns.ppm, &columns.rh, &columns.temperature}) {
        v->clear();
        v->reserve(rows);
    }
    columns.x.clear();
    columns.x.reserve(rows);
}

// The device's bytes from where it stands, read by position, so that two pieces can be read
// at once: a buffer's own bytes, or a file's read a megabyte at a time. A file cut short by
// another program meanwhile only ends the table sooner.
class PositionedBytes {
  public:
    static std::optional<PositionedBytes> of(QIODevice& in) {
        const qint64 from = in.pos(), size = in.size() - from;
        if (in.isSequential() || size <= 0) return std::nullopt;
        if (auto* buffer = qobject_cast<QBuffer*>(&in))
            return PositionedBytes(buffer->data().constData() + from, -1, 0, size);
        auto* file = qobject_cast<QFile*>(&in);
        if (!file || file->handle() < 0) return std::nullopt;
        return PositionedBytes(nullptr, file->handle(), from, size);
    }

    qint64 size() const { return m_size; }

    // Feeds bytes [from, to) to the reader until it has ended.
    void feed(ListTextReader& reader, qint64 from, qint64 to) const {
        std::vector<char> block;
        while (from < to && !reader.ended()) {
            const std::string_view bytes = read(from, std::min(to - from, Block), block);
            if (bytes.empty()) return;
            reader.feed(bytes);
            from += qint64(bytes.size());
        }
    }

    // The position after the first line end at or after `from`; size() when there is none.
    qint64 afterLineEnd(qint64 from) const {
        std::vector<char> block;
        while (from < m_size) {
            const std::string_view bytes = read(from, std::min(m_size - from, Block / 16), block);
            if (bytes.empty()) break;
            const size_t end = bytes.find('\n');
            if (end != std::string_view::npos) return from + qint64(end) + 1;
            from += qint64(bytes.size());
        }
        return m_size;
    }

  private:
    static constexpr qint64 Block = qint64(1) << 20;

    PositionedBytes(const char* data, int fd, qint64 offset, qint64 size)
        : m_data(data), m_fd(fd), m_offset(offset), m_size(size) {}

    // Up to n bytes at `from`; fewer at the end of the file, none after a failure.
    std::string_view read(qint64 from, qint64 n, std::vector<char>& block) const {
        if (m_data) return std::string_view(m_data + from, size_t(n));
        block.resize(size_t(n));
        ssize_t got;
        do {
            got = ::pread(m_fd, block.data(), size_t(n), off_t(m_offset + from));
        } while (got < 0 && errno == EINTR);
        return std::string_view(block.data(), got > 0 ? size_t(got) : 0);
    }

    const char* m_data;
    int m_fd;
    qint64 m_offset, m_size;
};
} // namespace

bool readTable(QIODevice& in, char separator, TableColumns* table, QString* why,
               size_t twoPiecesFrom) {
    // Room for the rows a table of this size holds, as the program writes them (about 38
    // bytes a line), so that the columns do not grow by copying.
    const size_t expected =
        in.isSequential() ? 0
                          : std::min(size_t(std::max<qint64>(in.size(), 0) / 36), size_t(1) << 22);
    reserveRows(*table, expected);
    TableRows first(*table, true, false, separator);
    ListTextReader reader(separator, [&](std::span<const std::string_view> f) { first.row(f); });

    const std::optional<PositionedBytes> bytes =
        size_t(std::max<qint64>(in.size() - in.pos(), 0)) >= twoPiecesFrom ? PositionedBytes::of(in)
                                                                           : std::nullopt;
    if (bytes) {
        // A large table is read in two pieces at once, cut after a line end. The first line
        // is read before: it tells the encoding (a UTF-16 file is read in one piece) and
        // whether the times are ISO 8601 ones.
        const qint64 firstEnd = bytes->afterLineEnd(0);
        bytes->feed(reader, 0, firstEnd);
        const qint64 cut = bytes->afterLineEnd(std::max(firstEnd, bytes->size() / 2));
        if (reader.readsBytes() && !reader.ended() && !first.timeBad && cut < bytes->size()) {
            TableColumns secondColumns;
            reserveRows(secondColumns, expected / 2 + 1);
            TableRows second(secondColumns, false, first.iso(), separator);
            ListTextReader secondReader(
                separator, [&](std::span<const std::string_view> f) { second.row(f); });
            secondReader.startAfterLineEnd();
            std::jthread secondPiece = beside([&] {
                bytes->feed(secondReader, cut, bytes->size());
                secondReader.finish();
            });
            bytes->feed(reader, firstEnd, cut);
            reader.finish();
            if (secondPiece.joinable()) secondPiece.join();
            // A line without the separator in the first piece ends the table there.
            if (!reader.ended()) first.append(second);
            table->pieces = 2;
        } else {
            if (!first.timeBad) bytes->feed(reader, firstEnd, bytes->size());
            reader.finish();
        }
    } else {
        std::vector<char> buffer(1 << 20);
        while (!reader.ended() && !first.timeBad) {
            const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
            if (n <= 0) break;
            reader.feed(std::string_view(buffer.data(), size_t(n)));
        }
        reader.finish();
    }

    if (first.rows == 0 || first.firstDate.empty()) {
        *why = QString::fromLatin1(TableToGraph::NoDataText);
        return false;
    }
    if (first.timeBad || !first.lastTime) {
        // The text comes from the file, which may be anything: only what can be shown is.
        const QString text =
            QString::fromStdString(first.timeBad ? first.firstDateTime : first.lastDateTime);
        *why = TableToGraph::notValidDateTimeText(shownText(text));
        return false;
    }
    table->rows = first.rows;
    table->firstTime = *first.firstTime;
    table->lastTime = *first.lastTime;
    return true;
}

void appendDataSetPoints(PointColumns& columns, const DataSetStore& store, int k) {
    // The chart of a data set holds its samples' cells three by three (time, then ppm, %RH,
    // temperature of one sample); a store shorter than its counts is not charted at all.
    if (k < 0 || k >= store.count()) return;
    const int count = store.sampleCount[size_t(k)];
    const size_t offset = store.firstEntry(k);
    const size_t entries = 3 * size_t(std::max(count, 0));
    if (count < 0 || offset + entries > store.values.size() ||
        offset + entries > store.times.size())
        return;
    const size_t points = size_t(std::min(count, chart::MaxPoints));
    for (size_t i = 0; i < points; ++i) {
        const double x = store.times[offset + 3 * i];
        if (x == 0) break; // the rest of a chart never written
        columns.x.push_back(x);
        columns.ppm.push_back(store.values[offset + 3 * i]);
        columns.rh.push_back(store.values[offset + 3 * i + 1]);
        columns.temperature.push_back(store.values[offset + 3 * i + 2]);
    }
}

bool readPoints(Input& input, PointColumns* columns, QString* why) {
    if (input.kind == InputKind::Table) {
        TableColumns table;
        if (!readTable(*input.device, input.separator, &table, why)) {
            *why = QStringLiteral("%1: %2").arg(input.shownName, *why);
            return false;
        }
        // A chart holds no more points than this, and its points end at the first whose X is
        // 0 (a row whose time did not parse).
        const size_t n =
            size_t(std::find(table.x.begin(),
                             table.x.begin() +
                                 ptrdiff_t(std::min(table.x.size(), size_t(chart::MaxPoints))),
                             0.0) -
                   table.x.begin());
        for (auto* v : {&table.ppm, &table.rh, &table.temperature})
            v->resize(n);
        table.x.resize(n);
        columns->x = std::move(table.x);
        columns->ppm = std::move(table.ppm);
        columns->rh = std::move(table.rh);
        columns->temperature = std::move(table.temperature);
        return true;
    }
    if (input.kind != InputKind::GraphFile) {
        *why = QStringLiteral("%1: not a chart or a table").arg(input.shownName);
        return false;
    }
    const GraphFile::ReadResult r = GraphFile::read(*input.device);
    if (!r.ok()) {
        *why = QStringLiteral("%1: %2").arg(input.shownName, r.error);
        return false;
    }
    QString reason;
    const std::optional<chart::ChartState> state = chart::decodeChartState(
        std::span(reinterpret_cast<const uint8_t*>(r.block.data()), size_t(r.block.size())),
        &reason);
    if (!state) {
        *why = QStringLiteral("%1: %2").arg(input.shownName,
                                            reason.isEmpty() ? GraphFile::readError() : reason);
        return false;
    }
    columns->append(ChartPoints::fromCells(state->x, state->y, state->points));
    return true;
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

    bool open() { return toStdout() || SafeFile::openForWriting(m_file, &m_why); }
    bool write(std::string_view bytes) {
        // A megabyte at a time: one write of tens of megabytes is slower.
        constexpr size_t Slice = size_t(1) << 20;
        for (size_t at = 0; at < bytes.size(); at += Slice) {
            const std::string_view slice = bytes.substr(at, Slice);
            if (!(toStdout()
                      ? writeOut(QByteArray::fromRawData(slice.data(), qsizetype(slice.size())),
                                 &m_why)
                      : SafeFile::writeAll(m_file, slice.data(), qint64(slice.size()), &m_why)))
                return false;
        }
        return true;
    }
    bool finish() { return toStdout() || SafeFile::commit(m_file, &m_why); }
    // Tells why, leaves no file behind, and gives the exit code.
    int failed() {
        if (!toStdout()) m_file.cancelWriting();
        error(QStringLiteral("%1: %2").arg(toStdout() ? QStringLiteral("standard output") : m_name,
                                           m_why));
        return ExitFailure;
    }

  private:
    bool toStdout() const { return m_name == StandardStream; }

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

bool parseSet(const CommandParser& p, const QCommandLineOption& option, int* set, int* exit) {
    if (!p.parser.isSet(option)) return true;
    bool ok = false;
    *set = p.parser.value(option).toInt(&ok);
    if (!ok || *set < 1) {
        *exit = p.usage(QStringLiteral("--set needs a data set number from 1"));
        return false;
    }
    return true;
}

std::optional<Input> openCommandInput(const CommandParser& p, const QString& name, int* exit) {
    QString why;
    std::optional<Input> input = openInput(name, &why, exit);
    if (input) return input;
    if (*exit == ExitUsage)
        p.usage(why);
    else
        error(why);
    return std::nullopt;
}

} // namespace cli
