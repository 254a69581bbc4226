#pragma once
// Shared pieces of the waypoint file tests: a fixed moment, records built
// from degrees, and the golden cases of tests/data/<format>/ (NAME.in.EXT
// read, written again, compared with NAME.out.EXT byte for byte). Set
// KESTRIX_UPDATE_GOLDEN=1 to write the outputs anew after a deliberate
// change, and read the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/track_point.h"
#include "waypoints/waypoint.h"
#include "waypoints/waypoint_format.h"

namespace kx::wpttest {

inline CalendarTime FixedNow() {
  CalendarTime c;
  c.year = 2024;
  c.month = 5;
  c.day = 7;
  c.hour = 8;
  c.minute = 9;
  c.second = 10;
  return c;
}

inline WaypointReadContext ReadContext(Ui* ui = nullptr) {
  WaypointReadContext c;
  c.ui = ui;
  c.now = FixedNow();
  return c;
}

inline WaypointWriteContext WriteContext() {
  WaypointWriteContext c;
  c.now = FixedNow();
  return c;
}

inline std::int32_t DegToSemi(double degrees) { return RoundHalfAway(degrees * 2147483648.0 / 180.0); }
inline double SemiToDeg(std::int32_t semi) { return semi * 180.0 / 2147483648.0; }

inline Waypoint Wpt(std::string_view id, std::string_view comment, double lat, double lon, std::int32_t altitude,
                    int type = kWaypointPoint, TrackTime time = 0) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = DegToSemi(lat);
  w.longitude = DegToSemi(lon);
  w.altitude = altitude;
  w.type = type;
  w.time = time;
  return w;
}

// A small list that reaches every hemisphere, both types, an empty comment
// and negative and large altitudes.
inline WaypointList SampleList() {
  return {Wpt("TOP", "Summit cross", 46.5432109, 8.1234567, 2970, kWaypointPoint, 1100000000),
          Wpt("LZ-2", "", -33.8765432, 151.2109876, 4, kWaypointAirfield, 1100003600),
          Wpt("W99", "Wind sock 3", 0.0123456, -0.7654321, 0, kWaypointPoint, 1100007200),
          Wpt("SEA", "Below sea level", 31.5, -115.25, -12, kWaypointAirfield, 1100010800)};
}

inline std::string GoldenFolder(const std::string& format) {
  return std::string(KESTRIX_SOURCE_DIR) + "/tests/data/" + format;
}

inline void ExpectSameBytes(const std::string& name, const std::string& golden, const std::string& written) {
  if (golden == written) return;
  std::size_t at = 0;
  while (at < written.size() && at < golden.size() && written[at] == golden[at]) ++at;
  const std::size_t from = at < 60 ? 0 : at - 60;
  ADD_FAILURE() << name << " differs at byte " << at << "\n--- golden:\n"
                << golden.substr(from, 160) << "\n--- written:\n"
                << written.substr(from, 160);
}

// Every NAME.in.EXT of the format's folder: read, written, compared.
inline void ExpectGoldenCases(const std::string& format, WaypointReader read, WaypointWriter write) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(GoldenFolder(format))) {
    if (e.path().filename().string().find(".in.") != std::string::npos) inputs.push_back(e.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no golden cases in " << GoldenFolder(format);
  for (const fs::path& in : inputs) {
    std::string outName = in.filename().string();
    outName.replace(outName.find(".in."), 4, ".out.");
    const std::string outPath = (in.parent_path() / outName).string();
    const auto text = ReadWholeFile(in.string());
    ASSERT_TRUE(text.has_value()) << in;
    const WaypointFileRead r = read(*text, ReadContext());
    ASSERT_EQ(r.error, "") << in;
    ASSERT_FALSE(r.waypoints.empty()) << in;
    const std::string written = write(r.waypoints, WriteContext());
    if (std::getenv("KESTRIX_UPDATE_GOLDEN") != nullptr) {
      ASSERT_EQ(WriteFileReplacing(outPath, written), 0);
    }
    const auto golden = ReadWholeFile(outPath);
    ASSERT_TRUE(golden.has_value()) << "missing " << outPath;
    ExpectSameBytes(outName, *golden, written);
  }
}

// Runs body with a decimal-comma locale when the machine has one; says
// so when it has none.
template <typename F>
void InDecimalCommaLocale(F body) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
  body();
  std::setlocale(LC_ALL, "C");
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
}

}  // namespace kx::wpttest
