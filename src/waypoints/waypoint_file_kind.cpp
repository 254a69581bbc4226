/*
 * Sorts a waypoint text into one format by looking at its start, then at its tags, then at its
 * lines. RecogniseWaypointFile makes the decision, and RecogniseMarkup takes over once a tag is
 * found. The LooksLike checks each run that whole decision and compare the result, so at most one
 * of them is true for a given text.
 */
#include "waypoints/waypoint_file_kind.h"

#include <string>

#include "track_files/xml_scanner.h"
#include "waypoints/compegps_waypoints.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/utm_waypoints.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first tag must be the declaration and a second tag must follow; the
// second names the kind. Comments between them are passed over.
WaypointFileKind RecogniseMarkup(std::string text) {
  // The scanner moves a pointer to writable text, so it works on this function's own copy.
  char* cursor = text.data();
  XmlTag tag;
  if (NextXmlTag(cursor, tag) < 0) return WaypointFileKind::kDropped;
  if (std::string_view(tag.name) != "?xml") return WaypointFileKind::kDropped;
  while (true) {
    if (NextXmlTag(cursor, tag) < 0) return WaypointFileKind::kDropped;
    const std::string_view name = tag.name;
    // Names starting with "!" cover comments and a DOCTYPE line, which may stand between the
    // declaration and the root tag.
    if (name.substr(0, 1) == "!") continue;
    if (name == "gpx") return WaypointFileKind::kGpx;
    if (name == "kml") return WaypointFileKind::kKml;
    return WaypointFileKind::kNone;
  }
}

bool HasMarkup(std::string_view text) {
  std::string copy(text);
  char* cursor = copy.data();
  XmlTag tag;
  // Any result but kXmlNoTag counts as markup, failures included, so broken markup goes on to
  // RecogniseMarkup rather than being taken for plain text.
  return NextXmlTag(cursor, tag) != kXmlNoTag;
}

}  // namespace

WaypointFileKind RecogniseWaypointFile(std::string_view text) {
  // Tested on the raw text; the tests below see it without a byte order mark.
  if (StartsWith(text, "MsRcd")) return WaypointFileKind::kMapSource;
  text = WithoutByteOrderMark(text);
  if (StartsWith(text, kOziWaypointHeader)) return WaypointFileKind::kOzi;
  if (StartsWith(text, kGeoWaypointHeader)) return WaypointFileKind::kGeo;
  if (StartsWith(text, kUtmWaypointHeader)) return WaypointFileKind::kUtm;
  if (StartsWith(text, "Title") || StartsWith(text, "name")) return WaypointFileKind::kCup;
  if (HasMarkup(text)) return RecogniseMarkup(std::string(text));
  // kWinPilot is the fallback, so it says only that nothing else matched.
  return HasCompeGpsWaypointLine(text) ? WaypointFileKind::kCompeGps : WaypointFileKind::kWinPilot;
}

bool LooksLikeOziWaypoints(std::string_view text) { return RecogniseWaypointFile(text) == WaypointFileKind::kOzi; }
bool LooksLikeGeoWaypoints(std::string_view text) { return RecogniseWaypointFile(text) == WaypointFileKind::kGeo; }
bool LooksLikeUtmWaypoints(std::string_view text) { return RecogniseWaypointFile(text) == WaypointFileKind::kUtm; }
bool LooksLikeCupWaypoints(std::string_view text) { return RecogniseWaypointFile(text) == WaypointFileKind::kCup; }
bool LooksLikeCompeGpsWaypoints(std::string_view text) {
  return RecogniseWaypointFile(text) == WaypointFileKind::kCompeGps;
}
bool LooksLikeWinPilotWaypoints(std::string_view text) {
  return RecogniseWaypointFile(text) == WaypointFileKind::kWinPilot;
}

}  // namespace kx
