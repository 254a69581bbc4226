#pragma once
// What the cross-checks against gpsbabel's track formats share: whether the
// program is there, and the columns of the unicsv it writes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kx::testing {

inline bool HaveGpsbabel() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((d + "/gpsbabel").c_str(), X_OK) == 0) return true;
  return false;
}

// A unicsv line of numbers and dates: its tracks have no quoted field.
inline std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> f(1);
  for (const char c : line) {
    if (c == ',') {
      f.emplace_back();
    } else if (c != '\r') {
      f.back().push_back(c);
    }
  }
  return f;
}

// Where a fix's values stand; -1 for a column the file lacks.
struct UnicsvColumns {
  int lat = -1, lon = -1, alt = -1, date = -1, time = -1;
};

// The columns named by the header line; false (and a failed expectation)
// when a fix could not be read without one of them.
inline bool FindUnicsvColumns(const std::string& header, UnicsvColumns& c) {
  const auto names = SplitCsv(header);
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const auto& h = names[static_cast<std::size_t>(i)];
    if (h == "Latitude") c.lat = i;
    if (h == "Longitude") c.lon = i;
    if (h == "Altitude") c.alt = i;
    if (h == "Date") c.date = i;
    if (h == "Time") c.time = i;
  }
  const bool found = c.lat >= 0 && c.lon >= 0 && c.date >= 0 && c.time >= 0;
  EXPECT_TRUE(found) << header;
  return found;
}

}  // namespace kx::testing
