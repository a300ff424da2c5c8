#pragma once
// Readings of the window's real-time recording as the archive keeps them: the local time of
// the poll tick made UTC with the zone's offset of that moment, the over-range marks of the
// live reading kept as marks, the temperature in degrees Celsius with the unit the meter showed.
#include "archive/Sample.h"
#include "realtime/RealTimeCore.h"

#include <QDateTime>
#include <QString>

namespace archive {
class ZoneClock;
}

namespace history {

archive::Sample archiveSample(const RealTime::Sample& s, bool fahrenheit, archive::ZoneClock& zone);

// The name a recording's import goes by: its start time, the same for the recording restored
// from its journal after a crash, so the restored readings join the import they came from.
QString recordingName(double startTime);

} // namespace history
