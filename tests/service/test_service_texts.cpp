// What the monitoring service makes of a reading and says about it: the published values, when
// a value is fresh, the Prometheus text, the MQTT messages, the option parsers and the poll
// scheduling rules. Pure functions, tables of cases.
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveRange.h"
#include "live/LiveReading.h"
#include "service/ArchiveWriter.h"
#include "service/MeterPoller.h"
#include "service/Metrics.h"
#include "service/MonitorService.h"
#include "service/MqttLink.h"
#include "service/MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Builds a LiveReading with only the fields these tests read: flags go into OverRangeFlags, and
// fahrenheit says the temperature argument is in °F. A row can then give the meter's raw numbers
// and the unit it showed.
LiveReading reading(int32_t ppm, float rh, float t, uint8_t flags = 0, bool fahrenheit = false) {
    LiveReading r;
    r.co2Ppm = ppm;
    r.humidity = rh;
    r.temperature = t;
    r.OverRangeFlags = flags;
    r.fahrenheit = fahrenheit;
    return r;
}

// One row of the readout table holds the reading given and the value expected for each quantity. A
// nullopt means that value must be left out. The row also holds the four range marks expected
// alongside the values.
struct ReadoutCase {
    const char* name;
    LiveReading in;
    std::optional<double> co2, rh, t;
    bool co2Over, rhOver, tOver, tUnder;
};

TEST(Readout, ValuesInFixedUnitsAndMissingOnesLeftOut) {
    // Only co2Dashes differs from an ordinary reading, so it alone can explain why this row's CO2
    // comes out empty while 40 %RH and 20 °C stay.
    LiveReading dashes = reading(650, 40, 20);
    dashes.co2Dashes = true;
    // Fahrenheit rows are converted as (77 − 32) × 5/9 = 25.0 °C and (23 − 32) × 5/9 = −5.0 °C. A
    // flag empties its value and sets its mark. 99999 without a flag also empties the value, but
    // sets no mark. NoRhReading and NoTempReading empty their values with no mark either.
    const ReadoutCase cases[] = {
        {"plain", reading(612, 41.8f, 23.4f), 612, 41.8, 23.4, false, false, false, false},
        // 77.0 F is 25.0 C; 23.0 F is -5.0 C
        {"fahrenheit", reading(612, 41.8f, 77.0f, 0, true), 612, 41.8, 25.0, false, false, false,
         false},
        {"fahrenheit below zero", reading(612, 41.8f, 23.0f, 0, true), 612, 41.8, -5.0, false,
         false, false, false},
        {"co2 over range", reading(99999, 41.8f, 23.4f, OverCo2), std::nullopt, 41.8, 23.4, true,
         false, false, false},
        {"rh over range", reading(612, 99999.0f, 23.4f, OverRh), 612, std::nullopt, 23.4, false,
         true, false, false},
        {"temperature over", reading(612, 41.8f, 123.4f, OverTemp), 612, 41.8, std::nullopt, false,
         false, true, false},
        {"temperature under", reading(612, 41.8f, -12.0f, UnderTemp), 612, 41.8, std::nullopt,
         false, false, false, true},
        {"no rh and no temperature", reading(612, 0, 0, NoRhReading | NoTempReading), 612,
         std::nullopt, std::nullopt, false, false, false, false},
        {"no-value marker", reading(99999, 99999.0f, 23.4f), std::nullopt, std::nullopt, 23.4,
         false, false, false, false},
        {"co2 dashes", dashes, std::nullopt, 40.0, 20.0, false, false, false, false},
    };
    // SCOPED_TRACE puts the row's name on any failure, since every row runs through the same
    // expectations.
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Readout r = readout(c.in);
        EXPECT_EQ(r.co2Ppm, c.co2);
        EXPECT_EQ(r.humidityPercent, c.rh);
        EXPECT_EQ(r.temperatureCelsius, c.t);
        EXPECT_EQ(r.co2OverRange, c.co2Over);
        EXPECT_EQ(r.humidityOverRange, c.rhOver);
        EXPECT_EQ(r.temperatureOverRange, c.tOver);
        EXPECT_EQ(r.temperatureUnderRange, c.tUnder);
    }
}

// The service's readings as the archive gives them back: a missing or over-range %RH or
// temperature marked, never 0 or the number.
TEST(ArchiveWriter, MissingAndOverRangeComeBackMarked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("archive.sqlite");
    using namespace archive;
    // Each row gives the archive marks the stored sample must carry. The plain row must carry
    // none, and each other row must carry exactly the one mark for its flag.
    const struct {
        const char* name;
        LiveReading in;
        uint16_t marks;
    } cases[] = {
        {"plain", reading(612, 41.8f, 23.4f), 0},
        {"no %RH", reading(612, NoValue, 23.4f, NoRhReading), RhMissing},
        {"no temperature", reading(612, 41.8f, NoValue, NoTempReading), TempMissing},
        {"%RH over range", reading(612, NoValue, 23.4f, OverRh), RhOver},
        {"temperature over range", reading(612, 41.8f, NoValue, OverTemp), TempOver},
    };
    const int64_t t0 = 1'773'482'400'000; // 2026-03-14 10:00 UTC
    {
        // The writer is destroyed at the end of this block, so the archive is closed before
        // Archive::open reads it back. Rows are stored one minute apart, in row order, and that
        // order is how samples are matched to rows below.
        ArchiveWriter writer(path, 60'000);
        for (size_t i = 0; i < std::size(cases); ++i)
            writer.add("virtual", "SN-S", readout(cases[i].in), t0 + int64_t(i) * 60'000);
        // Flushing explicitly checks that the write succeeds here, instead of leaving the writing
        // to the writer's destruction.
        ASSERT_TRUE(writer.flush());
    }
    auto opened = Archive::open(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::vector<Sample> got;
    // Reads every sample of the meter with serial SN-S from Beginning to End. The callback gets
    // the samples in batches, and returning true asks for the next batch.
    EXPECT_TRUE((*opened)->read(**(*opened)->meterId("SN-S"), Beginning, End,
                                [&](std::span<const Sample> b) {
                                    got.insert(got.end(), b.begin(), b.end());
                                    return true;
                                }));
    // Exactly one sample per row is required, so a sample and its row share an index.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Sample& x = got[i];
        EXPECT_EQ(x.flags, cases[i].marks) << cases[i].name;
        // Every row has a valid CO2 of 612, so every sample must keep its CO2.
        EXPECT_TRUE(x.hasCo2()) << cases[i].name;
        // Stored values are fixed-point: 41.8 %RH is kept as 418 and 23.4 °C as 2340. A value is
        // checked only where the sample says it has one, so a marked row must have dropped it.
        if (x.hasRh()) {
            EXPECT_EQ(x.rh, 418) << cases[i].name;
        }
        if (x.hasTemp()) {
            EXPECT_EQ(x.temp, 2340) << cases[i].name;
        }
    }
}

// What `run` writes on stderr.
QByteArray stderrOf(const std::function<void()>& run) {
    // If the temporary file cannot be opened, run is never called, and the empty result makes the
    // caller's check fail.
    QTemporaryFile file;
    if (!file.open()) return {};
    // Flushing before the switch keeps stderr text buffered earlier out of the capture. The flush
    // after run pushes run's own buffered text into the file before fd 2 is restored.
    std::fflush(stderr);
    // dup keeps a copy of the real stderr descriptor so that dup2 can put it back after run. The
    // copy is closed once that is done.
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The text reached the file through fd 2, not through this QFile, so the file is rewound
    // before everything in it is read.
    file.seek(0);
    return file.readAll();
}

// Readings that still cannot be written when the service ends are told with their number, never
// let go unsaid.
TEST(ArchiveWriter, ReadingsLeftUnwrittenAtTheEndAreTold) {
    QTemporaryDir dir;
    // A plain file stands where the archive's folder must go, so the archive can never be created
    // under it and the readings stay unwritten.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder"))); // a file where the folder goes
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("not-a-folder/archive.sqlite"));
    const int64_t t0 = 1'773'482'400'000;
    // The writer is both created and destroyed inside the capture, so anything it reports when it
    // is destroyed ends up in told.
    const QByteArray told = stderrOf([&] {
        ArchiveWriter writer(path, 60'000);
        for (int i = 0; i < 3; ++i)
            writer.add("virtual", "SN-S", readout(reading(612, 41.8f, 23.4f)), t0 + i * 60'000);
    });
    // The message must name the archive's path and count all 3 readings added.
    EXPECT_TRUE(told.contains("archive " + path.toUtf8() + ": 3 readings could not be written"))
        << told.data();
}

TEST(Readout, FreshOnlyWhileConnectedAndYoungerThanThreeIntervals) {
    // The status has a reading at 1'000'000 ms. Each row then sets connected, hasReading and the
    // time of the check.
    MeterStatus s;
    s.connected = true;
    s.hasReading = true;
    s.lastReadingMs = 1'000'000;
    // With a 10'000 ms interval, fresh means less than 30'000 ms old. So 20'000 ms on is fresh but
    // exactly 30'000 ms on is not. A now earlier than the reading, as after a clock is set back,
    // is not fresh either.
    const struct {
        const char* name;
        bool connected, hasReading;
        int64_t now;
        bool fresh;
    } cases[] = {
        {"just read", true, true, 1'000'000, true},
        {"two intervals on", true, true, 1'020'000, true},
        {"three intervals on", true, true, 1'030'000, false},
        {"disconnected", false, true, 1'000'500, false},
        {"never read", true, false, 1'000'000, false},
        {"clock set back an hour", true, true, 1'000'000 - 3'600'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.connected = c.connected;
        s.hasReading = c.hasReading;
        EXPECT_EQ(isFresh(s, c.now, 10'000), c.fresh);
    }
}

// Meter 0 is connected and read 1.5 s before the metrics test's now. Meter 1 is disconnected, and
// its serial holds quotes and a backslash so that label escaping shows in the text.
MeterStatus twoMeterFixture(int which) {
    MeterStatus s;
    if (which == 0) {
        s.serial = QStringLiteral("Q7320-2611-0042");
        s.path = QStringLiteral("/dev/hidraw3");
        s.connected = true;
        s.hasReading = true;
        s.last = readout(reading(612, 41.8f, 23.4f));
        s.lastReadingMs = 1'773'480'413'500;
        s.reads = 42;
        s.readFailures = 2;
    } else {
        s.serial = QStringLiteral("odd \"one\"\\");
        s.path = QStringLiteral("virtual/2");
        s.connected = false;
        s.hasReading = true;
        s.last = readout(reading(900, 50, 20));
        s.lastReadingMs = 1'773'480'400'000;
        s.reads = 7;
        s.readFailures = 3;
    }
    return s;
}

TEST(Metrics, TheExpositionTextOfAConnectedAndADisconnectedMeter) {
    // Meter 0's reading is 1'500 ms old here, well inside three 10'000 ms intervals. Meter 1 is
    // disconnected, so its values must not appear.
    const QByteArray text =
        metricsText({twoMeterFixture(0), twoMeterFixture(1)}, 1'773'480'415'000, 10'000);
    // The disconnected meter shows no values, only what is still true of it.
    const char* expected = R"(# HELP q7320_co2_ppm Carbon dioxide in parts per million.
# TYPE q7320_co2_ppm gauge
q7320_co2_ppm{serial="Q7320-2611-0042"} 612
# HELP q7320_relative_humidity_percent Relative humidity in percent.
# TYPE q7320_relative_humidity_percent gauge
q7320_relative_humidity_percent{serial="Q7320-2611-0042"} 41.8
# HELP q7320_temperature_celsius Temperature in degrees Celsius, whatever unit the meter shows.
# TYPE q7320_temperature_celsius gauge
q7320_temperature_celsius{serial="Q7320-2611-0042"} 23.4
# HELP q7320_over_range 1 while the quantity is above the meter's range (its value is then left out).
# TYPE q7320_over_range gauge
q7320_over_range{serial="Q7320-2611-0042",quantity="co2"} 0
q7320_over_range{serial="Q7320-2611-0042",quantity="humidity"} 0
q7320_over_range{serial="Q7320-2611-0042",quantity="temperature"} 0
# HELP q7320_under_range 1 while the quantity is below the meter's range (its value is then left out).
# TYPE q7320_under_range gauge
q7320_under_range{serial="Q7320-2611-0042",quantity="temperature"} 0
# HELP q7320_last_reading_timestamp_seconds When the last live reading arrived, in seconds since 1970 UTC.
# TYPE q7320_last_reading_timestamp_seconds gauge
q7320_last_reading_timestamp_seconds{serial="Q7320-2611-0042"} 1773480413.5
q7320_last_reading_timestamp_seconds{serial="odd \"one\"\\"} 1773480400
# HELP q7320_connected 1 while the meter answers, 0 after three failed reads in a row.
# TYPE q7320_connected gauge
q7320_connected{serial="Q7320-2611-0042"} 1
q7320_connected{serial="odd \"one\"\\"} 0
# HELP q7320_reads_total Live reads that the meter answered.
# TYPE q7320_reads_total counter
q7320_reads_total{serial="Q7320-2611-0042"} 42
q7320_reads_total{serial="odd \"one\"\\"} 7
# HELP q7320_read_failures_total Live reads that failed.
# TYPE q7320_read_failures_total counter
q7320_read_failures_total{serial="Q7320-2611-0042"} 2
q7320_read_failures_total{serial="odd \"one\"\\"} 3
# HELP q7320_meter_info The meter's device path, as a label; always 1.
# TYPE q7320_meter_info gauge
q7320_meter_info{serial="Q7320-2611-0042",path="/dev/hidraw3"} 1
q7320_meter_info{serial="odd \"one\"\\",path="virtual/2"} 1
)";
    // The whole text is compared at once. That pins the order of families and meters, the HELP and
    // TYPE lines, label order and number formatting, such as 41.8 and 1773480413.5 for
    // 1'773'480'413'500 ms.
    EXPECT_EQ(text.toStdString(), std::string(expected));
}

TEST(Metrics, OverRangeShowsAsItsGaugeAndTheValueIsLeftOut) {
    // The check runs at the reading's own time, so the reading is fresh and only the over-range
    // flag can hide the CO2 value.
    MeterStatus s = twoMeterFixture(0);
    s.last = readout(reading(99999, 41.8f, 23.4f, OverCo2));
    const QByteArray text = metricsText({s}, s.lastReadingMs, 10'000);
    // The CO2 gauge line is missing altogether, rather than showing 0 or 99999, while the other
    // quantities stay.
    EXPECT_FALSE(text.contains("q7320_co2_ppm{"));
    EXPECT_TRUE(text.contains("q7320_over_range{serial=\"Q7320-2611-0042\",quantity=\"co2\"} 1\n"));
    EXPECT_TRUE(text.contains("q7320_relative_humidity_percent{serial=\"Q7320-2611-0042\"} 41.8"));
}

// The text is built again only when what it shows changes, and is then the same as built anew.
TEST(Metrics, TheKeptTextIsBuiltOncePerPollAndWhenAValueGrowsOld) {
    std::vector<MeterStatus> meters{twoMeterFixture(0), twoMeterFixture(1)};
    const int64_t now = 1'773'480'415'000;
    // The cache keeps the last built text and gives it back while what the text shows is
    // unchanged.
    MetricsCache cache;
    const QByteArray first = cache.text(meters, now, 10'000);
    EXPECT_EQ(first, metricsText(meters, now, 10'000));
    // Between polls: the very same bytes, shared, not a copy.
    EXPECT_EQ(cache.text(meters, now + 1000, 10'000).constData(), first.constData());
    // Each row is one change that must make the cache rebuild. The last row changes only the time:
    // 30'000 ms on is three intervals, so the values go stale and drop out.
    const struct {
        const char* what;
        std::function<void(std::vector<MeterStatus>&)> change;
        int64_t later;
    } changes[] = {
        {"a reading", [](auto& m) { m[0].reads += 1; }, 0},
        {"a failure", [](auto& m) { m[1].readFailures += 1; }, 0},
        {"disconnected", [](auto& m) { m[0].connected = false; }, 0},
        {"a meter more", [](auto& m) { m.push_back(twoMeterFixture(0)); }, 0},
        {"the values grow old", [](auto&) {}, 30'000},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        std::vector<MeterStatus> changed = meters;
        c.change(changed);
        // This call puts the cache back on the unchanged meters at now for each row. Each change
        // is then measured against the original text, not against the previous row's.
        const QByteArray before = cache.text(meters, now, 10'000);
        const QByteArray after = cache.text(changed, now + c.later, 10'000);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, metricsText(changed, now + c.later, 10'000));
    }
}

TEST(Metrics, LabelEscapes) {
    // A backslash, a double quote and a newline become \\, \" and \n. Other characters, such as ü,
    // pass through as their UTF-8 bytes.
    EXPECT_EQ(archive::escapedLabel(QStringLiteral("a\\b\"c\nd")), QByteArray("a\\\\b\\\"c\\nd"));
    EXPECT_EQ(archive::escapedLabel(QStringLiteral("Gr\u00FCn")), QByteArray("Gr\xC3\xBCn"));
}

TEST(Mqtt, TopicsKeepOnlyWhatTopicsAndHomeAssistantIdsAllow) {
    const struct {
        const char* serial;
        const char* id;
    } cases[] = {
        {"Q7320-2611-0042", "Q7320-2611-0042"},
        {"a/b+c#d e", "a_b_c_d_e"},
        {"", "_"},
        {"/dev/hidraw3", "_dev_hidraw3"},
    };
    // '/', '+', '#' and space each become '_', and an empty serial becomes a single '_'. The state
    // and availability topics put this id between q7320/ and their last part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(mqtt::topicId(QString::fromUtf8(c.serial)), QString::fromUtf8(c.id));
    }
    EXPECT_EQ(mqtt::stateTopic(QStringLiteral("a/b")), QStringLiteral("q7320/a_b/state"));
    EXPECT_EQ(mqtt::availabilityTopic(QStringLiteral("x")), QStringLiteral("q7320/x/availability"));
}

TEST(Mqtt, TheStateMessageHasTheValuesAndNullForWhatIsMissing) {
    MeterStatus s = twoMeterFixture(0);
    // Over-range %RH must come out as JSON null for humidity, with humidity_over_range true.
    s.last = readout(reading(612, 99999.0f, 23.4f, OverRh));
    // 3600 is the UTC offset in seconds. The reading at 1'773'480'413'500 ms, 09:26:53.5 UTC, is
    // written as 10:26:53+01:00, and the half second is dropped.
    const QJsonObject o = QJsonDocument::fromJson(mqtt::stateMessage(s, 3600)).object();
    EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), QStringLiteral("Q7320-2611-0042"));
    EXPECT_EQ(o.value(QStringLiteral("time")).toString(),
              QStringLiteral("2026-03-14T10:26:53+01:00"));
    EXPECT_EQ(o.value(QStringLiteral("co2")).toDouble(), 612);
    EXPECT_TRUE(o.value(QStringLiteral("humidity")).isNull());
    EXPECT_EQ(o.value(QStringLiteral("temperature")).toDouble(), 23.4);
    EXPECT_TRUE(o.value(QStringLiteral("humidity_over_range")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("co2_over_range")).toBool());
    // The program's one reading object (the live command prints it too), and the serial.
    QStringList keys = readingJson(s.last, QDateTime::currentDateTime()).keys();
    keys << QStringLiteral("serial");
    keys.sort();
    EXPECT_EQ(o.keys(), keys);
}

TEST(Mqtt, DiscoveryConfigsDescribeThreeSensorsOfOneDevice) {
    const std::vector<mqtt::Message> configs =
        mqtt::discoveryConfigs(QStringLiteral("Q7320-2611-0042"), 30);
    ASSERT_EQ(configs.size(), 3u);
    const struct {
        const char* topic;
        const char* deviceClass;
        const char* unit;
        const char* key;
    } expected[] = {
        {"homeassistant/sensor/q7320_Q7320-2611-0042/co2/config", "carbon_dioxide", "ppm", "co2"},
        {"homeassistant/sensor/q7320_Q7320-2611-0042/humidity/config", "humidity", "%", "humidity"},
        {"homeassistant/sensor/q7320_Q7320-2611-0042/temperature/config", "temperature", "\u00B0C",
         "temperature"},
    };
    // The configs come in the order CO2, humidity, temperature, and each is checked against its
    // row by index.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(configs[i].topic, QString::fromUtf8(expected[i].topic));
        const QJsonObject c = QJsonDocument::fromJson(configs[i].payload).object();
        EXPECT_EQ(c.value(QStringLiteral("device_class")).toString(),
                  QString::fromUtf8(expected[i].deviceClass));
        EXPECT_EQ(c.value(QStringLiteral("unit_of_measurement")).toString(),
                  QString::fromUtf8(expected[i].unit));
        EXPECT_EQ(c.value(QStringLiteral("state_topic")).toString(),
                  QStringLiteral("q7320/Q7320-2611-0042/state"));
        EXPECT_EQ(c.value(QStringLiteral("availability_topic")).toString(),
                  QStringLiteral("q7320/Q7320-2611-0042/availability"));
        EXPECT_EQ(c.value(QStringLiteral("value_template")).toString(),
                  QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(expected[i].key)));
        EXPECT_EQ(c.value(QStringLiteral("expire_after")).toInt(), 30);
        EXPECT_EQ(c.value(QStringLiteral("unique_id")).toString(),
                  QStringLiteral("q7320_Q7320-2611-0042_%1").arg(QLatin1String(expected[i].key)));
        const QJsonObject device = c.value(QStringLiteral("device")).toObject();
        EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray().at(0).toString(),
                  QStringLiteral("q7320_Q7320-2611-0042"));
        EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("Q7320"));
        EXPECT_EQ(device.value(QStringLiteral("manufacturer")).toString(), QStringLiteral("Q7320"));
        // The entity id Home Assistant makes first, a valid one (lower case, digits, '_'); the
        // deprecated object_id is gone.
        EXPECT_EQ(
            c.value(QStringLiteral("default_entity_id")).toString(),
            QStringLiteral("sensor.q7320_q7320_2611_0042_%1").arg(QLatin1String(expected[i].key)));
        EXPECT_FALSE(c.contains(QStringLiteral("object_id")));
    }
}

TEST(Options, ListenAddresses) {
    const struct {
        const char* text;
        const char* address; // null: refused
        int port;
    } cases[] = {
        {"127.0.0.1:9320", "127.0.0.1", 9320}, {"0.0.0.0:80", "0.0.0.0", 80},
        {"[::1]:9320", "::1", 9320},           {"localhost:0", "127.0.0.1", 0},
        {":9321", "127.0.0.1", 9321},          {"9322", "127.0.0.1", 9322},
        {"127.0.0.1:65536", nullptr, 0},       {"127.0.0.1:x", nullptr, 0},
        {"example.org:80", nullptr, 0},        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseListenAddress(QString::fromUtf8(c.text));
        // Each refusal must name the option it is about, so the message starts with --listen.
        if (!c.address) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.message().startsWith(QLatin1String("--listen")))
                << got.message().toStdString();
            continue;
        }
        ASSERT_TRUE(got) << got.message().toStdString();
        EXPECT_EQ(got->first, QHostAddress(QString::fromUtf8(c.address)));
        EXPECT_EQ(got->second, c.port);
    }
}

TEST(Options, BrokerAddresses) {
    const struct {
        const char* text;
        bool tls;
        const char* host; // null: refused
        int port;
    } cases[] = {
        {"broker", false, "broker", 1883},
        {"broker", true, "broker", 8883},
        {"10.1.2.3:1884", false, "10.1.2.3", 1884},
        {"[::1]:1885", false, "::1", 1885},
        {"[::1]", true, "::1", 8883},
        {"::1", false, nullptr, 0},
        {"broker:0", false, nullptr, 0},
        {"broker:99999", false, nullptr, 0},
        {":1883", false, nullptr, 0},
        {"[::1", false, nullptr, 0},
    };
    // Rows show the rules. Without a port, 1883 is used, or 8883 with TLS. IPv6 needs brackets, so
    // a bare ::1 and an unclosed [::1 are refused. Port 0, a port over 65535 and an empty host are
    // refused as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseMqttAddress(QString::fromUtf8(c.text), c.tls);
        if (!c.host) {
            ASSERT_FALSE(got);
            // Each refusal must name the option it is about, so the message starts with --mqtt.
            EXPECT_TRUE(got.message().startsWith(QLatin1String("--mqtt")))
                << got.message().toStdString();
            continue;
        }
        ASSERT_TRUE(got) << got.message().toStdString();
        EXPECT_EQ(got->host, QString::fromUtf8(c.host));
        EXPECT_EQ(got->port, c.port);
        EXPECT_EQ(got->tls, c.tls);
    }
}

TEST(Options, MeterLabelsAreUniqueWhateverTheSerials) {
    const std::vector<MeterPort> ports = {
        {QStringLiteral("A1"), QStringLiteral("/dev/hidraw1")},
        {QString(), QStringLiteral("/dev/hidraw2")},
        {QStringLiteral("SAME"), QStringLiteral("/dev/hidraw3")},
        {QStringLiteral("SAME"), QStringLiteral("/dev/hidraw4")},
    };
    // A label is the serial where it is unique. With no serial, the label is the path. Where
    // serials repeat, every meter sharing the serial gets serial@path, the first one included.
    EXPECT_EQ(meterLabels(ports), (QStringList{QStringLiteral("A1"), QStringLiteral("/dev/hidraw2"),
                                               QStringLiteral("SAME@/dev/hidraw3"),
                                               QStringLiteral("SAME@/dev/hidraw4")}));
}

TEST(Polling, TheNextPollKeepsTheGridAndRetriesFailuresSoon) {
    using Tick = LiveSession::Tick;
    // nextDelayMs returns how long to wait and moves due, passed by reference, to the next grid
    // point past now.
    const struct {
        const char* name;
        Tick tick;
        uint32_t now, due;
        int interval;
        int delay;
        uint32_t dueAfter;
    } cases[] = {
        // A reading at 10.050 s of a 10 s grid: the next at 20 s, not at 20.050 s.
        {"reading a little late", Tick::Reading, 10'050, 10'000, 10'000, 9'950, 20'000},
        {"reading on time", Tick::Reading, 10'000, 10'000, 10'000, 10'000, 20'000},
        // Missed grid points are skipped, not made up for in a burst.
        {"reading after a long stall", Tick::Reading, 45'000, 10'000, 10'000, 5'000, 50'000},
        {"failure retries after half a second", Tick::Failed, 10'000, 10'000, 10'000, 500, 20'000},
        {"failure just before the grid", Tick::Failed, 19'800, 20'000, 10'000, 200, 20'000},
        {"unframed retries", Tick::NotLive, 10'000, 10'000, 10'000, 500, 20'000},
        {"online reads soon", Tick::WentOnline, 10'000, 10'000, 10'000, 500, 20'000},
        {"searching once a second", Tick::Searching, 10'000, 10'000, 10'000, 1'000, 20'000},
        {"offline searches once a second", Tick::WentOffline, 10'000, 10'000, 10'000, 1'000,
         20'000},
        {"the tick counter wraps", Tick::Reading, 4'294'967'000u, 4'294'960'000u, 10'000, 3'000,
         2'704u},
    };
    // In the wrapping row, 4'294'960'000 + 10'000 overflows 2^32 to 2'704. The delay from
    // 4'294'967'000 is then 296 + 2'704 = 3'000, computed in unsigned arithmetic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t due = c.due;
        // For example, a failure at 19'800 with due at 20'000 retries after 200 ms, not 500, so
        // the grid point is not overshot.
        EXPECT_EQ(MeterPoller::nextDelayMs(c.tick, c.now, due, c.interval), c.delay);
        EXPECT_EQ(due, c.dueAfter);
    }
}

} // namespace
