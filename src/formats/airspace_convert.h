#pragma once
// kestrix-cli --convert for OpenAir files: airspaces in, airspaces out as
// OpenAir with arcs ("openair"), as outlines of DP points only
// ("openair-points"), as GPX tracks ("gpx") or as the web-map script
// ("web-map").
#include <string>
#include <string_view>

#include "core/clock.h"
#include "formats/convert.h"

namespace kx {

inline constexpr const char* kOpenAirFormatName = "openair";
inline constexpr const char* kOpenAirPointsFormatName = "openair-points";
inline constexpr const char* kWebMapFormatName = "web-map";

struct AirspaceConvertRequest {
  std::string input;
  std::string output;
  std::string to;          // one of the forms above; empty: the output's extension
  bool overwrite = false;
  bool lenient = false;    // skip the records of the newer OpenAir forms
  int segError = 10;       // metres: the outline's largest chord error
};

// Is this an OpenAir conversion? --from openair says so; without --from, a
// --to of an airspace form, an input named ".openair", or a ".txt" input
// whose first record is an OpenAir record. text: the input's content, or
// empty when it could not be read.
bool IsAirspaceConversion(const ConvertRequest& request, std::string_view text);

// Reads, converts and writes (to a temporary name renamed into place).
// exitCode 0 with "%d CTRs written"; the note counts the records skipped
// in lenient mode and the airspaces dropped for DY records.
ConvertOutcome ConvertAirspaceFile(const AirspaceConvertRequest& request, const Clock& clock);

// The lines --formats adds for the OpenAir forms.
std::string DescribeAirspaceFormats();

}  // namespace kx
