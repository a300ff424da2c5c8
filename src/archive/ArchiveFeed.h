#pragma once
// What brings readings into the archive: a logger memory image (a download or a collection
// file), a chart file, a table (this program's, another logger's, a phone app's), or readings
// as they come (a real-time recording, the monitoring service). The window, the command line
// and the service all feed the archive through this.
//
// Bytes imported once are remembered by their SHA-256: the same bytes again add nothing and
// say so. Every import is one transaction.
#include "archive/Archive.h"
#include "archive/TableImport.h"
#include "archive/WallClock.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace archive {

struct FeedOptions {
    // The meter's serial string when it is known; empty: a stand-in key of the file's own
    // (see standInKey), which can be assigned to a meter later.
    QString meter;
    // The meter's clock minus the computer's when the bytes were read, when known.
    std::optional<int64_t> clockOffsetMs;
    // Temperatures of a table or chart that does not say its unit are in Fahrenheit.
    bool fahrenheit = false;
    // The order of day and month of a table whose header does not say it, when the user said.
    std::optional<DateOrder> dateOrder;
};

struct ImportOutcome {
    std::optional<core::Error> problem; // none: the bytes went in, or were there already
                                        // (its code: the Fault, faultOf())
    QString name;                       // as given
    ImportKind kind = ImportKind::Table;
    bool alreadyImported = false; // the same bytes came in before: nothing was added
    ImportRecord earlier;         // that import
    int64_t importId = 0;
    QString meterKey;
    ImportBatch::Counts counts;
    TableRead table; // a table's layout, rows and unreadable lines
    // A logger memory's data sets (numbered from 1) left out: their records hold no valid
    // start date.
    std::vector<int> leftOut;
    bool ok() const { return !problem; }
    // One line for the user: what was added, found there already, in conflict, unreadable.
    QString summary() const;
};

class ArchiveFeed {
  public:
    explicit ArchiveFeed(Archive& archive, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The key of readings that come without a serial string: "file:" and the file's name
    // without its folder and extension ("file:office" for /home/u/office.732).
    static QString standInKey(const QString& name);

    // A logger memory image, as imageSamples reads it.
    ImportOutcome importImage(std::span<const uint8_t> image, const QString& name, ImportKind kind,
                              const FeedOptions& options,
                              const QDateTime& decodeNow = QDateTime::currentDateTime());
    ImportOutcome importChart(std::string_view bytes, const QString& name,
                              const FeedOptions& options);
    ImportOutcome importTable(std::string_view bytes, const QString& name,
                              const FeedOptions& options);
    // Any of the three, by the name's extension (.732, .ghf, else a table) or the content.
    ImportOutcome importBytes(std::string_view bytes, const QString& name,
                              const FeedOptions& options);
    // A file, read whole; the same as importBytes. A file that changes while it is read is
    // refused (bad input), never half read.
    ImportOutcome importFile(const QString& path, const FeedOptions& options);

    // Readings as they come: an import begun once (its name, e.g. the recording's), then
    // continued with each batch, each batch one transaction. Gives the import's id.
    core::Result<int64_t> startReadings(ImportKind kind, const QString& serial,
                                        const QString& name);
    ImportOutcome appendReadings(int64_t importId, std::span<const Sample> samples);

  private:
    ImportOutcome outcome(const QString& name, ImportKind kind) const;
    // Whether the bytes of that hash came in before from `meter` (any meter when empty); when
    // they did, `out` says so.
    core::Result<bool> knownBytes(const QByteArray& sha, const QString& meter, ImportOutcome& out);
    // Feeds what `produce` gives into one new import, unless the bytes are known already.
    ImportOutcome run(std::string_view bytes, const QString& name, ImportKind kind,
                      const FeedOptions& options,
                      const std::function<bool(const SampleSink&, ImportOutcome&)>& produce);

    Archive& m_archive;
    ZoneClock m_zone;
};

} // namespace archive
