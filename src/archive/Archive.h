#pragma once
// The archive: one SQLite file per user holding every reading of every meter, keyed by meter
// and UTC time, with the imports that brought them and the readings that disagreed with an
// archived one. WAL mode, so readers and one writer share it across processes; a writer waits
// up to BusyMs for another.
//
// Every call that can fail gives back a core::Result: on a failure, what went wrong in words a
// user can act on, and as its code which kind of fault it was (faultOf(); so the window can
// offer to move a damaged file aside).
#include "archive/Sample.h"
#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct sqlite3;

namespace archive {

class ZoneClock;
struct QuarterSum;

enum class Fault {
    None,
    CannotOpen, // the file or its folder cannot be made or opened
    NotArchive, // not SQLite, or another program's database
    Damaged,    // SQLite finds the file corrupt
    Locked,     // another program holds it longer than BusyMs
    Newer,      // written by a newer version of this program
    DiskFull,
    ReadOnly,
    Failed,   // anything else SQLite reports
    BadInput, // what was given to import is nothing the archive reads
};

// The kind of fault an error from the archive reports (its code).
inline Fault faultOf(const core::Error& error) {
    return Fault(error.code);
}
// An error of that kind of fault, in those words.
inline core::Error faultError(Fault fault, const QString& text) {
    return core::Error(text, int(fault));
}

// What brought samples into the archive.
enum class ImportKind { Download, Collection, Chart, Table, Recording, Service };
QString kindName(ImportKind kind);

// One import as remembered.
struct ImportRecord {
    int64_t id = 0;
    QString kind;
    QString name;
    QByteArray sha256;
    QString meter;
    std::optional<int64_t> clockOffsetMs;
    int64_t importedAt = 0; // ms since 1970 UTC
    std::optional<int64_t> first, last;
    int64_t added = 0, present = 0, conflicting = 0, unreadable = 0;
};

// A meter with what the archive holds of it.
struct MeterSummary {
    int64_t id = 0;
    QString key;
    bool standIn = false; // a key of its own (no serial string known)
    QStringList aliases;  // stand-in keys assigned to it
    int64_t samples = 0;
    int64_t first = 0, last = 0;
    int64_t usualSpacingMs = 0; // the most common time between two samples
    int64_t gaps = 0;           // spacings longer than twice the usual one
    int64_t longestGapMs = 0;
};

struct Conflict {
    QString meter;
    Sample archived; // as the archive holds it
    Sample other;    // what an import said instead
    int64_t importId = 0;
    QString importName;
};

// One bucket of a range cut into equal times: the extremes of each quantity present in it.
struct Bucket {
    int64_t from = 0; // the bucket's start, ms UTC
    int32_t count = 0;
    int32_t co2Min = 0, co2Max = 0, rhMin = 0, rhMax = 0, tempMin = 0, tempMax = 0;
    int32_t co2Count = 0, rhCount = 0, tempCount = 0; // samples with the value present
};

// One local day: means, extremes and counts of each quantity present.
struct Day {
    int64_t day = 0; // local days since 1970-01-01
    int64_t samples = 0;
    struct Stat {
        int64_t count = 0;
        double mean = 0;
        int32_t min = 0, max = 0;
    } co2, rh, temp;
};

class Archive {
  public:
    // How long a write waits for another program's write to end.
    static constexpr int BusyMs = 10000;

    // Opens the archive, making it (file 0600, a missing folder 0700) when it is not there,
    // and brings it to the newest version. An error says why in words, its code the Fault
    // (faultOf()).
    static core::Result<std::unique_ptr<Archive>> open(const QString& path, int busyMs = BusyMs);
    // Moves a damaged archive, with its -wal and -shm files, aside under a name with the date
    // ("archive.sqlite.damaged-2026-03-14T092653"); never deletes anything. Gives the new name
    // of the main file.
    static core::Result<QString> moveAside(const QString& path,
                                           const QDateTime& now = QDateTime::currentDateTime());

    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const QString& path() const { return m_path; }
    int version() const;

    // ---- meters
    // The meter a key names (its own or, once assigned, an alias); null when unknown.
    core::Result<std::optional<int64_t>> meterId(const QString& key);
    // Every meter with its samples and first and last times; withGaps also walks each meter's
    // times for its usual spacing and gaps (seconds for years of readings, where the rest
    // takes milliseconds).
    core::Result<std::vector<MeterSummary>> meters(bool withGaps = true);
    // Gives the readings of stand-in key `key` to meter `serial` (made when new): samples at
    // times the meter has already are present or, when they differ, conflicts; the key then
    // names that meter for later imports too.
    struct Assigned {
        int64_t moved = 0, present = 0, conflicting = 0;
    };
    core::Result<Assigned> assign(const QString& key, const QString& serial);

    // ---- imports
    // The first import of those bytes; null when none.
    core::Result<std::optional<ImportRecord>> importOfBytes(const QByteArray& sha256);
    // Whether an import of that many bytes is there (else no bytes of that size can be known).
    core::Result<bool> importOfSize(int64_t bytes);
    core::Result<std::vector<ImportRecord>> imports();
    core::Result<std::vector<Conflict>> conflicts();

    // ---- reading
    // Several reads that see one state of the archive, whatever others write meanwhile.
    core::Result<void> beginReading();
    void endReading();
    // The samples of a meter in [from, to), oldest first, a block at a time; the callback
    // returns false to stop. An error: a failure, also when the samples of a whole quarter hour
    // read to the end disagree with its summary (damage SQLite did not notice).
    core::Result<void> read(int64_t meter, int64_t from, int64_t to,
                            const std::function<bool(std::span<const Sample>)>& block);
    // With `flags`: only the samples that carry all of them.
    core::Result<int64_t> count(int64_t meter, int64_t from, int64_t to, uint16_t flags = 0);
    // Up to `limit` samples of [from, to), oldest first (a reader that goes at its own pace
    // asks again from the last one's time + 1); held against the summaries as read() is.
    core::Result<std::vector<Sample>> page(int64_t meter, int64_t from, int64_t to, int limit);
    // [from, to) cut into `buckets` equal times, with each one's extremes (for drawing a long
    // range with as many points as the screen has); buckets without samples are left out.
    // Buckets of an hour or longer hold the whole quarter hours that begin in them (from the
    // quarter-hour summaries, so a year costs 35,040 rows).
    core::Result<std::vector<Bucket>> minMax(int64_t meter, int64_t from, int64_t to, int buckets);
    // Means and extremes of each local day (the zone's, as it was on that day) in [from, to).
    core::Result<std::vector<Day>> dailyMeans(int64_t meter, int64_t from, int64_t to,
                                              ZoneClock& zone);

    // ---- checking
    // SQLite's integrity check and the archive's own: every sample's meter and import exist,
    // its flags match its values, the imports' counts match their samples, the version is one
    // this program knows. Each finding is a line; none: all is well. An error: the check
    // itself failed.
    core::Result<QStringList> check();

    // Whether the file is whole, by SQLite's check of its structure, before this connection
    // first writes: nothing goes into a damaged archive, where it would be lost with the
    // damage. An error says why not.
    core::Result<void> soundForWriting();

    // For the import batch and the rooms: the connection, and the error of a failure with
    // SQLite's code `code` while `doing` (its words from the connection's last message).
    sqlite3* handle() { return m_db; }
    core::Error failure(int code, const QString& doing) const;

  private:
    friend class ImportBatch;
    // The sums of [from, to): of whole quarter hours from the summaries (when `quarters`), of
    // single samples elsewhere; in time order, each with its time.
    core::Result<void> scan(int64_t meter, int64_t from, int64_t to, bool quarters,
                            const std::function<void(int64_t t, const QuarterSum&)>& each);
    core::Result<void> readQuarters(int64_t meter, int64_t fromQ, int64_t toQ,
                                    const std::function<void(int64_t q, const QuarterSum&)>& each);
    // read(); `checked`: held against the quarter-hour summaries, and found damaged when a
    // whole quarter hour's samples disagree with its summary.
    core::Result<void> readSamples(int64_t meter, int64_t from, int64_t to,
                                   const std::function<bool(std::span<const Sample>)>& block,
                                   bool checked);
    // The error of a damaged archive (the detail says how).
    core::Error damaged(const QString& detail) const;
    // The end of a read held against the summaries: SQLite's code reading them, and the first
    // quarter hour whose samples disagreed. An error on either.
    core::Result<void> verdict(int code, std::optional<int64_t> disagreeing, const QString& doing);
    // Makes the summaries of quarters [fromQ, toQ] of a meter again from its samples.
    bool rebuildQuarters(int64_t meter, int64_t fromQ, int64_t toQ);

    // The parts of check: each one's findings.
    core::Result<QStringList> checkFile();
    core::Result<QStringList> checkLinks();
    core::Result<QStringList> checkQuarters();
    core::Result<QStringList> checkImportCounts();
    core::Error checkFailed(const QString& doing) const;

    // The steps of assign, within its transaction. An error with a code is SQLite's (its
    // message then comes from the connection); one without says what is wrong in words.
    core::Result<Assigned> assignWithin(const QString& key, const QString& serial);
    core::Result<int64_t> standInMeter(const QString& key);  // the key's own meter
    core::Result<int64_t> meterOfKey(const QString& serial); // made when new
    struct Moved {
        Assigned counts;
        int64_t lo = 0, hi = -1; // the times moved
    };
    // The samples of meter `from` to meter `to`: those at a time `to` holds already are present
    // or, differing, conflicts kept aside; the imports that brought them are counted again.
    core::Result<Moved> moveSamples(int64_t from, int64_t to);

    Archive(sqlite3* db, const QString& path, int busyMs)
        : m_db(db), m_path(path), m_busyMs(busyMs) {}

    sqlite3* m_db;
    QString m_path;
    int m_busyMs;
    bool m_sound = false; // soundForWriting() found the file whole
};

// Samples going into the archive as one import: one transaction, committed whole or not at
// all (a program killed on the way leaves the archive as it was).
class ImportBatch {
  public:
    struct Info {
        ImportKind kind = ImportKind::Table;
        QString name;
        QByteArray sha256; // empty: readings as they come
        std::optional<int64_t> bytes;
        QString meterKey; // a serial string or a stand-in key ("file:NAME")
        bool standIn = false;
        std::optional<int64_t> clockOffsetMs;
    };
    struct Counts {
        int64_t added = 0, present = 0, conflicting = 0, unreadable = 0;
        std::optional<int64_t> first, last;
    };

    // A new import.
    static core::Result<std::unique_ptr<ImportBatch>> begin(Archive& archive, const Info& info);
    // More samples for an import begun earlier (a recording as it goes), counted into it.
    static core::Result<std::unique_ptr<ImportBatch>> resume(Archive& archive, int64_t importId);
    ~ImportBatch(); // undoes everything unless committed

    // An error: a failure; the batch is then only good for undoing.
    core::Result<void> add(const Sample& sample);
    core::Result<void> add(std::span<const Sample> samples);
    void countUnreadable(int64_t rows) { m_counts.unreadable += rows; }
    // The SHA-256 of the bytes imported, when it was not known at the start.
    void setBytesHash(const QByteArray& sha256) { m_sha256 = sha256; }
    core::Result<void> commit();

    int64_t importId() const { return m_import; }
    QString meterKey() const { return m_meterKey; }
    const Counts& counts() const { return m_counts; }

  private:
    struct Statements;
    explicit ImportBatch(Archive& archive);
    core::Result<void> start();
    core::Result<void> addChunk(std::span<const Sample> chunk);
    core::Result<void> settle(const Sample& x, const Sample& there);
    core::Result<void> insertNew(std::span<const Sample> fresh); // rows the archive does not hold
    core::Result<void> flushQuarters();
    core::Result<void> findLastHeld();
    core::Error closed() const; // the error of more samples after the commit

    Archive& m_archive;
    std::unique_ptr<Statements> m_st;
    int64_t m_import = 0, m_meter = 0;
    // The meter's last sample: chunks after it need no look-up of what is there.
    std::optional<int64_t> m_lastHeld;
    QString m_meterKey;
    QByteArray m_sha256;
    Counts m_counts;
    bool m_open = false;
};

} // namespace archive
