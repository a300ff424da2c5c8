/*
 * Checks DecodeMemory, which turns a logger memory image from buildImage into a DataSetStore, and
 * the helpers that format a decoded set as text. Per-set data sits in parallel vectors indexed by
 * set number: start time, interval, sample count, offsets, unit and byte positions. values and
 * times hold three entries per sample (CO2, RH, temperature), laid end to end across all sets. Set
 * records start at 0xB00 and are walked by their sample counts. A refused decode must leave the
 * store exactly as it was.
 */
#include "MemoryImageBuilder.h"

#include "core/DateTimeText.h"
#include "logger/DataSetTexts.h"
#include "logger/MemoryDecoder.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Every decode is given this fixed time, so cases whose record date cannot be used can expect Now,
// or a part of it.
const QDateTime Now(QDate(2025, 7, 9), QTime(8, 15, 42, 250));

// A store that a failed decode must leave alone.
DataSetStore earlierStore() {
    // Two default samples give the store entries that a refused decode could clear or overwrite.
    DataSetStore s;
    RecordBytes r;
    r.samples = {{}, {}};
    EXPECT_EQ(DecodeMemory(buildImage({r}), s, Now), DecodeOk);
    return s;
}

// Compares only the per-set timing, count and byte-position vectors and the two sample arrays.
// Units and the CO2, RH and temperature offsets are not compared.
bool sameStore(const DataSetStore& a, const DataSetStore& b) {
    return a.startTime == b.startTime && a.interval == b.interval &&
           a.sampleCount == b.sampleCount && a.values == b.values && a.times == b.times &&
           a.headerOffset == b.headerOffset && a.endOffset == b.endOffset;
}

// A failed decode is reported with EXPECT rather than ASSERT, so each case's remaining checks
// still run.
DataSetStore decodeOne(const RecordBytes& r) {
    DataSetStore s;
    EXPECT_EQ(DecodeMemory(buildImage({r}), s, Now), DecodeOk);
    return s;
}

// Expected texts are written with '.' and converted to the system separator, matching what the
// formatters produce under any locale.
QString withSeparator(QString s) {
    return s.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}
} // namespace

// A set count of 0 means no data, and anything above 4000 is refused as too many. An image shorter
// than its header, or one whose first record header runs past the end, also counts as no data.
TEST(DecodeMemory, SetCountDecidesOrRefuses) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int result;
    };
    std::vector<Case> cases = {
        {"count 0", buildImage({RecordBytes{}}, 0), DecodeNoData},
        {"count 4001", buildImage({RecordBytes{}}, 4001), DecodeTooManySets},
        {"count 0xFFFF", buildImage({RecordBytes{}}, 0xFFFF), DecodeTooManySets},
        {"image shorter than the header", std::vector<uint8_t>(37, 0xFF), DecodeNoData},
        {"empty image", {}, DecodeNoData},
        {"count 1, record header past the end", std::vector<uint8_t>(0xB00 + 17, 0), DecodeNoData},
    };
    // Byte 37 set to 1 gives this case its count of 1. The image then ends one byte short of the
    // 18-byte record header at 0xB00.
    cases.back().image[37] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from a non-empty store lets sameStore show that a refusal neither
        // clears nor partly fills it.
        DataSetStore store = earlierStore();
        const DataSetStore before = store;
        EXPECT_EQ(DecodeMemory(c.image, store, Now), c.result);
        EXPECT_TRUE(sameStore(store, before));
    }
}

// 4000 sets is the largest count accepted. Only the last record has a sample, so values holds
// exactly 3 entries.
TEST(DecodeMemory, FourThousandSetsAreDecoded) {
    std::vector<RecordBytes> records(4000);
    records[3999].samples = {{}};
    DataSetStore store;
    ASSERT_EQ(DecodeMemory(buildImage(records), store, Now), DecodeOk);
    EXPECT_EQ(store.count(), 4000);
    EXPECT_EQ(store.values.size(), 3u);
    // Records of 0 samples are 20 bytes long.
    EXPECT_EQ(store.headerOffset[1], 0xB00 + 20);
    // endOffset is the record's last byte, inclusive: 0xB00 + 20 - 1.
    EXPECT_EQ(store.endOffset[0], 0xB00 + 19);
    EXPECT_EQ(store.headerOffset[3999], 0xB00 + 20 * 3999);
}

// Each byte reads as two decimal digits: 0x01 0x30 is 1 min 30 s, 90. The cases bear out that
// minutes and seconds up to 60 are kept (0x60 0x60 gives 3660). Minutes beyond 60 count as 0 (0x99
// 0x30 gives 30), and seconds beyond as 2 (0x01 0x61 gives 62). A total of 0 becomes 2.
TEST(DecodeMemory, IntervalBytes) {
    struct Case {
        uint8_t minutes, seconds;
        int interval;
    };
    const Case cases[] =
        {
            {0x00, 0x00, 2},  {0x01, 0x30, 90}, {0x99, 0x00, 2},  {0x60, 0x60, 3660},
            {0x99, 0x30, 30}, {0x00, 0x61, 2},  {0x01, 0x61, 62}, {0x00, 0x01, 1},
            {0xAB, 0x00, 2}, // nibbles 10 and 11 read as 111 minutes: out of range
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.minutes) << " " << int(c.seconds));
        RecordBytes r;
        r.intervalMinutes = c.minutes;
        r.intervalSeconds = c.seconds;
        EXPECT_EQ(decodeOne(r).interval[0], c.interval);
    }
}

// The six bytes are two-digit year, month, day, hour, minute and second. A field whose digits make
// no real date or time (month 13, 31 February, hour 25) gives Now itself, milliseconds included. A
// field with a nibble above 9 takes that part from Now, to whole seconds, and keeps the rest: year
// 0x2A takes Now's year, and time 0xF0 0x5E 0xA0 takes Now's time. Only the valid case has the
// flag below false.
TEST(DecodeMemory, DateBytesAndTheirFallBacks) {
    struct Case {
        const char* name;
        uint8_t date[6];
        QDateTime expected;
        bool standIn = true; // the date shown is the decoder's, not the record's
    };
    const Case cases[] = {
        {"valid",
         {0x26, 0x03, 0x14, 0x12, 0x34, 0x56},
         QDateTime(QDate(2026, 3, 14), QTime(12, 34, 56)),
         false},
        {"month 13 is no date", {0x24, 0x13, 0x01, 0x10, 0x00, 0x00}, Now},
        {"31 February is no date", {0x24, 0x02, 0x31, 0x10, 0x00, 0x00}, Now},
        {"hour 25 is no time", {0x24, 0x02, 0x01, 0x25, 0x00, 0x00}, Now},
        {"year 0x2A takes this year",
         {0x2A, 0x02, 0x01, 0x10, 0x11, 0x12},
         QDateTime(QDate(2025, 2, 1), QTime(10, 11, 12))},
        {"month and day nibbles above 9",
         {0x24, 0x0B, 0xC1, 0x10, 0x11, 0x12},
         QDateTime(QDate(2024, 7, 9), QTime(10, 11, 12))},
        {"time nibbles above 9",
         {0x24, 0x02, 0x01, 0xF0, 0x5E, 0xA0},
         QDateTime(QDate(2024, 2, 1), QTime(8, 15, 42))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBytes r;
        std::memcpy(r.date, c.date, 6);
        const DataSetStore store = decodeOne(r);
        EXPECT_DOUBLE_EQ(store.startTime[0], DateTimeText::toDays(c.expected));
        EXPECT_EQ(store.startIsStandIn(0), c.standIn);
    }
}

// Going by the case names: CO2 is truncated to whole units, 40000 is kept, and values above it up
// to 999999 become 90000. Larger values, infinity, NaN and -2.0 give 0.
TEST(DecodeMemory, SampleValues) {
    struct Case {
        const char* name;
        float co2;
        float expected;
    };
    const Case co2Cases[] = {
        {"40000.0 kept", floatFromBytes(0x47, 0x1C, 0x40, 0x00), 40000.0f},
        {"40004.0 over range", floatFromBytes(0x47, 0x1C, 0x44, 0x00), 90000.0f},
        {"-2.0 gives 0", floatFromBytes(0xC0, 0x00, 0x00, 0x00), 0.0f},
        {"401.0", floatFromBytes(0x43, 0xC8, 0x80, 0x00), 401.0f},
        {"401.875 truncated", floatFromBytes(0x43, 0xC8, 0xF0, 0x00), 401.0f},
        {"999999 over range", 999999.0f, 90000.0f},
        {"above 999999 gives 0", 1000000.0f, 0.0f},
        {"infinity gives 0", std::numeric_limits<float>::infinity(), 0.0f},
        {"not a number gives 0", std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    // Each case is one sample of a single record, so sample i's CO2 sits at values[3 * i].
    RecordBytes r;
    for (const Case& c : co2Cases)
        r.samples.push_back({c.co2, 250, 500});
    const DataSetStore s = decodeOne(r);
    for (size_t i = 0; i < std::size(co2Cases); ++i) {
        SCOPED_TRACE(co2Cases[i].name);
        EXPECT_EQ(s.values[3 * i], co2Cases[i].expected);
    }

    // Raw RH and temperature are tenths: 0x01F4 is 500, so 50.0 %RH, and 0x00FA is 250, so 25.0 C.
    // Any nonzero unit byte turns the temperature into Fahrenheit, 25.0 * 1.8 + 32 = 77.0. Raw
    // 0xFFFF is not treated specially: it gives 6553.5, or 6553.5 * 1.8 + 32 = 11828.3 F. The unit
    // byte itself is stored unchanged.
    struct Quantity {
        const char* name;
        uint8_t unit;
        uint16_t rawT, rawRh;
        float rh, temperature;
    };
    const Quantity quantities[] = {
        {"RH 0x01F4 and 25.0 C", 0, 0x00FA, 0x01F4, 50.0f, 25.0f},
        {"25.0 C in a F data set", 1, 0x00FA, 0x01F4, 50.0f, 77.0f},
        {"any nonzero unit byte is F", 0x80, 0x0000, 0x0000, 0.0f, 32.0f},
        {"no reading, C", 0, 0xFFFF, 0xFFFF, 6553.5f, 6553.5f},
        {"no reading, F", 2, 0xFFFF, 0xFFFF, 6553.5f, 11828.3f},
    };
    for (const Quantity& q : quantities) {
        SCOPED_TRACE(q.name);
        RecordBytes rec;
        rec.unit = q.unit;
        rec.samples = {{401.0f, q.rawT, q.rawRh}};
        const DataSetStore one = decodeOne(rec);
        ASSERT_EQ(one.values.size(), 3u);
        EXPECT_FLOAT_EQ(one.values[1], q.rh);
        EXPECT_FLOAT_EQ(one.values[2], q.temperature);
        EXPECT_EQ(one.temperatureUnit[0], q.unit);
    }
}

// A record is an 18-byte header, 8 bytes per sample and 2 end bytes. Record a, with 3 samples,
// takes 44 bytes (0xB00 to 0xB00 + 43), and b, with 2 samples, takes 36 bytes from 0xB00 + 44. The
// offsets are stored raw and do not change the values: raw 300 reads 30.0. b is in F, so raw 100
// is 10.0 C, shown as 50.0, and 101 gives 50.18. Its day byte 0x15 puts it one day after a, and it
// keeps the default interval of 2.
TEST(DecodeMemory, TwoSetsOfThreeAndTwoSamples) {
    RecordBytes a;
    a.intervalMinutes = 0x01;
    a.intervalSeconds = 0x30;
    a.co2Offset = -100;
    a.rhOffset = 0xFB;
    a.temperatureOffset = 0x12;
    a.samples = {{401, 200, 300}, {402, 201, 301}, {403, 202, 302}};
    RecordBytes b;
    b.date[2] = 0x15;
    b.unit = 1;
    b.samples = {{501, 100, 600}, {502, 101, 601}};
    // Wrong markers do not matter: records follow from their sample counts.
    std::vector<uint8_t> img = buildImage({a, b});
    img[0xB00] = img[0xB00 + 1] = 0;
    DataSetStore s;
    ASSERT_EQ(DecodeMemory(img, s, Now), DecodeOk);

    ASSERT_EQ(s.count(), 2);
    EXPECT_EQ(s.values.size(), 15u);
    EXPECT_EQ(s.times.size(), 15u);
    // Set 1 starts after set 0's 3 samples of 3 entries each.
    EXPECT_EQ(s.firstEntry(1), 9u);
    EXPECT_EQ(s.sampleCount, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(s.headerOffset, (std::vector<int32_t>{0xB00, 0xB00 + 44}));
    EXPECT_EQ(s.endOffset, (std::vector<int32_t>{0xB00 + 43, 0xB00 + 44 + 35}));
    EXPECT_EQ(s.interval, (std::vector<int32_t>{90, 2}));
    EXPECT_EQ(s.co2Offset[0], -100);
    EXPECT_EQ(s.rhOffset[0], 0xFB);
    EXPECT_EQ(s.temperatureOffset[0], 0x12);

    const std::vector<float> expected = {401,   30.0f, 20.0f, 402,   30.1f, 20.1f, 403,   30.2f,
                                         20.2f, 501,   60.0f, 50.0f, 502,   60.1f, 50.18f};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(s.values[i], expected[i]) << i;

    const double t0 = DateTimeText::toDays(QDateTime(QDate(2026, 3, 14), QTime(12, 34, 56)));
    const double t1 = DateTimeText::toDays(QDateTime(QDate(2026, 3, 15), QTime(12, 34, 56)));
    for (int j = 0; j < 3; ++j)
        for (int q = 0; q < 3; ++q)
            EXPECT_DOUBLE_EQ(s.times[3 * j + q], t0 + j * 90 / 86400.0);
    for (int j = 0; j < 2; ++j)
        for (int q = 0; q < 3; ++q)
            EXPECT_DOUBLE_EQ(s.times[9 + 3 * j + q], t1 + j * 2 / 86400.0);

    // The per-set accessors return views into the shared arrays starting at firstEntry, not
    // copies.
    EXPECT_EQ(s.valuesOf(1).data(), s.values.data() + 9);
    EXPECT_EQ(s.timesOf(1).size(), 6u);
}

TEST(DecodeMemory, TruncatedImageIsCutAtTheLastWholeSample) {
    RecordBytes a;
    a.samples = {{401, 1, 1}, {402, 2, 2}, {403, 3, 3}, {404, 4, 4}};
    RecordBytes b;
    b.samples = {{501, 5, 5}};
    std::vector<uint8_t> img = buildImage({a, b});
    // Keep the header, two whole samples and half of the third.
    img.resize(0xB00 + 18 + 8 * 2 + 4);
    DataSetStore s;
    ASSERT_EQ(DecodeMemory(img, s, Now), DecodeOk);
    // The cut leaves 4 bytes of the third sample, which are dropped: the count becomes 2, and raw
    // 1 and 2 read as 0.1 and 0.2.
    ASSERT_EQ(s.count(), 1); // the second record lies past the end: dropped
    EXPECT_EQ(s.sampleCount[0], 2);
    EXPECT_EQ(s.values, (std::vector<float>{401, 0.1f, 0.1f, 402, 0.2f, 0.2f}));

    // A sample count far beyond the image reads only the whole samples that are there: the
    // 38 bytes after its header (one sample, end markers, a 28-byte record) give four.
    RecordBytes huge;
    huge.samples = {{401, 1, 1}};
    huge.countOverride = 0xFFFF;
    img = buildImage({huge, b});
    // The 38 bytes after the header hold 38 / 8 = 4 whole samples with 6 bytes over, so the stored
    // count is 4, not 0xFFFF.
    ASSERT_EQ(img.size(), 0xB00 + 18 + 38u);
    // Reusing s shows that a successful decode replaces the earlier contents: 12 values remain,
    // not 6 plus 12.
    ASSERT_EQ(DecodeMemory(img, s, Now), DecodeOk);
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(s.sampleCount[0], 4);
    EXPECT_EQ(s.values.size(), 12u);
    EXPECT_EQ(s.values[0], 401.0f);
}

// intervalText is minutes:seconds with minutes past 59 kept (3660 gives 61:00). The RH offset is a
// signed byte in tenths: 0xFB is -5, so -0.5, and 0x80 is -128, so -12.8. The temperature offset
// is signed tenths shown as is for an F set (0x12 is 18, so 1.8) and divided by 1.8 for a C set
// (1.0). 0xFF, which is -1, gives -0.1 after rounding.
TEST(DataSetTexts, RatesOffsetsAndUnits) {
    EXPECT_EQ(intervalText(3660), "61:00");
    EXPECT_EQ(intervalText(2), "00:02");
    EXPECT_EQ(intervalText(90), "01:30");
    EXPECT_EQ(intervalText(600), "10:00");
    EXPECT_EQ(rhOffsetText(0xFB), withSeparator("-0.5"));
    EXPECT_EQ(rhOffsetText(0x7F), withSeparator("12.7"));
    EXPECT_EQ(rhOffsetText(0x80), withSeparator("-12.8"));
    EXPECT_EQ(temperatureOffsetText(0x12, true), withSeparator("1.8"));
    EXPECT_EQ(temperatureOffsetText(0x12, false), withSeparator("1.0"));
    EXPECT_EQ(temperatureOffsetText(0xFF, false), withSeparator("-0.1"));
    EXPECT_EQ(temperatureOffsetText(0, false), withSeparator("0.0"));

    RecordBytes c;
    c.intervalMinutes = 0x60;
    c.intervalSeconds = 0x60;
    c.co2Offset = -100;
    c.rhOffset = 0xFB;
    c.temperatureOffset = 0x12;
    c.samples = {{}, {}, {}};
    RecordBytes f = c;
    f.unit = 1;
    f.co2Offset = 25;
    DataSetStore s;
    ASSERT_EQ(DecodeMemory(buildImage({c, f}), s, Now), DecodeOk);
    // Row columns: 1-based set number, date, time, interval, sample count, unit letter, CO2
    // offset, RH offset, temperature offset.
    const auto row1 = dataSetRowTexts(s, 0);
    const auto row2 = dataSetRowTexts(s, 1);
    // The date column uses the system locale with DateTimeText's date format, so the expected text
    // is built the same way.
    const QString date = QLocale::system().toString(QDate(2026, 3, 14), DateTimeText::dateFormat());
    EXPECT_EQ(row1[0], "1");
    EXPECT_EQ(row1[1], date);
    EXPECT_EQ(row1[2], "12:34:56");
    EXPECT_EQ(row1[3], "61:00");
    EXPECT_EQ(row1[4], "3");
    EXPECT_EQ(row1[5], "C");
    EXPECT_EQ(row1[6], "-100");
    EXPECT_EQ(row1[7], withSeparator("-0.5"));
    EXPECT_EQ(row1[8], withSeparator("1.0"));
    EXPECT_EQ(row2[0], "2");
    EXPECT_EQ(row2[5], "F");
    EXPECT_EQ(row2[6], "25");
    EXPECT_EQ(row2[8], withSeparator("1.8"));
}

// The firmware version is read from image byte 47. Both 0x00 and 0xFF give -1, meaning not set;
// any other value shown is taken as is.
TEST(DecodeMemory, FirmwareVersionFromTheConfigurationCopy) {
    RecordBytes r;
    r.samples.resize(1);
    const struct {
        int byte; // image[47], -1: not set
        int version;
    } cases[] = {{123, 123}, {5, 5}, {0x00, -1}, {0xFF, -1}};
    for (const auto& c : cases) {
        std::vector<uint8_t> img = buildImage({r});
        img[47] = uint8_t(c.byte);
        DataSetStore store;
        ASSERT_EQ(DecodeMemory(img, store, QDateTime::currentDateTime()), DecodeOk);
        EXPECT_EQ(store.firmwareVersion, c.version) << c.byte;
    }
}
