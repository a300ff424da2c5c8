/*
 * Turns one real-time poll sample into an archive sample. The time goes through the zone clock.
 * For CO2, humidity and temperature, exactly one of three things is set: an over (or, for
 * temperature, under) mark, a missing mark, or the value. The file also makes the recording's name
 * from its start time.
 */
#include "history/RecordingSamples.h"

#include "archive/WallClock.h"
#include "core/DateTimeText.h"
#include "core/Reading.h"
#include "live/LiveReading.h"

#include <cmath>

namespace history {

archive::Sample archiveSample(const RealTime::Sample& s, bool fahrenheit,
                              archive::ZoneClock& zone) {
    using namespace archive;
    Sample x;
    const double wall = std::round(reading::msOfDays(s.time));
    // A recording's time comes from the computer's clock: whole milliseconds, any finite day.
    x.t = std::isfinite(wall) && std::abs(wall) < 1e15 ? zone.momentsOf(int64_t(wall)).first : 0;
    // An over-range mark wins over any value. A ppm that ppmValue rejects counts as missing.
    if (s.flags & RealTime::PpmOver) {
        x.flags |= Co2Over;
    } else if (const auto v = ppmValue(double(s.ppm))) {
        x.co2 = *v;
    } else {
        x.flags |= Co2Missing;
    }
    if (s.flags & RealTime::RhOver)
        x.flags |= RhOver;
    else if ((s.flags & NoRhReading) || s.rh >= NoValue)
        x.flags |= RhMissing;
    else
        putRh(x, double(s.rh));
    // TempOver is tested before TempUnder, so a sample carrying both is stored as over.
    if (s.flags & RealTime::TempOver)
        x.flags |= TempOver;
    else if (s.flags & RealTime::TempUnder)
        x.flags |= TempUnder;
    else if ((s.flags & NoTempReading) || s.temp >= NoValue)
        x.flags |= TempMissing;
    else
        putTemperature(x, double(s.temp), fahrenheit);
    if (fahrenheit) x.flags |= ShownFahrenheit;
    return x;
}

QString recordingName(double startTime) {
    const QDateTime start = DateTimeText::fromDays(startTime);
    // Only the start time goes into the name, to the second, so the same start always gives the
    // same name.
    return QStringLiteral("Real-Time recording %1")
        .arg(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
}

} // namespace history
