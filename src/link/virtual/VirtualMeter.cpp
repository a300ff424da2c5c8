/*
 * Simulates the USB CO2 meter behind the transport calls: a command arrives as a 7-byte frame in
 * writeCommand, or as a 32-byte clock block in writeBlock after a 't' command, and is answered
 * from a 262144-byte memory laid out as in MeterMemory. The answer waits as the pending reply
 * until readReply copies it out; a new command or block discards it. Live readings are sine waves
 * over the clock's ticks, or fixed values, with the configured offsets added. Statistics and
 * logging are not timer-driven: catchUp, called at each entry point, including const ones such as
 * liveReply and memory(), advances them. Fault rules matched by operation or reply kind and
 * command letter make calls fail, unplug the device or damage replies.
 */
#include "link/virtual/VirtualMeter.h"

#include "core/Reading.h"

#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <limits>

using namespace MeterMemory;

namespace {
// Drops the older half of a full record, so the record stays bounded at little cost a frame.
template <typename T> void keepLatest(std::vector<T>& record) {
    // With N entries at or above the limit, the first N/2 go, so the next trim comes only after
    // about N/2 more pushes.
    if (record.size() >= VirtualMeter::MaxReceived)
        record.erase(record.begin(), record.begin() + std::ptrdiff_t(record.size() / 2));
}

constexpr double Pi = 3.14159265358979;
constexpr double OverRangeCo2 = 40000; // ppm
constexpr double MaxTemperature = 100; // degrees C, 212 F
constexpr double MinTemperature = -10; // degrees C, 14 F
// The STEL window is 15 minutes, 900000 ms.
constexpr uint32_t StelWindowMs = 15 * 60 * 1000;
// TWA always divides by 28800 s, however long it has run: one hour at 800 ppm shows 800 * 3600 /
// 28800 = 100 ppm.
constexpr double TwaSeconds = 8 * 3600;

// NaN marks "no reading" in every value of this file.
bool missing(double v) {
    return std::isnan(v);
}

// A float field, or 0xFF bytes when there is no reading.
void putReading(std::span<uint8_t> r, int at, double v) {
    if (missing(v))
        std::fill_n(r.begin() + at, 4, uint8_t(0xFF));
    else
        putFloat(r, at, float(v));
}

double readingAt(std::span<const uint8_t> r, int at) {
    // Only the first and last of the four bytes are checked for the 0xFF pattern that putReading
    // writes.
    if (r[at] == 0xFF && r[at + 3] == 0xFF) return std::numeric_limits<double>::quiet_NaN();
    return getFloat(r, at);
}

uint16_t tenthsUnsigned(double v) {
    if (missing(v)) return 0xFFFF;
    // Clamping to 0..0xFFFE keeps a real reading off 0xFFFF, the no-reading code; 45.67 gives 457
    // and -3 gives 0.
    return uint16_t(std::clamp<long>(std::lround(v * 10), 0, 0xFFFE));
}
} // namespace

// Memory starts all 0xFF, then the factory configuration covers bytes 0..2815 and the default data
// sets fill the logger; m_startTick is time zero of the sensor waves.
VirtualMeter::VirtualMeter(Clock& clock)
    : m_clock(clock), m_startTick(clock.tickMs()), m_memory(Size, 0xFF) {
    writeFactoryConfiguration(m_memory, m_clock.now());
    writeLoggerRecords(m_memory, defaultLoggerDataSets());
}

// ---- Transport ------------------------------------------------------------------------------

int VirtualMeter::open(uint16_t vendorId, uint16_t productId) {
    // A followed plug file is looked at only here: if it exists the device is unplugged, if it is
    // absent it is plugged back in.
    catchUp();
    if (!m_plugFile.isEmpty()) {
        if (QFileInfo::exists(m_plugFile))
            unplug();
        else
            plug();
    }
    // A wrong vendor or product id is counted as an Open call but returns 1 without consulting any
    // fault rule.
    if (vendorId != MeterVendorId || productId != MeterProductId) {
        ++m_calls[int(Operation::Open)];
        return 1;
    }
    // callResult gives 1 when unplugged and 2 for an injected failure.
    if (const int rc = callResult(Operation::Open, 0)) return rc;
    m_open = true;
    return 0;
}

int VirtualMeter::setTimeouts(int, int) {
    return callResult(Operation::SetTimeouts, 0);
}

int VirtualMeter::writeCommand(std::span<const uint8_t> frame) {
    catchUp();
    // The letter, 0 for frames shorter than two bytes, is what fault rules are matched against.
    const char letter = frame.size() > 1 ? char(frame[1]) : 0;
    if (const int rc = callResult(Operation::WriteCommand, letter)) return rc;
    // A wrong length is reported only after the call is counted, and such a frame is not logged.
    if (frame.size() != 7) return 3;

    std::array<uint8_t, 7> f{};
    std::copy(frame.begin(), frame.end(), f.begin());
    keepLatest(m_frames);
    m_frames.push_back(f);
    m_pending.reset(); // a new command makes an unread reply stale
    m_lastLetter = letter;
    // Any command cancels a pending 't', so a clock block written after it is ignored.
    m_awaitingClockBlock = false;
    // Frames without the 0x02 and 0x03 framing bytes are logged but get no reply.
    if (f[0] != 0x02 || f[6] != 0x03) return 0; // not a frame: the meter ignores it

    auto reply = answer(f);
    if (!reply) return 0;
    std::vector<uint8_t>& r = *reply;
    // 36 bytes is a memory reply (32 data bytes, echo, checksum, status) and 32 a short reply; the
    // 64-byte 'A' and 'X' replies can only be dropped or corrupted.
    const bool memoryShaped = r.size() == 36;
    const bool shortShaped = r.size() == 32;
    // Faults are drawn in this order; after a Drop returns, later kinds are not looked at, so
    // their skips do not count down.
    if (takeFault(m_replyFaults, int(ReplyFault::Drop), letter)) return 0;
    if (takeFault(m_replyFaults, int(ReplyFault::Corrupt), letter))
        for (auto& b : r)
            b ^= 0x5A;
    // Adding one makes the checksum disagree with the sum of the 32 data bytes.
    if (memoryShaped && takeFault(m_replyFaults, int(ReplyFault::BadChecksum), letter)) ++r[34];
    if (memoryShaped && takeFault(m_replyFaults, int(ReplyFault::BadStatus), letter)) r[35] = 4;
    if (memoryShaped && takeFault(m_replyFaults, int(ReplyFault::BadEcho), letter)) {
        // The echo becomes one more than the block number the meter answered with.
        const unsigned echo = getU16(r, 32) + 1;
        putU16(r, 32, echo);
    }
    if (shortShaped && takeFault(m_replyFaults, int(ReplyFault::NotOk), letter)) {
        r[2] = 'E';
        r[3] = 'R';
    }
    m_pending = Pending{letter, std::move(r)};
    return 0;
}

// Fault rules see the letter 't' only when a clock block is expected, and 0 otherwise.
int VirtualMeter::writeBlock(std::span<const uint8_t> block) {
    catchUp();
    const char letter = m_awaitingClockBlock ? 't' : 0;
    if (const int rc = callResult(Operation::WriteBlock, letter)) return rc;
    if (block.size() != 32) return 3;
    std::array<uint8_t, 32> b{};
    std::copy(block.begin(), block.end(), b.begin());
    keepLatest(m_blocks);
    m_blocks.push_back(b);
    m_pending.reset();
    if (!m_awaitingClockBlock) return 0; // nothing expects a block: ignored
    m_awaitingClockBlock = false;

    // Expected block: BCD seconds, minutes, hours, day, month at bytes 0..4, byte 5 unused here,
    // BCD year at byte 6, and the text "rtc" at bytes 8..10.
    bool ok = b[8] == 'r' && b[9] == 't' && b[10] == 'c';
    if (ok) {
        const int sec = fromBcd(b[0]), min = fromBcd(b[1]), hour = fromBcd(b[2]);
        const int day = fromBcd(b[3]), month = fromBcd(b[4]), year = fromBcd(b[6]);
        const QDate d(2000 + year, month, day);
        const QTime t(hour, min, sec);
        // fromBcd gives -1 for a bad nibble; a year of -1 would make QDate(1999, ...) a valid
        // date, so it is rejected separately, while -1 in the other fields already makes the date
        // or time invalid.
        ok = year >= 0 && d.isValid() && t.isValid();
        if (ok) setMeterTime(QDateTime(d, t));
    }
    // The reply is 'ER' when the marker or the date is bad, and the meter time stays unchanged.
    std::vector<uint8_t> r = shortReply('t', ok);
    // Same fault order as writeCommand, without the checksum, status and echo faults of memory
    // replies.
    if (takeFault(m_replyFaults, int(ReplyFault::Drop), 't')) return 0;
    if (takeFault(m_replyFaults, int(ReplyFault::Corrupt), 't'))
        for (auto& x : r)
            x ^= 0x5A;
    if (takeFault(m_replyFaults, int(ReplyFault::NotOk), 't')) {
        r[2] = 'E';
        r[3] = 'R';
    }
    m_pending = Pending{'t', std::move(r)};
    return 0;
}

void VirtualMeter::flush() {
    // Output goes out at once; nothing to do. Input is kept for the read that follows.
}

int VirtualMeter::readReply(std::span<uint8_t> buffer) {
    catchUp();
    // Idles until m_latencyMs ticks have passed; the remaining time is recomputed each round
    // because idle may return early, and the unsigned subtraction survives a tick wrap.
    if (m_latencyMs > 0) {
        const uint32_t t0 = m_clock.tickMs();
        for (uint32_t spent = 0; spent < m_latencyMs; spent = m_clock.tickMs() - t0)
            m_clock.idle(m_latencyMs - spent);
    }
    // With nothing pending, fault rules are matched against the last command's letter.
    const char letter = m_pending ? m_pending->letter : m_lastLetter;
    if (const int rc = callResult(Operation::ReadReply, letter)) {
        m_pending.reset(); // a failed read loses the reply
        return rc;
    }
    // 3 means no reply: after 'q', 'Q', a 't' still waiting for its block, an unknown letter, or a
    // dropped reply.
    if (!m_pending) return 3;
    Pending p = std::move(*m_pending);
    m_pending.reset();
    // A reply shorter than the buffer is lost with code 4; a longer one is cut to the buffer, so a
    // 36-byte memory reply read into 32 bytes yields only the data.
    if (p.bytes.size() < buffer.size()) return 4; // incomplete
    std::copy_n(p.bytes.begin(), buffer.size(), buffer.begin());
    return 0;
}

// Closing keeps the plug state, so the device can be opened again.
void VirtualMeter::close() {
    m_open = false;
    m_pending.reset();
    m_awaitingClockBlock = false;
}

void VirtualMeter::readSerialString(std::span<char> buffer) {
    if (buffer.empty()) return;
    if (!m_plugged || !m_open) {
        buffer[0] = 0;
        return;
    }
    // Truncated to leave room for the terminator: an 8-byte buffer gets at most 7 characters.
    const size_t n = std::min(m_serial.size(), buffer.size() - 1);
    std::copy_n(m_serial.begin(), n, buffer.begin());
    buffer[n] = 0;
}

// ---- Commands -------------------------------------------------------------------------------

std::vector<uint8_t> VirtualMeter::shortReply(char letter, bool ok) const {
    // Short replies are STX, letter, "OK" or "ER", zeros, and ETX at byte 31.
    std::vector<uint8_t> r(32, 0x00);
    r[0] = 0x02;
    r[1] = uint8_t(letter);
    r[2] = ok ? 'O' : 'E';
    r[3] = ok ? 'K' : 'R';
    r[31] = 0x03;
    return r;
}

std::vector<uint8_t> VirtualMeter::memoryReply(int dataOffset, int echo) const {
    // The clock bytes are rewritten only when the 32-byte window overlaps 81..87: offset 64 (bytes
    // 64..95) does, offset 96 does not.
    if (dataOffset <= MeterMemory::ClockYear && dataOffset + 32 > MeterMemory::ClockSeconds)
        refreshClock();
    std::vector<uint8_t> r(36, 0xFF);
    uint8_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        const int at = dataOffset + i;
        // Bytes outside the memory read as 0xFF.
        r[size_t(i)] = at >= 0 && at < Size ? m_memory[size_t(at)] : 0xFF;
        // The checksum is the 8-bit sum of the 32 data bytes, wrapping modulo 256.
        sum = uint8_t(sum + r[size_t(i)]);
    }
    putU16(r, 32, unsigned(echo));
    r[34] = sum;
    // Status 5 is what a good reply carries; the BadStatus fault turns it into 4.
    r[35] = 5;
    return r;
}

std::vector<uint8_t> VirtualMeter::identityReply() const {
    std::vector<uint8_t> r = shortReply('K', true);
    // The model text overwrites "OK" at bytes 2..6; bytes 23..25 hold '5', '1', '3'.
    const char model[] = "Q7320";
    std::copy(model, model + 5, r.begin() + 2);
    r[23] = '5';
    r[24] = '1';
    r[25] = '3';
    return r;
}

std::optional<std::vector<uint8_t>> VirtualMeter::answer(const std::array<uint8_t, 7>& f) {
    const char letter = char(f[1]);
    switch (letter) {
    case 'K':
        return identityReply();
    case 'A': {
        const auto live = liveReply();
        return std::vector<uint8_t>(live.begin(), live.end());
    }
    case 'C':
    case 'M':
    case 'N':
    case 'B':
    case 'H':
    case 'E':
        // These letters act as key presses and are always answered OK.
        pressKey(letter);
        return shortReply(letter, true);
    case 'P':
    case 'p':
    case 'r':
        return answerBlockRead(f);
    case 'q':
    case 'Q':
        // 'q' and 'Q' rewind the block cursor and send no reply.
        m_cursor = 0;
        return std::nullopt;
    case 'X': {
        const auto info = infoReply();
        return std::vector<uint8_t>(info.begin(), info.end());
    }
    case 't':
        // The answer to 't' comes from writeBlock once the block arrives.
        m_awaitingClockBlock = true;
        return std::nullopt;
    case 'e':
        // Erasing with no sets zeroes the data set count, resets the last used offset and fills
        // the logger with 0xFF.
        stopRecording();
        writeLoggerRecords(m_memory, {});
        return shortReply('e', true);
    case 'I':
    case 'W':
    case 'D':
    case 'F':
    case 'L':
        return answerSetting(f);
    default:
        return std::nullopt;
    }
}

std::vector<uint8_t> VirtualMeter::answerBlockRead(const std::array<uint8_t, 7>& f) {
    // 'P' n answers block n-1 (block 0 when n is 0) with echo n and puts the cursor after block
    // n-1: 'P' 3 reads bytes 64..95, echo 3, cursor 96.
    if (f[1] == 'P') {
        const int n = f[2] << 8 | f[3];
        m_cursor = n * 32;
        return memoryReply(std::max(n - 1, 0) * 32, n);
    }
    if (f[1] == 'p') {
        // 'p' reads at the cursor and then advances it, echoing the new block number: after 'P' 3
        // it reads 96..127 with echo 4; the cursor stops at 0xFFFF blocks so the echo fits 16
        // bits.
        const int at = m_cursor;
        if (m_cursor < 0xFFFF * 32) m_cursor += 32;
        return memoryReply(at, m_cursor / 32);
    }
    // 'r' steps the cursor back one block and answers the block before it: with the cursor at 128
    // it reads 64..95 with echo 3.
    m_cursor = std::max(m_cursor - 32, 0);
    const int n = m_cursor / 32;
    return memoryReply(std::max(n - 1, 0) * 32, n);
}

std::vector<uint8_t> VirtualMeter::answerSetting(const std::array<uint8_t, 7>& f) {
    const char letter = char(f[1]);
    switch (letter) {
    case 'I':
        // The raw bytes are stored without any BCD check; config() then reports -1 for a bad
        // digit.
        m_memory[IntervalMinutes] = f[2];
        m_memory[IntervalSeconds] = f[3];
        return shortReply('I', true);
    case 'W': {
        // Writes to 36..40, the data set count and last used offset, and to the logger are
        // refused: address 38 gets "ER", 41 gets "OK".
        const int address = f[2] << 16 | f[3] << 8 | f[4];
        // The configuration and header area is writable; the logger is the meter's own.
        const bool ok = address >= InfoStart && address < LoggerStart &&
                        !(address >= DataSetCount && address < IntervalMinutes);
        if (ok) m_memory[size_t(address)] = f[5];
        return shortReply('W', ok);
    }
    case 'D':
        m_memory[Co2Offset] = f[2];
        m_memory[Co2Offset + 1] = f[3];
        return shortReply('D', true);
    case 'F':
        // Four 0xFF bytes switch the alarm off and keep the stored limits; anything else switches
        // it on and stores the high and low u16 limits at 62..65.
        if (f[2] == 0xFF && f[3] == 0xFF && f[4] == 0xFF && f[5] == 0xFF) {
            m_memory[AlarmSwitch] = 0;
        } else {
            m_memory[AlarmSwitch] = 1;
            std::copy(f.begin() + 2, f.begin() + 6, m_memory.begin() + AlarmHigh);
        }
        return shortReply('F', true);
    default: // 'L'
        m_memory[Altitude] = f[2];
        m_memory[Altitude + 1] = f[3];
        return shortReply('L', true);
    }
}

void VirtualMeter::pressKey(char letter) {
    switch (letter) {
    case 'C':
        // Any nonzero unit byte counts as Fahrenheit and toggles back to 0.
        m_memory[TemperatureUnit] = m_memory[TemperatureUnit] ? 0 : 1;
        break;
    case 'M':
        switch (m_mode) {
        // Leaving Normal starts fresh statistics with a first sample; after that M cycles
        // AllModes, Max, Min, Avg, Stel, Twa and back to AllModes, and only N returns to Normal.
        case DisplayMode::Normal:
            m_mode = DisplayMode::AllModes;
            resetStatistics();
            updateStatistics();
            break;
        case DisplayMode::AllModes:
            m_mode = DisplayMode::Max;
            break;
        case DisplayMode::Max:
            m_mode = DisplayMode::Min;
            break;
        case DisplayMode::Min:
            m_mode = DisplayMode::Avg;
            break;
        case DisplayMode::Avg:
            m_mode = DisplayMode::Stel;
            break;
        case DisplayMode::Stel:
            m_mode = DisplayMode::Twa;
            break;
        case DisplayMode::Twa:
            m_mode = DisplayMode::AllModes;
            break;
        }
        break;
    case 'N':
        m_mode = DisplayMode::Normal;
        resetStatistics();
        break;
    case 'B':
        m_backlight = !m_backlight;
        break;
    case 'H':
        if (!m_hold) {
            const auto live = liveReply(); // the displayed fields, as shown at this moment
            // Offsets 21, 29 and 25 of the live reply hold CO2, humidity and temperature, matching
            // the LiveValues order; this temperature is still in degrees C.
            m_held = {readingAt(live, 21), readingAt(live, 29), readingAt(live, 25)};
        }
        m_hold = !m_hold;
        break;
    case 'E':
        // Starting can be refused when the memory is full, leaving recording off.
        if (m_recording)
            stopRecording();
        else
            startRecording();
        break;
    default:
        break;
    }
}

// ---- Live values ----------------------------------------------------------------------------

VirtualMeter::LiveValues VirtualMeter::sensorAt(uint32_t tick) const {
    if (m_fixed) return *m_fixed;
    // Seconds since construction plus the drift phase; the unsigned subtraction survives a tick
    // wrap. CO2 swings 650 ± 226 ppm, humidity 45 ± 8.6 %RH, temperature 22.5 ± 1.6 C.
    const double t = (double(uint32_t(tick - m_startTick)) + double(m_driftPhaseMs)) / 1000.0;
    return {650 + 180 * std::sin(2 * Pi * t / 1800) + 40 * std::sin(2 * Pi * t / 317 + 0.5) +
                6 * std::sin(2 * Pi * t / 23),
            45 + 8 * std::sin(2 * Pi * t / 2400 + 1) + 0.6 * std::sin(2 * Pi * t / 97),
            22.5 + 1.5 * std::sin(2 * Pi * t / 3000 + 2) + 0.1 * std::sin(2 * Pi * t / 61)};
}

VirtualMeter::LiveValues VirtualMeter::withOffsets(const LiveValues& v) const {
    const Config c = config();
    // The temperature offset is in tenths of degrees F, and 0.1 F is 1/18 C, so an offset of -9
    // lowers the temperature by 0.5 C.
    return {v.co2 + c.co2Offset, v.humidity + c.rhOffset / 10.0,
            v.temperature + c.temperatureOffset / 18.0};
}

VirtualMeter::LiveValues VirtualMeter::liveValues() const {
    return sensorAt(m_clock.tickMs());
}

VirtualMeter::LiveValues VirtualMeter::measuredValues() const {
    return withOffsets(liveValues());
}

void VirtualMeter::setLiveValues(const LiveValues& values) {
    // Catching up first means the time before this call is sampled with the old values.
    catchUp();
    m_fixed = values;
}

void VirtualMeter::resumeDrift() {
    catchUp();
    m_fixed.reset();
}

void VirtualMeter::press(char key) {
    catchUp();
    pressKey(key);
}

void VirtualMeter::setBatteryLevel(int level) {
    // -1 leaves every battery bit clear in byte 1 of the live reply.
    m_battery = std::clamp(level, -1, 3);
}

void VirtualMeter::setCo2Dashes(bool on) {
    m_co2Dashes = on;
}

namespace {
// The byte of the statistics mode shown (MIN, MAX, STEL, TWA, or all of them in turn).
uint8_t modeByte(VirtualMeter::DisplayMode mode) {
    using Mode = VirtualMeter::DisplayMode;
    // Avg and Normal have no bit of their own and give 0.
    switch (mode) {
    case Mode::Min:
        return 0x01;
    case Mode::Max:
        return 0x02;
    case Mode::Stel:
        return 0x04;
    case Mode::Twa:
        return 0x08;
    case Mode::AllModes:
        return 0x10;
    default:
        return 0x00;
    }
}

// The flags of readings out of range or missing.
uint8_t rangeByte(const VirtualMeter::LiveValues& m) {
    uint8_t over = 0;
    // Bits: 0x01 CO2 over 40000, 0x02 humidity over 100, 0x04 temperature over 100 C, 0x08 under
    // -10 C, 0x10 and 0x20 humidity or temperature missing.
    if (!missing(m.co2) && m.co2 > OverRangeCo2) over |= 0x01;
    if (!missing(m.humidity) && m.humidity > 100) over |= 0x02;
    if (!missing(m.temperature) && m.temperature > MaxTemperature) over |= 0x04;
    if (!missing(m.temperature) && m.temperature < MinTemperature) over |= 0x08;
    if (missing(m.humidity)) over |= 0x10;
    if (missing(m.temperature)) over |= 0x20;
    return over;
}
} // namespace

VirtualMeter::LiveValues VirtualMeter::shownValues(const LiveValues& m, DisplayMode mode) const {
    const Stats& s = m_stats;
    // Until the first statistics sample, the measured values are shown.
    if (!s.any) return m;
    auto avg = [&](int i, double sum, double cur) {
        // An average falls back to the current value when every sample of it was missing.
        return s.weight[i] > 0 ? sum / s.weight[i] : cur;
    };
    LiveValues shown = m;
    switch (mode) {
    case DisplayMode::Max:
        return s.max;
    case DisplayMode::Min:
        return s.min;
    case DisplayMode::Avg:
        return {avg(0, s.sum.co2, m.co2), avg(1, s.sum.humidity, m.humidity),
                avg(2, s.sum.temperature, m.temperature)};
    case DisplayMode::Stel: {
        double sum = 0;
        for (const auto& e : s.stel)
            sum += e.second;
        // STEL is the plain mean of the one-a-second CO2 samples in the last 15 minutes, not
        // weighted by time.
        shown.co2 = s.stel.empty() ? m.co2 : sum / double(s.stel.size());
        return shown;
    }
    case DisplayMode::Twa:
        shown.co2 = s.twaIntegral / TwaSeconds;
        return shown;
    default:
        return shown;
    }
}

std::array<uint8_t, 64> VirtualMeter::liveReply() const {
    catchUp();
    std::array<uint8_t, 64> r{};
    r[0] = 0x02;
    r[63] = 0x03;
    static constexpr uint8_t batteryBit[4] = {0x08, 0x01, 0x02, 0x04};
    // Levels 0..3 set bits 0x08, 0x01, 0x02, 0x04 of byte 1.
    r[1] = m_battery >= 0 ? batteryBit[m_battery] : 0;
    const Display d = display();
    r[2] = d.fahrenheit ? 0x01 : 0x00;
    r[3] = uint8_t((d.alarm ? 0x01 : 0) | (d.alarmHigh ? 0x02 : 0) | (d.alarmLow ? 0x04 : 0) |
                   (d.recording ? 0x08 : 0) | (d.memoryFull ? 0x10 : 0) | (d.hold ? 0x20 : 0) |
                   (d.mode == DisplayMode::AllModes ? 0x40 : 0));
    r[4] = modeByte(d.mode);
    r[5] = m_co2Dashes ? 0x01 : 0x00;

    const LiveValues m = measuredValues();
    r[6] = rangeByte(m);
    putReading(r, 9, m.co2);
    // Temperature as s16 tenths, 0x7FFF when missing: 22.47 gives 225, and -3.25 rounds to -33,
    // stored as 0xFFDF.
    const long t10 = missing(m.temperature) ? 0x7FFF : std::lround(m.temperature * 10);
    putU16(r, 13, uint16_t(int16_t(std::clamp<long>(t10, -32768, 32767))));
    putU16(r, 15, tenthsUnsigned(m.humidity));

    const LiveValues shown = shownValues(m, d.mode);
    // The shown registers keep degrees C; only the held temperature at 45 is converted when the
    // unit is Fahrenheit.
    putReading(r, 21, shown.co2);
    putReading(r, 25, shown.temperature);
    putReading(r, 29, shown.humidity);

    // The hold register follows the display until HOLD freezes it.
    const LiveValues held = m_hold ? m_held : shown;
    putReading(r, 41, held.co2);
    putReading(r, 45,
               d.fahrenheit && !missing(held.temperature) ? reading::fahrenheit(held.temperature)
                                                          : held.temperature);
    putReading(r, 49, held.humidity);
    return r;
}

std::array<uint8_t, 64> VirtualMeter::infoReply() const {
    catchUp();
    // The clock bytes are refreshed first so the copied configuration carries the current meter
    // time.
    refreshClock();
    std::array<uint8_t, 64> r{};
    std::copy_n(m_memory.begin() + InfoStart, InfoSize, r.begin());
    return r;
}

// ---- Time, statistics and recording ---------------------------------------------------------

void VirtualMeter::refreshClock() const {
    writeClock(m_memory, meterTime());
}

void VirtualMeter::catchUp() const {
    // Statistics advance only outside Normal mode, and samples are logged only while recording.
    if (m_mode != DisplayMode::Normal) updateStatistics();
    if (m_recording) recordSamplesDue();
}

void VirtualMeter::resetStatistics() const {
    // A default Stats has any false, so the next update starts over.
    m_stats = Stats{};
}

void VirtualMeter::updateStatistics() const {
    Stats& s = m_stats;
    const uint32_t now = m_clock.tickMs();
    // One statistics sample a second, each taken from the readings of its own second, so a
    // meter that is asked rarely still sees the peaks in between. A long gap is bridged by
    // its last eight hours, the oldest sample carrying the weight of the seconds before.
    constexpr uint32_t MaxSteps = 8 * 3600;
    // dt is the number of seconds a sample stands for and weights the sums, the weights and the
    // TWA integral.
    auto add = [&](uint32_t tick, double dt) {
        const LiveValues v = withOffsets(sensorAt(tick));
        const double values[3] = {v.co2, v.humidity, v.temperature};
        double* maxes[3] = {&s.max.co2, &s.max.humidity, &s.max.temperature};
        double* mins[3] = {&s.min.co2, &s.min.humidity, &s.min.temperature};
        double* sums[3] = {&s.sum.co2, &s.sum.humidity, &s.sum.temperature};
        for (int i = 0; i < 3; ++i) {
            if (missing(values[i])) continue;
            // A NaN max or min takes the first reading that is not missing.
            if (missing(*maxes[i]) || values[i] > *maxes[i]) *maxes[i] = values[i];
            if (missing(*mins[i]) || values[i] < *mins[i]) *mins[i] = values[i];
            *sums[i] += values[i] * dt;
            s.weight[i] += dt;
        }
        if (!missing(v.co2)) {
            s.twaIntegral += v.co2 * dt;
            s.stel.emplace_back(tick, v.co2);
        }
    };
    if (!s.any) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        s = Stats{};
        s.any = true;
        s.max = s.min = {nan, nan, nan};
        s.lastTick = now;
        add(now, 1);
        // The first sample counts toward max, min and average with weight 1, but contributes
        // nothing to TWA.
        s.twaIntegral = 0; // the first sample stands for no time yet
        return;
    }
    // Only whole seconds are consumed; lastTick advances by steps * 1000, so of a 2500 ms gap 500
    // ms carry over.
    const uint32_t steps = (now - s.lastTick) / 1000;
    if (steps == 0) return;
    // A 30000-second gap sets first to 30000 - 28800 + 1 = 1201, and that sample weighs 1201, so
    // the weights still add up to 30000.
    const uint32_t first = steps > MaxSteps ? steps - MaxSteps + 1 : 1;
    for (uint32_t k = first; k <= steps; ++k)
        add(s.lastTick + k * 1000, k == first ? double(first) : 1.0);
    s.lastTick += steps * 1000;
    // STEL entries older than 15 minutes before lastTick are dropped.
    while (!s.stel.empty() && s.lastTick - s.stel.front().first > StelWindowMs)
        s.stel.pop_front();
}

bool VirtualMeter::memoryFull() const {
    const int last = int(getU24(m_memory, LastUsed));
    // While recording, one more 8-byte sample must fit; otherwise a 20-byte record with one
    // sample: idle at last used 258800, 258800 + 28 passes 258815, so the memory counts as full.
    const int room = m_recording ? SampleSize : RecordOverhead + SampleSize;
    return last + room > LoggerEnd;
}

void VirtualMeter::startRecording() {
    if (memoryFull()) return;
    int last = int(getU24(m_memory, LastUsed));
    // A last used offset below the logger start, such as from zeroed bytes, counts as an empty
    // logger.
    if (last < EmptyLastUsed) last = EmptyLastUsed;
    const int b = last + 1;
    const Config c = config();
    LoggedDataSet set;
    // The record copies the interval, unit and offsets now; later setting changes do not alter it.
    set.setStart(meterTime());
    set.intervalMinutes = m_memory[IntervalMinutes];
    set.intervalSeconds = m_memory[IntervalSeconds];
    set.unit = m_memory[TemperatureUnit];
    set.co2Offset = int16_t(c.co2Offset);
    set.rhOffset = int8_t(c.rhOffset);
    set.temperatureOffset = int8_t(c.temperatureOffset);
    // The empty record is written first, then the count and last used offset are set to its 20
    // bytes.
    writeLoggerRecord(m_memory, b, set);
    putU16(m_memory, DataSetCount, getU16(m_memory, DataSetCount) + 1);
    putU24(m_memory, LastUsed, unsigned(b + RecordOverhead - 1));
    m_recordOffset = b;
    m_recordStartTick = m_clock.tickMs();
    m_recording = true;
    // Elapsed time is 0, so the first sample is taken at once.
    recordSamplesDue();
}

void VirtualMeter::stopRecording() {
    m_recording = false;
}

void VirtualMeter::recordSamplesDue() const {
    const int b = m_recordOffset;
    LoggedDataSet probe;
    // The interval is read back from the record's own bytes 9 and 10, raw BCD, through
    // intervalTotalSeconds.
    probe.intervalMinutes = m_memory[size_t(b + 9)];
    probe.intervalSeconds = m_memory[size_t(b + 10)];
    const uint32_t stepMs = uint32_t(probe.intervalTotalSeconds()) * 1000;
    const uint32_t elapsed = m_clock.tickMs() - m_recordStartTick;
    // Sample n belongs to start + n * step: with a 2 s step and 5000 ms elapsed, samples 0, 1 and
    // 2 are due.
    const int64_t due = int64_t(elapsed / stepMs) + 1;
    int n = int(getU16(m_memory, b + 12));
    int last = int(getU24(m_memory, LastUsed));
    // Stops at 0xFFFF samples, the u16 sample count, or when the next sample would pass the logger
    // end.
    while (n < due && n < 0xFFFF && last + SampleSize <= LoggerEnd) {
        const LiveValues v = withOffsets(sensorAt(m_recordStartTick + uint32_t(n) * stepMs));
        // Samples begin after the 18 header bytes; each new one overwrites the 0x5A 0xA5 end
        // marker and writes it again behind itself, so the record stays closed.
        const int p = b + 18 + n * SampleSize;
        // Missing or negative CO2 is stored as 0.
        putFloat(m_memory, p, missing(v.co2) ? 0.0f : float(std::max(v.co2, 0.0)));
        putU16(m_memory, p + 4, tenthsUnsigned(v.temperature));
        putU16(m_memory, p + 6, tenthsUnsigned(v.humidity));
        m_memory[size_t(p + 8)] = 0x5A;
        m_memory[size_t(p + 9)] = 0xA5;
        ++n;
        last += SampleSize;
    }
    putU16(m_memory, b + 12, unsigned(n));
    putU24(m_memory, LastUsed, unsigned(last));
}

// ---- State for tests ------------------------------------------------------------------------

void VirtualMeter::setLoggerDataSets(const std::vector<LoggedDataSet>& sets) {
    stopRecording();
    std::vector<LoggedDataSet> fitting = sets;
    // Sets are dropped from the end until the rest fits; the loop also ends once the list is
    // empty.
    while (!writeLoggerRecords(m_memory, fitting) && !fitting.empty())
        fitting.pop_back();
}

void VirtualMeter::setMemory(std::span<const uint8_t> bytes) {
    stopRecording();
    const size_t n = std::min(bytes.size(), size_t(Size));
    std::copy_n(bytes.begin(), n, m_memory.begin());
    // A shorter image leaves the rest of the memory 0xFF.
    std::fill(m_memory.begin() + long(n), m_memory.end(), uint8_t(0xFF));
    const QDateTime clock = meterTime();
    if (n > size_t(ClockYear)) {
        // Take the clock from the bytes when they hold one.
        LoggedDataSet probe;
        // The clock bytes are reordered into start order (year, month, day, hour, minute, second),
        // skipping the weekday byte.
        probe.start = {m_memory[ClockYear],        m_memory[ClockSeconds + 4],
                       m_memory[ClockSeconds + 3], m_memory[ClockSeconds + 2],
                       m_memory[ClockSeconds + 1], m_memory[ClockSeconds]};
        const QDateTime t = probe.startTime();
        // An invalid clock keeps the current meter time, which is written back into the clock
        // bytes; an image too short to hold them leaves them as copied.
        setMeterTime(t.isValid() ? t : clock);
    }
}

void VirtualMeter::setMeterTime(const QDateTime& t) {
    // Only the difference from the host clock is kept, so the meter time keeps running with it.
    m_clockOffsetMs = m_clock.now().msecsTo(t);
    writeClock(m_memory, meterTime());
}

QDateTime VirtualMeter::meterTime() const {
    return m_clock.now().addMSecs(m_clockOffsetMs);
}

void VirtualMeter::setSerialNumber(const std::string& text) {
    // At most 31 characters are kept.
    m_serial = text.substr(0, 31);
}

VirtualMeter::Config VirtualMeter::config() const {
    const auto& m = m_memory;
    Config c;
    c.intervalMinutesBcd = m[IntervalMinutes];
    c.intervalSecondsBcd = m[IntervalSeconds];
    c.intervalMinutes = fromBcd(c.intervalMinutesBcd);
    c.intervalSeconds = fromBcd(c.intervalSecondsBcd);
    c.fahrenheit = m[TemperatureUnit] != 0;
    // Offsets are sign-extended; the alarm counts as on only when its byte is exactly 1, and a bad
    // BCD interval digit gives -1.
    c.rhOffset = int8_t(m[RhOffset]);
    c.temperatureOffset = int8_t(m[TemperatureOffset]);
    c.co2Offset = int16_t(getU16(m, Co2Offset));
    c.altitude = int(getU16(m, Altitude));
    c.alarmOn = m[AlarmSwitch] == 1;
    c.alarmHigh = int(getU16(m, AlarmHigh));
    c.alarmLow = int(getU16(m, AlarmLow));
    c.powerOff = m[PowerOff];
    c.dataSetCount = int(getU16(m, DataSetCount));
    c.lastUsed = int(getU24(m, LastUsed));
    c.firmware = m[Firmware];
    return c;
}

VirtualMeter::Display VirtualMeter::display() const {
    const Config c = config();
    Display d;
    d.mode = m_mode;
    d.hold = m_hold;
    d.fahrenheit = c.fahrenheit;
    d.recording = m_recording;
    d.memoryFull = memoryFull();
    d.backlight = m_backlight;
    const double co2 = measuredValues().co2;
    // Alarms use the measured value, not the statistics shown; a value equal to a limit sets
    // neither flag.
    if (c.alarmOn && !missing(co2)) {
        d.alarmHigh = co2 > c.alarmHigh;
        d.alarmLow = co2 < c.alarmLow;
        d.alarm = d.alarmHigh || d.alarmLow;
    }
    return d;
}

const std::vector<uint8_t>& VirtualMeter::memory() const {
    catchUp();
    refreshClock();
    return m_memory;
}

std::vector<uint8_t> VirtualMeter::loggerImage() const {
    catchUp();
    refreshClock();
    // The image ends at the last used byte, rounded up to whole 32-byte blocks: last used 3000
    // gives 3008 bytes; an offset past the memory or below 256 gives the whole memory.
    int64_t size = int64_t(getU24(m_memory, LastUsed)) + 1;
    if (size > Size || size < 256) size = Size;
    size = (size + 31) / 32 * 32;
    return std::vector<uint8_t>(m_memory.begin(), m_memory.begin() + size);
}

std::vector<LoggedDataSet> VirtualMeter::loggerDataSets() const {
    return readLoggerRecords(memory());
}

std::string VirtualMeter::lettersReceived() const {
    std::string s;
    // Every logged frame counts, answered or not, as far as keepLatest has kept them.
    for (const auto& f : m_frames)
        s += char(f[1]);
    return s;
}

// Fault rules survive; clearFaults removes them.
void VirtualMeter::clearLog() {
    m_frames.clear();
    m_blocks.clear();
    std::fill(std::begin(m_calls), std::end(m_calls), 0);
}

// ---- Faults ---------------------------------------------------------------------------------

int VirtualMeter::callResult(Operation op, char letter) {
    // The call is counted before any failure, so refused calls count too.
    ++m_calls[int(op)];
    // Open and set time-outs concern no command: a rule's letter does not restrict them.
    const bool anyLetter = op == Operation::Open || op == Operation::SetTimeouts;
    // An unplug rule fires before the plug state is checked; Open needs only the device plugged,
    // every other operation also needs it open.
    if (takeFault(m_unplugRules, int(op), letter, anyLetter)) unplug();
    if (!m_plugged || (op != Operation::Open && !m_open)) return 1;
    if (takeFault(m_opFaults, int(op), letter, anyLetter)) return 2;
    return 0;
}

// A rule letter of 0 matches any letter. Each matching rule first spends its skips; only the first
// ready rule spends a time, and exhausted rules are removed. Skip 1, times 2 passes one call,
// fails the next two, then disappears.
bool VirtualMeter::takeFault(std::vector<FaultRule>& rules, int kind, char letter, bool anyLetter) {
    bool hit = false;
    for (FaultRule& r : rules) {
        if (r.kind != kind) continue;
        if (!anyLetter && r.letter != 0 && r.letter != letter) continue;
        if (r.skip > 0) {
            --r.skip;
            continue;
        }
        if (r.times > 0 && !hit) {
            --r.times;
            hit = true;
        }
    }
    std::erase_if(rules, [](const FaultRule& r) { return r.times <= 0; });
    return hit;
}

void VirtualMeter::failNext(Operation op, int times, char letter, int skip) {
    // Counts of zero or below add no rule; a negative skip counts as 0.
    if (times > 0) m_opFaults.push_back({int(op), letter, std::max(skip, 0), times});
}

void VirtualMeter::faultNextReply(ReplyFault fault, int times, char letter, int skip) {
    if (times > 0) m_replyFaults.push_back({int(fault), letter, std::max(skip, 0), times});
}

void VirtualMeter::unplugAt(Operation op, char letter, int skip) {
    // An unplug rule fires once.
    m_unplugRules.push_back({int(op), letter, std::max(skip, 0), 1});
}

void VirtualMeter::clearFaults() {
    m_unplugRules.clear();
    m_opFaults.clear();
    m_replyFaults.clear();
}

void VirtualMeter::unplug() {
    m_plugged = false;
    // Unplugging also closes; plugging back in does not reopen.
    close();
}

void VirtualMeter::plug() {
    m_plugged = true;
}

void VirtualMeter::followPlugFile(const QString& path) {
    m_plugFile = path;
}

void VirtualMeter::setDriftPhase(uint32_t ms) {
    // Catching up first keeps past seconds on the old phase.
    catchUp();
    m_driftPhaseMs = ms;
}

void VirtualMeter::setLatency(uint32_t ms) {
    m_latencyMs = ms;
}
