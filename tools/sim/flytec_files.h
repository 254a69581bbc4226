#pragma once
// The files a Flytec-family instrument is filled from and empties into on
// the simulator's command line: waypoints as GPX, airspaces as OpenAir.
// Its own small readers and writers, of only what the instrument keeps, so
// that a misreading in the program's readers cannot hide in shared code.
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"

namespace kx::sim {

// <wpt lat lon> with <name> (the identifier, cut to 6), <desc> or <cmt>
// (the name, cut to 17; the GPX name when there is neither) and <ele>.
// Throws SimError naming the file.
std::vector<SimWaypoint> ParseGpxWaypoints(std::string_view text, const std::string& what);
std::string GpxWaypointsText(const std::vector<SimWaypoint>& waypoints);

// One element of an airspace as the instrument stores it: the letters of
// its sentences (P point, C circle, X arc centre, T arc start, Z arc end).
struct SimCtrElement {
  char letter = 'P';
  double latitude = 0;   // degrees
  double longitude = 0;
  int radius = 0;        // C: metres
  char direction = '+';  // T, Z
};

struct SimAirspace {
  std::string name;      // at most 17 characters
  std::string floor;     // the lower limit, at most 17 characters
  int warning = 200;     // metres
  std::vector<SimCtrElement> elements;
};

// AC, AN, AL, AH, DP, V X=, V D=, DC, DA and DB; other records are passed
// over. An arc by angles becomes its end points. Throws SimError with the
// line.
std::vector<SimAirspace> ParseOpenAir(std::string_view text, const std::string& what);
// AN, AL, a comment with the warning distance, and the outline.
std::string OpenAirText(const std::vector<SimAirspace>& airspaces);

// The upload sentences (bodies "PBRCTRW,...", without "$" and checksum).
std::vector<std::string> AirspaceSentences(const SimAirspace& airspace);
// The other way: one airspace from its upload sentences; false when they
// do not make one.
bool AirspaceFromSentences(const std::vector<std::string>& bodies, SimAirspace& out);

// Whole file in, and out through a temporary name and a rename, so a
// reader never sees half of it. Throw SimError.
std::string ReadTextFile(const std::string& path);
void ReplaceFile(const std::string& path, const std::string& text);

}  // namespace kx::sim
