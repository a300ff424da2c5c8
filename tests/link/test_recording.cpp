/*
 * Checks that traffic passed through a RecordingTransport to an inner meter is written as one text
 * line per operation, and that a ReplayTransport reading that file answers the same calls with the
 * same results and bytes. A shared session helper drives a live and a replayed transport the same
 * way, so their Outcomes can be compared whole. Replay is also tested for stopping at the first
 * request that differs from the file, naming the line and both requests, and for refusing damaged
 * files. The rest covers the line format round trip, an unwritable recording path, the transport
 * factory, and the problem text given for an HID device that cannot be opened.
 */
#include "FakeTransport.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/HidTransport.h"
#include "link/RecordingTransport.h"
#include "link/TransportFactory.h"
#include "link/TransportLog.h"
#include "link/virtual/VirtualMeter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot leave a function that returns a
// value; on failure the caller gets an empty array.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// ASSERT here returns only from this helper, not from the test that called it.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// What a session leaves behind: each exchange's result and the reply buffer after it.
struct Outcome {
    std::vector<int> results;
    std::vector<std::array<uint8_t, 64>> replies;
    std::string serial;
    bool operator==(const Outcome&) const = default;
};

// A session of the kinds of traffic the program makes, one failed read among them.
Outcome session(Transport& t, int block = 5) {
    TestClock clock;
    Exchange ex(t, clock);
    Outcome out;
    // Snapshots the reply buffer after each exchange, since the next exchange overwrites it.
    auto note = [&](int r) {
        out.results.push_back(r);
        out.replies.push_back(ex.reply);
    };
    note(ex.genericExchange('K'));
    for (int i = 0; i < 3; ++i)
        note(ex.liveRead(true));
    note(ex.blockPositioning(block));
    // The remaining bytes of the 32 are zero.
    const uint8_t clockBlock[32] = {0x05, 0x30, 0x14, 0x21, 0x09, 0x00, 0x26};
    t.writeBlock(clockBlock);
    t.flush();
    std::array<char, 32> serial{};
    t.readSerialString(serial);
    out.serial = serial.data();
    t.close();
    return out;
}

struct RecordingTest : testing::Test {
    QTemporaryDir dir;
    // path lies inside the temporary directory and goes away with it.
    QString path = dir.filePath("session.txt");
    FakeTransport meter;

    void SetUp() override {
        // The second live read comes back cut short after 5 bytes.
        meter.answer = [n = 0](const Frame& f, std::span<uint8_t> r) mutable {
            FakeTransport::meterAnswer(f, r);
            // Bytes 2 to 30 get a pattern shifted by n, so each live read returns different data.
            for (std::size_t i = 2; i < 31; ++i)
                r[i] = uint8_t(i * 7 + n); // keeps echo and status
            // ++n runs only for 'A' frames because of the short-circuit, so n counts live reads;
            // on the second one the reply is cut to 5 bytes and the read fails.
            if (f[1] == 'A' && ++n == 2) {
                std::fill(r.begin() + 5, r.end(), 0);
                return -1;
            }
            return 0;
        };
    }

    Outcome record() {
        // Each call goes to the fake meter and is written to path.
        RecordingTransport rec(meter, path);
        EXPECT_TRUE(rec.ok()) << rec.errorText().toStdString();
        // rec is destroyed when this returns, before a test opens a replay on the same file.
        return session(rec);
    }
};

TEST_F(RecordingTest, ReplayAnswersTheSameSessionAsTheMeterDid) {
    const Outcome live = record();
    // The generic exchange and first live read succeed, the cut-short second read fails, the third
    // succeeds, and block positioning gives 0.
    EXPECT_EQ(live.results, (std::vector<int>{1, 1, 0, 1, 0}));

    ReplayTransport replay(path);
    ASSERT_TRUE(replay.ok()) << replay.errorText().toStdString();
    const Outcome replayed = session(replay);
    EXPECT_TRUE(replay.ok()) << replay.errorText().toStdString();
    // atEnd confirms the replay used every recorded line, not just a prefix.
    EXPECT_TRUE(replay.atEnd());
    EXPECT_EQ(replayed, live);
}

TEST_F(RecordingTest, RecordingIsOneOperationPerLineWithBytesInHex) {
    {
        // The braces end rec before the file is read.
        RecordingTransport rec(meter, path);
        TestClock clock;
        Exchange ex(rec, clock);
        meter.answer = FakeTransport::meterAnswer;
        // A nonzero time-out result makes the generic exchange close straight after it, so no
        // command appears.
        meter.results["timeouts"] = 7;
        ex.genericExchange('K');
        std::array<char, 8> serial{};
        rec.readSerialString(serial);
    }
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith('#'));
    EXPECT_EQ(lines[1], "open 04d9 e000 -> 0");
    EXPECT_EQ(lines[2], "timeouts 100 100 -> 7");
    EXPECT_EQ(lines[3], "close");
    // The serial line has no result, only the requested size and the bytes read.
    EXPECT_EQ(lines[4], "serial 8 : 51 37 33 32 30 2d 30");
}

TEST_F(RecordingTest, ReplyLineCarriesTheWholeBuffer) {
    {
        RecordingTransport rec(meter, path);
        meter.answer = FakeTransport::meterAnswer;
        TestClock clock;
        Exchange ex(rec, clock);
        ex.genericExchange('K');
    }
    const QByteArray text = readAll(path);
    // 2 + 29 + 1 = 32 bytes: the whole read buffer appears, zeros included.
    const QByteArray want = "reply 32 -> 0 : 02 4b " + QByteArray("00 ").repeated(29) + "03\n";
    EXPECT_TRUE(text.contains("command 02 4b 00 00 00 00 03 -> 0\nflush\n" + want)) << text.data();
}

TEST_F(RecordingTest, DepartureIsReportedWithLineAndBothRequests) {
    record();
    ReplayTransport replay(path);
    // Recorded block bytes 00 05 against requested 00 06, each with sequence 03 after the
    // session's three live reads; both must appear in the error.
    const Outcome replayed = session(replay, 6); // positions block 6 where the meter saw 5
    EXPECT_FALSE(replay.ok());
    const std::string error = replay.errorText().toStdString();
    EXPECT_NE(error.find("departs from the recording at line"), std::string::npos) << error;
    EXPECT_NE(error.find("command 02 50 00 05 00 03 03"), std::string::npos) << error;
    EXPECT_NE(error.find("command 02 50 00 06 00 03 03"), std::string::npos) << error;
    // From there on the meter is gone: the exchange fails with the write code.
    EXPECT_EQ(replayed.results.back(), BlockWriteFailed);
    std::array<uint8_t, 32> buf{};
    // readReply and open keep failing after the departure.
    EXPECT_NE(replay.readReply(buf), 0);
    EXPECT_NE(replay.open(MeterVendorId, MeterProductId), 0);
}

TEST_F(RecordingTest, RunningPastTheEndOfTheRecordingIsADeparture) {
    record();
    ReplayTransport replay(path);
    // A whole matching session keeps replay ok; only the extra open departs.
    session(replay);
    ASSERT_TRUE(replay.ok());
    EXPECT_NE(replay.open(MeterVendorId, MeterProductId), 0);
    EXPECT_NE(replay.errorText().toStdString().find("after the end of the recording"),
              std::string::npos);
}

TEST_F(RecordingTest, OperationOfAnotherKindIsADeparture) {
    record();
    ReplayTransport replay(path);
    EXPECT_EQ(replay.open(MeterVendorId, MeterProductId), 0);
    std::array<uint8_t, 32> buf{};
    EXPECT_NE(replay.readReply(buf), 0); // the recording has the time-outs next
    EXPECT_NE(replay.errorText().toStdString().find("line 3"), std::string::npos)
        << replay.errorText().toStdString();
}

// Reads the logger memory the way the download's main pass does: 'P' for the first block, then
// one 'p' per block.
std::vector<uint8_t> readLogger(Transport& t, std::size_t blocks) {
    std::vector<uint8_t> image;
    // 36 bytes are read per block but only the first 32 are kept.
    std::array<uint8_t, 36> reply{};
    // The block bytes stay fixed; after the first block only the command letter changes.
    Frame frame{0x02, 'P', 0x00, 0x01, 0x00, 0x00, 0x03};
    t.flush();
    // Returns an empty image if the link cannot be set up, without sending the closing 'q'.
    if (t.open(MeterVendorId, MeterProductId) != 0 || t.setTimeouts(100, 100) != 0) return {};
    for (std::size_t i = 0; i < blocks; ++i) {
        if (t.writeCommand(frame) != 0) break;
        t.flush();
        if (t.readReply(reply) != 0) break;
        image.insert(image.end(), reply.begin(), reply.begin() + 32);
        frame[1] = 'p';
    }
    // The closing 'q' is sent whatever stopped the loop, and its result is ignored.
    frame[1] = 'q';
    t.writeCommand(frame);
    t.close();
    return image;
}

TEST(RecordingVirtualMeter, RecordedLoggerReadReplaysToTheSameImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("download.txt");
    TestClock clock;
    VirtualMeter meter(clock);
    const std::vector<uint8_t> want = meter.loggerImage();
    // At least 8 blocks; the division drops any tail shorter than 32 bytes.
    ASSERT_GE(want.size(), 256u);
    const std::size_t blocks = want.size() / 32;

    std::vector<uint8_t> recorded;
    {
        RecordingTransport rec(meter, path);
        recorded = readLogger(rec, blocks);
    }
    EXPECT_EQ(recorded, want);

    ReplayTransport replay(path);
    // The replay yields the same image without the meter.
    EXPECT_EQ(readLogger(replay, blocks), want);
    EXPECT_TRUE(replay.ok()) << replay.errorText().toStdString();
    EXPECT_TRUE(replay.atEnd());

    // Asking for one block more than the meter gave departs at the 'q'.
    ReplayTransport longer(path);
    readLogger(longer, blocks + 1);
    EXPECT_FALSE(longer.ok());
    EXPECT_NE(longer.errorText().toStdString().find("command 02 71"), std::string::npos)
        << longer.errorText().toStdString();
}

struct DamagedCase {
    const char* name;
    // Written as the file unless null, in which case no file exists.
    const char* text;
    // Text the error must contain, usually the offending line number.
    const char* where;
};

class DamagedRecording : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecording, IsRefusedWithTheLineNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.txt");
    if (GetParam().text) writeFile(path, GetParam().text);
    ReplayTransport replay(path);
    EXPECT_FALSE(replay.ok());
    EXPECT_NE(replay.errorText().toStdString().find(GetParam().where), std::string::npos)
        << replay.errorText().toStdString();
    // A refused recording also refuses to open.
    EXPECT_NE(replay.open(MeterVendorId, MeterProductId), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedRecording,
    testing::Values(DamagedCase{"UnknownOperation", "# c\nopen 04d9 e000 -> 0\nfrobnicate\n",
                                "line 3"},
                    DamagedCase{"BadHexByte", "command 02 4g 00 -> 0\n", "line 1"},
                    DamagedCase{"OneDigitByte", "command 02 4 00 -> 0\n", "line 1"},
                    DamagedCase{"MissingResult", "\nopen 04d9 e000\n", "line 2"},
                    DamagedCase{"ResultNotNumber", "timeouts 100 100 -> x\n", "line 1"},
                    DamagedCase{"ReplyWithoutBytes", "reply 32 -> 0\n", "line 1"},
                    DamagedCase{"ReplyLongerThanBuffer", "reply 2 -> 0 : 01 02 03\n", "line 1"},
                    DamagedCase{"HugeReplyLength", "reply 99999999999 -> 0 : 01\n", "line 1"},
                    DamagedCase{"FlushWithArguments", "flush 1\n", "line 1"},
                    DamagedCase{"VendorOutOfRange", "open 104d9 e000 -> 0\n", "line 1"},
                    DamagedCase{"TrailingJunk", "close -> 0\n", "line 1"},
                    DamagedCase{"MissingFile", nullptr, "Cannot read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransportLog, EveryOperationSurvivesTheRoundTrip) {
    // One op per kind, the kind taken from its index, with fields filled in only for some; the
    // rest keep defaults.
    std::vector<TransportOp> ops(8);
    for (int k = 0; k < 8; ++k)
        ops[k].kind = static_cast<TransportOp::Kind>(k);
    ops[0].first = 0x04D9, ops[0].second = 0xE000, ops[0].result = -1;
    ops[1].first = 100, ops[1].second = 0, ops[1].result = 3;
    ops[2].sent = {0x02, 'A', 0xFF, 0, 0, 0x80, 0x03};
    ops[3].sent = std::vector<uint8_t>(32, 0xA5), ops[3].result = 1;
    ops[5].first = 36, ops[5].result = 2, ops[5].received = std::vector<uint8_t>(36, 0x0F);
    ops[7].first = 32; // empty serial text
    for (const TransportOp& op : ops) {
        // line() then parseTransportOp must give back the same line, request and received bytes;
        // the result holds either an error message or an optional op.
        const auto back = parseTransportOp(op.line());
        ASSERT_TRUE(back) << op.line() << ": " << back.message().toStdString();
        ASSERT_TRUE(*back) << op.line();
        EXPECT_EQ((*back)->line(), op.line());
        EXPECT_EQ((*back)->request(), op.request());
        EXPECT_EQ((*back)->received, op.received);
    }
    // Comments and blank lines parse without error to no op.
    for (const char* comment : {"   # comment", ""}) {
        const auto none = parseTransportOp(comment);
        ASSERT_TRUE(none) << comment; // no error
        EXPECT_FALSE(*none) << comment;
    }
    const auto flush = parseTransportOp("flush\r"); // written on another system
    EXPECT_TRUE(flush && *flush);
}

TEST(RecordingTransportFile, UnwritablePathIsReportedAndTrafficStillFlows) {
    FakeTransport meter;
    // The folder does not exist, so the file cannot be created.
    RecordingTransport rec(meter, "/nonexistent-folder/x/rec.txt");
    EXPECT_FALSE(rec.ok());
    EXPECT_FALSE(rec.errorText().isEmpty());
    // Calls still reach the inner meter even though nothing can be recorded.
    EXPECT_EQ(rec.open(MeterVendorId, MeterProductId), 0);
    EXPECT_EQ(meter.calls, (std::vector<std::string>{"open"}));
}

} // namespace

namespace {

TEST(TransportFactory, NamesTheMeterOrRefusesWithAReason) {
    TestClock clock;
    // createTransport returns the transport or a refusal with a message; the virtual meter answers
    // 'K' with the text checked at bytes 23 to 25.
    auto virt = createTransport("virtual", clock);
    ASSERT_TRUE(virt);
    Exchange ex(**virt, clock);
    ASSERT_TRUE(ex.genericExchange('K'));
    EXPECT_EQ(std::string(ex.reply.begin() + 23, ex.reply.begin() + 26), "513");

    EXPECT_TRUE(createTransport("usb", clock));
    // Each of these specs is refused with a non-empty reason.
    for (const char* bad : {"replay:/nonexistent/rec.txt", "replay:", "serial", ""}) {
        const auto refused = createTransport(bad, clock);
        EXPECT_FALSE(refused) << bad;
        if (!refused) {
            EXPECT_FALSE(refused.message().isEmpty()) << bad;
        }
    }
}

TEST(TransportFactory, RecordedVirtualMeterReplaysThroughTheFactory) {
    QTemporaryDir dir;
    const QString path = dir.filePath("k.txt");
    TestClock clock;
    std::array<uint8_t, 64> live{};
    {
        // A third argument records the traffic to that path.
        auto rec = createTransport("virtual", clock, path);
        ASSERT_TRUE(rec) << rec.message().toStdString();
        Exchange ex(**rec, clock);
        ASSERT_TRUE(ex.genericExchange('K'));
        ASSERT_TRUE(ex.liveRead(true));
        live = ex.reply;
        // transportProblem is empty while nothing has gone wrong.
        EXPECT_TRUE(transportProblem(**rec).isEmpty());
    }
    auto replay = createTransport("replay:" + path, clock);
    ASSERT_TRUE(replay) << replay.message().toStdString();
    Exchange ex(**replay, clock);
    EXPECT_TRUE(ex.genericExchange('K'));
    EXPECT_TRUE(ex.liveRead(true));
    EXPECT_EQ(ex.reply, live);
    EXPECT_TRUE(transportProblem(**replay).isEmpty());
    // The recording holds only the two exchanges, so a third departs and the problem text says so.
    EXPECT_FALSE(ex.liveRead(true)); // past the end
    EXPECT_TRUE(transportProblem(**replay).contains("after the end of the recording"));

    // Here the factory refuses a recording it cannot write, whereas a RecordingTransport built
    // directly keeps passing traffic.
    const auto unwritable = createTransport("virtual", clock, "/nonexistent/x/rec.txt");
    ASSERT_FALSE(unwritable);
    EXPECT_FALSE(unwritable.message().isEmpty());
}

// The HID device as far as opening goes.
struct RefusingHidDevice : HidDevice {
    OpenStatus status;
    explicit RefusingHidDevice(OpenStatus s) : status(s) {}
    OpenStatus open(uint16_t, uint16_t) override { return status; }
    void close() override {}
    int write(std::span<const uint8_t>) override { return -1; }
    int read(std::span<uint8_t>, int) override { return -1; }
    std::wstring serialNumber() override { return {}; }
    std::string errorText() const override { return "/dev/hidraw5"; }
};

TEST(TransportFactory, ProblemNamesTheUdevRuleOnlyForMissingPermission) {
    QTemporaryDir dir;
    HidTransport absent(std::make_unique<RefusingHidDevice>(HidDevice::OpenStatus::NotFound));
    EXPECT_NE(absent.open(MeterVendorId, MeterProductId), 0);
    EXPECT_TRUE(transportProblem(absent).isEmpty()); // just "no meter"

    HidTransport denied(
        std::make_unique<RefusingHidDevice>(HidDevice::OpenStatus::PermissionDenied));
    // Wrapped in a recorder to show transportProblem reaches the inner HID transport.
    RecordingTransport rec(denied, dir.filePath("r.txt"));
    ASSERT_TRUE(rec.ok());
    EXPECT_NE(rec.open(MeterVendorId, MeterProductId), 0);
    EXPECT_TRUE(denied.permissionDenied());
    const QString problem = transportProblem(rec); // seen through the recording
    // A permission failure names the udev rule and the device path from the device's errorText.
    EXPECT_TRUE(problem.contains(MeterUdevRule)) << problem.toStdString();
    EXPECT_TRUE(problem.contains("/dev/hidraw5")) << problem.toStdString();
}

} // namespace
