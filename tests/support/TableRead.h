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

inline TableRead tableRead(core::Result<cli::TableColumns> read) {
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
    return tableRead(cli::readTable(buffer, separator, pieceBytes));
}
