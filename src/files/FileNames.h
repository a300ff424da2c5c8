#pragma once
// File names as the system keeps them: bytes, which need not be UTF-8. A name from the command
// line is held as a QString in which every byte that does not decode as UTF-8 stands as the
// lone surrogate U+DC80..U+DCFF, so that it goes back to the very same bytes; the toolkit's own
// file classes would turn such a byte into U+FFFD and name another file.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace FileNames {

QString fromBytes(QByteArrayView bytes);
QByteArray toBytes(const QString& name);
// Whether the toolkit's file classes reach the file of this name (it is plain UTF-8).
bool plain(const QString& name);
// Whether something of this name exists (as stat(2) sees it).
bool exists(const QString& name);
// The name for a message or a window title: each byte that is not UTF-8 as '?'.
QString shown(const QString& name);

} // namespace FileNames
