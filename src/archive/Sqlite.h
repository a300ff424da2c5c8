#pragma once
// A thin hold on SQLite's C API for the archive: one connection, its prepared statements, and
// the result codes turned into what went wrong. Nothing outside src/archive includes this.
#include "core/VectorState.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string_view>

namespace archive::sql {

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view text, bool persistent = false);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    // The result of the last prepare or step.
    int code() const { return m_code; }

    Statement& bind(int i, int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, int v) {
        sqlite3_bind_int(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, double v) {
        sqlite3_bind_double(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const QString& v);
    Statement& bindBlob(int i, const QByteArray& v);
    Statement& bindNull(int i) {
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    Statement& bind(int i, std::optional<int64_t> v) { return v ? bind(i, *v) : bindNull(i); }

    // True while a row is there; false at the end or on an error (code() tells).
    bool step() {
        core::clearUpperVectorState(); // SQLite's inner loops are plain SSE code
        m_code = sqlite3_step(m_stmt);
        return m_code == SQLITE_ROW;
    }
    // Runs a statement that returns no row: SQLITE_DONE is success.
    bool run() {
        step();
        const bool done = m_code == SQLITE_DONE;
        reset();
        return done;
    }
    // The same for a statement run again and again with every value bound anew, or kept on
    // purpose: the values stay bound (clearing them costs a call a value).
    bool runKeepingValues() {
        step();
        sqlite3_reset(m_stmt);
        return m_code == SQLITE_DONE;
    }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    int64_t int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }
    std::optional<int64_t> optional(int col) const {
        return isNull(col) ? std::nullopt : std::optional<int64_t>(int64(col));
    }
    QString text(int col) const;
    QByteArray blob(int col) const;

  private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

// The message SQLite gives for a connection's last failure.
QString lastMessage(sqlite3* db);
// Runs statements that return nothing; the result code.
int exec(sqlite3* db, const char* text);

} // namespace archive::sql
