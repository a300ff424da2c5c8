#include "service/MeterStatus.h"

bool isFresh(const MeterStatus& s, int64_t nowMs, int64_t intervalMs) {
    return s.connected && s.hasReading && nowMs - s.lastReadingMs < 3 * intervalMs &&
           nowMs >= s.lastReadingMs - 1000; // a clock set back makes no reading fresh for ever
}
