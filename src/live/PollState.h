#pragma once
// The polling values of one meter: what the poll tick's connection rules keep between ticks.
#include <cstdint>

struct PollState {
    bool connected = false; // the meter answered the identify command
    bool linkOpen = false;  // set and cleared with connected; closed: live reads succeed idle
    int32_t pollFailures = 0;
    static constexpr int32_t pollFailureLimit = 3;
    int32_t secondsCounter = 0; // seconds seen since the last real-time sample
    int16_t lastSecond = 0;     // the seconds field of the tick that last counted
};
