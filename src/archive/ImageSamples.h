#pragma once
// A logger memory image's samples as the archive keeps them: what a download or collection
// brings, and what an archive's upgrade reads again from the bytes an import came from.
#include "archive/TableImport.h"
#include "archive/WallClock.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace archive {

// Days since 1899-12-30 as wall milliseconds since 1970, to `resolutionMs`; null when out of
// any calendar's reach.
std::optional<int64_t> wallMs(double days, int64_t resolutionMs);

// The samples of a logger memory image as the archive keeps them, a data set at a time into
// `each` (false from it stops): each set's first sample read with the zone's offset at its
// time (see WallRun), the rest at the set's interval; %RH and temperature with the marks the
// program's texts give them. A set whose record holds no valid start date is left out, its
// number (from 1) into `leftOut`. The decoder's code: DecodeOk, or why nothing was read.
// `decodeNow` stands in for date bytes that are not digits, as the decoder takes it.
int imageSamples(std::span<const uint8_t> image, ZoneClock& zone, const QDateTime& decodeNow,
                 const SampleSink& each, std::vector<int>* leftOut = nullptr);

} // namespace archive
