#pragma once
// A table read by the file commands' reader from bytes in memory, in pieces of about
// pieceBytes, several at once (size_t(-1): one piece); header only, for the tests and the fuzz
// target alike.
#include "cli/Inputs.h"

#include <QBuffer>

struct TableRead {
    bool ok = false;
    QString why;
    cli::TableColumns table;
};

inline TableRead readTableBytes(const QByteArray& bytes, char separator, size_t pieceBytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TableRead r;
    r.ok = cli::readTable(buffer, separator, &r.table, &r.why, pieceBytes);
    return r;
}
