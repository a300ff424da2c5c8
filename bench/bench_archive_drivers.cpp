// Bulk insert into the archive's sample table, once through SQLite's own C API and once through
// Qt SQL's SQLite driver (row by row with bound values, and as one batch), so that the faster
// one carries the archive. Same schema, same pragmas, one transaction each, a fresh file each.
//
//   bench_archive_drivers [ROWS]     (1,000,000 when not told)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Wall time and this thread's CPU time, in seconds; on a machine others share, the CPU time is
// the figure that compares.
struct Timer {
    QElapsedTimer wall;
    double cpu0 = cpu();
    Timer() { wall.start(); }
    static double cpu() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    }
    double cpuSeconds() const { return cpu() - cpu0; }
};

const char* const Pragmas[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"};
const char* const Table = "CREATE TABLE samples(meter INTEGER NOT NULL, t INTEGER NOT NULL, "
                          "co2 INTEGER, rh INTEGER, temp INTEGER, flags INTEGER NOT NULL, "
                          "source INTEGER NOT NULL, PRIMARY KEY(meter, t)) WITHOUT ROWID";
const char* const Insert = "INSERT INTO samples VALUES(?,?,?,?,?,?,?) ON CONFLICT DO NOTHING";

struct Row {
    qint64 t;
    int co2, rh, temp;
};

std::vector<Row> rows(int n) {
    std::vector<Row> r(static_cast<size_t>(n));
    const qint64 start = 1'500'000'000'000; // 2017, ms
    for (int i = 0; i < n; ++i)
        r[size_t(i)] = {start + qint64(i) * 60'000, 400 + i % 1500, 300 + i % 400, 1800 + i % 700};
    return r;
}

double cApi(const QString& file, const std::vector<Row>& data) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) return -1;
    for (const char* p : Pragmas)
        sqlite3_exec(db, p, nullptr, nullptr, nullptr);
    sqlite3_exec(db, Table, nullptr, nullptr, nullptr);
    Timer timer;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v3(db, Insert, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    for (const Row& r : data) {
        sqlite3_bind_int64(st, 1, 1);
        sqlite3_bind_int64(st, 2, r.t);
        sqlite3_bind_int(st, 3, r.co2);
        sqlite3_bind_int(st, 4, r.rh);
        sqlite3_bind_int(st, 5, r.temp);
        sqlite3_bind_int(st, 6, 0);
        sqlite3_bind_int(st, 7, 1);
        if (sqlite3_step(st) != SQLITE_DONE) return -1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double s = timer.cpuSeconds();
    sqlite3_close(db);
    return ok ? s : -1;
}

// The same through statements of many rows each: one step inserts `perStatement` samples.
double cApiRows(const QString& file, const std::vector<Row>& data, int perStatement,
                bool returning = false) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) return -1;
    for (const char* p : Pragmas)
        sqlite3_exec(db, p, nullptr, nullptr, nullptr);
    sqlite3_exec(db, Table, nullptr, nullptr, nullptr);
    std::string text = "INSERT INTO samples VALUES(?,?,?,?,?,?,?)";
    for (int i = 1; i < perStatement; ++i)
        text += ",(?,?,?,?,?,?,?)";
    text += " ON CONFLICT DO NOTHING";
    if (returning) text += " RETURNING t";
    Timer timer;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v3(db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    for (size_t at = 0; at + size_t(perStatement) <= data.size(); at += size_t(perStatement)) {
        for (int k = 0; k < perStatement; ++k) {
            const Row& r = data[at + size_t(k)];
            const int b = 7 * k;
            sqlite3_bind_int64(st, b + 1, 1);
            sqlite3_bind_int64(st, b + 2, r.t);
            sqlite3_bind_int(st, b + 3, r.co2);
            sqlite3_bind_int(st, b + 4, r.rh);
            sqlite3_bind_int(st, b + 5, r.temp);
            sqlite3_bind_int(st, b + 6, 0);
            sqlite3_bind_int(st, b + 7, 1);
        }
        int code;
        while ((code = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (code != SQLITE_DONE) return -1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double s = timer.cpuSeconds();
    sqlite3_close(db);
    return ok ? s : -1;
}

double qtSql(const QString& file, const std::vector<Row>& data, bool batch) {
    double s = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), file);
        db.setDatabaseName(file);
        if (!db.open()) {
            std::printf("Qt SQL: %s\n", qPrintable(db.lastError().text()));
            return -1;
        }
        QSqlQuery q(db);
        for (const char* p : Pragmas)
            q.exec(QString::fromLatin1(p));
        q.exec(QString::fromLatin1(Table));
        Timer timer;
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QString::fromLatin1(Insert));
        bool ok = true;
        if (batch) {
            QVariantList meter, t, co2, rh, temp, flags, source;
            for (const Row& r : data) {
                meter << 1;
                t << r.t;
                co2 << r.co2;
                rh << r.rh;
                temp << r.temp;
                flags << 0;
                source << 1;
            }
            for (const QVariantList* l : {&meter, &t, &co2, &rh, &temp, &flags, &source})
                insert.addBindValue(*l);
            ok = insert.execBatch();
        } else {
            for (const Row& r : data) {
                insert.bindValue(0, 1);
                insert.bindValue(1, r.t);
                insert.bindValue(2, r.co2);
                insert.bindValue(3, r.rh);
                insert.bindValue(4, r.temp);
                insert.bindValue(5, 0);
                insert.bindValue(6, 1);
                if (!insert.exec()) {
                    ok = false;
                    break;
                }
            }
        }
        ok = db.commit() && ok;
        s = ok ? timer.cpuSeconds() : -1;
        insert.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(file);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1'000'000;
    const std::vector<Row> data = rows(n);
    QTemporaryDir dir;
    std::printf("Bulk insert of %d samples, one transaction, WAL (CPU time, best of 3):\n", n);
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        const QString tag = QString::number(run);
        best[0] = std::min(best[0], cApi(dir.filePath(QStringLiteral("c") + tag), data));
        best[1] = std::min(best[1], qtSql(dir.filePath(QStringLiteral("q") + tag), data, false));
        best[2] = std::min(best[2], qtSql(dir.filePath(QStringLiteral("b") + tag), data, true));
        best[3] = std::min(best[3], cApiRows(dir.filePath(QStringLiteral("m") + tag), data, 40));
        best[4] =
            std::min(best[4], cApiRows(dir.filePath(QStringLiteral("r") + tag), data, 40, true));
    }
    const char* names[] = {"SQLite C API (libsqlite3)", "Qt SQL QSQLITE, row by row",
                           "Qt SQL QSQLITE, execBatch", "C API, 40 rows a statement",
                           "C API, 40 rows, RETURNING t"};
    for (int i = 0; i < 5; ++i) {
        if (best[i] < 0) {
            std::printf("  %-28s failed\n", names[i]);
            continue;
        }
        std::printf("  %-28s %6.3f s  %5.2f M samples/s  %4.1fx the C API's time\n", names[i],
                    best[i], n / best[i] / 1e6, best[i] / best[0]);
    }
    return 0;
}
