/*
 * Opens the file subcommands' inputs and writes their outputs. openInput picks a device and a
 * kind, taken from the name's extension or from peeked content. The device is a QFile, a QBuffer
 * holding all of standard input, or a streaming standard-input device. readCollection,
 * readChartPoints and the table streaming then read from that device. makeRereadable rewinds it,
 * or copies it to a temporary file, when a second pass is needed. Outputs go through the local
 * Output class, which writes in 1 MiB slices either to a QSaveFile committed only at the end or
 * straight to standard output.
 */
#include "cli/Inputs.h"

#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "core/Notes.h"

#include "core/ChartState.h"
#include "core/SafeFile.h"
#include "core/TextLines.h"
#include "core/ThreadPriority.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "logger/MemoryDecoder.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace cli {

std::optional<InputKind> inputKind(const QString& fileName) {
    // Archive input names are checked before the extension, so they count as tables whatever else
    // their name says.
    if (isArchiveInputName(fileName)) return InputKind::Table;
    const QString ext = TextLines::lowerExtension(fileName);
    if (ext == QLatin1String(".732")) return InputKind::Collection;
    if (ext == QLatin1String(".ghf")) return InputKind::GraphFile;
    if (ext == QLatin1String(".txt") || ext == QLatin1String(".csv")) return InputKind::Table;
    return std::nullopt;
}

// The device is only peeked, never read, so the next reader starts at its first byte. The tests go
// from chart file to decodable collection to a line with a separator, and the first match wins.
std::optional<InputKind> contentKind(QIODevice& device, char* separator) {
    // Peeks one byte beyond the largest collection image, so a head longer than MaxImageBytes
    // shows that the input cannot be a collection.
    const QByteArray head = device.peek(CollectionFile::MaxImageBytes + 1);
    if (head.size() >= 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
        // Little-endian 32-bit length: bytes 10 00 00 00 give 16, which marks a chart file only
        // when the device holds 20 bytes (the length field plus 16).
        const qint64 length =
            qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
        if (length == device.size() - 4) return InputKind::GraphFile;
    }
    // A logger memory: its first data set record opens with the markers 0xA5 0x5A at 2816,
    // and it decodes.
    constexpr qsizetype FirstRecord = 2816;
    // Both marker bytes must lie inside head, and a head over MaxImageBytes is too large to be a
    // collection, so decoding is not tried for it.
    if (head.size() > FirstRecord + 1 && head.size() <= CollectionFile::MaxImageBytes &&
        uint8_t(head[FirstRecord]) == 0xA5 && uint8_t(head[FirstRecord + 1]) == 0x5A) {
        // Only a successful decode counts; this store is thrown away, and readCollection decodes
        // again from the device.
        const MemoryImage image(head.begin(), head.end());
        DataSetStore store;
        if (DecodeMemory(image, store, QDateTime::currentDateTime()) == DecodeOk)
            return InputKind::Collection;
    }
    // Only the first line is searched (all of head when it has no newline), and tab is tried
    // before comma: a first line "a,b\tc" picks tab.
    const qsizetype end = head.indexOf('\n');
    const QByteArray first = end < 0 ? head : head.left(end);
    for (const char c : {TextLines::Tab, TextLines::Comma})
        if (first.contains(c)) {
            *separator = c;
            return InputKind::Table;
        }
    // separator is left as it was when no kind is found.
    return std::nullopt;
}

namespace {
// Reads standard input on until `bytes` holds `upTo` bytes or the input has ended.
bool readStdinUpTo(QByteArray& bytes, qint64 upTo, QString* why) {
    bytes.reserve(qsizetype(upTo)); // only what arrives is ever touched
    // Each pass grows the buffer by at most 1 MiB and hands read() only the new tail; the size is
    // then cut back to what arrived. For example, upTo of 3 MiB + 1 takes at least four reads.
    while (bytes.size() < upTo) {
        const qsizetype at = bytes.size();
        bytes.resize(qsizetype(std::min<qint64>(upTo, at + (qint64(1) << 20))));
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + at, size_t(bytes.size() - at));
        // An interrupted read drops the grown tail and tries again.
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n < 0) *why = QString::fromLocal8Bit(std::strerror(errno));
        bytes.resize(at + std::max<qsizetype>(n, 0));
        // A read of 0 bytes is end of input and returns true with whatever arrived; a failed read
        // returns false after `why` was set above.
        if (n <= 0) return n == 0;
    }
    return true;
}

// Standard input after the bytes already read from it: one device that reads on as it is
// read, holding no more than a block.
class StandardInput : public QIODevice {
  public:
    // Opens itself read-only at once. head holds the bytes openStdin already took from descriptor
    // 0, which are served before any new read.
    explicit StandardInput(QByteArray head) : m_head(std::move(head)) {
        QIODevice::open(QIODevice::ReadOnly);
    }
    // Being sequential tells makeRereadable that this device cannot seek, so a second pass must
    // copy it to a file.
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Once the head is served it is freed; m_at keeps its old value, which is no longer below
        // the empty head's size, so every later call goes to read().
        if (m_at < m_head.size()) {
            const qint64 n = std::min<qint64>(maxSize, m_head.size() - m_at);
            std::memcpy(data, m_head.constData() + m_at, size_t(n));
            m_at += n;
            if (m_at == m_head.size()) m_head = QByteArray();
            return n;
        }
        // Reads straight from descriptor 0 into the caller's buffer: 0 is end of input, EINTR
        // retries, and any other error sets the error string and returns -1.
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
    // Takes one byte more than a collection may hold: input that ends within MaxImageBytes is then
    // wholly in head and goes into the QBuffer below.
    if (!readStdinUpTo(head, collectionMost + 1, why)) return nullptr;
    // Longer input with "Q7CS" after its four length bytes is taken as a chart file, read on to
    // one byte past length + 4, so exactly length + 4 bytes means the whole file arrived.
    if (head.size() > collectionMost && head.mid(4, 4) == "Q7CS") {
        const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
        const qint64 length =
            qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
        // A length above chart::MaxChartStateBytes is not read for; such input streams on unless
        // head already holds exactly length + 4 bytes.
        if (length <= chart::MaxChartStateBytes && !readStdinUpTo(head, length + 4 + 1, why))
            return nullptr;
        // Any other size, shorter or longer than the length field says, streams through
        // StandardInput together with the bytes already read.
        if (head.size() != length + 4) return std::make_unique<StandardInput>(std::move(head));
    } else if (head.size() > collectionMost) {
        // Long input of any other kind streams rather than being held whole.
        return std::make_unique<StandardInput>(std::move(head));
    }
    // Input that ended in time is held whole in a seekable QBuffer, which makeRereadable simply
    // rewinds.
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
    // "-" appears as "standard input" in every message about this input.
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
    // Both open failures give exit status 1 with the open's reason; for "-" that is the text
    // readStdinUpTo stored.
    if (!input.device) return core::Error(QStringLiteral("%1: %2").arg(input.shownName, reason), 1);
    // Standard input has no name to go by, so its kind comes from its content.
    std::optional<InputKind> kind = name == QLatin1String("-") ? std::nullopt : inputKind(name);
    // A table known by name takes its separator from the extension, not from content; the optional
    // is dereferenced, so each extension inputKind calls a table must map to a separator.
    if (kind == InputKind::Table)
        input.separator = *TextLines::readSeparatorForExtension(TextLines::lowerExtension(name));
    else if (!kind)
        kind = contentKind(*input.device, &input.separator);
    // Neither name nor content matched: exit status 2.
    if (!kind)
        return core::Error(
            QStringLiteral("%1: not a .732, .ghf, .txt or .csv file (by name or content)")
                .arg(input.shownName),
            2);
    input.kind = *kind;
    return input;
}

core::Result<DataSetStore> readCollection(Input& input) {
    // readImage reads from the device, which contentKind left at its start because it only peeked.
    const core::Result<MemoryImage> image = CollectionFile::readImage(*input.device);
    if (!image)
        return core::Error(QStringLiteral("%1: not a data set collection file (%2)")
                               .arg(input.shownName, image.message()));
    DataSetStore store;
    const int code = DecodeMemory(*image, store, QDateTime::currentDateTime());
    // Each nonzero decoder code becomes an error carrying that code; readChosenDataSets replaces
    // it with ExitFailure.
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

void tellLeftOutRows(const QString& shownName, const TableReader::TableSummary& summary) {
    // Nothing is said when every time parsed.
    if (summary.badTimes == 0) return;
    // badTimes 1 gives "1 row was left out", and 3 gives "3 rows were left out"; the row named is
    // summary.firstBadRow.
    notes::warning(QStringLiteral("%1: %2 left out: the time does not parse (the first is row %3 "
                                  "of the table)")
                       .arg(shownName, summary.badTimes == 1
                                           ? QStringLiteral("1 row was")
                                           : QStringLiteral("%1 rows were").arg(summary.badTimes))
                       .arg(summary.firstBadRow));
}

core::Result<std::vector<int>> chosenDataSets(const DataSetStore& store, const QString& shownName,
                                              int setNumber, bool all) {
    const int count = store.count();
    // With `all`, only an empty store is refused; otherwise setNumber must lie in 1..count. With
    // count 5, setNumber 9 is an error, setNumber 2 gives {1}, and all gives {0,1,2,3,4}.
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
    // An error from reading or choosing keeps its message but always leaves with ExitFailure.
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
    // A sample takes three cells, so 9 time cells give 3 points, capped at chart::MaxPoints; X is
    // the first time cell of each sample.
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
    // Only a GraphFile input is decoded; any other kind gets an error naming the input.
    if (input.kind != InputKind::GraphFile)
        return core::Error(QStringLiteral("%1: not a chart file").arg(input.shownName));
    const core::Result<QByteArray> r = GraphFile::read(*input.device);
    if (!r) return core::Error(QStringLiteral("%1: %2").arg(input.shownName, r.message()));
    const core::Result<chart::ChartState> state = chart::decodeChartState(
        std::span(reinterpret_cast<const uint8_t*>(r->data()), size_t(r->size())));
    // An error without a message falls back to GraphFile::readError() so the message has a reason.
    if (!state)
        return core::Error(QStringLiteral("%1: %2").arg(
            input.shownName, state.message().isEmpty() ? GraphFile::readError() : state.message()));
    // Points are appended, so several inputs can be gathered into one set of columns.
    columns.append(ChartPoints::fromCells(state->x, state->y, state->points));
    return {};
}

core::Result<void> makeRereadable(Input& input) {
    // A seekable device, such as a file or the buffer of a short standard input, is just rewound.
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
    // Copies 1 MiB at a time until read returns 0. A read or write error stops with a message, and
    // the partial copy goes when the QTemporaryFile is destroyed.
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
    // Flushed and rewound before the swap, so the next reader starts at the first copied byte.
    if (!spool->flush() || !spool->seek(0))
        return core::Error(QStringLiteral("%1: %2").arg(input.shownName, spool->errorString()));
    // The standard-input device is released here; from now on reads come from the temporary file.
    input.device = std::move(spool);
    return {};
}

namespace {
// Where an output goes: a save file put in place only when all of it is written, or stdout.
class Output {
  public:
    // m_file is named after the output even for "-", but it is never opened then.
    explicit Output(const QString& name) : m_name(name), m_file(name) {}

    // Standard output needs no opening; a file that fails to open has its reason kept in m_why.
    bool open() { return toStdout() || kept(SafeFile::openForWriting(m_file)); }
    bool write(std::string_view bytes) {
        // A megabyte at a time: one write of tens of megabytes is slower.
        constexpr size_t Slice = size_t(1) << 20;
        for (size_t at = 0; at < bytes.size(); at += Slice) {
            const std::string_view slice = bytes.substr(at, Slice);
            // Either branch yields a Result, so kept can store the reason; fromRawData wraps the
            // slice without copying it.
            if (!kept(toStdout()
                          ? writeOut(QByteArray::fromRawData(slice.data(), qsizetype(slice.size())))
                          : SafeFile::writeAll(m_file, slice.data(), qint64(slice.size()))))
                return false;
        }
        return true;
    }
    // Commit puts the finished file in place; until then any file already at that name is left as
    // it was.
    bool finish() { return toStdout() || kept(SafeFile::commit(m_file)); }
    // Leaves no file behind (what went to standard output has gone).
    void cancel() {
        if (!toStdout()) m_file.cancelWriting();
    }
    // Tells why, leaves no file behind, and gives the exit code.
    int failed() {
        // The file is cancelled before the message, so a failed output leaves nothing behind;
        // m_why is the reason kept from the last failed step.
        if (!toStdout()) m_file.cancelWriting();
        error(QStringLiteral("%1: %2").arg(toStdout() ? QStringLiteral("standard output") : m_name,
                                           m_why));
        return ExitFailure;
    }

  private:
    bool toStdout() const { return m_name == StandardStream; }
    // Keeps the reason of a failed step for failed().
    bool kept(const core::Result<void>& step) {
        // A later failure's message replaces an earlier one; success leaves m_why untouched.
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
    // The first failed step stops the chain. Empty bytes still open and commit the file, giving an
    // empty output.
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
    // Declared after `second` and secondWriter, the jthread is destroyed first and so joins before
    // them on an early return; declaring it above them would let the thread use destroyed objects.
    std::jthread secondHalf;
    if (half < count) {
        secondWriter = makeWriter(); // made here: a writer's locale is not for other threads
        // The second half is built whole in memory in `second`, while this thread writes the first
        // half block by block.
        secondHalf = core::beside([&] {
            second.reserve(size_t(count - half) * 48); // a line with an ISO time
            for (int i = half + 1; i <= count; ++i)
                appendChartLine(second, points, i, *secondWriter);
        });
    }
    const std::unique_ptr<TextLines::LineWriter> firstWriter = makeWriter();
    constexpr size_t BlockBytes = size_t(1) << 16;
    std::string block;
    block.reserve(BlockBytes + 1024);
    // The header goes out only when there is at least one line.
    if (count > 0) block = header;
    for (int i = 1; i <= half; ++i) {
        appendChartLine(block, points, i, *firstWriter);
        // The block is written at about 64 KiB; the extra 1024 reserved takes the last line past
        // that mark.
        if (block.size() >= BlockBytes) {
            if (!out.write(block)) return out.failed();
            block.clear();
        }
    }
    // The second half is waited for before it is written, so lines leave in order: header, first
    // half, second half.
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
    std::array<std::unique_ptr<TextLines::LineWriter>, TableReader::TableSlots> writers;
    // One writer per reader slot, so pieces prepared at the same time never share a writer.
    for (auto& w : writers)
        w = makeWriter();
    TableReader::TableReading reading;
    reading.separator = input.separator;
    // The lines of a block; a row whose time did not parse is charted as nothing, and left
    // out here too (the count is told at the end).
    reading.prepare = [&](TableReader::TableBlock& b, int slot) {
        b.text.reserve(b.size() * 48); // a line with an ISO time
        for (size_t i = 0; i < b.size(); ++i)
            if (b.x[i] != 0)
                writers[size_t(slot)]->append(b.text, b.x[i], b.ppm[i], b.rh[i], b.temperature[i]);
    };
    // An empty header counts as already written.
    bool headerDone = header.empty(), writeFailed = false;
    reading.take = [&](const TableReader::TableBlock& b) {
        // The header goes out just before the first block that has text, so a table with no usable
        // row gets no header.
        if (!headerDone && !b.text.empty()) {
            headerDone = true;
            // Returns false after marking the failure as the output's, so the error below is
            // reported against the output, not the table.
            if (!out.write(header)) return !(writeFailed = true);
        }
        if (!out.write(b.text)) return !(writeFailed = true);
        return true;
    };
    const core::Result<TableReader::TableSummary> summary =
        TableReader::streamTable(*input.device, reading);
    // A table error names the input, and cancel leaves no output file.
    if (!summary) {
        if (writeFailed) return out.failed();
        out.cancel();
        error(QStringLiteral("%1: %2").arg(input.shownName, summary.message()));
        return ExitFailure;
    }
    if (!out.finish()) return out.failed();
    // Left-out rows are reported only once the output is in place.
    tellLeftOutRows(input.shownName, *summary);
    return ExitOk;
}

core::Result<int> parseSet(const CommandParser& p, const QCommandLineOption& option, int unset) {
    // `unset` is returned as given, without the range check.
    if (!p.parser.isSet(option)) return unset;
    bool ok = false;
    const int set = p.parser.value(option).toInt(&ok);
    // Text that is no integer, and any number below 1, is bad usage: "--set 0" fails.
    if (!ok || set < 1)
        return core::Error(QStringLiteral("--set needs a data set number from 1"), ExitUsage);
    return set;
}

core::Result<OutputKind> parseOutputKind(const CommandParser& p, const QCommandLineOption& output,
                                         const QCommandLineOption& format, const QStringList& kinds,
                                         const QString& notAKind) {
    // kinds must hold at least two names; with kinds {"csv","json"}, first is ".csv" and second is
    // ".json".
    const QString first = QLatin1Char('.') + kinds[0], second = QLatin1Char('.') + kinds[1];
    OutputKind out{p.parser.value(output), TextLines::lowerExtension(p.parser.value(output))};
    QString wrong;
    if (p.parser.isSet(format)) {
        const QString f = QLatin1Char('.') + p.parser.value(format).toLower();
        // -o data.csv --format JSON gives ".json", which differs from ".csv" and is an error; with
        // -o - the same format is accepted and becomes ext.
        if (f != first && f != second)
            wrong = QStringLiteral("--format is %1 or %2").arg(kinds[0], kinds[1]);
        else if (out.name != StandardStream && f != out.ext)
            wrong = QStringLiteral("--format %1 is not what %2 is")
                        .arg(p.parser.value(format), out.name);
        else
            out.ext = f;
    } else if (out.name == StandardStream) {
        // Standard output without --format takes the first kind.
        out.ext = first;
    }
    // A file whose extension is neither kind gets notAKind with its name; a --format error found
    // earlier is kept instead.
    if (wrong.isEmpty() && out.ext != first && out.ext != second) wrong = notAKind.arg(out.name);
    if (!wrong.isEmpty()) return core::Error(wrong, ExitUsage);
    return out;
}

} // namespace cli
