/*
 * Turns the contents of a waypoint file into a waypoint list, going by the contents and not by a
 * file name. DecodeWaypointTextQuietly recognises the kind, prepares the text and calls the
 * matching reader, whose result FromRead or FromKml brings into one WaypointDecode.
 * DecodeWaypointText runs it, shows the error and hands the list to its caller.
 */
#include "formats/waypoint_dispatch.h"

#include "track_files/kml_reader.h"
#include "track_files/xml_text.h"
#include "ui/ui.h"
#include "waypoints/compegps_waypoints.h"
#include "waypoints/cup_waypoints.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/gpx_waypoints.h"
#include "waypoints/mapsource_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/utm_waypoints.h"
#include "waypoints/waypoint_file_kind.h"
#include "waypoints/winpilot_waypoints.h"

namespace kx {

namespace {

constexpr const char* kKmlWaypointCaption = "Parsing waypoint file";

// On an error or a cancel, count keeps the initial value of WaypointDecode and the waypoints are
// not passed on. A successful read without waypoints gives 0, which the caller tests for.
WaypointDecode FromRead(WaypointFileRead read) {
  WaypointDecode d;
  d.cancelled = read.cancelled;
  if (!read.error.empty() || read.cancelled) {
    d.error = std::move(read.error);
    d.caption = std::move(read.caption);
    return d;
  }
  d.count = static_cast<int>(read.waypoints.size());
  d.waypoints = std::move(read.waypoints);
  return d;
}

WaypointDecode FromKml(KmlWaypointRead read) {
  WaypointDecode d;
  if (read.count < 0) {
    d.error = std::move(read.error);
    d.caption = kKmlWaypointCaption;
    // A negative count without an error text is taken as a cancel.
    d.cancelled = d.error.empty();
    return d;
  }
  for (const KmlWaypoint& k : read.waypoints) {
    Waypoint w;
    w.latitude = k.latitude;
    w.longitude = k.longitude;
    w.altitude = k.altitude;
    w.SetIdentifier(k.identifier);
    w.SetComment(k.comment);
    w.time = k.time;
    w.type = k.airfield ? kWaypointAirfield : kWaypointPoint;
    d.waypoints.push_back(w);
  }
  d.count = static_cast<int>(d.waypoints.size());
  return d;
}

}  // namespace

// Puts its error into the result and leaves showing it to the caller; the KML reader still gets ui
// itself, along with the interactive flag.
WaypointDecode DecodeWaypointTextQuietly(Ui& ui, std::string_view input, bool interactive, const CalendarTime& now) {
  WaypointReadContext context;
  context.ui = interactive ? &ui : nullptr;
  context.now = now;

  // Judged on the raw input, before the conversion below can change its bytes.
  const WaypointFileKind kind = RecogniseWaypointFile(input);
  WaypointDecode d;
  if (kind == WaypointFileKind::kMapSource) {
    // Binary: no byte order mark to convert.
    d = FromRead(ReadMapSourceWaypoints(input, context));
  } else {
    // The readers work on single bytes; a UTF-8 file that says so becomes
    // them first, as the markup readers expect too.
    std::string text(input);
    Utf8BomToLatin1(text.data());
    // The conversion gets only a pointer and cannot shorten the string, so the length is taken
    // again up to the first zero byte. Binary input would be cut there, which is why MapSource
    // data takes the other branch.
    text.resize(std::char_traits<char>::length(text.c_str()));
    switch (kind) {
      case WaypointFileKind::kOzi:
        d = FromRead(ReadOziWaypoints(text, context));
        break;
      case WaypointFileKind::kGeo:
        d = FromRead(ReadGeoWaypoints(text, context));
        break;
      case WaypointFileKind::kUtm:
        d = FromRead(ReadUtmWaypoints(text, context));
        break;
      case WaypointFileKind::kCup:
        d = FromRead(ReadCupWaypoints(text, context));
        break;
      case WaypointFileKind::kCompeGps:
        d = FromRead(ReadCompeGpsWaypoints(text, context));
        // A plain text without a single CompeGPS waypoint is WinPilot's.
        if (d.count == 0) d = FromRead(ReadWinPilotWaypoints(text, context));
        break;
      case WaypointFileKind::kWinPilot:
        d = FromRead(ReadWinPilotWaypoints(text, context));
        break;
      case WaypointFileKind::kGpx:
        d = FromRead(ReadGpxWaypoints(text, context));
        break;
      case WaypointFileKind::kKml:
        d = FromKml(ReadKmlWaypoints(ui, std::move(text), interactive, CalendarToTrackTime(now)));
        break;
      // Returns at once, so the "no waypoints" error below is not set and DecodeWaypointText shows
      // no box.
      case WaypointFileKind::kDropped:
        d.count = 0;
        return d;
      case WaypointFileKind::kNone:
      case WaypointFileKind::kMapSource:
        d.count = 0;
        break;
    }
  }
  // Catches both an unrecognised file and a reader that succeeded but found nothing.
  if (d.count == 0) {
    d.error = kNoWaypointsFound;
    d.caption = kDecodingWaypointFileCaption;
  }
  return d;
}

// Replaces out only when at least one waypoint was read, so after a failed or empty read the
// caller still has its old list.
int DecodeWaypointText(Ui& ui, std::string_view text, bool interactive, const CalendarTime& now, WaypointList& out) {
  WaypointDecode d = DecodeWaypointTextQuietly(ui, text, interactive, now);
  if (!d.error.empty()) ui.ShowError(d.error, d.caption);
  if (d.count > 0) out = std::move(d.waypoints);
  return d.count;
}

}  // namespace kx
