#pragma once
// gpsbabel as the referee of the GPX and CSV files: running it, and reading
// the unicsv text it writes back into rows by their header names.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "track_files/kml_test_support.h"
#include "track_files/track_files_test_support.h"

namespace kx::babeltest {

struct Run {
  bool ok = false;
  std::string output;  // the file gpsbabel wrote
  std::string messages;
};

// gpsbabel with the given options reading input; its output goes to a file
// beside it, so nothing it says on stderr mixes with the data.
inline Run Gpsbabel(const std::string& options, const std::string& input, const std::string& outputFormat,
                    const std::string& outputFile) {
  Run r;
  const auto c = kmltest::RunCommand("gpsbabel " + options + " -f " + kmltest::Quoted(input) + " -o " +
                                     outputFormat + " -F " + kmltest::Quoted(outputFile));
  r.messages = c.output;
  const auto text = ReadWholeFile(outputFile);
  r.ok = c.status == 0 && text.has_value();
  if (text) r.output = *text;
  return r;
}

struct Row {
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& name) const {
    static const std::string none;
    const auto it = fields.find(name);
    return it == fields.end() ? none : it->second;
  }
  bool Has(const std::string& name) const { return !(*this)[name].empty(); }
  double Number(const std::string& name) const { return std::stod((*this)[name]); }
};

inline std::vector<std::string> SplitPlain(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      f.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur.push_back(c);
    }
  }
  f.push_back(cur);
  return f;
}

inline std::vector<Row> ParseUnicsv(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::vector<Row> rows;
  if (!std::getline(in, line)) return rows;
  const auto header = SplitPlain(line);
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") continue;
    const auto f = SplitPlain(line);
    Row r;
    for (std::size_t i = 0; i < header.size() && i < f.size(); ++i) r.fields[header[i]] = f[i];
    rows.push_back(std::move(r));
  }
  return rows;
}

// "2019/06/15" and "11:57:27" of a track time, as unicsv writes them.
inline std::pair<std::string, std::string> DateAndTime(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", c.year, c.month, c.day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return {date, time};
}

inline double Degrees(std::int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }

// Thousandths of a minute, the precision of an IGC fix.
inline long long MilliMinutes(std::int32_t semicircles) {
  return std::llround(semicircles * (10800000.0 / 2147483648.0));
}

}  // namespace kx::babeltest
