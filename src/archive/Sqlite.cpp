/*
 * Holds the out-of-line parts of the statement wrapper: preparing, finalizing, moving, binding and
 * reading text and blobs, and two connection helpers. A Statement owns its sqlite3_stmt and
 * finalizes it once. A failed prepare leaves it null, so ok() is false while code() keeps the
 * error.
 */
#include "archive/Sqlite.h"

#include <utility>

namespace archive::sql {

Statement::Statement(sqlite3* db, std::string_view text, bool persistent) {
    m_code = sqlite3_prepare_v3(db, text.data(), int(text.size()),
                                persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
    if (m_code != SQLITE_OK) {
        // Whatever the failed prepare left is finalized, so the statement becomes null.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

// The source is left null, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_code(other.m_code) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held before is finalized before the other's is taken.
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_code = other.m_code;
    }
    return *this;
}

Statement& Statement::bind(int i, const QString& v) {
    const QByteArray utf8 = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which the local utf8 stops holding when the
    // call returns.
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int i, const QByteArray& v) {
    sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
}

QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    // A NULL column gives a null QString; the length is taken after the text call, so it counts
    // UTF-8 bytes.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray Statement::blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

QString lastMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

int exec(sqlite3* db, const char* text) {
    // Cleared as in step(), before SQLite's own code runs.
    core::clearUpperVectorState();
    return sqlite3_exec(db, text, nullptr, nullptr, nullptr);
}

} // namespace archive::sql
