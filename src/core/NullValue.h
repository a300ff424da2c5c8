#pragma once
// The Y of a chart cell that is not drawn: no sample at that point. Charts and their files,
// the real-time recording, the live reading, tables, reports and the analyses all mark a
// missing value with this one number.
namespace chart {
inline constexpr float NullValue = 99999.0f;
} // namespace chart
