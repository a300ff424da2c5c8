#pragma once
// The meter's setup protocol: the information read and every setup command, each with its
// attempts, pauses and failure codes, over the main exchange. Windows and the command line
// check what the user asked for and show the results; this talks to the meter.
//
// Every command takes the exchange interlock for its own run (nested interlocks only count).
// A failure to take it counts as the command's first step failing.
#include "link/Exchange.h" // Frame
#include "setup/MeterInfo.h"
#include "setup/SetupFrames.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The settings "Setup All" sends, in its order, each followed by its pause.
enum class SetupStep {
    Interval,
    RhOffset,
    TempOffset,
    Co2Offset,
    Altitude,
    Alarm,
    PowerOff,
    Clock
};
struct SetupAllStep {
    SetupStep step;
    uint32_t pauseMs;
};
inline constexpr std::array<SetupAllStep, 8> SetupAllSteps{{
    {SetupStep::Interval, 500},
    {SetupStep::RhOffset, 500},
    {SetupStep::TempOffset, 1000},
    {SetupStep::Co2Offset, 2000},
    {SetupStep::Altitude, 1000},
    {SetupStep::Alarm, 500},
    {SetupStep::PowerOff, 500},
    {SetupStep::Clock, 500},
}};

// The state of the setup unit that outlives any one command or window: its frame and reply
// buffers, the meter's temperature unit and the CO2 offset guard.
struct SetupUnitState {
    Frame frame = InitialFrame;      // setup frame buffer, apart from the main window's
    std::array<uint8_t, 32> reply{}; // setup reply buffer; the clock block is built in it
    bool fahrenheit = false;         // the meter's temperature unit, from the last read
    bool co2Guard = false;           // the CO2 offset command is running
    // The meter's clock minus the computer's at the last information read that told it, and
    // the serial string of the meter that answered it.
    std::optional<int64_t> clockOffsetMs;
    QString clockSerial;
};

class SetupSession {
  public:
    explicit SetupSession(Exchange& exchange) : m_exchange(exchange) {}

    Exchange& exchange() { return m_exchange; }
    SetupUnitState& unit() { return m_unit; }
    // The exchange's pause: dispatches events until ms have passed.
    void delay(uint32_t ms) { m_exchange.delay(ms); }

    // 'X', three attempts: 0 with the information and the serial string, or 201..204.
    // A success also takes the meter's temperature unit.
    struct InfoRead {
        int code = 0;
        MeterInfo info;
        std::array<char, 32> serial{};
    };
    InfoRead readInfo();
    // 't' and the clock block taken from the clock just before it goes out: 0 or 401..406.
    int adjustClock();
    // 'e', three attempts: 0 or 501..506.
    int eraseMemory();
    // 'I', three attempts: 0 or 600..605.
    int setInterval(const IntervalBcd& interval);
    // 'W' of one byte of meter memory, five attempts: 0 or 9000..9004.
    int writeMeterByte(int32_t address, uint8_t value);
    // The same, after the pause the dialog's offset and power-off commands keep.
    int writeSetting(int32_t address, uint8_t value);
    // 'D': 0 or 1..5.
    int setCo2Offset(int16_t offset);
    // 'L': 0 or 1..5.
    int setAltitude(uint16_t metres);
    // 'F' with the limits, or the alarm off: 0 or 1..5.
    int setAlarm(std::optional<AlarmLimits> limits);

    // "Setup All" without its erase and read: every step in SetupAllSteps' order, `send`
    // sending it (true) or leaving it out (false: no pause follows). The interlock a caller
    // holds is let go during each pause, so the poll timer runs between the steps and a
    // recording keeps its samples; it is taken again before the next step. `alive` false
    // (the window has gone) ends the sequence after a pause.
    void setupAll(const std::function<bool(SetupStep)>& send,
                  const std::function<bool()>& alive = {});

  private:
    // The read itself, the interlock held.
    InfoRead readInfoHeld();
    // One exchange of the frame in the setup frame buffer with a 32-byte reply into the setup
    // reply buffer, checked for "OK". Returns 0 or the code of the failed step.
    struct StepCodes {
        int open, timeouts, write, read, ack;
    };
    enum class OnFailure {
        GoOn,         // every step runs; a later failure replaces an earlier one
        End,          // the first failure ends the exchange
        EndFromWrite, // open and time-out failures go on, later ones end it
    };
    int exchange32(const StepCodes& codes, OnFailure mode, uint32_t delayAfterWrite,
                   uint32_t delayAfterFlush);

    Exchange& m_exchange;
    SetupUnitState m_unit;
};

// What a result label shows for a command's code: "OK", or "Fail" / "Fail code=N" (withCode).
QString setupResultText(int code, bool withCode);
