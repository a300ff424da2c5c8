/*
 * Decodes the meter's 64-byte information reply and turns it into dialog texts. decodeMeterInfo
 * reads raw numbers at fixed offsets, meterClock and clockOffsetMs interpret the BCD clock bytes,
 * and meterInfoTexts formats each field with the helpers, converting the stored Fahrenheit
 * temperature offset to Celsius when the meter's unit is Celsius. Nothing is kept between calls.
 */
#include "setup/MeterInfo.h"

#include <cstdlib>

namespace {
uint8_t u8(std::span<const uint8_t> b, size_t off) {
    // An offset past the span reads as 0, so the multi-byte readers never index beyond it.
    return off < b.size() ? b[off] : 0;
}
uint16_t u16be(std::span<const uint8_t> b, size_t off) {
    // Big-endian: bytes 0x01, 0xF4 give 500.
    return static_cast<uint16_t>((u8(b, off) << 8) | u8(b, off + 1));
}
uint32_t u24be(std::span<const uint8_t> b, size_t off) {
    return (uint32_t(u8(b, off)) << 16) | (uint32_t(u8(b, off + 1)) << 8) | u8(b, off + 2);
}

// A value in tenths as fixed-point text with one decimal, e.g. -6 -> "-0.6".
QString tenthsText(int tenths, QChar decimalPoint) {
    // Sign and magnitude are written separately because -6 / 10 is 0 and -6 % 10 is -6, which
    // would print "0.-6".
    const int a = std::abs(tenths);
    QString s = tenths < 0 ? QStringLiteral("-") : QString();
    return s + QString::number(a / 10) + decimalPoint + QString::number(a % 10);
}
} // namespace

std::optional<MeterInfo> decodeMeterInfo(std::span<const uint8_t> r) {
    // The length check lets every fixed offset below read a real byte instead of a 0 from u8.
    if (r.size() < InfoReplySize) return std::nullopt;
    MeterInfo m;
    m.dataSets = u16be(r, 4);
    m.lastOffset = u24be(r, 6);
    m.intervalMinutes = u8(r, 9);
    m.intervalSeconds = u8(r, 10);
    m.version = u8(r, 15);
    m.col2000 = u16be(r, 18);
    m.col400 = u16be(r, 20);
    m.col0 = u16be(r, 22);
    m.alarmSwitch = u8(r, 29);
    m.alarmHigh = u16be(r, 30);
    m.alarmLow = u16be(r, 32);
    m.altitude = u16be(r, 38);
    m.unit = u8(r, 40);
    // Two's complement: byte 0xFA is -6 tenths.
    m.rhOffset = static_cast<int8_t>(u8(r, 41));
    m.tempOffset = static_cast<int8_t>(u8(r, 42));
    // Bytes 0xFE, 0x70 read as 65136 and give -400 here.
    m.co2Offset = static_cast<int16_t>(u16be(r, 43));
    m.powerOff = u8(r, 48);
    m.second = u8(r, 49);
    m.minute = u8(r, 50);
    m.hour = u8(r, 51);
    m.day = u8(r, 52);
    m.month = u8(r, 53);
    m.year = u8(r, 55);
    return m;
}

int32_t memoryAvailable(uint32_t lastOffset) {
    const int64_t free = int64_t(LoggerMemoryEnd) - int64_t(lastOffset);
    // lastOffset 258807 gives 1; an offset at or past LoggerMemoryEnd gives 0 rather than a
    // negative count.
    return free <= 0 ? 0 : static_cast<int32_t>(free / 8);
}

QString bcdText(uint8_t value) {
    // Base 16 prints the nibbles of a BCD byte as its digits, 0x59 as "59"; a byte that is no BCD,
    // such as 0x3A, shows as "3A".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString powerOffText(uint8_t setting) {
    static const char* const texts[] = {"OFF",     "10 minutes", "30 minutes", "1 hour",
                                        "2 hours", "4 hours",    "8 hours"};
    return setting < 7 ? QString::fromLatin1(texts[setting]) : QString();
}

std::optional<QDateTime> meterClock(const MeterInfo& m) {
    const auto bcd = [](uint8_t b) {
        // A nibble above 9 gives -1, which makes QDate or QTime invalid; the year is checked on
        // its own because 2000 + -1 = 1999 is still a valid year.
        return (b >> 4) > 9 || (b & 0x0F) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0F);
    };
    const QDate date(2000 + bcd(m.year), bcd(m.month), bcd(m.day));
    const QTime time(bcd(m.hour), bcd(m.minute), bcd(m.second));
    if (bcd(m.year) < 0 || !date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime clock(date, time);
    // A time that a spring-forward gap skips is not a time the meter's clock can mean.
    if (!clock.isValid() || clock.time() != time) return std::nullopt;
    return clock;
}

std::optional<int64_t> clockOffsetMs(const MeterInfo& info, const QDateTime& computer) {
    const std::optional<QDateTime> meter = meterClock(info);
    if (!meter || !computer.isValid()) return std::nullopt;
    // Positive when the meter is ahead: computer at 12:00:00 and meter at 12:00:05 give 5000.
    return computer.msecsTo(*meter);
}

QString serialText(std::span<const char> buffer) {
    size_t n = 0;
    // A buffer with no zero byte is read to its end.
    while (n < buffer.size() && buffer[n] != 0)
        ++n;
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(n));
}

MeterInfoTexts meterInfoTexts(const MeterInfo& m, QChar dp) {
    MeterInfoTexts t;
    t.dataSets = QString::number(m.dataSets);
    t.memoryAvailable = QString::number(memoryAvailable(m.lastOffset));
    t.intervalMinutes = bcdText(m.intervalMinutes);
    t.intervalSeconds = bcdText(m.intervalSeconds);
    t.interval = t.intervalMinutes + QLatin1Char(':') + t.intervalSeconds;
    // Version x 100: the integer part and two decimals, exact.
    t.version = QString::number(m.version / 100) + dp +
                QStringLiteral("%1").arg(m.version % 100, 2, 10, QLatin1Char('0'));
    t.col2000 = QString::number(m.col2000);
    t.col400 = QString::number(m.col400);
    t.col0 = QString::number(m.col0);
    t.alarm = m.alarmOn() ? QStringLiteral("ON") : QStringLiteral("OFF");
    t.alarmItem = m.alarmOn() ? 1 : 0;
    t.alarmHigh = QString::number(m.alarmHigh);
    t.alarmLow = QString::number(m.alarmLow);
    t.altitude = QString::number(m.altitude);
    t.fahrenheit = m.fahrenheit();
    t.unit = t.fahrenheit ? QStringLiteral("F") : QStringLiteral("C");
    t.rhOffset = tenthsText(m.rhOffset, dp);
    if (t.fahrenheit) {
        t.tempOffset = tenthsText(m.tempOffset, dp);
    } else {
        // Tenths of a degree F to degrees C: value / 18, rounded to one decimal. A tie cannot
        // occur (10 * value is even, a tie would need 9 modulo 18).
        const int n = std::abs(int(m.tempOffset)) * 10;
        // (n + 9) / 18 rounds n / 18 to the nearest tenth: -5 tenths F gives n = 50, 59 / 18 = 3,
        // shown as "-0.3".
        const int tenths = (n + 9) / 18;
        t.tempOffset = tenthsText(m.tempOffset < 0 ? -tenths : tenths, dp);
    }
    t.co2Offset = QString::number(m.co2Offset);
    // A setting of 7 or more leaves powerOffItem null and sleepTime empty.
    if (m.powerOff < 7) t.powerOffItem = m.powerOff;
    t.sleepTime = powerOffText(m.powerOff);
    // The raw BCD digits are shown even when meterClock would refuse them.
    t.meterTime = bcdText(m.month) + QLatin1Char('/') + bcdText(m.day) + QStringLiteral("/20") +
                  bcdText(m.year) + QStringLiteral("   ") + bcdText(m.hour) + QLatin1Char(':') +
                  bcdText(m.minute) + QLatin1Char(':') + bcdText(m.second);
    return t;
}
