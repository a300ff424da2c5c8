#include "archive/Archive.h"

#include "archive/ArchiveSchema.h"
#include "archive/Quarters.h"
#include "archive/Sqlite.h"
#include "archive/WallClock.h"
#include "core/HeldFiles.h"
#include "core/Reading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace archive {

namespace {

using reading::DayMs;

// Extended result codes are switched on at open, so the low byte is masked off to reach the
// primary code: SQLITE_BUSY_SNAPSHOT maps as SQLITE_BUSY does. Any primary code not listed,
// SQLITE_IOERR among them, is Fault::Failed.
Fault faultOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return Fault::NotArchive;
    case SQLITE_CORRUPT:
        return Fault::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fault::Locked;
    case SQLITE_FULL:
        return Fault::DiskFull;
    case SQLITE_READONLY:
        return Fault::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Fault::CannotOpen;
    default:
        return Fault::Failed;
    }
}

// One sentence per fault, always naming the path. busyMs appears only in the Locked text, in
// seconds: 5000 gives "waited 5 s". The NotArchive, DiskFull and ReadOnly texts leave detail out;
// faults not listed read "path: detail".
QString faultText(Fault fault, const QString& path, const QString& detail,
                  int busyMs = Archive::BusyMs) {
    switch (fault) {
    case Fault::NotArchive:
        return QStringLiteral("%1 is not an archive of this program (not an SQLite database, or "
                              "another program's)")
            .arg(path);
    case Fault::Damaged:
        return QStringLiteral("%1 is damaged (%2); move it aside (q7320 archive move-aside "
                              "--archive %1) and a new archive is started")
            .arg(path, detail);
    case Fault::Locked:
        return QStringLiteral("%1 is in use by another program (waited %2 s); try again when it "
                              "is done")
            .arg(path)
            .arg(busyMs / 1000.0);
    case Fault::DiskFull:
        return QStringLiteral("no room left on the disk for %1").arg(path);
    case Fault::ReadOnly:
        return QStringLiteral("%1 cannot be written (read-only)").arg(path);
    case Fault::CannotOpen:
        return QStringLiteral("%1 cannot be opened (%2)").arg(path, detail);
    default:
        return QStringLiteral("%1: %2").arg(path, detail);
    }
}

// The fault a failure on this connection means. A disk I/O error is a full disk when the
// system says so; the program's own statements meet an unknown table or column only when the
// file's schema has been damaged.
Fault faultOn(sqlite3* db, int code) {
    // The same masking as in faultOf, because the connection reports extended codes.
    const int primary = code & 0xFF;
    // sqlite3_system_errno gives the operating system's errno from the connection's last failing
    // call. db is tested first because a failed open may give no handle.
    if (db && primary == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC) return Fault::DiskFull;
    // Only a generic SQLITE_ERROR is looked at more closely; its message text is the only thing
    // that tells a damaged schema apart from other errors.
    if (db && primary == SQLITE_ERROR) {
        const QString said = sql::lastMessage(db);
        if (said.startsWith(QLatin1String("no such table")) ||
            said.startsWith(QLatin1String("no such column")))
            return Fault::Damaged;
    }
    // Every case not caught above falls back to the plain code mapping.
    return faultOf(code);
}

// db defaults to null, so the disk-full and damaged-schema readings of faultOn apply only when a
// connection is passed in.
core::Error errorOf(int code, const QString& path, const QString& detail,
                    int busyMs = Archive::BusyMs, sqlite3* db = nullptr) {
    // The fault is worked out once and used both for the error's kind and for its text, so they
    // always agree.
    const Fault fault = faultOn(db, code);
    return faultError(fault, faultText(fault, path, detail, busyMs));
}

// For a fault already known without SQLite's code; busyMs takes its default, used only by the
// Locked text.
core::Error errorOf(Fault fault, const QString& path, const QString& detail) {
    return faultError(fault, faultText(fault, path, detail));
}

// The folder made 0700 when it is missing (a folder that is there is left as it is); the file
// made 0600 when it is missing, so that SQLite's -wal and -shm files take the same mode.
core::Result<void> prepareFile(const QString& path) {
    // info is reused below for the file's own existence and kind, after the folder has been seen
    // to.
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // QDir::mkpath makes every missing level; only the deepest one, the file's own folder, then
    // gets mode 0700 from chmod.
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return core::Error(QStringLiteral("the folder %1 cannot be made").arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // An existing file is taken as it is, its mode untouched; a folder or another non-regular
    // thing at the path is refused.
    if (info.exists()) {
        if (!info.isFile()) return core::Error(QStringLiteral("not a regular file"));
        return {};
    }
    // O_CREAT with O_EXCL creates the file only if it is still absent, so a file made by another
    // process in the meantime fails with EEXIST, which counts as success below. The 0600 mode is
    // still reduced by the process's umask.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return core::Error(QString::fromLocal8Bit(std::strerror(errno)));
    // The descriptor only served to create the file with its mode; SQLite opens the file again
    // itself.
    if (fd >= 0) ::close(fd);
    return {};
}

// Milliseconds since the epoch in UTC, stored as an import's imported_at.
int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A sample's values bound as the table holds them: null where the flags say absent.
void bindValues(sql::Statement& s, int first, const Sample& x) {
    // Binds four parameters from `first` on: co2, rh, temp, then flags. A value whose has-flag is
    // false is bound as NULL whatever its field holds, so the row's NULLs match its flags. With
    // first = 3 it binds ?3 to ?6.
    if (x.hasCo2())
        s.bind(first, x.co2);
    else
        s.bindNull(first);
    if (x.hasRh())
        s.bind(first + 1, x.rh);
    else
        s.bindNull(first + 1);
    if (x.hasTemp())
        s.bind(first + 2, x.temp);
    else
        s.bindNull(first + 2);
    // flags is bound whole, also when every value is present.
    s.bind(first + 3, int(x.flags));
}

// A sample from columns t, co2, rh, temp, flags starting at `first`.
Sample sampleAt(const sql::Statement& s, int first) {
    // Reads five columns in the order t, co2, rh, temp, flags; the value columns are read whatever
    // the flags say, and the flags tell which of them count.
    Sample x;
    x.t = s.int64(first);
    x.co2 = int32_t(s.int64(first + 1));
    x.rh = int32_t(s.int64(first + 2));
    x.temp = int32_t(s.int64(first + 3));
    x.flags = uint16_t(s.int64(first + 4));
    return x;
}

// Column positions follow ImportColumns exactly; the nullable ones (clock offset, first and last
// times) are read through optional so NULL stays distinct from zero.
ImportRecord importAt(const sql::Statement& s) {
    ImportRecord r;
    r.id = s.int64(0);
    r.kind = s.text(1);
    r.name = s.text(2);
    r.sha256 = s.blob(3);
    r.meter = s.text(4);
    r.clockOffsetMs = s.optional(5);
    r.importedAt = s.int64(6);
    r.first = s.optional(7);
    r.last = s.optional(8);
    r.added = s.int64(9);
    r.present = s.int64(10);
    r.conflicting = s.int64(11);
    r.unreadable = s.int64(12);
    return r;
}

// Ends in a space so that callers append their WHERE or ORDER BY. The LEFT JOIN keeps imports
// whose meter is NULL, and ifnull gives them an empty key.
constexpr const char* ImportColumns =
    "SELECT i.id, i.kind, i.name, i.sha256, ifnull(m.key, ''), i.clock_offset_ms, i.imported_at, "
    "i.first_t, i.last_t, i.added, i.present, i.conflicting, i.unreadable FROM imports i "
    "LEFT JOIN meters m ON m.id = i.meter ";

// The samples of a read held against the quarter-hour summaries kept with them. SQLite reads
// some damage without noticing (a damaged cell that seems another meter's ends a scan early; a
// value changed in place): a whole quarter hour whose samples disagree with its summary shows
// it, for one more row read per quarter hour.
class QuarterCheck {
  public:
    // m_firstQ is the first quarter hour starting at or after `from` (a division rounded up);
    // m_endQ ends before the last partial quarter because `to` is exclusive. With from =
    // 3·QuarterMs + 1 and to = 7·QuarterMs + 5, firstQ is 4 and endQ 7: quarters 4, 5 and 6 are
    // checked.
    QuarterCheck(sqlite3* db, int64_t meter, int64_t from, int64_t to)
        : m_firstQ(floorDiv(from, QuarterMs) + (floorDiv(from, QuarterMs) * QuarterMs != from)),
          m_endQ(floorDiv(to, QuarterMs)) {
        // With no whole quarter, m_more stays false: add ignores every sample and finish does
        // nothing.
        if (m_firstQ >= m_endQ) return; // no whole quarter hour
        m_sums = sql::Statement(db, std::string("SELECT q, ") + QuarterColumns +
                                        " FROM quarters WHERE meter = ? AND q >= ? AND q < ? "
                                        "ORDER BY q");
        // A prepare failure is kept in m_code instead of stopping the read; verdict reports it
        // once the samples are through.
        if (!m_sums.ok()) {
            m_code = sqlite3_errcode(db);
            return;
        }
        m_sums.bind(1, meter).bind(2, m_firstQ).bind(3, m_endQ);
        // Primes the first summary row, so that m_sums always sits on the next summary not yet met
        // while m_more is true.
        m_more = next();
    }
    // Each sample read, in time order.
    void add(const Sample& x) {
        // Samples outside the whole quarters are skipped. A sample in a new quarter first settles
        // the one just built; this relies on samples coming in time order, so each quarter's
        // samples arrive together.
        const int64_t q = quarterOf(x.t);
        if (q < m_firstQ || q >= m_endQ) return;
        if (m_made.n > 0 && q != m_q) meet();
        m_q = q;
        m_made.add(x);
    }
    // After the last sample: every summary left is met.
    void finish() {
        // The quarter still being built is met first; any summary left after it had no samples
        // read at all, which is itself a disagreement.
        if (m_made.n > 0) meet();
        while (m_more) {
            disagree(m_sums.int64(0));
            m_more = next();
        }
    }
    // SQLite's failure reading the summaries; SQLITE_OK when none.
    int code() const { return m_code; }
    // The first quarter hour (its start, ms) whose samples disagree with their summary.
    std::optional<int64_t> disagreeing() const { return m_wrong; }

  private:
    // A step that ends with anything other than SQLITE_DONE keeps that code for code() and ends
    // the walk.
    bool next() {
        if (m_sums.step()) return true;
        if (m_sums.code() != SQLITE_DONE) m_code = m_sums.code();
        return false;
    }
    // Only the first disagreeing quarter is kept, turned from a quarter number into its start in
    // milliseconds.
    void disagree(int64_t q) {
        if (!m_wrong) m_wrong = q * QuarterMs;
    }
    // Summaries come in q order, so any still before m_q had no samples; one at m_q is compared
    // with the built sum; no summary at m_q means samples without one. The built sum is cleared
    // for the next quarter.
    void meet() {
        while (m_more && m_sums.int64(0) < m_q) { // a summary whose samples were not read
            disagree(m_sums.int64(0));
            m_more = next();
        }
        if (m_more && m_sums.int64(0) == m_q) {
            if (!(quarterAt(m_sums, 1) == m_made)) disagree(m_q);
            m_more = next();
        } else {
            disagree(m_q); // samples without their summary
        }
        m_made = QuarterSum();
    }

    int64_t m_firstQ, m_endQ;
    sql::Statement m_sums;
    bool m_more = false;
    int m_code = SQLITE_OK;
    int64_t m_q = 0;
    QuarterSum m_made;
    std::optional<int64_t> m_wrong;
};

// One state of the archive for several statements (samples and their summaries, read side by
// side while another program writes): a read transaction, unless one is open already.
class Snapshot {
  public:
    // sqlite3_get_autocommit is nonzero only when no transaction is open; inside one (as after
    // beginReading) the snapshot adds nothing. If BEGIN fails, the statements still run, each on
    // its own state. A plain BEGIN is deferred, so the read snapshot is fixed by the first read
    // and holds until COMMIT.
    explicit Snapshot(sqlite3* db) : m_db(db), m_own(sqlite3_get_autocommit(db) != 0) {
        if (m_own && sql::exec(db, "BEGIN") != SQLITE_OK) m_own = false;
    }
    ~Snapshot() {
        // Commits only the transaction this object began.
        if (m_own) sql::exec(m_db, "COMMIT");
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

  private:
    sqlite3* m_db;
    bool m_own;
};

// Each table with its columns' names, in their order; an error: SQLite's code.
core::Result<std::map<QString, QStringList>> tablesOf(sqlite3* db) {
    std::map<QString, QStringList> tables;
    sql::Statement s(db, "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) "
                         "p WHERE m.type = 'table' ORDER BY m.name, p.cid");
    if (!s.ok()) return core::Error(QString(), sqlite3_errcode(db));
    while (s.step())
        tables[s.text(0)] << s.text(1);
    if (s.code() != SQLITE_DONE) return core::Error(QString(), s.code());
    return tables;
}

// The tables of a new archive, made once in memory by the same steps as every archive.
const std::map<QString, QStringList>& newestTables() {
    // Made on the first call only, by the same upgrade steps a file goes through, so it is what a
    // current archive holds. On any failure the map stays empty; sqlite3_close on a null handle
    // does nothing.
    static const std::map<QString, QStringList> tables = [] {
        sqlite3* db = nullptr;
        std::map<QString, QStringList> made;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            schema::upgrade(db, schema::steps()))
            if (core::Result<std::map<QString, QStringList>> t = tablesOf(db)) made = std::move(*t);
        sqlite3_close(db);
        return made;
    }();
    return tables;
}

// Where the file's tables differ from this version's: a schema whose text was damaged still
// parses, and the program's statements would meet "no such column" one by one. Empty: none.
core::Result<QString> tableDifference(sqlite3* db) {
    // Only the tables of a new archive are looked for; extra tables in the file are not reported.
    // Columns are compared by name and order together, and the first difference found is the one
    // returned.
    const core::Result<std::map<QString, QStringList>> found = tablesOf(db);
    if (!found) return found.error();
    for (const auto& [table, columns] : newestTables()) {
        const auto there = found->find(table);
        if (there == found->end()) return QStringLiteral("it has no table %1").arg(table);
        if (there->second != columns)
            return QStringLiteral("its table %1 has the columns %2 instead of %3")
                .arg(table, there->second.join(QLatin1Char(',')), columns.join(QLatin1Char(',')));
    }
    return QString();
}

// An ISO 8601 text in UTC, as the damage messages show times.
QString utcText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate);
}

} // namespace

// The text stored in imports.kind. The return after the switch covers a value outside the enum,
// giving an empty text.
QString kindName(ImportKind kind) {
    switch (kind) {
    case ImportKind::Download:
        return QStringLiteral("download");
    case ImportKind::Collection:
        return QStringLiteral("collection");
    case ImportKind::Chart:
        return QStringLiteral("chart");
    case ImportKind::Table:
        return QStringLiteral("table");
    case ImportKind::Recording:
        return QStringLiteral("recording");
    case ImportKind::Service:
        return QStringLiteral("service");
    }
    return {};
}

// ---- opening ------------------------------------------------------------------------------------

core::Result<std::unique_ptr<Archive>> Archive::open(const QString& path, int busyMs) {
    // No count of SQLite's memory: its lock costs more than the count is worth. Only before
    // SQLite starts; later, the call is refused and harmless.
    static std::once_flag quiet;
    // call_once makes sqlite3_config run at most once per process, and before this process's first
    // connection here.
    std::call_once(quiet, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // Folder and file are prepared before SQLite sees the path, so that SQLite's side files take
    // the same mode.
    if (const core::Result<void> made = prepareFile(path); !made)
        return errorOf(Fault::CannotOpen, path, made.message());
    sqlite3* db = nullptr;
    // NOMUTEX opens the connection without SQLite's per-connection mutex, so one connection must
    // be used from one thread at a time.
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails; its message is read before it is
    // closed.
    if (opened != SQLITE_OK) {
        core::Error error =
            errorOf(opened, path, db ? sql::lastMessage(db) : QString(), Archive::BusyMs, db);
        sqlite3_close(db);
        return error;
    }
    // From here the Archive owns db: every early return below closes it, and releases the held
    // file, through the destructor.
    std::unique_ptr<Archive> archive(new Archive(db, path, busyMs));
    // From here on the process holds SQLite's locks on the file: nothing else may open it.
    core::holdFile(path);
    // Extended codes are why faultOf and faultOn mask with 0xFF.
    sqlite3_extended_result_codes(db, 1);
    // A statement meeting another connection's lock waits up to busyMs before failing with
    // SQLITE_BUSY, which becomes Fault::Locked.
    sqlite3_busy_timeout(db, busyMs);
    // Turns a refused standing into an error: a failed inspection or upgrade by its SQLite code, a
    // newer archive into Fault::Newer, and any other standing into NotArchive.
    const auto refuse = [&](const core::Result<schema::Standing>& found) {
        if (!found) return errorOf(found.code(), path, found.message(), busyMs, db);
        if (found->upgrade == schema::Upgrade::Newer)
            return faultError(Fault::Newer,
                              QStringLiteral("%1 was written by a newer version of Q7320 (archive "
                                             "version %2; this one knows up to %3): it is left "
                                             "as it is")
                                  .arg(path)
                                  .arg(found->version)
                                  .arg(schema::newestVersion()));
        return errorOf(Fault::NotArchive, path, QString());
    };
    // What the file is, before anything is changed: another program's database, or a newer
    // archive, is left exactly as it is.
    if (const auto seen = schema::inspect(db, schema::steps());
        !seen || (seen->upgrade != schema::Upgrade::Done && seen->upgrade != schema::Upgrade::Due))
        return refuse(seen);
    // WAL: readers and a writer side by side; NORMAL: a commit survives the program being
    // killed (only a power cut may lose the last one). A cache that holds an import's pages.
    // cell_size_check: a damaged page is found when it is read, not taken for a short one.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                               "PRAGMA cache_size=-16384", "PRAGMA cell_size_check=ON"}) {
        sql::Statement s(db, pragma);
        if (s.ok()) s.step();
        if (!s.ok() || (s.code() != SQLITE_ROW && s.code() != SQLITE_DONE)) {
            // A failed prepare leaves the code on the connection; a failed step has it on the
            // statement.
            const int code = s.ok() ? s.code() : sqlite3_errcode(db);
            return errorOf(code, path, sql::lastMessage(db), busyMs, db);
        }
    }
    // The upgrade runs after WAL is on; anything but Done is refused, with the same wording as the
    // inspection.
    const core::Result<schema::Standing> outcome = schema::upgrade(db, schema::steps());
    if (!outcome || outcome->upgrade != schema::Upgrade::Done) return refuse(outcome);
    // Compared after the upgrade, so a file whose tables differ from a new archive's is reported
    // as damaged once instead of failing statement by statement later.
    const core::Result<QString> differs = tableDifference(db);
    if (!differs) return errorOf(differs.code(), path, sql::lastMessage(db), busyMs, db);
    if (!differs->isEmpty()) return errorOf(Fault::Damaged, path, *differs);
    return archive;
}

// sqlite3_close_v2 closes once any statements still open are finished. releaseFile pairs with the
// holdFile in open.
Archive::~Archive() {
    sqlite3_close_v2(m_db);
    core::releaseFile(m_path);
}

// The stamp format carries no colons. If that name is taken, -2, -3 and so on are appended until
// one is free; the new path is returned.
core::Result<QString> Archive::moveAside(const QString& path, const QDateTime& now) {
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    // The database file is renamed first; if a side file then cannot follow, the main file has
    // moved already.
    if (!QFile::rename(path, target))
        return core::Error(QStringLiteral("%1 cannot be renamed to %2").arg(path, target));
    // The journal files belong to the file they were written for: they go with it, so that
    // a new archive does not read them.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)))
            return core::Error(QStringLiteral("%1 cannot be renamed").arg(side));
    }
    return target;
}

// SQLite's message is read here, before anything else on the connection can replace it. Faults
// other than Failed keep faultText's wording, with doing and the message as detail.
core::Error Archive::failure(int code, const QString& doing) const {
    const QString detail = sql::lastMessage(m_db);
    core::Error error =
        errorOf(code, m_path, QStringLiteral("%1: %2").arg(doing, detail), m_busyMs, m_db);
    if (faultOf(error) == Fault::Failed)
        error.message = QStringLiteral("%1: %2: %3").arg(m_path, doing, detail);
    return error;
}

// m_sound is kept per Archive, so the check runs at most once per connection after it has passed;
// a failed check is repeated on the next write.
core::Result<void> Archive::soundForWriting() {
    if (m_sound) return {};
    // SQLite's check of the file's structure, stopped at the first finding: a second for a
    // decade of readings, once for each connection, before its first write.
    sql::Statement s(m_db, "PRAGMA quick_check(1)");
    // No row at all counts as a failure, with the code from the statement or the connection.
    if (!s.ok() || !s.step()) {
        const int code = s.ok() ? s.code() : sqlite3_errcode(m_db);
        return failure(code, QStringLiteral("checking the file before writing"));
    }
    const QString found = s.text(0).simplified(); // SQLite's finding runs over lines
    // quick_check answers exactly "ok" when it finds nothing; any other text is a finding and is
    // reported as damage.
    if (found != QLatin1String("ok"))
        return damaged(QStringLiteral("checking the file before writing: %1").arg(found));
    m_sound = true;
    return {};
}

// user_version is the schema's version number; -1 when it cannot be read, so it never equals a
// real version in checkFile.
int Archive::version() const {
    sql::Statement s(m_db, "PRAGMA user_version");
    return s.ok() && s.step() ? int(s.int64(0)) : -1;
}

// ---- meters -------------------------------------------------------------------------------------

core::Result<std::optional<int64_t>> Archive::meterId(const QString& key) {
    // An alias key finds the meter it was assigned to, and a meter's own key finds that meter;
    // only the first row is used. A key found in neither gives an empty optional.
    sql::Statement s(m_db, "SELECT meter FROM aliases WHERE key = ?1 UNION ALL "
                           "SELECT id FROM meters WHERE key = ?1");
    if (!s.ok()) return failure(sqlite3_errcode(m_db), QStringLiteral("reading the meters"));
    s.bind(1, key);
    if (s.step()) return std::optional<int64_t>(s.int64(0));
    if (s.code() != SQLITE_DONE) return failure(s.code(), QStringLiteral("reading the meters"));
    return std::optional<int64_t>();
}

core::Result<std::vector<MeterSummary>> Archive::meters(bool withGaps) {
    // Inside one snapshot the summaries' counts and the walk over samples below see the same rows,
    // so a difference between them is not a concurrent write.
    const Snapshot snapshot(m_db); // the counts and the walk see the same samples
    std::vector<MeterSummary> list;
    {
        // The counts come from the quarter-hour summaries (kept with the samples, verified by
        // check) and the ends from the samples' key: milliseconds for years of readings.
        sql::Statement s(m_db, "SELECT m.id, m.key, m.stand_in, "
                               "(SELECT group_concat(a.key, ' ') FROM aliases a "
                               "WHERE a.meter = m.id), "
                               "(SELECT sum(n) FROM quarters q WHERE q.meter = m.id), "
                               "(SELECT min(t) FROM samples x WHERE x.meter = m.id), "
                               "(SELECT max(t) FROM samples x WHERE x.meter = m.id) "
                               "FROM meters m ORDER BY m.key");
        // sum(n) is NULL for a meter with no summaries, and min and max are NULL for one with no
        // samples.
        if (!s.ok()) return failure(sqlite3_errcode(m_db), QStringLiteral("reading the meters"));
        while (s.step()) {
            MeterSummary m;
            m.id = s.int64(0);
            m.key = s.text(1);
            m.standIn = s.int64(2) != 0;
            const QString aliases = s.text(3);
            // QString::split of an empty text gives one empty item, hence the test before
            // splitting.
            if (!aliases.isEmpty()) m.aliases = aliases.split(QLatin1Char(' '));
            m.samples = s.int64(4);
            m.first = s.int64(5);
            m.last = s.int64(6);
            list.push_back(m);
        }
        if (s.code() != SQLITE_DONE) return failure(s.code(), QStringLiteral("reading the meters"));
    }
    // Without gaps, the counts and ends come only from the query above.
    if (!withGaps) return list;
    // One pass over each meter's times: count, ends, and the spacings between samples.
    sql::Statement times(m_db, "SELECT t FROM samples WHERE meter = ? ORDER BY t");
    // The walk recounts each meter's samples and replaces first and last with what it read; the
    // one times statement serves every meter, rebound and reset each time.
    for (MeterSummary& m : list) {
        const int64_t summed = m.samples;
        m.samples = 0;
        std::unordered_map<int64_t, int64_t> spacings;
        int64_t previous = 0;
        times.bind(1, m.id);
        while (times.step()) {
            const int64_t t = times.int64(0);
            // The first sample sets first; each later one counts the spacing from the sample
            // before it.
            if (m.samples++ == 0)
                m.first = t;
            else
                ++spacings[t - previous];
            previous = t;
        }
        const int code = times.code();
        times.reset();
        if (code != SQLITE_DONE) return failure(code, QStringLiteral("reading the samples"));
        // A walk that counts otherwise than the summaries means the summaries or the samples are
        // damaged, reported as such.
        if (m.samples != summed)
            return damaged(QStringLiteral("reading the samples: %1 has %2 samples, its "
                                          "quarter-hour summaries count %3")
                               .arg(m.key)
                               .arg(m.samples)
                               .arg(summed));
        m.last = previous;
        // usualSpacingMs becomes the most frequent spacing, the smaller of equally frequent ones.
        // With spacings {60000: 100, 120000: 3, 3600000: 1} it is 60000. A meter with fewer than
        // two samples has no spacings and keeps its starting value.
        int64_t most = 0;
        for (const auto& [spacing, n] : spacings)
            if (n > most || (n == most && spacing < m.usualSpacingMs)) {
                most = n;
                m.usualSpacingMs = spacing;
            }
        // A spacing counts as a gap only above twice the usual one: in the example, 120000 does
        // not, 3600000 does, so gaps is 1 and longestGapMs 3600000.
        for (const auto& [spacing, n] : spacings)
            if (spacing > 2 * m.usualSpacingMs) {
                m.gaps += n;
                m.longestGapMs = std::max(m.longestGapMs, spacing);
            }
    }
    return list;
}

// BEGIN IMMEDIATE takes the write lock at once, so no other writer changes the meters between the
// look-ups in assignWithin and its writes.
core::Result<Archive::Assigned> Archive::assign(const QString& key, const QString& serial) {
    const QString doing = QStringLiteral("assigning %1 to %2").arg(key, serial);
    if (core::Result<void> sound = soundForWriting(); !sound) return sound.error();
    if (sql::exec(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return failure(sqlite3_errcode(m_db), doing);
    core::Result<Assigned> done = assignWithin(key, serial);
    // A failed COMMIT turns success into an error carrying the connection's code.
    if (done && sql::exec(m_db, "COMMIT") != SQLITE_OK)
        done = core::Error(QString(), sqlite3_errcode(m_db));
    if (done) return done;
    // An error with SQLite's code is told as the archive's fault; one without, in its words.
    core::Error error =
        done.code() != 0 ? failure(done.code(), doing) : faultError(Fault::Failed, done.message());
    sql::exec(m_db, "ROLLBACK");
    return error;
}

core::Result<Archive::Assigned> Archive::assignWithin(const QString& key, const QString& serial) {
    const core::Result<int64_t> from = standInMeter(key);
    if (!from) return from.error();
    if (key == serial)
        return core::Error(QStringLiteral("%1 cannot be assigned to itself").arg(key));
    const core::Result<int64_t> to = meterOfKey(serial);
    if (!to) return to.error();
    const core::Result<Moved> moved = moveSamples(*from, *to);
    if (!moved) return moved.error();
    // The meter's summaries take what moved in; the key's go with it.
    if (moved->counts.moved > 0 &&
        !rebuildQuarters(*to, quarterOf(moved->lo), quarterOf(moved->hi)))
        return core::Error(QString(), sqlite3_errcode(m_db));
    // The key's meter is then emptied and removed: its samples and summaries are deleted (those
    // not moved were counted as present or in conflict), while its conflicts, imports and aliases
    // are handed to the receiving meter before its row goes.
    for (const char* text :
         {"DELETE FROM samples WHERE meter = ?1", "DELETE FROM quarters WHERE meter = ?1",
          "UPDATE conflicts SET meter = ?2 WHERE meter = ?1",
          "UPDATE imports SET meter = ?2 WHERE meter = ?1",
          "UPDATE aliases SET meter = ?2 WHERE meter = ?1", "DELETE FROM meters WHERE id = ?1"}) {
        sql::Statement s(m_db, text);
        s.bind(1, *from).bind(2, *to);
        if (!s.ok() || !s.run())
            return core::Error(QString(), s.ok() ? s.code() : sqlite3_errcode(m_db));
    }
    // The key itself becomes an alias, so later imports and look-ups under it reach the receiving
    // meter.
    sql::Statement alias(m_db, "INSERT INTO aliases(key, meter) VALUES(?, ?)");
    alias.bind(1, key).bind(2, *to);
    if (!alias.ok() || !alias.run())
        return core::Error(QString(), alias.ok() ? alias.code() : sqlite3_errcode(m_db));
    return moved->counts;
}

core::Result<int64_t> Archive::standInMeter(const QString& key) {
    // A key not found as a meter is either assigned already (then the message names its meter) or
    // not held at all.
    sql::Statement s(m_db, "SELECT id, stand_in FROM meters WHERE key = ?");
    s.bind(1, key);
    if (!s.step()) {
        if (s.code() != SQLITE_DONE) return core::Error(QString(), s.code());
        sql::Statement alias(m_db, "SELECT m.key FROM aliases a JOIN meters m ON m.id = "
                                   "a.meter WHERE a.key = ?");
        alias.bind(1, key);
        if (alias.step())
            return core::Error(
                QStringLiteral("%1 is assigned to %2 already").arg(key, alias.text(0)));
        return core::Error(QStringLiteral("the archive holds no meter %1").arg(key));
    }
    // Only meters made with stand_in set can be assigned.
    if (s.int64(1) == 0)
        return core::Error(QStringLiteral("%1 is a meter's serial string, not a stand-in key: "
                                          "only stand-in keys are assigned")
                               .arg(key));
    return s.int64(0);
}

core::Result<int64_t> Archive::meterOfKey(const QString& serial) {
    // Looked up like meterId; a serial found in neither table becomes a meter row with stand_in 0,
    // whose id comes from sqlite3_last_insert_rowid.
    sql::Statement find(m_db, "SELECT meter FROM aliases WHERE key = ?1 UNION ALL "
                              "SELECT id FROM meters WHERE key = ?1");
    find.bind(1, serial);
    if (find.step()) return find.int64(0);
    if (find.code() != SQLITE_DONE) return core::Error(QString(), find.code());
    sql::Statement make(m_db, "INSERT INTO meters(key, stand_in) VALUES(?, 0)");
    make.bind(1, serial);
    if (!make.run()) return core::Error(QString(), make.code());
    return int64_t(sqlite3_last_insert_rowid(m_db));
}

core::Result<Archive::Moved> Archive::moveSamples(int64_t from, int64_t to) {
    const auto failed = [](int code) { return core::Error(QString(), code); };
    Moved moved;
    // What each import's samples became: the ones not moved count as present or in conflict.
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> dropped;
    // The key's samples are read in time order, so the first moved one gives lo and the last gives
    // hi.
    sql::Statement each(m_db, "SELECT t, co2, rh, temp, flags, source FROM samples WHERE "
                              "meter = ? ORDER BY t");
    // With ON CONFLICT DO NOTHING a sample already held at that place inserts nothing;
    // sqlite3_changes then tells a move (1) from a clash.
    sql::Statement insert(m_db, "INSERT INTO samples VALUES(?,?,?,?,?,?,?) ON CONFLICT "
                                "DO NOTHING");
    sql::Statement existing(m_db, "SELECT t, co2, rh, temp, flags FROM samples WHERE "
                                  "meter = ? AND t = ?");
    sql::Statement conflict(m_db, "INSERT INTO conflicts(meter, t, co2, rh, temp, flags, "
                                  "source) VALUES(?,?,?,?,?,?,?)");
    if (!each.ok() || !insert.ok() || !existing.ok() || !conflict.ok())
        return failed(sqlite3_errcode(m_db));
    each.bind(1, from);
    while (each.step()) {
        const Sample x = sampleAt(each, 0);
        const int64_t source = each.int64(5);
        insert.bind(1, to).bind(2, x.t);
        bindValues(insert, 3, x);
        insert.bind(7, source);
        if (!insert.run()) return failed(insert.code());
        if (sqlite3_changes(m_db) == 1) {
            if (moved.counts.moved++ == 0) moved.lo = x.t;
            moved.hi = x.t;
            continue;
        }
        existing.bind(1, to).bind(2, x.t);
        // After a clash the receiving meter's sample at that time is read back and compared.
        if (!existing.step()) return failed(existing.code());
        const Sample there = sampleAt(existing, 0);
        existing.reset();
        // An equal reading counts as present and a different one as a conflict, recorded under the
        // receiving meter with the import that brought it; both are tallied per import in dropped.
        if (sameReading(there, x)) {
            ++moved.counts.present;
            ++dropped[source].first;
            continue;
        }
        ++moved.counts.conflicting;
        ++dropped[source].second;
        conflict.bind(1, to).bind(2, x.t);
        bindValues(conflict, 3, x);
        conflict.bind(7, source);
        if (!conflict.run()) return failed(conflict.code());
    }
    if (each.code() != SQLITE_DONE) return failed(each.code());
    // Each import loses from added what it now holds nowhere and gains it under present or
    // conflicting. Import 5 with 100 added, 3 found present and 1 in conflict ends with 96 added,
    // present + 3, conflicting + 1, which keeps checkImportCounts agreeing.
    sql::Statement recount(m_db, "UPDATE imports SET added = added - ?2 - ?3, "
                                 "present = present + ?2, conflicting = conflicting + ?3 "
                                 "WHERE id = ?1");
    for (const auto& [source, counts] : dropped) {
        recount.bind(1, source).bind(2, counts.first).bind(3, counts.second);
        if (!recount.run()) return failed(recount.code());
    }
    return moved;
}

// ---- imports ------------------------------------------------------------------------------------

core::Result<std::optional<ImportRecord>> Archive::importOfBytes(const QByteArray& sha256) {
    // The lowest id with that hash wins. Imports stored without a hash hold NULL there, which an
    // equality never matches.
    sql::Statement s(m_db, std::string(ImportColumns) + "WHERE i.sha256 = ? ORDER BY i.id LIMIT 1");
    if (!s.ok()) return failure(sqlite3_errcode(m_db), QStringLiteral("reading the imports"));
    s.bindBlob(1, sha256);
    if (s.step()) return std::optional<ImportRecord>(importAt(s));
    if (s.code() != SQLITE_DONE) return failure(s.code(), QStringLiteral("reading the imports"));
    return std::optional<ImportRecord>();
}

core::Result<bool> Archive::importOfSize(int64_t bytes) {
    // Only whether some import had exactly that size; the rows themselves are not read.
    sql::Statement s(m_db, "SELECT 1 FROM imports WHERE bytes = ? LIMIT 1");
    if (s.ok()) {
        s.bind(1, bytes);
        if (s.step()) return true;
        if (s.code() == SQLITE_DONE) return false;
    }
    return failure(s.ok() ? s.code() : sqlite3_errcode(m_db),
                   QStringLiteral("reading the imports"));
}

core::Result<std::vector<ImportRecord>> Archive::imports() {
    // Imports in id order, which is the order they were begun in.
    sql::Statement s(m_db, std::string(ImportColumns) + "ORDER BY i.id");
    std::vector<ImportRecord> list;
    while (s.ok() && s.step())
        list.push_back(importAt(s));
    if (!s.ok() || s.code() != SQLITE_DONE)
        return failure(s.ok() ? s.code() : sqlite3_errcode(m_db),
                       QStringLiteral("reading the imports"));
    return list;
}

core::Result<std::vector<Conflict>> Archive::conflicts() {
    // The LEFT JOIN on samples gives the archived reading at the conflict's time, or NULL columns
    // when none is held; the inner JOIN on meters leaves out conflicts whose meter is gone. c.id
    // orders conflicts at the same time.
    sql::Statement s(m_db, "SELECT m.key, s.t, s.co2, s.rh, s.temp, s.flags, c.t, c.co2, c.rh, "
                           "c.temp, c.flags, c.source, ifnull(i.name, '') FROM conflicts c "
                           "JOIN meters m ON m.id = c.meter "
                           "LEFT JOIN samples s ON s.meter = c.meter AND s.t = c.t "
                           "LEFT JOIN imports i ON i.id = c.source ORDER BY m.key, c.t, c.id");
    std::vector<Conflict> list;
    while (s.ok() && s.step()) {
        Conflict c;
        c.meter = s.text(0);
        c.archived = sampleAt(s, 1);
        c.other = sampleAt(s, 6);
        c.importId = s.int64(11);
        c.importName = s.text(12);
        list.push_back(c);
    }
    if (!s.ok() || s.code() != SQLITE_DONE)
        return failure(s.ok() ? s.code() : sqlite3_errcode(m_db),
                       QStringLiteral("reading the conflicts"));
    return list;
}

// ---- reading ------------------------------------------------------------------------------------

core::Result<void> Archive::beginReading() {
    // A deferred read transaction: Snapshot then finds one open and adds none, so every read until
    // endReading sees one state of the archive.
    if (sql::exec(m_db, "BEGIN") != SQLITE_OK)
        return failure(sqlite3_errcode(m_db), QStringLiteral("reading"));
    return {};
}

void Archive::endReading() {
    sql::exec(m_db, "COMMIT");
}

core::Result<void> Archive::read(int64_t meter, int64_t from, int64_t to,
                                 const std::function<bool(std::span<const Sample>)>& block) {
    // Reads through the summaries check; rebuildQuarters is the one caller here that passes false.
    return readSamples(meter, from, to, block, true);
}

core::Result<void> Archive::readSamples(int64_t meter, int64_t from, int64_t to,
                                        const std::function<bool(std::span<const Sample>)>& block,
                                        bool checked) {
    const QString doing = QStringLiteral("reading the samples");
    std::optional<Snapshot> snapshot; // ended after the statements below
    if (checked) snapshot.emplace(m_db);
    // from is inclusive and to exclusive.
    sql::Statement s(m_db, "SELECT t, co2, rh, temp, flags FROM samples WHERE meter = ? AND "
                           "t >= ? AND t < ? ORDER BY t");
    if (!s.ok()) return failure(sqlite3_errcode(m_db), doing);
    s.bind(1, meter).bind(2, from).bind(3, to);
    std::optional<QuarterCheck> sums;
    if (checked) sums.emplace(m_db, meter, from, to);
    // Samples are handed over 4096 at a time; the vector is reused, so a block must not be kept
    // after the call returns.
    constexpr size_t BlockSize = 4096;
    std::vector<Sample> samples;
    samples.reserve(BlockSize);
    while (s.step()) {
        samples.push_back(sampleAt(s, 0));
        // Each sample goes to the check before its block is handed over.
        if (sums) sums->add(samples.back());
        if (samples.size() == BlockSize) {
            // A block returning false stops the read early with success; the summaries check is
            // then not finished and no damage is reported.
            if (!block(samples)) return {};
            samples.clear();
        }
    }
    if (s.code() != SQLITE_DONE) return failure(s.code(), doing);
    if (!samples.empty() && !block(samples)) return {};
    if (!sums) return {};
    // The check ends only after every sample has been read, so summaries left over count as
    // disagreements.
    sums->finish();
    return verdict(sums->code(), sums->disagreeing(), doing);
}

core::Result<void> Archive::verdict(int code, std::optional<int64_t> disagreeing,
                                    const QString& doing) {
    // SQLite's failure reading the summaries is reported before any disagreement.
    if (code != SQLITE_OK) return failure(code, doing);
    // The first disagreeing quarter is named by its UTC start.
    if (disagreeing)
        return damaged(QStringLiteral("%1: the samples of the quarter hour from %2 disagree with "
                                      "its summary")
                           .arg(doing, utcText(*disagreeing)));
    return {};
}

core::Error Archive::damaged(const QString& detail) const {
    // A Damaged error for this archive's path with the given detail.
    return errorOf(Fault::Damaged, m_path, detail);
}

core::Result<int64_t> Archive::count(int64_t meter, int64_t from, int64_t to, uint16_t flags) {
    // flags & ?4 = ?4 keeps samples carrying every bit of the given flags; flags 0 counts every
    // sample in [from, to).
    sql::Statement s(m_db, "SELECT count(*) FROM samples WHERE meter = ? AND t >= ? AND t < ? "
                           "AND flags & ?4 = ?4");
    if (s.ok()) {
        s.bind(1, meter).bind(2, from).bind(3, to).bind(4, int(flags));
        if (s.step()) return s.int64(0);
    }
    return failure(s.ok() ? s.code() : sqlite3_errcode(m_db),
                   QStringLiteral("counting the samples"));
}

core::Result<std::vector<Sample>> Archive::page(int64_t meter, int64_t from, int64_t to,
                                                int limit) {
    // The page and its check against the summaries read the same state.
    const Snapshot snapshot(m_db);
    sql::Statement s(m_db, "SELECT t, co2, rh, temp, flags FROM samples WHERE meter = ? AND "
                           "t >= ? AND t < ? ORDER BY t LIMIT ?");
    std::vector<Sample> out;
    const QString doing = QStringLiteral("reading the samples");
    if (!s.ok()) return failure(sqlite3_errcode(m_db), doing);
    s.bind(1, meter).bind(2, from).bind(3, to).bind(4, limit);
    while (s.step())
        out.push_back(sampleAt(s, 0));
    if (s.code() != SQLITE_DONE) return failure(s.code(), doing);
    // Held against the summaries up to the quarter hour a full page may end inside.
    const bool full = int64_t(out.size()) == int64_t(limit) && !out.empty();
    const int64_t end = full ? quarterOf(out.back().t) * QuarterMs : to;
    QuarterCheck sums(m_db, meter, from, end);
    for (const Sample& x : out)
        if (x.t < end) sums.add(x);
    sums.finish();
    if (core::Result<void> held = verdict(sums.code(), sums.disagreeing(), doing); !held)
        return held.error();
    return out;
}

core::Result<void>
Archive::readQuarters(int64_t meter, int64_t fromQ, int64_t toQ,
                      const std::function<void(int64_t q, const QuarterSum&)>& each) {
    // Quarter numbers in [fromQ, toQ); the summaries are handed over as stored, not held against
    // samples.
    sql::Statement s(m_db, std::string("SELECT q, ") + QuarterColumns +
                               " FROM quarters WHERE meter = ? AND q >= ? AND q < ? ORDER BY q");
    if (!s.ok()) return failure(sqlite3_errcode(m_db), QStringLiteral("reading the summaries"));
    s.bind(1, meter).bind(2, fromQ).bind(3, toQ);
    while (s.step())
        each(s.int64(0), quarterAt(s, 1));
    if (s.code() != SQLITE_DONE) return failure(s.code(), QStringLiteral("reading the summaries"));
    return {};
}

// Reports, in time order, either each sample as a one-sample QuarterSum at its time, or, when
// quarters is set, each whole quarter's stored sum at its start.
core::Result<void> Archive::scan(int64_t meter, int64_t from, int64_t to, bool quarters,
                                 const std::function<void(int64_t t, const QuarterSum&)>& each) {
    // The whole quarter hours inside the range from their sums, the rest from the samples.
    const int64_t firstQ = quarters ? floorDiv(from + QuarterMs - 1, QuarterMs) : 0;
    const int64_t endQ = quarters ? floorDiv(to, QuarterMs) : 0;
    // Samples come through read, so a range holding whole quarter hours is also held against their
    // summaries; an empty range reads nothing.
    const auto samples = [&](int64_t a, int64_t b) -> core::Result<void> {
        if (a >= b) return {};
        return read(meter, a, b, [&](std::span<const Sample> block) {
            QuarterSum one;
            for (const Sample& x : block) {
                one = QuarterSum();
                one.add(x);
                each(x.t, one);
            }
            return true;
        });
    };
    // With no whole quarter inside, the whole range is read as samples.
    if (!quarters || firstQ >= endQ) return samples(from, to);
    if (core::Result<void> before = samples(from, firstQ * QuarterMs); !before) return before;
    if (core::Result<void> whole =
            readQuarters(meter, firstQ, endQ,
                         [&](int64_t q, const QuarterSum& sum) { each(q * QuarterMs, sum); });
        !whole)
        return whole;
    return samples(endQ * QuarterMs, to);
}

core::Result<std::vector<Bucket>> Archive::minMax(int64_t meter, int64_t from, int64_t to,
                                                  int buckets) {
    std::vector<Bucket> out;
    // Too few buckets or an empty range give an empty list without reading.
    if (buckets < 1 || to <= from) return out;
    // span is __int128 so that to − from and the products span·b below cannot overflow int64.
    const __int128 span = __int128(to) - from;
    // Buckets of an hour or more take whole quarter hours (each by its start).
    const bool quarters = span / buckets >= 4 * QuarterMs;
    Bucket current;
    int64_t index = -1, next = from; // the current bucket, and where the next one begins
    // Widens one value's range by a part; an empty part changes nothing and the first non-empty
    // one sets both ends.
    const auto widen = [](int32_t& lo, int32_t& hi, int32_t& n, const QuarterSum::Part& p) {
        if (p.n == 0) return;
        lo = n == 0 ? p.min : std::min(lo, p.min);
        hi = n == 0 ? p.max : std::max(hi, p.max);
        n += int32_t(p.n);
    };
    const core::Result<void> ok =
        scan(meter, from, to, quarters, [&](int64_t t, const QuarterSum& s) {
            // The bucket is worked out again only once t reaches the next bucket's start; buckets
            // that no time falls in are not emitted.
            if (t >= next || index < 0) {
                // b is ⌊(t − from)·buckets/span⌋: with from 0, to 1000 and 4 buckets, t = 260
                // gives bucket 1, starting at 250.
                const int64_t b = int64_t((__int128(t) - from) * buckets / span);
                if (b != index) {
                    if (index >= 0) out.push_back(current);
                    current = Bucket();
                    current.from = from + int64_t(span * b / buckets);
                    index = b;
                    // next is rounded up, the smallest offset whose bucket index exceeds b: for b
                    // = 1 it is ⌈2000/4⌉ = 500.
                    next = from + int64_t((span * (b + 1) + buckets - 1) / buckets);
                }
            }
            // count adds samples, while each value's own count adds only its present readings.
            current.count += int32_t(s.n);
            widen(current.co2Min, current.co2Max, current.co2Count, s.co2);
            widen(current.rhMin, current.rhMax, current.rhCount, s.rh);
            widen(current.tempMin, current.tempMax, current.tempCount, s.temp);
        });
    if (!ok) return ok.error();
    // The last bucket is still open when the scan ends.
    if (index >= 0) out.push_back(current);
    return out;
}

core::Result<std::vector<Day>> Archive::dailyMeans(int64_t meter, int64_t from, int64_t to,
                                                   ZoneClock& zone) {
    std::vector<Day> out;
    QuarterSum day;
    int64_t dayEnd = from; // where the current local day ends, as a moment
    // Fills the last Day from the sum gathered since it began, then clears the sum; a value with
    // no readings gets mean 0.
    const auto close = [&] {
        if (out.empty()) return;
        Day& d = out.back();
        d.samples = day.n;
        const auto stat = [](Day::Stat& s, const QuarterSum::Part& p) {
            s.count = p.n;
            s.mean = p.n ? double(p.sum) / double(p.n) : 0;
            s.min = p.min;
            s.max = p.max;
        };
        stat(d.co2, day.co2);
        stat(d.rh, day.rh);
        stat(d.temp, day.temp);
        day = QuarterSum();
    };
    // Local days begin at whole quarter hours in every zone: the quarters' sums serve.
    const core::Result<void> ok = scan(meter, from, to, true, [&](int64_t t, const QuarterSum& s) {
        if (out.empty() || t >= dayEnd) {
            // The day number is the wall time that zone.wallOf gives, divided by DayMs and rounded
            // down.
            const int64_t dayNumber = floorDiv(zone.wallOf(t), DayMs);
            // A new Day starts only when the number changes, so days without readings get no
            // entry.
            if (out.empty() || out.back().day != dayNumber) {
                close();
                out.push_back(Day());
                out.back().day = dayNumber;
                // The next local midnight, as the zone has it.
                dayEnd = zone.momentsOf((dayNumber + 1) * DayMs).first;
            }
        }
        day.merge(s);
    });
    if (!ok) return ok.error();
    // Closes the day still open; with no readings, out is empty and close does nothing.
    close();
    return out;
}

bool Archive::rebuildQuarters(int64_t meter, int64_t fromQ, int64_t toQ) {
    // toQ is inclusive here, matching the read up to (toQ + 1)·QuarterMs below.
    sql::Statement drop(m_db, "DELETE FROM quarters WHERE meter = ? AND q >= ? AND q <= ?");
    drop.bind(1, meter).bind(2, fromQ).bind(3, toQ);
    if (!drop.ok() || !drop.run()) return false;
    sql::Statement put(m_db, QuarterUpsert);
    if (!put.ok()) return false;
    std::map<int64_t, QuarterSum> sums;
    bool written = true;
    // Writes the gathered sums through the upsert; one failed write makes written false while the
    // rest are still tried.
    const auto flush = [&] {
        for (const auto& [q, sum] : sums) {
            bindQuarter(put, meter, q, sum);
            written = written && put.run();
        }
        sums.clear();
    };
    // Not held against the summaries: they are the ones being made again.
    const core::Result<void> ok = readSamples(
        meter, fromQ * QuarterMs, (toQ + 1) * QuarterMs,
        [&](std::span<const Sample> block) {
            for (const Sample& x : block)
                sums[quarterOf(x.t)].add(x);
            // Sums are flushed once more than 4096 quarters are pending; returning written stops
            // the read after a failed write.
            if (sums.size() > 4096) flush();
            return written;
        },
        false);
    flush();
    // False on any failure; callers read the connection's code for it.
    return ok && written;
}

// ---- checking -----------------------------------------------------------------------------------

core::Result<QStringList> Archive::check() {
    QStringList findings;
    // Four checks in this order; the first that fails to run ends the whole check, otherwise their
    // findings are joined and an empty list means nothing found.
    for (const auto step : {&Archive::checkFile, &Archive::checkLinks, &Archive::checkQuarters,
                            &Archive::checkImportCounts}) {
        const core::Result<QStringList> found = (this->*step)();
        if (!found) return found.error();
        findings << *found;
    }
    return findings;
}

core::Error Archive::checkFailed(const QString& doing) const {
    // Worded with the connection's last code.
    return failure(sqlite3_errcode(m_db), doing);
}

core::Result<QStringList> Archive::checkFile() {
    QStringList findings;
    // integrity_check stops after 100 findings; a sound file answers with one row, "ok".
    sql::Statement s(m_db, "PRAGMA integrity_check(100)");
    if (!s.ok()) return checkFailed(QStringLiteral("checking the file"));
    while (s.step()) {
        const QString line = s.text(0);
        if (line != QLatin1String("ok")) findings << QStringLiteral("SQLite: ") + line;
    }
    if (s.code() != SQLITE_DONE) return checkFailed(QStringLiteral("checking the file"));
    // A version other than this program's is a finding, not a failure.
    if (version() != schema::newestVersion())
        findings << QStringLiteral("the archive is at version %1, this program's is %2")
                        .arg(version())
                        .arg(schema::newestVersion());
    return findings;
}

core::Result<QStringList> Archive::checkLinks() {
    const struct {
        const char* query;
        const char* finding;
    } counts[] = {
        {"SELECT count(*) FROM samples WHERE meter NOT IN (SELECT id FROM meters)",
         "%1 samples of no known meter"},
        {"SELECT count(*) FROM samples WHERE source NOT IN (SELECT id FROM imports)",
         "%1 samples brought by no known import"},
        {"SELECT count(*) FROM samples WHERE (co2 IS NULL) != ((flags & 3) != 0) OR "
         "(rh IS NULL) != ((flags & 12) != 0) OR (temp IS NULL) != ((flags & 112) != 0) OR "
         "flags & ~255 != 0",
         "%1 samples whose values and over-range or missing marks disagree"},
        {"SELECT count(*) FROM conflicts WHERE meter NOT IN (SELECT id FROM meters) OR source "
         "NOT IN (SELECT id FROM imports)",
         "%1 conflicts of no known meter or import"},
        {"SELECT count(*) FROM aliases WHERE meter NOT IN (SELECT id FROM meters)",
         "%1 assigned keys of no known meter"},
        {"SELECT count(*) FROM imports WHERE meter IS NOT NULL AND meter NOT IN "
         "(SELECT id FROM meters)",
         "%1 imports of no known meter"},
    };
    QStringList findings;
    for (const auto& c : counts) {
        sql::Statement s(m_db, c.query);
        // Each query yields one count; a nonzero count becomes its finding.
        if (!s.ok() || !s.step()) return checkFailed(QStringLiteral("checking the tables"));
        if (s.int64(0) != 0) findings << QString::fromLatin1(c.finding).arg(s.int64(0));
    }
    return findings;
}

// The quarter-hour summaries against their samples, both in key order, side by side.
core::Result<QStringList> Archive::checkQuarters() {
    // Both statements go in (meter, time) order, so one merge pass compares every quarter with its
    // summary across every meter.
    sql::Statement samples(m_db, "SELECT meter, t, co2, rh, temp, flags FROM samples ORDER "
                                 "BY meter, t");
    sql::Statement sums(m_db, std::string("SELECT meter, q, ") + QuarterColumns +
                                  " FROM quarters ORDER BY meter, q");
    if (!samples.ok() || !sums.ok()) return checkFailed(QStringLiteral("checking the summaries"));
    int64_t wrong = 0;
    // Primes the first summary row, as in QuarterCheck.
    bool more = sums.step();
    // Compares the next summary rows up to (meter, q) with the sum made of the samples.
    const auto meet = [&](int64_t meter, int64_t q, const QuarterSum& made) {
        // Summaries ordered before (meter, q) had no samples, and each counts once as wrong.
        while (more && (sums.int64(0) < meter || (sums.int64(0) == meter && sums.int64(1) < q))) {
            ++wrong; // a summary of no samples
            more = sums.step();
        }
        if (more && sums.int64(0) == meter && sums.int64(1) == q) {
            if (!(quarterAt(sums, 2) == made)) ++wrong;
            more = sums.step();
        } else {
            ++wrong; // samples without their summary
        }
    };
    // meter and q are the group being summed; they are read only once made holds a sample.
    int64_t meter = 0, q = 0;
    QuarterSum made;
    while (samples.step()) {
        // Values start at column 1, after the meter.
        Sample x = sampleAt(samples, 1);
        const int64_t m = samples.int64(0), xq = quarterOf(x.t);
        // A change of meter or quarter ends the group just built.
        if (made.n > 0 && (m != meter || xq != q)) {
            meet(meter, q, made);
            made = QuarterSum();
        }
        meter = m;
        q = xq;
        made.add(x);
    }
    if (samples.code() != SQLITE_DONE) return checkFailed(QStringLiteral("checking the summaries"));
    // The last group is met after the samples run out.
    if (made.n > 0) meet(meter, q, made);
    // Summaries left now have no samples at all.
    while (more) {
        ++wrong;
        more = sums.step();
    }
    if (sums.code() != SQLITE_DONE) return checkFailed(QStringLiteral("checking the summaries"));
    // Only the number of disagreeing quarters is reported, not which ones.
    if (!wrong) return QStringList();
    return QStringList{
        QStringLiteral("%1 quarter-hour summaries disagree with their samples").arg(wrong)};
}

// Each import's samples, counted in one pass, against what it said it added.
core::Result<QStringList> Archive::checkImportCounts() {
    // Samples are counted by source in one pass. Samples whose source is no import are counted
    // here but not reported; checkLinks reports them.
    std::unordered_map<int64_t, int64_t> bySource;
    {
        sql::Statement s(m_db, "SELECT source FROM samples");
        if (!s.ok()) return checkFailed(QStringLiteral("checking the imports"));
        while (s.step())
            ++bySource[s.int64(0)];
        if (s.code() != SQLITE_DONE) return checkFailed(QStringLiteral("checking the imports"));
    }
    QStringList findings;
    sql::Statement s(m_db, "SELECT id, added FROM imports ORDER BY id");
    if (!s.ok()) return checkFailed(QStringLiteral("checking the imports"));
    while (s.step()) {
        const auto found = bySource.find(s.int64(0));
        // An import none of whose samples are held counts as holding 0.
        const int64_t held = found == bySource.end() ? 0 : found->second;
        if (held != s.int64(1))
            findings << QStringLiteral("import %1 added %2 samples, the archive holds %3 of them")
                            .arg(s.int64(0))
                            .arg(s.int64(1))
                            .arg(held);
    }
    if (s.code() != SQLITE_DONE) return checkFailed(QStringLiteral("checking the imports"));
    return findings;
}

// ---- importing ----------------------------------------------------------------------------------

// Samples go in a chunk at a time: one look-up of what the chunk's time range holds already,
// then one statement inserting the whole chunk when it is all new (SQLite's cost is mostly per
// statement, not per row). The chunk's meter (?1) and import (?2) are bound once for all its
// rows; each row's time and values take five parameters from ?3 on.
constexpr int Chunk = 256;
// Each row in chunkInsert takes five parameters from ?3 on: row i has ?(3+5i) to ?(7+5i), so row 0
// has ?3 to ?7 and row 1 ?8 to ?12; ?1 and ?2 serve every row.
constexpr int ChunkRowValues = 5;

// Each row reads (?1, t, co2, rh, temp, flags, ?2), in the same column order as the single-row
// insert: meter first, import last.
std::string chunkInsert() {
    std::string text = "INSERT INTO samples VALUES";
    for (int i = 0; i < Chunk; ++i) {
        text += i == 0 ? "(?1" : ",(?1";
        for (int v = 0; v < ChunkRowValues; ++v)
            text += ",?" + std::to_string(3 + ChunkRowValues * i + v);
        text += ",?2)";
    }
    return text;
}

// Quarter-hour sums go in so many at a time, for the same reason.
constexpr int QuarterChunk = 32;

// Prepared once when the batch starts; there and fresh are reused from chunk to chunk, and
// quarters is keyed by quarter number.
struct ImportBatch::Statements {
    sql::Statement insert, insertChunk, range, seen, conflict, quarter, quarterChunk;
    std::vector<Sample> there, fresh;
    // The quarter-hour sums of the samples added, not yet in the table.
    std::map<int64_t, QuarterSum> quarters;
};

// Only binds the archive; start() opens the transaction.
ImportBatch::ImportBatch(Archive& archive) : m_archive(archive) {}

core::Result<void> ImportBatch::findLastHeld() {
    // max(t) is NULL for a meter with no samples, leaving m_lastHeld empty, so chunks skip the
    // range look-up until something is held.
    sql::Statement s(m_archive.handle(), "SELECT max(t) FROM samples WHERE meter = ?");
    s.bind(1, m_meter);
    if (!s.ok() || !s.step())
        return m_archive.failure(s.ok() ? s.code() : sqlite3_errcode(m_archive.handle()),
                                 QStringLiteral("importing"));
    m_lastHeld = s.optional(0);
    return {};
}

core::Result<void> ImportBatch::start() {
    sqlite3* db = m_archive.handle();
    // Checked before the first write, then the write lock is taken at once.
    if (core::Result<void> sound = m_archive.soundForWriting(); !sound) return sound;
    if (sql::exec(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return m_archive.failure(sqlite3_errcode(db), QStringLiteral("starting an import"));
    // Set before the statements are prepared, so a failure below still has the destructor roll
    // back.
    m_open = true;
    // The statements are made in the struct's member order; the three trailing braces leave there,
    // fresh and quarters empty.
    m_st = std::make_unique<Statements>(Statements{
        sql::Statement(db, "INSERT INTO samples VALUES(?,?,?,?,?,?,?)", true),
        sql::Statement(db, chunkInsert(), true),
        sql::Statement(db,
                       "SELECT t, co2, rh, temp, flags FROM samples WHERE meter = ? AND t >= ? "
                       "AND t <= ? ORDER BY t",
                       true),
        sql::Statement(db, "SELECT 1 FROM conflicts WHERE meter = ? AND t = ? AND co2 IS ? AND "
                           "rh IS ? AND temp IS ? AND flags = ?"),
        sql::Statement(db, "INSERT INTO conflicts(meter, t, co2, rh, temp, flags, source) "
                           "VALUES(?,?,?,?,?,?,?)"),
        sql::Statement(db, QuarterUpsert, true),
        sql::Statement(db, quarterUpsertRows(QuarterChunk), true),
        {},
        {},
        {},
    });
    if (!m_st->insert.ok() || !m_st->insertChunk.ok() || !m_st->range.ok() || !m_st->seen.ok() ||
        !m_st->conflict.ok() || !m_st->quarter.ok() || !m_st->quarterChunk.ok())
        return m_archive.failure(sqlite3_errcode(db), QStringLiteral("starting an import"));
    return {};
}

core::Result<std::unique_ptr<ImportBatch>> ImportBatch::begin(Archive& archive, const Info& info) {
    // From here any early return destroys the batch, whose destructor rolls back: the meter and
    // import rows made below go with it.
    std::unique_ptr<ImportBatch> batch(new ImportBatch(archive));
    if (core::Result<void> started = batch->start(); !started) return started.error();
    sqlite3* db = archive.handle();
    const auto failed = [&] {
        return archive.failure(sqlite3_errcode(db), QStringLiteral("starting an import"));
    };
    // The meter: a key assigned to a meter is that meter's; a new key is a new meter.
    {
        sql::Statement find(db, "SELECT meter FROM aliases WHERE key = ?1 UNION ALL "
                                "SELECT id FROM meters WHERE key = ?1");
        if (!find.ok()) return failed();
        find.bind(1, info.meterKey);
        if (find.step()) {
            batch->m_meter = find.int64(0);
        } else {
            if (find.code() != SQLITE_DONE) return failed();
            sql::Statement make(db, "INSERT INTO meters(key, stand_in) VALUES(?, ?)");
            make.bind(1, info.meterKey).bind(2, info.standIn ? 1 : 0);
            if (!make.ok() || !make.run()) return failed();
            batch->m_meter = sqlite3_last_insert_rowid(db);
        }
    }
    sql::Statement s(db, "INSERT INTO imports(kind, name, sha256, meter, clock_offset_ms, "
                         "imported_at, bytes) VALUES(?,?,?,?,?,?,?)");
    if (!s.ok()) return failed();
    s.bind(1, kindName(info.kind)).bind(2, info.name);
    // An empty hash is stored as NULL, so importOfBytes never finds this import by it.
    if (info.sha256.isEmpty())
        s.bindNull(3);
    else
        s.bindBlob(3, info.sha256);
    s.bind(4, batch->m_meter).bind(5, info.clockOffsetMs).bind(6, nowMs()).bind(7, info.bytes);
    if (!s.run()) return failed();
    // The new import's id, bound into every sample and conflict the batch writes.
    batch->m_import = sqlite3_last_insert_rowid(db);
    if (core::Result<void> held = batch->findLastHeld(); !held) return held.error();
    batch->m_meterKey = info.meterKey;
    return batch;
}

core::Result<std::unique_ptr<ImportBatch>> ImportBatch::resume(Archive& archive, int64_t importId) {
    std::unique_ptr<ImportBatch> batch(new ImportBatch(archive));
    if (core::Result<void> started = batch->start(); !started) return started.error();
    sqlite3* db = archive.handle();
    // The JOIN on meters means an import without a meter is reported as not held.
    sql::Statement s(db, "SELECT i.meter, i.added, i.present, i.conflicting, i.unreadable, "
                         "i.first_t, i.last_t, m.key FROM imports i JOIN meters m ON "
                         "m.id = i.meter WHERE i.id = ?");
    if (!s.ok())
        return archive.failure(sqlite3_errcode(db), QStringLiteral("continuing an import"));
    s.bind(1, importId);
    if (!s.step()) {
        if (s.code() == SQLITE_DONE)
            return archive.failure(SQLITE_ERROR, QStringLiteral("continuing import %1, which the "
                                                                "archive does not hold")
                                                     .arg(importId));
        return archive.failure(s.code(), QStringLiteral("continuing an import"));
    }
    batch->m_import = importId;
    batch->m_meter = s.int64(0);
    // The stored counts are taken up again in the order added, present, conflicting, unreadable,
    // first, last, so commit writes totals, not just this session's.
    batch->m_counts = {s.int64(1), s.int64(2),    s.int64(3),
                       s.int64(4), s.optional(5), s.optional(6)};
    batch->m_meterKey = s.text(7);
    if (core::Result<void> held = batch->findLastHeld(); !held) return held.error();
    return batch;
}

ImportBatch::~ImportBatch() {
    // The statements are finished before ROLLBACK, so none of the batch's is still active while
    // the transaction ends; after a successful commit m_open is false and nothing is rolled back.
    m_st.reset();
    if (m_open) sql::exec(m_archive.handle(), "ROLLBACK");
}

core::Result<void> ImportBatch::add(const Sample& x) {
    // One sample, as a span of one.
    return add(std::span<const Sample>(&x, 1));
}

core::Result<void> ImportBatch::add(std::span<const Sample> samples) {
    if (!m_open) return closed();
    // Split into Chunk-sized pieces: 600 samples give 256, 256 and 88. An empty span makes no
    // call, so addChunk always gets at least one sample. The first failing piece ends the call;
    // the pieces before it stay in the open transaction.
    for (size_t at = 0; at < samples.size(); at += Chunk)
        if (core::Result<void> added =
                addChunk(samples.subspan(at, std::min(samples.size() - at, size_t(Chunk))));
            !added)
            return added;
    return {};
}

core::Result<void> ImportBatch::settle(const Sample& x, const Sample& there) {
    // The same reading, or a conflict kept aside (listed once, from the import that first
    // brought it).
    if (sameReading(there, x)) {
        ++m_counts.present;
        return {};
    }
    // A conflict is counted each time, but recorded only if the same meter, time, values and flags
    // are not in conflicts already; `IS ?` makes NULL match NULL.
    ++m_counts.conflicting;
    sql::Statement& seen = m_st->seen;
    seen.bind(1, m_meter).bind(2, x.t);
    bindValues(seen, 3, x);
    const bool known = seen.step();
    const int code = seen.code();
    seen.reset();
    // A step that found no row yet ended otherwise than SQLITE_DONE is a failure.
    if (!known && code != SQLITE_DONE) return m_archive.failure(code, QStringLiteral("importing"));
    if (known) return {};
    sql::Statement& conflict = m_st->conflict;
    conflict.bind(1, m_meter).bind(2, x.t);
    bindValues(conflict, 3, x);
    conflict.bind(7, m_import);
    if (!conflict.run()) return m_archive.failure(conflict.code(), QStringLiteral("importing"));
    return {};
}

core::Result<void> ImportBatch::addChunk(std::span<const Sample> chunk) {
    // lo and hi bound the chunk; ascending holds only while times strictly increase.
    int64_t lo = chunk.front().t, hi = lo;
    bool ascending = true;
    for (size_t i = 1; i < chunk.size(); ++i) {
        lo = std::min(lo, chunk[i].t);
        hi = std::max(hi, chunk[i].t);
        ascending = ascending && chunk[i].t > chunk[i - 1].t;
    }
    // first and last widen over every sample offered, held already or not.
    m_counts.first = m_counts.first ? std::min(*m_counts.first, lo) : lo;
    m_counts.last = m_counts.last ? std::max(*m_counts.last, hi) : hi;

    // What the archive holds in the chunk's range already: nothing, when the chunk follows the
    // meter's last sample.
    std::vector<Sample>& there = m_st->there;
    there.clear();
    // The look-up is needed only when the chunk reaches back to or before the meter's last held
    // time: with m_lastHeld = 1000, a chunk from 1001 to 1256 skips it. The range is inclusive at
    // both ends.
    if (m_lastHeld && lo <= *m_lastHeld) {
        sql::Statement& range = m_st->range;
        range.bind(1, m_meter).bind(2, lo).bind(3, hi);
        while (range.step())
            there.push_back(sampleAt(range, 0));
        const int code = range.code();
        range.reset();
        if (code != SQLITE_DONE) return m_archive.failure(code, QStringLiteral("importing"));
    }

    std::vector<Sample>& fresh = m_st->fresh;
    fresh.clear();
    for (const Sample& x : chunk) {
        // there comes from ORDER BY t, so a binary search finds a sample held at the same time.
        const auto held = std::lower_bound(there.begin(), there.end(), x.t,
                                           [](const Sample& s, int64_t t) { return s.t < t; });
        if (held != there.end() && held->t == x.t) {
            if (core::Result<void> settled = settle(x, *held); !settled) return settled;
            continue;
        }
        // The same time twice in the chunk: the second meets the first.
        if (!ascending) {
            const auto twin = std::find_if(fresh.begin(), fresh.end(),
                                           [&](const Sample& s) { return s.t == x.t; });
            if (twin != fresh.end()) {
                if (core::Result<void> settled = settle(x, *twin); !settled) return settled;
                continue;
            }
        }
        fresh.push_back(x);
    }
    // A chunk whose samples were all held or repeated writes nothing and leaves m_lastHeld as it
    // was.
    if (fresh.empty()) return {};
    // hi becomes the last held time even when the sample at hi was one already held.
    m_lastHeld = m_lastHeld ? std::max(*m_lastHeld, hi) : hi;

    if (core::Result<void> inserted = insertNew(fresh); !inserted) return inserted;
    // Counted only after the insert succeeded.
    m_counts.added += int64_t(fresh.size());
    // Samples come in time order mostly: the quarter of the one before is looked up once.
    int64_t q = quarterOf(fresh.front().t);
    QuarterSum* sum = &m_st->quarters[q];
    for (const Sample& x : fresh) {
        if (x.t < q * QuarterMs || x.t >= (q + 1) * QuarterMs) {
            q = quarterOf(x.t);
            sum = &m_st->quarters[q];
        }
        sum->add(x);
    }
    // Sums are written once 4096 quarters are pending, and by commit at the end.
    if (m_st->quarters.size() < 4096) return {};
    return flushQuarters();
}

core::Result<void> ImportBatch::insertNew(std::span<const Sample> fresh) {
    // Only a chunk of exactly Chunk fresh samples fits the many-row statement; any other number
    // goes one row at a time.
    if (fresh.size() == size_t(Chunk)) {
        // Every value is bound anew each time, so none needs clearing.
        sql::Statement& insert = m_st->insertChunk;
        // Meter and import are bound once, as ?1 and ?2, for every row.
        insert.bind(1, m_meter).bind(2, m_import);
        for (size_t i = 0; i < fresh.size(); ++i) {
            const int p = 3 + ChunkRowValues * int(i);
            insert.bind(p, fresh[i].t);
            bindValues(insert, p + 1, fresh[i]);
        }
        // Keeps the bound values after running; since each run binds every parameter again, none
        // is left over from an earlier chunk.
        if (!insert.runKeepingValues())
            return m_archive.failure(insert.code(), QStringLiteral("importing"));
        return {};
    }
    sql::Statement& insert = m_st->insert;
    // One statement run per sample, with meter and import bound each time.
    for (const Sample& x : fresh) {
        insert.bind(1, m_meter).bind(2, x.t);
        bindValues(insert, 3, x);
        insert.bind(7, m_import);
        if (!insert.run()) return m_archive.failure(insert.code(), QStringLiteral("importing"));
    }
    return {};
}

core::Result<void> ImportBatch::flushQuarters() {
    auto at = m_st->quarters.begin();
    const auto end = m_st->quarters.end();
    // Quarters go QuarterChunk at a time while enough are left, the rest one by one: 70 give two
    // runs of 32, then six single runs.
    for (size_t left = m_st->quarters.size(); left > 0;) {
        const bool whole = left >= size_t(QuarterChunk);
        sql::Statement& s = whole ? m_st->quarterChunk : m_st->quarter;
        const int rows = whole ? QuarterChunk : 1;
        for (int r = 0; r < rows && at != end; ++r, ++at)
            bindQuarter(s, m_meter, at->first, at->second, 1 + 15 * r);
        left -= size_t(rows);
        if (!s.run()) return m_archive.failure(s.code(), QStringLiteral("importing"));
    }
    // Cleared only after every run succeeded; a failure leaves the pending sums in place.
    m_st->quarters.clear();
    return {};
}

core::Result<void> ImportBatch::commit() {
    if (!m_open) return closed();
    // Sums still pending are written before the counts, inside the same transaction.
    if (core::Result<void> flushed = flushQuarters(); !flushed) return flushed;
    sqlite3* db = m_archive.handle();
    sql::Statement s(db, "UPDATE imports SET added = ?, present = ?, conflicting = ?, "
                         "unreadable = ?, first_t = ?, last_t = ?, sha256 = ifnull(?, sha256) "
                         "WHERE id = ?");
    s.bind(1, m_counts.added)
        .bind(2, m_counts.present)
        .bind(3, m_counts.conflicting)
        .bind(4, m_counts.unreadable)
        .bind(5, m_counts.first)
        .bind(6, m_counts.last)
        .bind(8, m_import);
    // Unbound, ?7 is NULL in SQLite, and ifnull then keeps the stored hash; a hash set on the
    // batch replaces it.
    if (!m_sha256.isEmpty()) s.bindBlob(7, m_sha256);
    if (!s.ok() || !s.run())
        return m_archive.failure(s.ok() ? s.code() : sqlite3_errcode(db),
                                 QStringLiteral("finishing the import"));
    // The statements are finished before COMMIT, as in the destructor.
    m_st.reset();
    if (sql::exec(db, "COMMIT") != SQLITE_OK)
        return m_archive.failure(sqlite3_errcode(db), QStringLiteral("finishing the import"));
    // Cleared only once COMMIT succeeded; after a failed COMMIT the destructor still rolls back.
    m_open = false;
    return {};
}

core::Error ImportBatch::closed() const {
    // Any add or commit after a successful commit gets this error.
    return faultError(Fault::Failed,
                      QStringLiteral("%1: the import is over already").arg(m_archive.path()));
}

} // namespace archive
