/*
 * Builds the command frames sent to the meter and checks the setup dialog's text before it goes
 * into them. Each build function writes a letter and its argument bytes into a Frame; each check
 * function parses text with parseInteger or parseFloat, enforces its setting's range and returns
 * the byte or word a frame needs, or a SetupText error. fillClockBlock lays out the time in the
 * order the information reply carries its clock (second, minute, hour, day, month, a skipped byte,
 * year). Nothing keeps state.
 */
#include "setup/SetupFrames.h"

#include <cmath>
#include <limits>

namespace {
void setLetter(Frame& f, char letter) {
    // The letter sits at byte 1 between 0x02 at byte 0 and 0x03 at byte 6; builders that set only
    // bytes 2 and 3 leave bytes 4 and 5 as the caller had them.
    f[0] = 0x02;
    f[1] = static_cast<uint8_t>(letter);
    f[6] = 0x03;
}

uint8_t hi(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
uint8_t lo(uint16_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// value x factor, rounded to a 32-bit float, truncated toward zero, as a two's complement byte.
uint8_t tenthsByte(float value, double factor) {
    // Rounding the product to float first makes 2.3f x 10 (22.9999995 as a double) become 23.0f,
    // so truncation gives 23, not 22.
    const float product = static_cast<float>(static_cast<double>(value) * factor);
    const int raw = static_cast<int>(std::trunc(product));
    // A negative result keeps its two's complement low byte: -23 gives 0xE9.
    return static_cast<uint8_t>(raw & 0xFF);
}
} // namespace

uint8_t bcdByte(int v) {
    // Out-of-range values are clamped to 0..99 rather than refused: 123 gives 0x99, 42 gives 0x42.
    v = v < 0 ? 0 : (v > 99 ? 99 : v);
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

void buildInfoFrame(Frame& f) {
    setLetter(f, 'X');
    f[2] = 0x00;
    f[3] = 0x00;
}

void buildClockFrame(Frame& f) {
    setLetter(f, 't');
    f[2] = 0x00;
    f[3] = 0x00;
}

void buildEraseFrame(Frame& f) {
    setLetter(f, 'e');
    f[2] = 0x00;
    f[3] = 0x00;
}

void buildIntervalFrame(Frame& f, uint8_t minutesBcd, uint8_t secondsBcd) {
    setLetter(f, 'I');
    f[2] = minutesBcd;
    f[3] = secondsBcd;
}

void buildWriteByteFrame(Frame& f, int32_t address, uint8_t value) {
    // The address goes out big-endian in three bytes, and bits above 23 are dropped: 74565 gives
    // 0x01, 0x23, 0x45.
    const uint32_t a = static_cast<uint32_t>(address);
    setLetter(f, 'W');
    f[2] = static_cast<uint8_t>((a >> 16) & 0xFF);
    f[3] = static_cast<uint8_t>((a >> 8) & 0xFF);
    f[4] = static_cast<uint8_t>(a & 0xFF);
    f[5] = value;
}

void buildCo2OffsetFrame(Frame& f, int16_t offset) {
    // The cast keeps the two's complement bits: -400 goes out as 0xFE, 0x70, the form
    // decodeMeterInfo reads back as -400.
    const auto v = static_cast<uint16_t>(offset);
    setLetter(f, 'D');
    f[2] = hi(v);
    f[3] = lo(v);
    f[4] = 0x00;
    f[5] = 0x00;
}

void buildAltitudeFrame(Frame& f, uint16_t metres) {
    setLetter(f, 'L');
    f[2] = hi(metres);
    f[3] = lo(metres);
    f[4] = 0x00;
    f[5] = 0x00;
}

void buildAlarmFrame(Frame& f, std::optional<AlarmLimits> limits) {
    setLetter(f, 'F');
    if (limits) {
        f[2] = hi(limits->high);
        f[3] = lo(limits->high);
        f[4] = hi(limits->low);
        f[5] = lo(limits->low);
    } else {
        f[2] = f[3] = f[4] = f[5] = 0xFF;
    }
}

void fillClockBlock(std::span<uint8_t> block, const QDateTime& now) {
    // Blocks shorter than 11 bytes are left untouched; byte 5 is never written.
    if (block.size() < 11) return;
    const QTime t = now.time();
    const QDate d = now.date();
    block[0] = bcdByte(t.second());
    block[1] = bcdByte(t.minute());
    block[2] = bcdByte(t.hour());
    block[3] = bcdByte(d.day());
    block[4] = bcdByte(d.month());
    // Adding 100 before the second modulo keeps the result 0..99 for negative years, where % gives
    // a negative remainder: year -1 gives 99.
    block[6] = bcdByte(((d.year() % 100) + 100) % 100);
    block[7] = 0x00;
    block[8] = 'r';
    block[9] = 't';
    block[10] = 'c';
}

bool isAcknowledged(std::span<const uint8_t> reply) {
    return reply.size() >= 4 && reply[2] == 'O' && reply[3] == 'K';
}

std::optional<int32_t> parseInteger(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text or a lone sign is no number.
    if (i == s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
        // Stopping at INT32_MAX + 1 keeps v from overflowing on long digit strings and still lets
        // "-2147483648" through; "2147483648" is refused by the range check below.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

std::optional<float> parseFloat(const QString& text, QChar decimalPoint) {
    QString s = text.trimmed();
    // With ',' as the separator "1,5" becomes "1.5"; a '.' typed instead is accepted as the point
    // too.
    if (decimalPoint != QLatin1Char('.')) s.replace(decimalPoint, QLatin1Char('.'));
    // Digits, one optional point and an optional exponent; nothing else (no "inf", no groups).
    bool digits = false;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    for (; i < s.size() && s[i].isDigit(); ++i)
        digits = true;
    if (i < s.size() && s[i] == QLatin1Char('.'))
        for (++i; i < s.size() && s[i].isDigit(); ++i)
            digits = true;
    // A digit is needed before or after the point: "." and "-" are refused, ".5" and "5." pass.
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
        const qsizetype start = i;
        while (i < s.size() && s[i].isDigit())
            ++i;
        if (i == start) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    bool ok = false;
    const double d = s.toDouble(&ok);
    // Text that passed the scan can still overflow a double ("1e400"), or fit a double but not a
    // float ("1e39"), hence both finiteness checks.
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

core::Result<IntervalBcd> checkInterval(const QString& minutes, const QString& seconds) {
    const auto m = parseInteger(minutes);
    const auto s = parseInteger(seconds);
    // Negative fields are refused too: they have no BCD form.
    if (!m || !s || *m > 60 || *s > 60 || *m < 0 || *s < 0 || (*m == 0 && *s == 0))
        return core::Error(SetupText::InvalidInput);
    // Both values are 0..60 here, so bcdByte never clamps: 5 and 30 give 0x05 and 0x30.
    return IntervalBcd{bcdByte(*m), bcdByte(*s)};
}

core::Result<uint8_t> checkRhOffset(const QString& text, QChar decimalPoint) {
    const auto v = parseFloat(text, decimalPoint);
    if (!v || *v > 10.0f || *v < -10.0f) return core::Error(SetupText::RhRange);
    // The ±10.0 range in tenths fits a signed byte: -10.0 gives -100, sent as 0x9C.
    return tenthsByte(*v, 10.0);
}

core::Result<uint8_t> checkTempOffset(const QString& text, bool fahrenheit, QChar decimalPoint) {
    const auto v = parseFloat(text, decimalPoint);
    if (fahrenheit) {
        if (!v || *v > 9.0f || *v < -9.0f) return core::Error(SetupText::TempRangeF);
        return tenthsByte(*v, 10.0);
    }
    if (!v || *v > 5.0f || *v < -5.0f) return core::Error(SetupText::TempRangeC);
    // The meter keeps this offset in tenths of a degree F, so degrees C are multiplied by 18: 2.5
    // gives 45, and the ±5 limit gives ±90.
    return tenthsByte(*v, 18.0);
}

core::Result<int16_t> checkCo2Offset(const QString& text) {
    const auto v = parseInteger(text);
    if (!v) return core::Error(SetupText::Co2Range, Co2NotInteger);
    // The range is checked on the number typed, not on its low 16 bits, so 65136 is refused
    // rather than sent as -400.
    if (*v < -400 || *v > 400) return core::Error(SetupText::Co2Range);
    return static_cast<int16_t>(*v);
}

core::Result<uint16_t> checkAltitude(const QString& text) {
    const auto v = parseInteger(text);
    if (!v || *v < 0 || *v > 3000) return core::Error(SetupText::AltitudeRange);
    return static_cast<uint16_t>(*v);
}

bool alarmLimitsSwap(const QString& high, const QString& low) {
    const auto h = parseInteger(high);
    const auto l = parseInteger(low);
    // True only when both parse and low exceeds high, the case checkAlarm swaps instead of
    // refusing.
    return h && l && *l > *h;
}

core::Result<AlarmLimits> checkAlarm(const QString& high, const QString& low) {
    auto h = parseInteger(high);
    auto l = parseInteger(low);
    if (!h || !l) return core::Error(SetupText::AlarmRange);
    // Swapping the optionals exchanges their values: high "300", low "800" give high 800, low 300;
    // the range check comes after the swap.
    if (*l > *h) std::swap(h, l);
    if (*h < 0 || *h > 40000 || *l < 0 || *l > 40000) return core::Error(SetupText::AlarmRange);
    return AlarmLimits{static_cast<uint16_t>(*h), static_cast<uint16_t>(*l)};
}
