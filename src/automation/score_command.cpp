/*
 * Scores one flight file under a chosen rule set and prints the best flight found, as JSON or as
 * lines for a person. The command line becomes an Arguments record, the file's text becomes a list
 * of fixes, and ScoreFlight turns the two into a result. The result refers to its points by
 * position in that list, so the printing functions need the same fixes the search was given.
 */
#include "automation/score_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/files.h"
#include "scoring/fixes.h"

namespace kx {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;
constexpr char kCaption[] = "Score flight";

std::string Usage() {
  return "usage: kestrix-cli --score FILE [--rules " + ScoreRuleSetIds() +
         "] [--json] [--max-seconds S] [--threads N]";
}

// maxSeconds and threads stay 0 unless their options are given. The parser refuses a typed 0, so 0
// can only mean that the option is absent.
struct Arguments {
  std::string file;
  const ScoreRuleSet* rules = nullptr;
  bool json = false;
  double maxSeconds = 0;
  unsigned threads = 0;
};

// The whole word must be a number: 2.5 passes, while 2.5s stops at the s and is refused. errno is
// cleared first because strtod sets it on a range error but does not reset it on success.
std::optional<double> PositiveNumber(const std::string& w) {
  if (w.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(w.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// nullopt with the reason in *why.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* why) {
  Arguments a;
  a.rules = FindScoreRuleSet("xcontest");
  bool haveFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    const bool hasValue = i + 1 < args.size();
    if (w == "--json") {
      a.json = true;
    } else if (w == "--rules") {
      // A missing value and an unknown id both end as a null pointer, so one test covers them.
      a.rules = hasValue ? FindScoreRuleSet(args[i + 1]) : nullptr;
      if (!a.rules) {
        *why = "--rules takes one of " + ScoreRuleSetIds();
        return std::nullopt;
      }
      ++i;
    } else if (w == "--max-seconds") {
      const auto v = hasValue ? PositiveNumber(args[i + 1]) : std::nullopt;
      if (!v) {
        *why = "--max-seconds takes a number of seconds above 0";
        return std::nullopt;
      }
      a.maxSeconds = *v;
      ++i;
    } else if (w == "--threads") {
      const auto v = hasValue ? PositiveNumber(args[i + 1]) : std::nullopt;
      // Tested before the cast: 2.5 differs from its floor 2 and is refused, and the upper limit
      // keeps the conversion to unsigned in range.
      if (!v || *v != std::floor(*v) || *v > 1024) {
        *why = "--threads takes a whole number from 1 to 1024";
        return std::nullopt;
      }
      a.threads = static_cast<unsigned>(*v);
      ++i;
    } else if (w.rfind("--", 0) == 0 || w.empty()) {
      *why = "unknown option " + w;
      return std::nullopt;
    } else if (haveFile) {
      *why = "one file only";
      return std::nullopt;
    } else {
      a.file = w;
      haveFile = true;
    }
  }
  if (!haveFile) {
    *why = "no file given";
    return std::nullopt;
  }
  return a;
}

// Keeps trailing zeros, unlike Number: 12.5 at two decimals gives 12.50.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Shortest form that reads back the same: the multiplier and the rounded figures.
std::string Number(double v) {
  char buf[64];
  // 17 significant digits bring back any finite double, so the last round is sure to match. For
  // 1.4, p = 1 gives 1, which differs, and p = 2 gives 1.4 and ends the loop.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string IsoTime(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

}  // namespace

std::string ScoreResultJson(const ScoreResult& r, std::span<const ScoreFix> fixes, const ScoreRuleSet& rules) {
  std::string s = "{\"rules\": \"" + std::string(rules.id) + "\"";
  s += ", \"score\": " + Fixed(r.score, rules.finalDecimals);
  s += ", \"distance\": " + Fixed(r.distance, rules.finalDecimals);
  s += ", \"type\": " + (r.found ? "\"" + r.typeName + "\"" : std::string("null"));
  s += ", \"multiplier\": " + Number(r.multiplier);
  s += std::string(", \"optimal\": ") + (r.optimal ? "true" : "false");
  s += ", \"bound\": " + Fixed(r.bound, rules.finalDecimals);
  s += ", \"points\": [";
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    // r.points holds positions in fixes, while the index printed is the number stored in the fix
    // itself.
    const ScoreFix& f = fixes[r.points[i]];
    if (i) s += ", ";
    s += "{\"index\": " + std::to_string(f.index) + ", \"time\": \"" + IsoTime(f.time) + "\", \"lat\": " +
         Fixed(f.lat, 7) + ", \"lon\": " + Fixed(f.lon, 7) + "}";
  }
  s += "], \"seconds\": " + Fixed(r.seconds, 3) + "}\n";
  return s;
}

// Without a scoring flight one line replaces rules, type, distance and score; the lines on the
// proof and the time still follow.
std::string ScoreResultText(const ScoreResult& r, std::span<const ScoreFix> fixes, const ScoreRuleSet& rules) {
  std::string s;
  if (!r.found) {
    s += std::string("No scoring flight under the ") + rules.name + " rules\n";
  } else {
    s += std::string("Rules: ") + rules.name + "\n";
    s += "Type: " + r.typeName + " (x" + Number(r.multiplier) + ")\n";
    s += "Distance: " + Fixed(r.distance, rules.finalDecimals) + " km\n";
    s += "Score: " + Fixed(r.score, rules.finalDecimals) + " points\n";
  }
  if (r.optimal) {
    s += "Optimal: yes (proved)\n";
  } else {
    // The gap tells how much a better flight could still add: a score of 100.25 with a bound of
    // 103.5 gives 3.25 at two decimals.
    s += "Optimal: not proved; no score above " + Fixed(r.bound, rules.finalDecimals) + " (gap " +
         Fixed(r.bound - r.score, rules.finalDecimals) + ")\n";
  }
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    const ScoreFix& f = fixes[r.points[i]];
    s += "  fix " + std::to_string(f.index) + "  " + IsoTime(f.time) + "  " + Fixed(f.lat, 5) + " " +
         Fixed(f.lon, 5) + "\n";
  }
  s += "Time: " + Fixed(r.seconds, 3) + " s\n";
  return s;
}

int RunScoreCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string why;
  const std::optional<Arguments> parsed = ParseArguments(args, &why);
  if (!parsed) {
    if (err) std::fprintf(err, "kestrix-cli: %s\n%s\n", why.c_str(), Usage().c_str());
    return kRefused;
  }
  const Arguments& a = *parsed;
  const auto fail = [err](const std::string& text) {
    if (err) std::fprintf(err, "%s: %s\n", kCaption, text.c_str());
    return kFailed;
  };
  const std::optional<std::string> text = ReadWholeFile(a.file);
  if (!text) {
    char buf[256];
    return fail("Error opening file: " + a.file + ": " + strerror_r(errno, buf, sizeof buf));
  }
  if (text->empty()) return fail("File is empty: " + a.file);
  const ScoreFixesRead read = ScoreFixesFromIgc(*text);
  if (!read.error.empty()) return fail(read.error + ": " + a.file);
  // A file can be read without an error and still yield too few fixes, so the count has its own
  // test before the search.
  if (read.fixes.size() < 2) return fail("No valid fixes to score in " + a.file);
  ScoreOptions options;
  options.maxSeconds = a.maxSeconds;
  options.threads = a.threads;
  const ScoreResult result = ScoreFlight(read.fixes, *a.rules, options);
  const std::string s = a.json ? ScoreResultJson(result, read.fixes, *a.rules)
                               : ScoreResultText(result, read.fixes, *a.rules);
  std::fputs(s.c_str(), out);
  return kDone;
}

}  // namespace kx
