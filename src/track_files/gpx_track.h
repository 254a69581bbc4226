#pragma once
// GPX 1.1 track files: the writer gives one track with one segment, the
// reader takes one segment of any GPX file (a person picks it when there are
// several). The header and the text rules are shared with the GPX waypoint
// file (waypoints/gpx_waypoints.h).
#include <span>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "core/utf8.h"
#include "track_files/track_format.h"

namespace kx {

inline constexpr const char* kGpxTrackWriteCaption = "Save GPX track log file";
inline constexpr const char* kGpxTrackReadCaption = "Parsing track log file";
inline constexpr int kGpxMaxSegments = 100;

std::string WriteGpxTrack(std::span<const TrackPoint> points, const TrackWriteContext& context);
TrackFileRead ReadGpxTrack(std::string_view text, const TrackReadContext& context);

// The smallest and largest latitude and longitude of a set of positions, in
// semicircles; all zero for none.
struct GpxBounds {
  std::int32_t minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  bool any = false;
  void Add(std::int32_t lat, std::int32_t lon);
};

// The declaration, the gpx start tag and the metadata element, every line
// ending in CR LF. header values go into the metadata's extensions, so a
// converted IGC file keeps its pilot and glider; none are written when it
// is empty.
void AppendGpxHead(std::string& out, const GpxBounds& bounds, const CalendarTime& now,
                   const TrackHeaderValues& header = {});

// Texts as they go into a GPX file: valid UTF-8 with every byte that is not
// part of a valid sequence taken as Windows-1252 (what older programs and
// instruments write), control characters XML forbids made blanks, and the
// five XML specials escaped.
std::string GpxText(std::string_view text);

// The checks before the first tag that both GPX readers make (a BOM alone
// may precede the declaration, which must come first): "" or the message.
std::string CheckGpxOpening(std::string_view text);

// "%d-%02d-%02dT%02d:%02d:%02d" of t, with 'Z' when zulu.
std::string GpxTimeText(TrackTime t, bool zulu);

}  // namespace kx
