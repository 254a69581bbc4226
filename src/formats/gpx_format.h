#pragma once
// The GPX row of the registry of file formats: tracks and waypoints.
#include <string_view>

#include "formats/file_format.h"

namespace kx {

const FileFormat& GpxFormat();

// A GPX document: after an optional byte order mark, the declaration and
// any comments, the root element is gpx.
bool LooksLikeGpx(std::string_view text);
// Which kinds a GPX text holds, for a conversion that keeps the input's
// kind: track points (trkpt) and waypoints (wpt). Both may be true.
bool GpxHoldsTrack(std::string_view text);
bool GpxHoldsWaypoints(std::string_view text);

}  // namespace kx
