#pragma once
// The Magellan track log (.log): "$PMGNTRK" sentences with their NMEA
// checksums, one a line, read only.
#include <string_view>

#include "track_files/track_format.h"

namespace kx {

inline constexpr const char* kMagellanReadCaption = "Decoding track log file";

// Fixes marked valid ('A') become points; others are passed over. An
// optional "$PMGNFMT," first line (after a UTF-8 byte order mark, if any)
// is skipped and "$PMGNCMD,END" ends the log. Altitudes may be negative, as
// other programs write them. A log without valid fixes gives no points and
// no error.
TrackFileRead ReadMagellanLog(std::string_view text, const TrackReadContext& context);

}  // namespace kx
