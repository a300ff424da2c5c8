// The information reply from the wire and the texts typed into the setup dialog.
#include "setup/MeterInfo.h"
#include "setup/SetupFrames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto info = decodeMeterInfo(bytes)) {
        const MeterInfoTexts t = meterInfoTexts(*info, QLatin1Char(','));
        if (t.meterTime.size() != 21) __builtin_trap();
    }
    serialText(std::span<const char>(reinterpret_cast<const char*>(data), size));

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype half = text.size() / 2;
    (void)checkInterval(text.left(half), text.mid(half));
    (void)checkRhOffset(text, QLatin1Char(','));
    (void)checkTempOffset(text, size % 2 == 0);
    (void)checkCo2Offset(text);
    (void)checkAltitude(text);
    const core::Result<AlarmLimits> a = checkAlarm(text.left(half), text.mid(half));
    if (a.ok() && a->low > a->high) __builtin_trap();
    return 0;
}
