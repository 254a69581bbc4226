#pragma once
// Which format a waypoint file is in, told from its content alone: the
// file dialogs' filters only decide the extension of a typed name.
#include <string_view>

namespace kx {

enum class WaypointFileKind {
  kMapSource,
  kOzi,
  kGeo,       // "$FormatGEO"
  kUtm,       // "$FormatUTM"
  kCup,       // SeeYou
  kCompeGps,
  kWinPilot,  // plain text without a CompeGPS waypoint line
  kGpx,
  kKml,
  kNone,      // markup of no known kind: read as holding no waypoints
  kDropped,   // markup without a declaration and a second tag: left without a message
};

// The order matters: the header texts come first, then markup, and a plain
// text is CompeGPS when it has a "W" line and WinPilot otherwise. A UTF-8
// byte order mark in front is passed over.
WaypointFileKind RecogniseWaypointFile(std::string_view text);

// The checks of the registry rows for the shared extensions.
bool LooksLikeOziWaypoints(std::string_view text);
bool LooksLikeGeoWaypoints(std::string_view text);
bool LooksLikeUtmWaypoints(std::string_view text);
bool LooksLikeCupWaypoints(std::string_view text);
bool LooksLikeCompeGpsWaypoints(std::string_view text);
bool LooksLikeWinPilotWaypoints(std::string_view text);

inline constexpr const char* kNoWaypointsFound = "No waypoints found";
inline constexpr const char* kDecodingWaypointFileCaption = "Decoding waypoint file";

}  // namespace kx
