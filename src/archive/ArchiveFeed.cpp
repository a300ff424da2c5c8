/*
 * Every import path hands `run` a producer, and `run` drives the whole import. It checks the
 * bytes' SHA-256 against earlier imports and opens one ImportBatch. The producer pushes blocks of
 * samples through a sink into that batch, and the batch is committed only when the producer
 * succeeded and the archive refused nothing. `importBytes` and `importFile` choose the image,
 * chart or table reader by extension, then by content. `startReadings` and `appendReadings` handle
 * readings that come piecemeal: an empty import is committed once, then resumed and committed
 * again for each block. Each result is an ImportOutcome holding either a problem or the counts,
 * and `summary` turns it into text.
 */
#include "archive/ArchiveFeed.h"

#include "archive/ImageSamples.h"

#include "core/ChartState.h"
#include "core/SafeFile.h"
#include "core/TextLines.h"
#include "core/ThreadPriority.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "files/TableReader.h"
#include "files/TextFiles.h"
#include "logger/MemoryDecoder.h"
#include "logger/TableToGraph.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <openssl/sha.h>
#include <thread>

namespace archive {

namespace {

// Bytes up to this are hashed before they are read; larger ones, of a size no import had,
// beside the reading.
constexpr size_t HashFirstBelow = size_t(8) << 20;

// Gives the raw digest (SHA256_DIGEST_LENGTH bytes, not hex). The array is left uninitialized
// because SHA256 writes every byte of it.
QByteArray sha256(std::string_view bytes) {
    // OpenSSL's runs on the processor's SHA instructions where it has them: several times as
    // fast as Qt's own, and a big table's hash is no longer a large part of its import.
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// Every message about the input takes the form "name: why" and is tagged Fault::BadInput.
core::Error badInput(const QString& name, const QString& why) {
    return faultError(Fault::BadInput, QStringLiteral("%1: %2").arg(name, why));
}

// "2 unreadable rows: lines 2, 3": how many rows were left out, and the first of their lines.
QString unreadableText(const TableRead& table, const QString& beforeLines) {
    QStringList lines;
    for (const int64_t n : table.unreadableLines)
        lines << QString::number(n);
    return QStringLiteral("%1 unreadable rows%2line%3 %4%5")
        .arg(table.unreadable)
        .arg(beforeLines)
        .arg(table.unreadable == 1 ? QString() : QStringLiteral("s"))
        .arg(lines.join(QStringLiteral(", ")))
        .arg(table.unreadable > int64_t(lines.size()) ? QStringLiteral(", ...") : QString());
}

// A table with no readable row is no import: nothing is recorded of it, so the same bytes
// are refused again rather than "already archived". False: out.problem says so.
bool readSome(const QString& name, ImportOutcome& out) {
    // One readable sample is enough. Otherwise the message tells a table with no rows apart from
    // one whose rows all failed.
    if (out.table.samples > 0) return true;
    out.problem = badInput(name, out.table.rows == 0
                                     ? QStringLiteral("no row of readings in it")
                                     : QStringLiteral("no row of readings could be read (%1)")
                                           .arg(unreadableText(out.table, QStringLiteral(": "))));
    return false;
}

// The view points into the array's own storage, so it is valid only while `a` lives unchanged.
std::string_view bytesOf(const QByteArray& a) {
    return std::string_view(a.constData(), size_t(a.size()));
}

} // namespace

QString ImportOutcome::summary() const {
    // A failed import reports only its error message; nothing else in the outcome is meaningful
    // then.
    if (!ok()) return problem->message;
    // The earlier import's time is shown in the computer's local time.
    if (alreadyImported)
        return QStringLiteral("%1: already archived (import %2, %3): nothing added")
            .arg(name)
            .arg(earlier.id)
            .arg(QDateTime::fromMSecsSinceEpoch(earlier.importedAt)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QString text = QStringLiteral("%1: %2 samples added, %3 already archived")
                       .arg(name)
                       .arg(counts.added)
                       .arg(counts.present);
    if (counts.conflicting)
        text += QStringLiteral(", %1 in conflict (kept aside; q7320 archive conflicts lists them)")
                    .arg(counts.conflicting);
    if (table.unreadable)
        text += QStringLiteral(", %1)").arg(unreadableText(table, QStringLiteral(" left out (")));
    if (!leftOut.empty()) {
        QStringList sets;
        for (const int n : leftOut)
            sets << QString::number(n);
        // For leftOut {2, 4} this reads "data sets 2, 4 left out (their records hold no valid
        // start date ...)".
        text += QStringLiteral(", data set%1 %2 left out (%3 no valid start date in the meter's "
                               "memory: read at a time of its own each time, the readings would "
                               "be archived twice)")
                    .arg(sets.size() == 1 ? QString() : QStringLiteral("s"),
                         sets.join(QStringLiteral(", ")),
                         sets.size() == 1 ? QStringLiteral("its record holds")
                                          : QStringLiteral("their records hold"));
    }
    return text + QStringLiteral(" (meter %1)").arg(meterKey);
}

ArchiveFeed::ArchiveFeed(Archive& archive, const QTimeZone& zone)
    : m_archive(archive), m_zone(zone) {}

QString ArchiveFeed::standInKey(const QString& name) {
    // An empty name or "-" means the bytes came from standard input. completeBaseName drops only
    // the last extension, so "a.b.732" gives "file:a.b".
    if (name.isEmpty() || name == QLatin1String("-")) return QStringLiteral("file:stdin");
    return QStringLiteral("file:") + QFileInfo(name).completeBaseName();
}

ImportOutcome ArchiveFeed::outcome(const QString& name, ImportKind kind) const {
    ImportOutcome out;
    out.name = name;
    out.kind = kind;
    return out;
}

// Bytes known already, of the same meter: two meters can give the same bytes (two loggers
// holding alike data sets), and each one's readings are its own.
core::Result<bool> ArchiveFeed::knownBytes(const QByteArray& sha, const QString& meter,
                                           ImportOutcome& out) {
    // The lookup is by hash alone; the meter comparison below decides whether the match counts.
    const core::Result<std::optional<ImportRecord>> earlier = m_archive.importOfBytes(sha);
    if (!earlier) return earlier.error();
    // With no meter given, an earlier import of any meter counts as a match.
    if (!*earlier || (!meter.isEmpty() && (*earlier)->meter != meter)) return false;
    out.alreadyImported = true;
    out.earlier = **earlier;
    return true;
}

ImportOutcome
ArchiveFeed::run(std::string_view bytes, const QString& name, ImportKind kind,
                 const FeedOptions& options,
                 const std::function<bool(const SampleSink&, ImportOutcome&)>& produce) {
    ImportOutcome out = outcome(name, kind);
    const auto known = [&](const QByteArray& sha) { return knownBytes(sha, options.meter, out); };

    // The hash comes first, and bytes known already are not read again; only bytes of a size
    // no import had (which cannot be known ones) are hashed beside their reading.
    const core::Result<bool> sizeSeen = m_archive.importOfSize(int64_t(bytes.size()));
    if (!sizeSeen) {
        out.problem = sizeSeen.error();
        return out;
    }
    QByteArray sha;
    std::jthread hasher;
    // Hash-first applies to bytes under 8 MiB or of a size seen before. A match then returns
    // before any batch is begun, with alreadyImported set by knownBytes.
    const bool first = bytes.size() < HashFirstBelow || *sizeSeen;
    if (first) {
        sha = sha256(bytes);
        const core::Result<bool> there = known(sha);
        if (!there) out.problem = there.error();
        if (!there || *there) return out;
    } else {
        // The lambda captures `sha` and `bytes` by reference. The jthread joins at the latest when
        // run returns, so both outlive the hashing on every path.
        hasher = core::beside([&] { sha = sha256(bytes); });
    }

    ImportBatch::Info info;
    info.kind = kind;
    info.name = name;
    info.standIn = options.meter.isEmpty();
    info.meterKey = info.standIn ? standInKey(name) : options.meter;
    info.clockOffsetMs = options.clockOffsetMs;
    info.bytes = int64_t(bytes.size());
    core::Result<std::unique_ptr<ImportBatch>> begun = ImportBatch::begin(m_archive, info);
    if (!begun) {
        out.problem = begun.error();
        return out;
    }
    ImportBatch& batch = **begun;
    std::optional<core::Error> refused; // the archive's failure taking samples
    // Each block goes straight into the batch. Returning false tells the producer to stop, and the
    // archive's error is kept in `refused` so it can be reported in place of an input error.
    const SampleSink sink = [&](std::span<const Sample> samples) {
        core::Result<void> added = batch.add(samples);
        if (!added) refused = added.error();
        return added.ok();
    };
    const bool produced = produce(sink, out);
    // `sha` is written by the hashing thread, so it must be joined before the late check and
    // setBytesHash read the digest.
    if (hasher.joinable()) hasher.join();
    // The same bytes may have come in from another program since the size was looked at.
    if (!first) {
        const core::Result<bool> there = known(sha);
        if (!there) refused = there.error();
        // Returning without commit discards everything the producer added. The outcome reads as
        // "already archived" because knownBytes filled it.
        if (there && *there) return out; // undone with the batch
    }
    // A failure of the archive takes precedence over any input problem the producer reported.
    if (refused) {
        out.problem = refused;
        return out;
    }
    if (!produced) {
        // Keeps the producer's own, more specific message when it set one.
        if (!out.problem) out.problem = badInput(name, QStringLiteral("nothing could be read"));
        return out;
    }
    batch.countUnreadable(out.table.unreadable);
    // The hash is stored only with a committed import, so an import that failed leaves its bytes
    // importable again.
    batch.setBytesHash(sha);
    if (core::Result<void> committed = batch.commit(); !committed) {
        out.problem = committed.error();
        return out;
    }
    // Only a committed import fills in its id, key and counts.
    out.importId = batch.importId();
    out.meterKey = batch.meterKey();
    out.counts = batch.counts();
    return out;
}

ImportOutcome ArchiveFeed::importImage(std::span<const uint8_t> image, const QString& name,
                                       ImportKind kind, const FeedOptions& options,
                                       const QDateTime& decodeNow) {
    // The image is viewed as characters so it can be hashed like the other inputs.
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    return run(bytes, name, kind, options, [&](const SampleSink& sink, ImportOutcome& out) {
        // This check sits inside the producer, so it runs after any hash-first lookup: an
        // oversized image already archived still reads as "already archived".
        if (image.size() > size_t(CollectionFile::MaxImageBytes)) {
            out.problem = badInput(name, QStringLiteral("longer than any logger memory"));
            return false;
        }
        // `taken` keeps the sink's last answer. A block refused by the archive therefore makes the
        // import fail even when decoding itself succeeded.
        bool taken = true;
        const int code = imageSamples(
            image, m_zone, decodeNow, [&](std::span<const Sample> s) { return taken = sink(s); },
            &out.leftOut);
        // DecodeNoData gets a message of its own; any other code other than DecodeOk is reported
        // with its number.
        if (code != DecodeOk) {
            out.problem =
                badInput(name, code == DecodeNoData
                                   ? QStringLiteral("no data set in it")
                                   : QStringLiteral("not a logger memory (code %1)").arg(code));
            return false;
        }
        return taken;
    });
}

ImportOutcome ArchiveFeed::importChart(std::string_view bytes, const QString& name,
                                       const FeedOptions& options) {
    return run(
        bytes, name, ImportKind::Chart, options, [&](const SampleSink& sink, ImportOutcome& out) {
            // fromRawData wraps the caller's bytes without copying them, and the buffer is opened
            // read-only so those bytes are never written.
            QByteArray copy = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            const core::Result<QByteArray> r = GraphFile::read(buffer);
            // A GraphFile read error is carried into `state`, so the check below handles both
            // failures in one place.
            const core::Result<chart::ChartState> state =
                r.ok() ? chart::decodeChartState(
                             std::span(reinterpret_cast<const uint8_t*>(r.value().data()),
                                       size_t(r.value().size())))
                       : core::Result<chart::ChartState>(r.error());
            if (!state) {
                const QString& reason = state.message();
                // An error with an empty message falls back to GraphFile's own read error text.
                out.problem = badInput(name, reason.isEmpty() ? GraphFile::readError() : reason);
                return false;
            }
            const ChartPoints p = ChartPoints::fromCells(state->x, state->y, state->points);
            WallRun run(m_zone);
            std::vector<Sample> samples;
            const auto y = [](std::span<const float> s, int i) {
                // A value series shorter than the time series yields TableToGraph::NullValue for
                // its missing points.
                return size_t(i) < s.size() ? s[size_t(i)] : TableToGraph::NullValue;
            };
            for (int i = 0; i < p.count(); ++i) {
                if (p.x[size_t(i)] == 0) break; // the rest of a chart never written
                // A time that wallMs rejects counts as an unreadable row, and the point is
                // skipped.
                const std::optional<int64_t> wall = wallMs(p.x[size_t(i)], 1);
                if (!wall) {
                    ++out.table.unreadable;
                    continue;
                }
                Sample x;
                x.t = run.toUtc(*wall);
                putChartValues(x, {y(p.ppm, i), y(p.rh, i), y(p.temperature, i)},
                               options.fahrenheit);
                samples.push_back(x);
                ++out.table.samples;
            }
            // A chart has no other notion of rows, so rows are the points read plus the points
            // rejected.
            out.table.rows = out.table.samples + out.table.unreadable;
            // All points of the chart go into the archive as one block.
            return sink(samples);
        });
}

ImportOutcome ArchiveFeed::importTable(std::string_view bytes, const QString& name,
                                       const FeedOptions& options) {
    return run(
        bytes, name, ImportKind::Table, options, [&](const SampleSink& sink, ImportOutcome& out) {
            TableOptions t;
            t.fahrenheit = options.fahrenheit;
            t.dateOrder = options.dateOrder;
            bool taken = true;
            // The reader streams blocks into the sink and fills `out.table` with the layout, rows
            // and unreadable lines.
            const bool read = TableReader::readSamples(
                bytes, m_zone, t,
                [&](std::span<const Sample> block) { return taken = sink(block); }, &out.table);
            // A refusal by the archive is reported by run from `refused`, not as an input problem.
            if (!taken) return false;
            // A successful read still fails here when not one row gave a sample.
            if (read) return readSome(name, out);
            // An empty reader problem leaves run's generic "nothing could be read".
            if (!out.table.problem.isEmpty()) out.problem = badInput(name, out.table.problem);
            return false;
        });
}

ImportOutcome ArchiveFeed::importBytes(std::string_view bytes, const QString& name,
                                       const FeedOptions& options) {
    // Only .732 and .ghf decide the kind outright. .txt and .csv skip content sniffing and go to
    // the table reader.
    const QString ext = TextLines::lowerExtension(name);
    // By the extension first, as the other commands know their inputs; then by the content.
    bool image = ext == QLatin1String(".732");
    bool chartFile = ext == QLatin1String(".ghf");
    if (!image && !chartFile && ext != QLatin1String(".txt") && ext != QLatin1String(".csv")) {
        if (bytes.size() >= 4) {
            const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
            // The first four bytes are read as a little-endian length. A 100-byte file whose first
            // four bytes read 96 is taken as a chart file.
            const uint64_t length =
                uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
            // The subtraction cannot wrap because at least four bytes are present here.
            chartFile = length == bytes.size() - 4;
        }
        // A logger memory: its first data set record opens with the markers 0xA5 0x5A.
        constexpr size_t FirstRecord = 2816;
        // The size must also fit a logger memory, so a large table with those two bytes at that
        // offset still goes to the table reader.
        if (!chartFile && bytes.size() > FirstRecord + 1 &&
            bytes.size() <= size_t(CollectionFile::MaxImageBytes) &&
            uint8_t(bytes[FirstRecord]) == 0xA5 && uint8_t(bytes[FirstRecord + 1]) == 0x5A)
            image = true;
    }
    // An image recognised here, by extension or by content, is imported as a collection.
    if (image)
        return importImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                           name, ImportKind::Collection, options);
    if (chartFile) return importChart(bytes, name, options);
    return importTable(bytes, name, options);
}

ImportOutcome ArchiveFeed::importFile(const QString& path, const FeedOptions& options) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        // No bytes were read at this point, so the kind stays at the outcome's default.
        ImportOutcome out = outcome(path, ImportKind::Table);
        out.problem = badInput(path, info.exists() ? QStringLiteral("not a regular file")
                                                   : QStringLiteral("no such file"));
        return out;
    }
    const core::Result<QByteArray> all = SafeFile::readWhole(path);
    if (!all) {
        ImportOutcome out = outcome(path, ImportKind::Table);
        // A read failure from SafeFile, including a file that changes while being read, is
        // reported as bad input with SafeFile's message.
        out.problem = badInput(path, all.message());
        return out;
    }
    return importBytes(bytesOf(*all), path, options);
}

core::Result<int64_t> ArchiveFeed::startReadings(ImportKind kind, const QString& serial,
                                                 const QString& name) {
    ImportBatch::Info info;
    info.kind = kind;
    info.name = name;
    info.standIn = serial.isEmpty();
    info.meterKey = info.standIn ? standInKey(name) : serial;
    const core::Result<std::unique_ptr<ImportBatch>> batch = ImportBatch::begin(m_archive, info);
    if (!batch) return batch.error();
    // Committing the batch with no samples gives the import an id at once, which appendReadings
    // can then resume. No byte hash is recorded for it.
    if (core::Result<void> committed = (*batch)->commit(); !committed) return committed.error();
    return (*batch)->importId();
}

ImportOutcome ArchiveFeed::appendReadings(int64_t importId, std::span<const Sample> samples) {
    ImportOutcome out = outcome(QString(), ImportKind::Recording);
    const core::Result<std::unique_ptr<ImportBatch>> resumed =
        ImportBatch::resume(m_archive, importId);
    if (!resumed) {
        out.problem = resumed.error();
        return out;
    }
    ImportBatch& batch = **resumed;
    // Each call is its own transaction: a failed add skips the commit, and nothing of this block
    // is kept.
    core::Result<void> done = batch.add(samples);
    if (done) done = batch.commit();
    if (!done) {
        out.problem = done.error();
        return out;
    }
    out.importId = importId;
    out.meterKey = batch.meterKey();
    out.counts = batch.counts();
    return out;
}

} // namespace archive
