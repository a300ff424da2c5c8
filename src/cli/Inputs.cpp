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
#include <algorithm>
#include <string>
#include <thread>

namespace cli {

namespace {
constexpr float NullValue = TableToGraph::NullValue;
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
    TableRows(TableColumns& columns, bool first, bool iso)
        : m_columns(columns), m_first(first), m_iso(iso) {}

    void row(std::span<const std::string_view> f) {
        if (timeBad) return;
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

// Tables larger than this are read a block at a time, in one piece, rather than held whole.
constexpr qint64 MaxHeldBytes = qint64(256) << 20;

// The rest of the device's bytes: a buffer's own, or read into storage. Null when there are
// none or too many, or when they cannot be read.
std::optional<std::string_view> heldBytes(QIODevice& in, std::string& storage) {
    const qint64 from = in.pos();
    const qint64 size = in.size() - from;
    if (in.isSequential() || size <= 0 || size > MaxHeldBytes) return std::nullopt;
    if (auto* buffer = qobject_cast<QBuffer*>(&in))
        return std::string_view(buffer->data().constData() + from, size_t(size));
    // Read, not mapped: a file cut short by another program while it is read would end the
    // program on a mapping, and here only ends the table sooner.
    storage.resize(size_t(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = in.read(storage.data() + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    if (done == 0) return std::nullopt;
    storage.resize(size_t(done));
    return std::string_view(storage);
}
} // namespace

bool readTable(QIODevice& in, char separator, TableColumns* table, QString* why,
               size_t twoPiecesFrom) {
    // Room for the rows a table of this size holds, as the program writes them (about 38
    // bytes a line), so that the columns do not grow by copying.
    const size_t expected =
        in.isSequential() ? 0
                          : std::min(size_t(std::max<qint64>(in.size(), 0) / 36), size_t(1) << 22);
    reserveRows(*table, expected);
    TableRows first(*table, true, false);
    ListTextReader reader(separator, [&](std::span<const std::string_view> f) { first.row(f); });

    std::string storage;
    const std::optional<std::string_view> bytes =
        size_t(std::max<qint64>(in.size() - in.pos(), 0)) >= twoPiecesFrom ? heldBytes(in, storage)
                                                                           : std::nullopt;
    if (bytes) {
        // A large table is read in two pieces at once, cut after a line end. The first line
        // is read before: it tells the encoding (a UTF-16 file is read in one piece) and
        // whether the times are ISO 8601 ones.
        const size_t firstEnd = std::min(bytes->find('\n'), bytes->size() - 1) + 1;
        reader.feed(bytes->substr(0, firstEnd));
        const size_t middle = bytes->find('\n', std::max(firstEnd, bytes->size() / 2));
        if (reader.readsBytes() && !reader.ended() && !first.timeBad &&
            middle != std::string_view::npos) {
            TableColumns secondColumns;
            reserveRows(secondColumns, expected / 2 + 1);
            TableRows second(secondColumns, false, first.iso());
            ListTextReader secondReader(
                separator, [&](std::span<const std::string_view> f) { second.row(f); });
            secondReader.startAfterLineEnd();
            std::thread secondPiece([&] {
                secondReader.feed(bytes->substr(middle + 1));
                secondReader.finish();
            });
            reader.feed(bytes->substr(firstEnd, middle + 1 - firstEnd));
            reader.finish();
            secondPiece.join();
            // A line without the separator in the first piece ends the table there.
            if (!reader.ended()) first.append(second);
            table->pieces = 2;
        } else {
            if (!first.timeBad) reader.feed(bytes->substr(firstEnd));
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

int writeOutput(const QString& outName, const QByteArray& bytes) {
    QString why;
    const bool ok = outName == StandardStream ? writeOut(bytes, &why)
                                              : SafeFile::writeWhole(outName, bytes, &why);
    if (ok) return ExitOk;
    error(QStringLiteral("%1: %2").arg(
        outName == StandardStream ? QStringLiteral("standard output") : outName, why));
    return ExitFailure;
}

int writeLinesOutput(const QString& outName, const ChartPoints& points,
                     const TextLines::LineWriter& lines) {
    QString why;
    bool ok = true;
    if (outName != StandardStream) {
        ok = writeChartText(outName, points, TextLines::Range{1, points.count()}, lines, {},
                            &why) == TextOutcome::Done;
    } else {
        constexpr size_t BlockBytes = 1 << 16;
        std::string block;
        block.reserve(BlockBytes + 1024);
        for (int i = 1; ok && i <= points.count() && appendChartLine(block, points, i, lines); ++i)
            if (block.size() >= BlockBytes) {
                ok = writeOut(QByteArray::fromRawData(block.data(), qsizetype(block.size())), &why);
                block.clear();
            }
        if (ok) ok = writeOut(QByteArray::fromRawData(block.data(), qsizetype(block.size())), &why);
    }
    if (ok) return ExitOk;
    error(QStringLiteral("%1: %2").arg(
        outName == StandardStream ? QStringLiteral("standard output") : outName, why));
    return ExitFailure;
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
