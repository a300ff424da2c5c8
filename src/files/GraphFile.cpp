/*
 * Writes and reads chart files. encode puts the block's length in front as four bytes, least
 * significant first, and write passes those bytes to SafeFile::writeWhole. read opens the file
 * through SafeFile, then checks the length field against the device's size and the largest chart
 * state before it reads the block.
 */
#include "files/GraphFile.h"

#include "core/ChartState.h"
#include "core/SafeFile.h"

#include <QFile>

namespace GraphFile {

QString cannotCreate(const QString& fileName, const QString& reason) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason);
}

QString cannotOpen(const QString& fileName, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason);
}

QString readError() {
    return QStringLiteral("Stream read error");
}

QString cannotRead(const QString& fileName, const QString& reason) {
    QString why = reason.isEmpty() ? readError() : reason;
    // Capitalised so the reason reads as a sentence after the file name; why is never empty here,
    // as readError() has text.
    why[0] = why[0].toUpper();
    return QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, why);
}

QByteArray encode(const QByteArray& block) {
    const quint32 n = static_cast<quint32>(block.size());
    QByteArray out;
    out.reserve(block.size() + 4);
    // A 300-byte block (0x12C) gets the head 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    out.append(block);
    return out;
}

core::Result<void> write(const QString& fileName, const QByteArray& block) {
    if (auto written = SafeFile::writeWhole(fileName, encode(block)); !written)
        return core::Error(cannotCreate(fileName, written.message()));
    return {};
}

core::Result<QByteArray> read(const QString& fileName) {
    QFile file(fileName);
    if (auto opened = SafeFile::openForReading(file); !opened)
        return core::Error(cannotOpen(fileName, opened.message()), CannotOpen);
    return read(file);
}

core::Result<QByteArray> read(QIODevice& file) {
    uint8_t head[4];
    if (file.read(reinterpret_cast<char*>(head), 4) != 4)
        return core::Error(readError(), Unreadable);
    const quint64 n =
        quint64(head[0]) | quint64(head[1]) << 8 | quint64(head[2]) << 16 | quint64(head[3]) << 24;
    // Check the length against what the file holds, and against the largest chart there can
    // be, before allocating anything: a huge sparse file would otherwise be read whole.
    const qint64 size = file.size();
    // size < 4 is tested first so size - 4 cannot go negative; a 10-byte file holds at most 6
    // block bytes, so a length of 7 is refused.
    if (size < 4 || n > static_cast<quint64>(size - 4)) return core::Error(readError(), Unreadable);
    if (n > static_cast<quint64>(chart::MaxChartStateBytes))
        return core::Error(readError(), Unreadable);
    QByteArray block = file.read(static_cast<qint64>(n));
    // A read that ends early is refused too.
    if (static_cast<quint64>(block.size()) != n) return core::Error(readError(), Unreadable);
    return block;
}

} // namespace GraphFile
