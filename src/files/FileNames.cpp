#include "files/FileNames.h"

#include <QFile>
#include <sys/stat.h>

namespace FileNames {

namespace {
constexpr char16_t Escape = 0xDC00; // + the byte, 0x80..0xFF

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are none (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
qsizetype sequenceLength(QByteArrayView b, qsizetype at) {
    const auto c = static_cast<unsigned char>(b[at]);
    const qsizetype left = b.size() - at;
    const auto next = [&](qsizetype i) { return static_cast<unsigned char>(b[at + i]); };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(next(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !continuation(next(1)) || !continuation(next(2))) return 0;
        if (c == 0xE0 && next(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && next(1) >= 0xA0) return 0; // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !continuation(next(1)) || !continuation(next(2)) || !continuation(next(3)))
            return 0;
        if (c == 0xF0 && next(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && next(1) >= 0x90) return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}
} // namespace

QString fromBytes(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    qsizetype plainFrom = 0, at = 0;
    while (at < bytes.size()) {
        const qsizetype n = sequenceLength(bytes, at);
        if (n > 0) {
            at += n;
            continue;
        }
        name += QString::fromUtf8(bytes.sliced(plainFrom, at - plainFrom));
        name += QChar(char16_t(Escape + static_cast<unsigned char>(bytes[at])));
        plainFrom = ++at;
    }
    name += QString::fromUtf8(bytes.sliced(plainFrom));
    return name;
}

QByteArray toBytes(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // Only a lone low surrogate is an escaped byte: one after a high surrogate is half of
        // a character.
        if (c < Escape + 0x80 || c > Escape + 0xFF || (i > 0 && name[i - 1].isHighSurrogate()))
            continue;
        bytes += name.sliced(plainFrom, i - plainFrom).toUtf8();
        bytes += char(c - Escape);
        plainFrom = i + 1;
    }
    bytes += name.sliced(plainFrom).toUtf8();
    return bytes;
}

bool plain(const QString& name) {
    return QFile::encodeName(name) == toBytes(name);
}

bool exists(const QString& name) {
    struct stat st {};
    return ::stat(toBytes(name).constData(), &st) == 0;
}

QString shown(const QString& name) {
    QString text = name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= Escape + 0x80 && c <= Escape + 0xFF && (i == 0 || !text[i - 1].isHighSurrogate()))
            text[i] = QLatin1Char('?');
    }
    return text;
}

} // namespace FileNames
