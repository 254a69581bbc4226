#include "scoring/fixes.h"

#include "track_files/igc_reader.h"

namespace kx {

namespace {

// Degrees from DDMMmmm / DDDMMmmm and the hemisphere letter; the reader has
// already checked the digits.
double Degrees(std::string_view digits, int degreeDigits, char hemisphere) {
  int deg = 0;
  for (int i = 0; i < degreeDigits; ++i) deg = deg * 10 + (digits[i] - '0');
  int milli = 0;
  for (int i = degreeDigits; i < degreeDigits + 5; ++i) milli = milli * 10 + (digits[i] - '0');
  const double v = deg + milli / 60000.0;
  return hemisphere == 'S' || hemisphere == 'W' ? -v : v;
}

}  // namespace

ScoreFixesRead ScoreFixesFromIgc(std::string_view text) {
  ScoreFixesRead r;
  IgcParse parse = ParseIgcText(text);
  if (parse.points.empty()) {
    r.error = parse.error;
    return r;
  }
  // ParseIgcText keeps one point per B record in file order, so the records
  // walked here pair with its points one for one.
  std::size_t pos = 0;
  std::size_t record = 0;
  while (pos < text.size() && record < parse.points.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (const auto cr = line.find('\r'); cr != std::string_view::npos) line = line.substr(0, cr);
    if (line.empty() || line[0] != 'B') continue;
    const TrackPoint& p = parse.points[record];
    const int index = static_cast<int>(record++);
    if (line.size() < 25 || line[24] != 'A') continue;
    if (!r.fixes.empty() && r.fixes.back().time == p.time) continue;
    ScoreFix f;
    f.index = index;
    f.time = p.time;
    f.lat = Degrees(line.substr(7, 7), 2, line[14]);
    f.lon = Degrees(line.substr(15, 8), 3, line[23]);
    r.fixes.push_back(f);
  }
  r.records = static_cast<int>(parse.points.size());
  return r;
}

}  // namespace kx
