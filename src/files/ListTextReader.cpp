#include "files/ListTextReader.h"

#include "core/TextLines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Enough bytes to hold MaxLineChars characters of UTF-8, plus a carriage return. What a line
// gives never depends on its bytes past this, so a long line can be decided early.
constexpr size_t KeptBytesMax = TextLines::MaxLineChars * 4;
constexpr size_t LineKeepBytes = ListTextReader::DecidingBytes;
static_assert(LineKeepBytes == KeptBytesMax + 1);

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when there is none.
size_t utf8Length(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = at(i);
    if (b < 0x80) return 1;
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// The line cut after its first MaxLineChars characters, and whether those are Latin-1
// rather than UTF-8. Only the first KeptBytesMax bytes are ever looked at.
struct Kept {
    std::string_view bytes;
    bool latin1 = false;
};
Kept keptPart(std::string_view line) {
    constexpr size_t maxChars = TextLines::MaxLineChars;
    // Plain ASCII, as nearly every line is: one byte a character.
    const size_t asciiEnd = std::min(line.size(), maxChars);
    size_t i = 0;
    for (uint64_t word = 0; i + 8 <= asciiEnd; i += 8) {
        std::memcpy(&word, line.data() + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < asciiEnd && static_cast<uint8_t>(line[i]) < 0x80)
        ++i;
    if (i == asciiEnd) return {line.substr(0, i), false};
    for (size_t chars = i; i < line.size() && chars < maxChars; ++chars) {
        if (static_cast<uint8_t>(line[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = utf8Length(line, i);
        if (n == 0) return {line.substr(0, std::min(line.size(), maxChars)), true};
        i += n;
    }
    return {line.substr(0, i), false};
}

void appendLatin1AsUtf8(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

// Where the first MaxFields separators of the line are. Eight bytes at a time: a table's
// line is read for every row, and byte by byte this was the reading's largest cost.
int separatorsOf(std::string_view line, char separator, size_t* at) {
    constexpr int Max = ListTextReader::MaxFields;
    int n = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t Ones = 0x0101010101010101u, Low7 = 0x7F7F7F7F7F7F7F7Fu;
        const uint64_t pattern = Ones * static_cast<uint8_t>(separator);
        for (; i + 8 <= line.size(); i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, line.data() + i, 8);
            const uint64_t x = word ^ pattern; // a zero byte where the separator is
            uint64_t hits = ~(((x & Low7) + Low7) | x | Low7);
            for (; hits != 0; hits &= hits - 1) {
                at[n++] = i + size_t(std::countr_zero(hits) / 8);
                if (n == Max) return n;
            }
        }
    }
    for (; i < line.size(); ++i)
        if (line[i] == separator) {
            at[n++] = i;
            if (n == Max) return n;
        }
    return n;
}

#if defined(__SSE2__)
// A line of at most MaxLineChars bytes, all of them ASCII, is kept whole as it is: its first
// MaxFields separators are found in the same pass that looks for a byte past ASCII, sixteen
// bytes at a time (the last sixteen of the line for its end, never a byte past it). -1: the
// line holds such a byte (the general reading decides it).
int asciiSeparatorsOf(std::string_view line, char separator, size_t* at) {
    constexpr int Max = ListTextReader::MaxFields;
    const char* const p = line.data();
    const size_t size = line.size();
    int n = 0;
    if (size < 16) {
        for (size_t i = 0; i < size; ++i) {
            if (static_cast<uint8_t>(p[i]) >= 0x80) return -1;
            if (p[i] == separator && n < Max) at[n++] = i;
        }
        return n;
    }
    const __m128i pattern = _mm_set1_epi8(separator);
    // The block at `from`, its first `seen` bytes already looked at.
    const auto block = [&](size_t from, size_t seen) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        if (_mm_movemask_epi8(bytes) != 0) return false;
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern))) >> seen;
        for (; hits != 0 && n < Max; hits &= hits - 1)
            at[n++] = from + seen + size_t(std::countr_zero(hits));
        return true;
    };
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
        if (!block(i, 0)) return -1;
    if (i < size && !block(size - 16, i - (size - 16))) return -1;
    return n;
}
#endif

// The fields of a line that end at its first n separators, the last at the end of the line
// unless it is empty, to the sink; false when there is no separator.
bool sinkFields(std::string_view line, const size_t* ends, int n, const RowSink& sink) {
    constexpr int Max = ListTextReader::MaxFields;
    if (n == 0) return false;
    std::string_view fields[Max];
    size_t from = 0;
    for (int k = 0; k < n; ++k) {
        fields[k] = std::string_view(line.data() + from, ends[k] - from);
        from = ends[k] + 1;
    }
    int count = n;
    if (n < Max && from < line.size())
        fields[count++] = std::string_view(line.data() + from, line.size() - from);
    sink(std::span<const std::string_view>(fields, static_cast<size_t>(count)));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool ListTextReader::splitLine(std::string_view line, char separator, const RowSink& sink) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t ends[MaxFields];
#if defined(__SSE2__)
    // Nearly every line of a table: short and plain ASCII, kept whole.
    if (line.size() <= size_t(TextLines::MaxLineChars))
        if (const int n = asciiSeparatorsOf(line, separator, ends); n >= 0)
            return sinkFields(line, ends, n, sink);
#endif
    const Kept kept = keptPart(line);
    line = kept.bytes;
    std::string converted;
    if (kept.latin1) {
        appendLatin1AsUtf8(converted, line);
        line = converted;
    }
    return sinkFields(line, ends, separatorsOf(line, separator, ends), sink);
}

void ListTextReader::takeLine(std::string_view line) {
    if (!splitLine(line, m_separator, m_sink)) m_ended = true;
}

bool ListTextReader::feed(std::string_view bytes) {
    if (m_ended) return false;
    if (!m_started) {
        // The first four bytes tell the encoding; they may come in separate chunks.
        m_head.append(bytes);
        if (m_head.size() < 4) return true;
        const std::string head = std::move(m_head);
        m_head.clear();
        startDecoding(head);
        return !m_ended;
    }
    if (m_utf16) {
        QString text = m_utf16->decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        // A surrogate pair cut by the chunk end is kept whole for the next chunk: converted
        // apart, its halves would read differently from the pair.
        if (m_highSurrogate != 0) text.prepend(QChar(std::exchange(m_highSurrogate, 0)));
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            m_highSurrogate = text.back().unicode();
            text.chop(1);
        }
        feedUtf16(text);
    } else {
        feedLines(bytes);
    }
    return !m_ended;
}

void ListTextReader::startDecoding(std::string_view head) {
    m_started = true;
    const auto starts = [&](const char* mark, size_t n) {
        return head.size() >= n && std::memcmp(head.data(), mark, n) == 0;
    };
    // UTF-16 without a mark: text whose every other byte is a NUL.
    const auto zeroAt = [&](size_t i) { return head.size() >= 4 && head[i] == '\0'; };
    const bool little = zeroAt(1) && zeroAt(3) && head[0] != '\0' && head[2] != '\0';
    const bool big =
        zeroAt(0) && zeroAt(2) && head.size() >= 4 && head[1] != '\0' && head[3] != '\0';
    if (starts("\xEF\xBB\xBF", 3)) {
        head.remove_prefix(3);
    } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        m_utf16.emplace(head[0] == '\xFF' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        head.remove_prefix(2);
    } else if (little || big) {
        m_utf16.emplace(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    }
    feed(head);
}

void ListTextReader::feedLines(std::string_view bytes) {
    size_t pos = 0;
    while (!m_ended && pos < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
        if (!hit) {
            // The line goes on in the next chunk.
            if (!m_skipping) {
                m_partial.append(bytes.data() + pos, bytes.size() - pos);
                if (m_partial.size() > LineKeepBytes) {
                    // Long enough to decide: take the kept part now, skip the rest of the line.
                    takeLine(m_partial);
                    m_partial.clear();
                    m_skipping = true;
                }
            }
            break;
        }
        const size_t end = static_cast<const char*>(hit) - bytes.data();
        const std::string_view segment = bytes.substr(pos, end - pos);
        if (m_skipping) {
            m_skipping = false;
        } else if (!m_partial.empty()) {
            m_partial.append(segment);
            takeLine(m_partial);
            m_partial.clear();
        } else {
            takeLine(segment);
        }
        pos = end + 1;
    }
}

void ListTextReader::feedUtf16(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    feedLines(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void ListTextReader::finish() {
    if (!m_started) {
        const std::string head = std::move(m_head);
        m_head.clear();
        startDecoding(head);
    }
    if (m_highSurrogate != 0 && !m_ended) feedUtf16(QString(QChar(m_highSurrogate)));
    m_highSurrogate = 0;
    if (!m_ended && !m_skipping && !m_partial.empty()) takeLine(m_partial);
    m_partial.clear();
    m_skipping = false;
}
