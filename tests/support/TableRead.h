#pragma once
// A table read by the file commands' reader from bytes in memory, in one piece or, from
// twoPiecesFrom bytes on, in two at once; header only, for the tests and the fuzz target alike.
#include "cli/Inputs.h"

#include <QBuffer>

struct TableRead {
    bool ok = false;
    QString why;
    cli::TableColumns table;
};

inline TableRead readTableBytes(const QByteArray& bytes, char separator, size_t twoPiecesFrom) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TableRead r;
    r.ok = cli::readTable(buffer, separator, &r.table, &r.why, twoPiecesFrom);
    return r;
}
