#include "sim/flytec_track.h"

#include <cstdio>
#include <vector>

namespace kx::sim {

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Does no checking of its own, so callers must pass text that is already known to be digits.
int Num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// "HFDTEddmmyy..." or "HFDTEDATE:ddmmyy,nn": the six digits of the date.
std::string_view DateDigits(std::string_view line) {
  // The caller has matched "HFDTE", so at least five characters exist and substr cannot throw. For
  // "HFDTEDATE:150724,01" the rest is "DATE:150724,01", and the part after the colon gives
  // "150724".
  std::string_view rest = line.substr(5);
  if (!rest.empty() && (rest[0] < '0' || rest[0] > '9')) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {};
    rest = rest.substr(colon + 1);
  }
  rest = rest.substr(0, 6);
  // An empty result leaves the caller's date empty, so a later HFDTE line still gets its chance.
  return AllDigits(rest) && rest.size() == 6 ? rest : std::string_view{};
}

// Seconds of the day of a B record, or -1 when it is no usable fix.
long FixTime(std::string_view b) {
  // The length test comes first because the fixed positions read below rely on it.
  if (b.size() < 35 || !AllDigits(b.substr(1, 6))) return -1;
  const int h = Num(b.substr(1, 2)), m = Num(b.substr(3, 2)), s = Num(b.substr(5, 2));
  if (h > 23 || m > 59 || s > 59) return -1;
  // The rest of the standard 35 characters must be a position and altitudes.
  if (!AllDigits(b.substr(7, 7)) || (b[14] != 'N' && b[14] != 'S') || !AllDigits(b.substr(15, 8)) ||
      (b[23] != 'E' && b[23] != 'W')) {
    return -1;
  }
  // "B120530..." gives 12 * 3600 + 5 * 60 + 30 = 43530.
  return h * 3600L + m * 60L + s;
}

bool ValidCode(std::string_view s) {
  if (s.size() != 3) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// The instrument's own signature lines: a digest of what precedes them.
std::string SignatureLines(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  std::string hex;
  for (int word = 0; word < 8; ++word) {
    // The hash carries on from word to word, so the eight words differ; at 16 hex digits each they
    // fill the two 64-digit G lines.
    h ^= (static_cast<std::uint64_t>(word) + 1) * 0x9E3779B97F4A7C15ull;
    h *= 1099511628211ull;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(h));
    hex += buf;
  }
  return "G" + hex.substr(0, 64) + "\r\nG" + hex.substr(64, 64) + "\r\n";
}

}  // namespace

FlytecTrack PresentAsFlytec(std::string_view name, std::string_view file, const PresentOptions& options) {
  if (!ValidCode(options.manufacturer) || !ValidCode(options.loggerId)) {
    throw SimError("the A record needs a 3-character manufacturer and identifier of letters and digits");
  }
  FlytecTrack track;
  track.name = std::string(name);
  std::string_view date;
  std::string iRecord;
  // These views, like the date, point into the caller's file text and are copied only when the
  // output is built.
  std::vector<std::string_view> fixes;
  std::vector<long> times;

  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    // A last line without a newline still counts; pos then lands past the end and stops the loop.
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] == 'B') {
      const long t = FixTime(line);
      if (t < 0) {
        ++track.skippedFixes;
        continue;
      }
      fixes.push_back(options.keepFixExtensions ? line : line.substr(0, 35));
      times.push_back(t);
    } else if (line.starts_with("HFDTE") && date.empty()) {
      date = DateDigits(line);
    } else if (line[0] == 'I' && iRecord.empty()) {
      iRecord = std::string(line);
    }
  }
  if (date.empty()) throw SimError(std::string(name) + ": no HFDTE date record");
  if (fixes.empty()) throw SimError(std::string(name) + ": no usable B record");
  track.day = Num(date.substr(0, 2));
  track.month = Num(date.substr(2, 2));
  track.year = Num(date.substr(4, 2));
  if (track.day < 1 || track.day > 31 || track.month < 1 || track.month > 12) {
    throw SimError(std::string(name) + ": bad HFDTE date");
  }

  track.fixes = fixes.size();
  track.start = static_cast<std::uint32_t>(times.front());
  long days = 0, previous = times.front(), last = times.front();
  // Times 86390 and then 5 add a day: last becomes 86405 and the duration 15 seconds. A smaller
  // step back, such as 100 to 90, adds none.
  for (long t : times) {
    // A clock that runs back by an hour or more has passed midnight.
    if (t + 3600 <= previous) days += 86400;
    previous = t;
    last = days + t;
  }
  // Without the test, a last fix slightly before the first would wrap to a huge unsigned value.
  track.duration = last > times.front() ? static_cast<std::uint32_t>(last - times.front()) : 0;

  std::string& out = track.text;
  // A trimmed fix takes 35 characters plus CR LF; the 200 covers the A record, date and signature
  // lines.
  out.reserve(fixes.size() * 37 + 200);
  out += "A" + options.manufacturer + options.loggerId + "\r\n";
  out += "HFDTE" + std::string(date) + "\r\n";
  if (options.keepFixExtensions && !iRecord.empty()) out += iRecord + "\r\n";
  for (std::string_view b : fixes) {
    out += b;
    out += "\r\n";
  }
  if (options.gRecords) out += SignatureLines(out);
  return track;
}

}  // namespace kx::sim
