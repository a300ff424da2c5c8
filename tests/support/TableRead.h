#pragma once
// A table read by the table reader from bytes in memory, in pieces of about
// pieceBytes, several at once (size_t(-1): one piece); header only, for the tests and the fuzz
// target alike.
#include "files/TableReader.h"

#include <QBuffer>

struct TableRead {
    bool ok = false;
    QString why;
    TableReader::TableColumns table;
};

inline TableRead tableRead(core::Result<TableReader::TableColumns> read) {
    TableRead r;
    r.ok = read.ok();
    if (r.ok)
        r.table = std::move(read).value();
    else
        r.why = read.message();
    return r;
}

inline TableRead readTableBytes(const QByteArray& bytes, char separator, size_t pieceBytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tableRead(TableReader::readTable(buffer, separator, pieceBytes));
}
