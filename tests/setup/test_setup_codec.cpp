// The information reply's decoding, the setup command frames and the input checks.
#include "setup/MeterInfo.h"
#include "setup/SetupFrames.h"

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<std::pair<int, uint8_t>>;

// Builds a 64-byte reply that is zero except at the listed offsets. A later pair for the same
// offset overwrites an earlier one.
std::array<uint8_t, 64> replyWith(const Bytes& bytes) {
    std::array<uint8_t, 64> r{};
    for (auto [at, v] : bytes)
        r[at] = v;
    return r;
}

// A row names the reply bytes to set and an accessor picking one text from the formatted info. It
// also holds the text expected and the decimal point to format with, '.' unless given.
struct InfoCase {
    const char* name;
    Bytes bytes;
    std::function<QString(const MeterInfoTexts&)> field;
    QString expected;
    QChar decimalPoint = QLatin1Char('.');
};

// Lets gtest print a row by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const InfoCase& c) {
    return os << c.name;
}

class InfoReplyDecoding : public testing::TestWithParam<InfoCase> {};

// Each row decodes a reply, formats it with its own decimal point and checks only the one field
// its accessor picks.
TEST_P(InfoReplyDecoding, ShowsTheFieldAsTheDialogDoes) {
    const InfoCase& c = GetParam();
    const auto r = replyWith(c.bytes);
    const auto info = decodeMeterInfo(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(c.field(meterInfoTexts(*info, c.decimalPoint)), c.expected);
}

// The temperature rows fit byte 42 as signed tenths of a °F, shown in °C divided by 1.8 when byte
// 40 is 0. So 0xF6 = −10 gives −1.0 °F or −0.56, shown as −0.6 °C. 0x7F = 127 gives 7.06, shown as
// 7.1. The %RH offset in byte 41 is signed tenths.
auto memory = [](const MeterInfoTexts& t) { return t.memoryAvailable; };
auto sleep = [](const MeterInfoTexts& t) { return t.sleepTime; };
auto alarm = [](const MeterInfoTexts& t) { return t.alarm; };
auto temp = [](const MeterInfoTexts& t) { return t.tempOffset; };
auto rh = [](const MeterInfoTexts& t) { return t.rhOffset; };
auto co2 = [](const MeterInfoTexts& t) { return t.co2Offset; };
auto version = [](const MeterInfoTexts& t) { return t.version; };
auto clock = [](const MeterInfoTexts& t) { return t.meterTime; };

// Memory: an empty logger has 32351 free. A value of 8 in byte 8 counts as one sample used, and a
// full mark or any value past it gives 0. Byte 48 maps 0 to OFF and 6 to 8 hours, with 7 shown
// empty. In byte 29, only 1 means ON. Bytes 43–44 hold the CO2 offset as a signed big-endian
// value, so 0xFE70 is −400. Byte 15 over 100 is the version, 120 giving 1,20. Clock bytes 49–55
// are BCD shown as hex digits, so 0x1A shows as 1A. Byte 54 is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoReplyDecoding,
    testing::Values(
        InfoCase{"MemoryEmptyLogger", {}, memory, "32351"},
        InfoCase{"MemoryOneSampleUsed", {{8, 8}}, memory, "32350"},
        InfoCase{"MemoryFull", {{6, 0x03}, {7, 0xF2}, {8, 0xFF}}, memory, "0"},
        InfoCase{"MemoryPastEnd", {{6, 0x03}, {7, 0xF3}, {8, 0x00}}, memory, "0"},
        InfoCase{"MemoryLargest", {{6, 0xFF}, {7, 0xFF}, {8, 0xFF}}, memory, "0"},
        InfoCase{"PowerOffOff", {{48, 0}}, sleep, "OFF"},
        InfoCase{"PowerOff8Hours", {{48, 6}}, sleep, "8 hours"},
        InfoCase{"PowerOffUnknown", {{48, 7}}, sleep, ""},
        InfoCase{"AlarmOn", {{29, 1}}, alarm, "ON"},
        InfoCase{"AlarmTwoIsOff", {{29, 2}}, alarm, "OFF"},
        InfoCase{"TempOffsetFahrenheit", {{40, 1}, {42, 0xF6}}, temp, "-1.0"},
        InfoCase{"TempOffsetCelsius", {{40, 0}, {42, 0xF6}}, temp, "-0.6"},
        InfoCase{"TempOffsetCelsiusOneDegree", {{42, 18}}, temp, "1.0"},
        InfoCase{"TempOffsetCelsiusLargest", {{42, 0x7F}}, temp, "7.1"},
        InfoCase{"TempOffsetCelsiusSmallest", {{42, 0x80}}, temp, "-7.1"},
        InfoCase{"TempOffsetCommaLocale", {{40, 1}, {42, 0x17}}, temp, "2,3", QLatin1Char(',')},
        InfoCase{"RhOffsetNegative", {{41, 0xFD}}, rh, "-0.3"},
        InfoCase{"RhOffsetTen", {{41, 100}}, rh, "10.0"}, InfoCase{"RhOffsetZero", {}, rh, "0.0"},
        InfoCase{"Co2OffsetMinus400", {{43, 0xFE}, {44, 0x70}}, co2, "-400"},
        InfoCase{"Co2OffsetPlus400", {{43, 0x01}, {44, 0x90}}, co2, "400"},
        InfoCase{"VersionZero", {{15, 0}}, version, "0.00"},
        InfoCase{"Version255", {{15, 255}}, version, "2.55"},
        InfoCase{"VersionSmall", {{15, 5}}, version, "0.05"},
        InfoCase{"VersionCommaLocale", {{15, 120}}, version, "1,20", QLatin1Char(',')},
        InfoCase{
            "ClockBcd",
            {{49, 0x05}, {50, 0x30}, {51, 0x14}, {52, 0x21}, {53, 0x09}, {54, 0x77}, {55, 0x26}},
            clock,
            "09/21/2026   14:30:05"},
        InfoCase{"ClockNotBcd",
                 {{49, 0x1A}, {50, 0x30}, {51, 0x14}, {52, 0x21}, {53, 0x09}, {55, 0x26}},
                 clock,
                 "09/21/2026   14:30:1A"}),
    [](const testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// Two-byte fields are big-endian. So 0x0102 = 258 data sets, 0x07D0 = 2000, 0x9C40 = 40000 and
// 0x0BB8 = 3000. The interval bytes 0x12 and 0x34 show as 12:34. Byte 40 = 1 selects F, and byte
// 48 = 3 gives 1 hour and choice 3.
TEST(InfoReply, DecodesEveryFieldAtItsByte) {
    const auto r = replyWith({{4, 0x01},
                              {5, 0x02},
                              {9, 0x12},
                              {10, 0x34},
                              {18, 0x07},
                              {19, 0xD0},
                              {20, 0x01},
                              {21, 0x90},
                              {23, 0x05},
                              {29, 1},
                              {30, 0x9C},
                              {31, 0x40},
                              {32, 0x01},
                              {33, 0xF4},
                              {38, 0x0B},
                              {39, 0xB8},
                              {40, 1},
                              {48, 3}});
    const auto info = decodeMeterInfo(r);
    ASSERT_TRUE(info);
    const MeterInfoTexts t = meterInfoTexts(*info);
    EXPECT_EQ(t.dataSets, "258");
    EXPECT_EQ(t.interval, "12:34");
    EXPECT_EQ(t.intervalMinutes, "12");
    EXPECT_EQ(t.intervalSeconds, "34");
    EXPECT_EQ(t.col2000, "2000");
    EXPECT_EQ(t.col400, "400");
    EXPECT_EQ(t.col0, "5");
    EXPECT_EQ(t.alarmItem, 1);
    EXPECT_EQ(t.alarmHigh, "40000"); // unsigned: above 32767
    EXPECT_EQ(t.alarmLow, "500");
    EXPECT_EQ(t.altitude, "3000");
    EXPECT_EQ(t.unit, "F");
    EXPECT_TRUE(t.fahrenheit);
    EXPECT_EQ(t.sleepTime, "1 hour");
    EXPECT_EQ(t.powerOffItem, 3);
}

TEST(InfoReply, UnknownPowerOffLeavesTheChoiceAlone) {
    // A power-off code outside the known choices leaves powerOffItem without a value, while its
    // sleepTime text is empty.
    const auto info = decodeMeterInfo(replyWith({{48, 200}}));
    ASSERT_TRUE(info);
    EXPECT_FALSE(meterInfoTexts(*info).powerOffItem.has_value());
}

TEST(InfoReply, ShortReplyIsRefused) {
    // 63 bytes, one short of a full reply, are refused, and so is an empty reply.
    std::array<uint8_t, 63> shortReply{};
    EXPECT_FALSE(decodeMeterInfo(shortReply));
    EXPECT_FALSE(decodeMeterInfo({}));
}

TEST(InfoReply, SerialStopsAtTheFirstZeroOrTheBufferEnd) {
    // With no zero byte, all 32 characters are kept. Once a zero is copied in, the text stops
    // there and the junk after it is dropped.
    std::array<char, 32> b{};
    std::fill(b.begin(), b.end(), 'Z');
    EXPECT_EQ(serialText(b), QString(32, QLatin1Char('Z')));
    std::memcpy(b.data(), "Q7320-0042\0junk", 15);
    EXPECT_EQ(serialText(b), "Q7320-0042");
}

// Frames: every builder writes its own bytes only; the others keep what was left.
struct FrameCase {
    const char* name;
    // Each builder is applied to a frame already filled in, so the bytes it leaves alone can be
    // seen.
    std::function<void(Frame&)> build;
    Frame expected;
};
std::ostream& operator<<(std::ostream& os, const FrameCase& c) {
    return os << c.name;
}

class SetupFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(SetupFrames, WritesItsBytesAndKeepsTheRest) {
    // The start byte 0x02, the end byte 0x03 and the filler 0xA2–0xA5 mark which positions the
    // builder must not touch.
    Frame f{0x02, 0x00, 0xA2, 0xA3, 0xA4, 0xA5, 0x03};
    GetParam().build(f);
    EXPECT_EQ(f, GetParam().expected);
}

// Info, Clock and Erase write a command letter and zero bytes 2 and 3. WriteByte puts a 24-bit
// address big-endian in bytes 2–4 and the value in byte 5. The offset, altitude and alarm values
// are 16-bit big-endian: −400 is 0xFE70, 3000 is 0x0BB8, and 1000 and 500 are 0x03E8 and 0x01F4. A
// cleared alarm is four 0xFF bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupFrames,
    testing::Values(FrameCase{"Info", buildInfoFrame, {0x02, 'X', 0x00, 0x00, 0xA4, 0xA5, 0x03}},
                    FrameCase{"Clock", buildClockFrame, {0x02, 't', 0x00, 0x00, 0xA4, 0xA5, 0x03}},
                    FrameCase{"Erase", buildEraseFrame, {0x02, 'e', 0x00, 0x00, 0xA4, 0xA5, 0x03}},
                    FrameCase{"Interval",
                              [](Frame& f) { buildIntervalFrame(f, 0x60, 0x60); },
                              {0x02, 'I', 0x60, 0x60, 0xA4, 0xA5, 0x03}},
                    FrameCase{"WriteByte",
                              [](Frame& f) { buildWriteByteFrame(f, 0x012345, 0xFD); },
                              {0x02, 'W', 0x01, 0x23, 0x45, 0xFD, 0x03}},
                    FrameCase{"WriteByte80",
                              [](Frame& f) { buildWriteByteFrame(f, 80, 7); },
                              {0x02, 'W', 0x00, 0x00, 80, 7, 0x03}},
                    FrameCase{"Co2Offset",
                              [](Frame& f) { buildCo2OffsetFrame(f, -400); },
                              {0x02, 'D', 0xFE, 0x70, 0x00, 0x00, 0x03}},
                    FrameCase{"Altitude",
                              [](Frame& f) { buildAltitudeFrame(f, 3000); },
                              {0x02, 'L', 0x0B, 0xB8, 0x00, 0x00, 0x03}},
                    FrameCase{"AlarmOn",
                              [](Frame& f) {
                                  buildAlarmFrame(f, AlarmLimits{1000, 500});
                              },
                              {0x02, 'F', 0x03, 0xE8, 0x01, 0xF4, 0x03}},
                    FrameCase{"AlarmOff",
                              [](Frame& f) { buildAlarmFrame(f, std::nullopt); },
                              {0x02, 'F', 0xFF, 0xFF, 0xFF, 0xFF, 0x03}}),
    [](const testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

TEST(ClockBlock, CarriesBcdFieldsAndLeavesTheUnsetBytes) {
    // The 0xEE fill marks bytes the function must leave alone.
    std::array<uint8_t, 32> block;
    block.fill(0xEE);
    // The 999 ms are dropped rather than rounded, so the second stays 0x05.
    fillClockBlock(block, QDateTime(QDate(2026, 9, 21), QTime(14, 30, 5, 999)));
    // The block holds second, minute, hour, day and month in BCD. Byte 5 is untouched, the year is
    // 0x26 for 2026, and 0x00 and "rtc" follow.
    const std::array<uint8_t, 11> head{0x05, 0x30, 0x14, 0x21, 0x09, 0xEE,
                                       0x26, 0x00, 'r',  't',  'c'};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin()));
    for (size_t i = 11; i < block.size(); ++i)
        EXPECT_EQ(block[i], 0xEE) << i;
}

TEST(ClockBlock, MidnightOnNewYear) {
    std::array<uint8_t, 32> block{};
    // 2100 keeps only its last two digits, so its year byte is 0x00, and midnight gives hour 0x00.
    fillClockBlock(block, QDateTime(QDate(2100, 1, 1), QTime(0, 0, 0)));
    EXPECT_EQ(block[2], 0x00);
    EXPECT_EQ(block[3], 0x01);
    EXPECT_EQ(block[4], 0x01);
    EXPECT_EQ(block[6], 0x00);
}

TEST(SetupReply, AcknowledgedOnlyByOKAtBytesTwoAndThree) {
    // An all-zero reply is not acknowledged. The check is case-sensitive, and a reply of 3 bytes
    // is too short to hold both letters.
    std::array<uint8_t, 32> r{};
    EXPECT_FALSE(isAcknowledged(r));
    r[2] = 'O';
    r[3] = 'K';
    EXPECT_TRUE(isAcknowledged(r));
    r[3] = 'k';
    EXPECT_FALSE(isAcknowledged(r));
    EXPECT_FALSE(isAcknowledged(std::span<const uint8_t>(r.data(), 3)));
}

// Input checks: the value sent, or the message shown.
struct CheckCase {
    const char* name;
    std::function<std::pair<std::optional<int>, QString>()> run;
    std::optional<int> value;
    QString message;
};
std::ostream& operator<<(std::ostream& os, const CheckCase& c) {
    return os << c.name;
}

// Turns a check's result into the value, as an int so byte results compare as numbers, or into its
// message.
template <typename C> std::pair<std::optional<int>, QString> asPair(const C& c) {
    if (!c) return {std::nullopt, c.message()};
    return {int(*c), QString()};
}
// Packs minutes into the high byte and seconds into the low one, so "5", "7" gives 0x0507.
auto interval = [](const char* m, const char* s) {
    return [=] {
        const auto c = checkInterval(m, s);
        if (!c) return std::pair<std::optional<int>, QString>{std::nullopt, c.message()};
        return std::pair<std::optional<int>, QString>{c->minutes << 8 | c->seconds, QString()};
    };
};
auto rhCheck = [](const char* t) { return [=] { return asPair(checkRhOffset(t)); }; };
auto tempCheck = [](const char* t, bool f) {
    return [=] { return asPair(checkTempOffset(t, f)); };
};
auto co2Check = [](const char* t) { return [=] { return asPair(checkCo2Offset(t)); }; };
auto altCheck = [](const char* t) { return [=] { return asPair(checkAltitude(t)); }; };

class InputChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(InputChecks, AcceptOrExplain) {
    const auto [value, message] = GetParam().run();
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(message, GetParam().message);
}

// Intervals of 00:00 and minute 61 are refused, and 60:60 is accepted. %RH is signed tenths: "2.3"
// gives 23 = 0x17, "-0.35" truncates to −3 = 0xFD, and "-10.0" gives −100 = 0x9C. Temperature is
// signed tenths of a °F: 1 °C gives 18 = 0x12, −5 °C gives −90 = 0xA6 and 9 °F gives 90 = 0x5A,
// while 6 °C and 9.5 °F are refused. 65136, which is −400 as 16 bits, is refused instead of
// wrapping. Altitude ignores surrounding spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputChecks,
    testing::Values(
        CheckCase{"IntervalZero", interval("00", "00"), std::nullopt, SetupText::InvalidInput},
        CheckCase{"IntervalMax", interval("60", "60"), 0x6060, {}},
        CheckCase{"IntervalMinuteTooBig", interval("61", "00"), std::nullopt,
                  SetupText::InvalidInput},
        CheckCase{"IntervalOneSecond", interval("00", "01"), 0x0001, {}},
        CheckCase{"IntervalSingleDigits", interval("5", "7"), 0x0507, {}},
        CheckCase{"IntervalEmpty", interval("", "02"), std::nullopt, SetupText::InvalidInput},
        CheckCase{"IntervalNegative", interval("-1", "02"), std::nullopt, SetupText::InvalidInput},
        CheckCase{"RhPositive", rhCheck("2.3"), 0x17, {}},
        CheckCase{"RhNegativeTruncates", rhCheck("-0.35"), 0xFD, {}},
        CheckCase{"RhTen", rhCheck("10"), 100, {}},
        CheckCase{"RhMinusTen", rhCheck("-10.0"), 0x9C, {}},
        CheckCase{"RhAboveTen", rhCheck("10.1"), std::nullopt, SetupText::RhRange},
        CheckCase{"RhNotANumber", rhCheck("abc"), std::nullopt, SetupText::RhRange},
        CheckCase{"RhInfinity", rhCheck("inf"), std::nullopt, SetupText::RhRange},
        CheckCase{"TempCelsiusOne", tempCheck("1", false), 0x12, {}},
        CheckCase{"TempCelsiusMinusFive", tempCheck("-5", false), 0xA6, {}},
        CheckCase{"TempCelsiusSix", tempCheck("6", false), std::nullopt, SetupText::TempRangeC},
        CheckCase{"TempFahrenheitNine", tempCheck("9", true), 0x5A, {}},
        CheckCase{"TempFahrenheitTen", tempCheck("9.5", true), std::nullopt, SetupText::TempRangeF},
        CheckCase{"TempFahrenheitEmpty", tempCheck("", true), std::nullopt, SetupText::TempRangeF},
        CheckCase{"Co2Minus400", co2Check("-400"), -400, {}},
        CheckCase{"Co2Plus400", co2Check("400"), 400, {}},
        CheckCase{"Co2Above", co2Check("401"), std::nullopt, SetupText::Co2Range},
        CheckCase{"Co2WrapsNot", co2Check("65136"), std::nullopt, SetupText::Co2Range},
        CheckCase{"Co2Decimal", co2Check("1.5"), std::nullopt, SetupText::Co2Range},
        CheckCase{"AltitudeTop", altCheck("3000"), 3000, {}},
        CheckCase{"AltitudeZero", altCheck(" 0 "), 0, {}},
        CheckCase{"AltitudeAbove", altCheck("3001"), std::nullopt, SetupText::AltitudeRange},
        CheckCase{"AltitudeNegative", altCheck("-1"), std::nullopt, SetupText::AltitudeRange},
        CheckCase{"AltitudeHuge", altCheck("99999999999"), std::nullopt, SetupText::AltitudeRange}),
    [](const testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

TEST(InputChecks, Co2NotAnIntegerAlsoMarksFailure) {
    // The code sets a non-integer apart from an out-of-range value, although both show the
    // Co2Range message.
    EXPECT_EQ(checkCo2Offset("x").code(), Co2NotInteger);
    EXPECT_NE(checkCo2Offset("401").code(), Co2NotInteger);
}

TEST(InputChecks, TempOffsetReadsTheLocaleSeparator) {
    // With ',' as the locale's separator, both "2,5" and "2.5" read as 25 tenths.
    EXPECT_EQ(checkTempOffset("2,5", true, QLatin1Char(',')).value(), uint8_t(25));
    EXPECT_EQ(checkTempOffset("2.5", true, QLatin1Char(',')).value(), uint8_t(25));
}

TEST(AlarmCheck, LowAboveHighSwaps) {
    // A low limit above the high one is swapped, so the larger value becomes high, and
    // alarmLimitsSwap reports that a swap happens.
    const core::Result<AlarmLimits> c = checkAlarm("500", "1000");
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(alarmLimitsSwap("500", "1000"));
    EXPECT_EQ(c->high, 1000);
    EXPECT_EQ(c->low, 500);
}

TEST(AlarmCheck, RangeAndIntegerMessages) {
    // Every row is refused with AlarmRange. The swap is reported even where the limits are then
    // refused, as with "0" and "40001". 40000 is the largest limit accepted.
    for (auto [h, l, swapped] : {std::tuple{"40001", "0", false}, std::tuple{"5", "-1", false},
                                 std::tuple{"0", "40001", true}, std::tuple{"x", "1", false},
                                 std::tuple{"1", "", false}}) {
        const core::Result<AlarmLimits> c = checkAlarm(h, l);
        EXPECT_FALSE(c.ok()) << h << " " << l;
        EXPECT_EQ(c.message(), SetupText::AlarmRange);
        EXPECT_EQ(alarmLimitsSwap(h, l), swapped) << h << " " << l;
    }
    const core::Result<AlarmLimits> top = checkAlarm("40000", "0");
    ASSERT_TRUE(top.ok());
    EXPECT_FALSE(alarmLimitsSwap("40000", "0"));
}
} // namespace

// The meter's clock against the computer's, as an archived download keeps it.
TEST(InfoReply, ClockOffsetFromTheMetersClock) {
    // The meter's fields are BCD, so 0x26 is the year 2026 and 0x53 is second 53.
    MeterInfo m;
    m.year = 0x26, m.month = 0x03, m.day = 0x14, m.hour = 0x09, m.minute = 0x26, m.second = 0x53;
    const QDateTime computer(QDate(2026, 3, 14), QTime(9, 28, 33, 250));
    EXPECT_EQ(meterClock(m), QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
    // The offset is the meter's clock minus the computer's: 09:26:53 − 09:28:33.250 = −100'250 ms.
    EXPECT_EQ(clockOffsetMs(m, computer), -100250);
    // Bytes that are no date and time (a nibble over 9, a 31st of February): unknown.
    for (const auto& [field, value] :
         std::initializer_list<std::pair<uint8_t MeterInfo::*, uint8_t>>{
             {&MeterInfo::second, 0x5A},
             {&MeterInfo::hour, 0x24},
             {&MeterInfo::month, 0x13},
             {&MeterInfo::year, 0xA0}}) {
        MeterInfo bad = m;
        bad.*field = value;
        EXPECT_FALSE(meterClock(bad).has_value()) << int(value);
        EXPECT_FALSE(clockOffsetMs(bad, computer).has_value());
    }
    MeterInfo february = m;
    // 0x02 and 0x31 are valid BCD, but February has no 31st, so there is no clock.
    february.month = 0x02, february.day = 0x31;
    EXPECT_FALSE(meterClock(february).has_value());
}
