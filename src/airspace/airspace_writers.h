#pragma once
// The airspace writers: OpenAir with and without arcs, GPX tracks with the
// floor and ceiling as extensions, and the script that draws the airspaces
// on a web map. Each builds its whole text in memory; nothing is written
// unless every outline could be made.
//
// Texts go out as the UTF-8 bytes they hold, escaped for where they land:
// XML in GPX, HTML inside JavaScript strings in the map script.
#include <span>
#include <string>
#include <string_view>

#include "airspace/airspace.h"
#include "airspace/segmentation.h"
#include "core/track_point.h"

namespace kx {

// "46:30:00 N  8:15:00 E": whole seconds, rounded via tenths.
std::string FormatCtrPosition(GeoDeg p);

// OpenAir with arcs of the airspaces whose selected flag is set (all of
// them when selectedOnly is false), an empty line between airspaces.
std::string WriteOpenAirText(const AirspaceList& list, bool selectedOnly);
// One airspace in the edit form: each header line after its comment.
std::string WriteOpenAirEditText(const CtrRecord& airspace);
// The template the New CTR dialog starts with.
std::string NewCtrTemplate();

// OpenAir without arcs: the outlines of the selected airspaces (all of them
// when selectedOnly is false) as DP lines. 0, or -1 when an outline fails
// (out is then empty).
int WriteOpenAirOutline(const AirspaceList& list, int segError, std::string& out, bool selectedOnly = true);

// GPX: one track per row (rows in the order given), each point with the
// ceiling as elevation and the floor as depth. 0, or -1 when an outline
// fails.
int ExportCtrGpx(const AirspaceList& list, std::span<const int> rows, int segError, const CalendarTime& now,
                 std::string& out);

// The map script for the selected rows (highest floor first). 0, or -1.
int ExportCtrMapScript(const AirspaceList& list, std::span<const int> rows, int segError, std::string& out);

// The encoded polyline of an outline (degrees times 1e5), before any
// escaping for the script.
std::string EncodePolyline(const CtrOutline& outline);
// Text for a JavaScript string in either quote: backslash, both quotes,
// controls and the two line separators escaped.
std::string JsEscaped(std::string_view text);
// Text for XML element content or attribute values; controls XML forbids
// become blanks.
std::string CtrXmlEscaped(std::string_view text);

}  // namespace kx
