#pragma once
// The limits of a reading and of a room, kept in one place. A number outside them is no
// reading (a table's row is left out as unreadable) and no room field (refused, with a message
// naming the limits), never clamped. Table imports check a reading here; a room's fields are
// read against these limits by core/RoomFields.h.

namespace limits {

// A reading: no more CO2 than there is air, %RH a share of saturation, no temperature below
// absolute zero (nor above what any meter survives).
inline constexpr double MinPpm = 0.0, MaxPpm = 1'000'000.0;
inline constexpr double MinRh = 0.0, MaxRh = 100.0;
inline constexpr double MinCelsius = -273.15, MaxCelsius = 1000.0;
bool isPpm(double ppm);
bool isRh(double percent);
bool isCelsius(double celsius);

// A room: its volume in m³ (above 0), its usual occupants (from 1), its outdoor CO2 level in
// ppm (above 0), or the keyword that has the level estimated from the readings ("auto" is
// taken for it too).
inline constexpr double MaxVolume = 1'000'000.0;
inline constexpr int MaxOccupants = 100'000;
inline constexpr double MaxOutdoorPpm = 2000.0;
inline constexpr const char* EstimateKeyword = "estimate";

} // namespace limits
