#pragma once
// The OziExplorer track point file (.plt): the header of five lines, a
// point count, then one comma-separated line per point with the altitude in
// feet and the time as a day number counted from 1899-12-30.
#include <span>
#include <string>
#include <string_view>

#include "track_files/track_format.h"

namespace kx {

inline constexpr const char* kOziReadCaption = "Decoding track log file";

// Day number of TrackTime 0 (1989-12-31).
inline constexpr int kOziDayOfTrackTimeZero = 32873;

// Every line ends with CR LF; the header's date is context.now (UTC).
std::string WriteOziTrack(std::span<const TrackPoint> points, const TrackWriteContext& context);

// The count on line 6 is not trusted (some programs write 0 there): every
// point line present is read. Altitudes may carry decimals, -777 (the
// format's "no altitude") reads as 0, and the fields after the day number
// may be empty or missing; a UTF-8 byte order mark before the first line is
// passed over. No point lines give no points and no error.
TrackFileRead ReadOziTrack(std::string_view text, const TrackReadContext& context);

}  // namespace kx
