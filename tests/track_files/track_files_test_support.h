#pragma once
// Shared pieces of the track file tests: a scratch folder, points on the
// IGC grid and the real flights.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/track_point.h"

namespace kx::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kestrix-igc-XXXXXX").string();
    path_ = mkdtemp(t.data()) ? t : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Semicircles of an angle given as signed thousandths of a minute, computed
// through degrees so it does not share the converters under test.
inline std::int32_t SemiOfMilliMinutes(std::int64_t milli) {
  const double degrees = static_cast<double>(milli) / 60000.0;
  return RoundHalfAway(degrees * 2147483648.0 / 180.0);
}

inline CalendarTime Cal(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(y);
  c.month = static_cast<std::uint16_t>(mo);
  c.day = static_cast<std::uint16_t>(d);
  c.hour = static_cast<std::uint16_t>(h);
  c.minute = static_cast<std::uint16_t>(mi);
  c.second = static_cast<std::uint16_t>(s);
  return c;
}

// A track the IGC grid holds exactly: whole metres, whole thousandths of a
// minute, both hemispheres, negative pressure altitudes and a night that
// crosses midnight.
inline std::vector<TrackPoint> GridTrack(std::size_t count, TrackTime start) {
  std::vector<TrackPoint> pts(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::int64_t>(i);
    TrackPoint& p = pts[i];
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = start + static_cast<TrackTime>(i * 7);
    p.latitude = SemiOfMilliMinutes((k % 2 ? 1 : -1) * (2730500 + k * 37 % 2400000));
    p.longitude = SemiOfMilliMinutes((k % 3 ? 1 : -1) * (390500 + k * 9173 % 10000000));
    p.pressureAltitude = static_cast<std::int32_t>(k * 97 % 5000) - 120;
    p.altitude = static_cast<std::int32_t>(k * 131 % 6000) * 10;
  }
  return pts;
}

inline std::string TestDataIgc() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc"; }

inline std::vector<std::string> TestDataIgcFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(TestDataIgc(), ec))
    if (e.path().extension() == ".igc") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kx::testing
