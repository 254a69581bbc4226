#pragma once
// The logic of the Edit and Misc tools without Qt: the coordinate
// conversion, the distance between two positions, the port choice and the
// CSV column choice. Each takes the texts as typed and gives back the texts
// to show, or the first error with its caption; the dialogs only show them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"
#include "ui/settings.h"

namespace kx {

struct ToolError {
  std::string text;
  std::string caption;
  bool operator==(const ToolError&) const = default;
};

// Coordinate conversion.

struct DegreesTexts {
  std::string latitude;   // "N 58 40 23.96000"
  std::string longitude;  // "E 008 22 54.85000"
};
struct UtmTexts {
  std::string zone;      // "32V"
  std::string easting;   // "%012.4f"
  std::string northing;  // "%012.4f"
};
struct DegreesOrError {
  std::optional<ToolError> error;
  DegreesTexts texts;
};
struct UtmOrError {
  std::optional<ToolError> error;
  UtmTexts texts;
};

// "To degrees": zone, easting, northing checked in that order.
DegreesOrError ConvertUtmTextToDegrees(std::string_view zone, std::string_view easting, std::string_view northing);
// "To UTM/UPS": latitude, longitude, then a zone when one was typed (empty:
// the zone is chosen from the position; a typed band is replaced).
UtmOrError ConvertDegreesTextToUtm(std::string_view latitude, std::string_view longitude, std::string_view zone);

// Calculate distance.

// What the distance tool keeps while the program runs: the two ends in
// semicircles and the display mode.
struct DistanceToolState {
  LatLonSemi from{700000000, 100000000};
  LatLonSemi to{700000000, 100000000};
  bool utm = false;
};

// One end's three fields: the zone (UTM only), then latitude or easting,
// then longitude or northing.
struct DistanceEndTexts {
  std::string zone;
  std::string first;
  std::string second;
  bool operator==(const DistanceEndTexts&) const = default;
};

// The texts a stored end is shown with in the given mode.
DistanceEndTexts ShowDistanceEnd(LatLonSemi position, bool utm);

struct DistanceOrError {
  std::optional<ToolError> error;
  std::string distance;  // "Distance (m):" value: "%.2f" or "Error"
  std::string fai;       // "FAI:" value on the sphere, "%.2f"
};

// Reads both ends as typed (FROM fields first) and computes both distances.
DistanceOrError ComputeDistanceFromTexts(const DistanceEndTexts& from, const DistanceEndTexts& to, bool utm);

// The ends the tool opens with: the first waypoint for both when there are
// waypoints, then, when the track log is shown and rows of it are selected,
// the first and the last selected points.
void ChooseDistanceEnds(DistanceToolState& tool, const std::vector<LatLonSemi>& waypoints,
                        const std::vector<LatLonSemi>& selectedTrackPoints);

// Set COM port.

inline constexpr char kSelectPortCaption[] = "Select COM port";

// "COM%d" up to 9, "\\.\COM%d" from 10.
std::string ComPortName(int number);

struct PortOrError {
  std::optional<ToolError> error;
  std::string name;
};

// The PortName a typed "User select" text gives: a number 1 to 20 or a
// device path (any text starting with "/"). An empty text gives the chosen
// list row (empty listed: none is chosen, "Dialog box error").
PortOrError ChoosePortName(std::string_view typed, std::string_view listed);

// The rows the port list offers (the names to store) and the row to select.
struct PortListRows {
  std::vector<std::string> names;
  int selected = 0;
  bool fallback = false;  // nothing found: COM1 alone, after the error
};
PortListRows PortRows(const std::vector<std::string>& found, std::string_view current);

// Set .csv parameters.

struct CsvParameterTexts {
  bool absTime = false;
  bool relTime = false;
  bool relDist = false;
  bool accDist = false;
  bool units400 = false;
  std::string speed;    // seconds; blank or 0: no column
  std::string vario;
  std::string bearing;
};

CsvParameterTexts CsvParametersOf(const Settings& settings);
// Checks the three seconds fields and, when all are good, stores all eight
// settings. Nothing changes on an error.
std::optional<ToolError> ApplyCsvParameters(const CsvParameterTexts& texts, Settings& settings);

}  // namespace kx
