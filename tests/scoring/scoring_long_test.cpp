// The optimiser against the referee pilots use today (igc-xc-score 1.8.0,
// npm, pinned in tests/scoring/npm, high-precision distances) on every
// flight of the shared test data and of the referee's own test set, under
// its four rule sets. Kestrix must score the same to the rule's rounding,
// or more; more must hold up under a check of its own: the points are
// valid fixes of the file in flight order, and the legs, the closing, the
// side limits and the score come out again from GeographicLib's geodesics.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "scoring/fixes.h"
#include "support/npm_referees.h"
#include "scoring/rules.h"
#include "scoring/solver.h"

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#endif

namespace kx {
namespace {

namespace fs = std::filesystem;

// The referee may take long on a flight; past this it reports the best it
// has, and only "Kestrix scores at least as much" is checked.
constexpr int kRefereeSeconds = 300;

std::string Slurp(const fs::path& p) { return test::SlurpFile(p); }

int RunShell(const std::string& command, std::string& output) { return test::RunShellCommand(command, output); }

const test::NpmReferees& TheReferee() {
  static const test::NpmReferees r =
      test::InstallNpmReferees("tests/scoring/npm", "scoring-npm", {"node_modules/igc-xc-score/package.json"});
  return r;
}

// ---- the referee's answer, read from its one JSON line ----

struct RefPoint {
  double lat = 0, lon = 0;
};
struct RefAnswer {
  bool ok = false;
  double score = 0;
  std::string type;
  bool optimal = false;
  double seconds = 0;
  std::vector<RefPoint> points;
  std::string raw;
};

double NumberAfter(const std::string& s, const std::string& key, std::size_t from = 0) {
  const auto p = s.find("\"" + key + "\":", from);
  if (p == std::string::npos) return NAN;
  return std::strtod(s.c_str() + p + key.size() + 3, nullptr);
}

RefAnswer AskReferee(const fs::path& flight, const char* rules) {
  RefAnswer a;
  const std::string cmd = "cd '" + TheReferee().dir.string() + "' && node score_referee.mjs '" + flight.string() +
                          "' " + rules + " " + std::to_string(kRefereeSeconds) + " 2>&1";
  if (RunShell(cmd, a.raw) != 0) return a;
  a.score = NumberAfter(a.raw, "score");
  a.seconds = NumberAfter(a.raw, "seconds");
  a.optimal = a.raw.find("\"optimal\":true") != std::string::npos;
  const auto t = a.raw.find("\"type\":\"");
  if (t != std::string::npos) a.type = a.raw.substr(t + 8, a.raw.find('"', t + 8) - t - 8);
  for (std::size_t p = a.raw.find("\"lat\":"); p != std::string::npos; p = a.raw.find("\"lat\":", p + 1)) {
    a.points.push_back({NumberAfter(a.raw, "lat", p), NumberAfter(a.raw, "lon", p)});
  }
  a.ok = !std::isnan(a.score);
  return a;
}

// ---- the check of a result, apart from the solver ----

// The B records of the file as written: position and validity by index.
struct Record {
  double lat = 0, lon = 0;
  bool valid = false;
};
std::vector<Record> Records(const std::string& text) {
  std::vector<Record> r;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    if (line.size() < 25 || line[0] != 'B') continue;
    Record x;
    x.lat = std::stoi(line.substr(7, 2)) + std::stoi(line.substr(9, 5)) / 60000.0;
    x.lon = std::stoi(line.substr(15, 3)) + std::stoi(line.substr(18, 5)) / 60000.0;
    if (line[14] == 'S') x.lat = -x.lat;
    if (line[23] == 'W') x.lon = -x.lon;
    x.valid = line[24] == 'A';
    r.push_back(x);
  }
  return r;
}

double GeodesicKm(double lat1, double lon1, double lat2, double lon2) {
#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
  double m = 0;
  GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, m);
  return m / 1000.0;
#else
  (void)lat1, (void)lon1, (void)lat2, (void)lon2;
  return NAN;
#endif
}

// Halves up, as the contests publish.
double Round(double x, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::floor(x * f + 0.5 + 1e-9) / f;
}

// The score of the points (positions as lat/lon) under the named type, from
// the rule's figures alone; a reason when the points do not make that type.
double CheckScore(const ScoreRuleSet& rules, const ScoreType& t, const std::vector<RefPoint>& p, std::string& why) {
  const auto leg = [&](std::size_t i, std::size_t j) {
    return Round(GeodesicKm(p[i].lat, p[i].lon, p[j].lat, p[j].lon), rules.legDecimals);
  };
  if (t.shape == ScoreShape::FreeFlight) {
    if (p.size() != 5) return why = "a free flight needs 5 points", 0;
    const double d = Round(leg(0, 1) + leg(1, 2) + leg(2, 3) + leg(3, 4), rules.finalDecimals);
    if (d < t.minDistance) return why = "shorter than the type's minimum", 0;
    return Round(d * t.multiplier, rules.finalDecimals);
  }
  const bool oar = t.shape == ScoreShape::OutAndReturn;
  if (p.size() != (oar ? 4u : 5u)) return why = "wrong number of points", 0;
  std::vector<double> legs = oar ? std::vector<double>{leg(1, 2)} : std::vector<double>{leg(1, 2), leg(2, 3), leg(3, 1)};
  const double d = Round(oar ? 2 * legs[0] : legs[0] + legs[1] + legs[2], rules.finalDecimals);
  if (d < t.minDistance) return why = "shorter than the type's minimum", 0;
  for (double l : legs) {
    if (!oar && t.minSide > 0 && l < t.minSide * d) return why = "a side under the minimum share", 0;
    if (!oar && t.maxSide > 0 && l > t.maxSide * d) return why = "a side over the maximum share", 0;
  }
  const double closing = leg(0, p.size() - 1);
  const double limit = Round(std::max(t.closingFixed, t.closingRelative * d), rules.legDecimals);
  if (closing > limit) return why = "not closed", 0;
  const double penalty = closing > t.closingFree ? closing : 0;
  return Round((d - penalty) * t.multiplier, rules.finalDecimals);
}

const ScoreType* TypeNamed(const ScoreRuleSet& rules, const std::string& name) {
  for (const ScoreType& t : rules.types) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

struct Job {
  fs::path flight;
  const char* refereeRules;
  const char* rules;
  RefAnswer referee;
};

TEST(ScoreReferee, EveryFlightScoresAsTheRefereeOrHigherAndValid) {
  if (!TheReferee().skipReason.empty()) GTEST_SKIP() << TheReferee().skipReason;
#ifndef KESTRIX_HAVE_GEOGRAPHICLIB
  GTEST_SKIP() << "GeographicLib is not installed: a higher score could not be checked";
#endif
  std::vector<fs::path> flights;
  std::map<std::string, bool> seen;
  for (const fs::path& dir : {fs::path(KESTRIX_TESTDATA_DIR) / "igc", TheReferee().dir / "node_modules/igc-xc-score/test"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".igc") continue;
      // The shared set holds some of the referee's own flights: each once.
      const std::string text = Slurp(e.path());
      if (seen[text]) continue;
      seen[text] = true;
      flights.push_back(e.path());
    }
  }
  std::sort(flights.begin(), flights.end());
  ASSERT_GE(flights.size(), 8u);
  const std::pair<const char*, const char*> sets[] = {
      {"FFVL", "ffvl"}, {"XContest", "xcontest"}, {"FAI", "fai"}, {"XCLeague", "xcleague"}};
  std::vector<Job> jobs;
  for (const fs::path& f : flights) {
    for (const auto& [referee, ours] : sets) jobs.push_back({f, referee, ours, {}});
  }
  // The referee runs on one thread: several at once, each a process.
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) jobs[j].referee = AskReferee(jobs[j].flight, jobs[j].refereeRules);
    });
  }
  for (std::thread& t : pool) t.join();

  int higher = 0, unfinished = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.flight.filename().string() + " " + job.rules);
    ASSERT_TRUE(job.referee.ok) << job.referee.raw.substr(0, 400);
    const ScoreRuleSet& rules = *FindScoreRuleSet(job.rules);
    const std::string text = Slurp(job.flight);
    const ScoreFixesRead read = ScoreFixesFromIgc(text);
    ASSERT_TRUE(read.error.empty()) << read.error;
    const ScoreResult r = ScoreFlight(read.fixes, rules);
    EXPECT_TRUE(r.optimal);
    const double unit = std::pow(10.0, -rules.finalDecimals);
    if (!job.referee.optimal) {
      ++unfinished;
      std::printf("referee did not finish in %d s: %s %s\n", kRefereeSeconds, job.flight.filename().c_str(), job.rules);
    }
    EXPECT_GE(r.score, job.referee.score - unit / 2) << "Kestrix " << r.score << " " << r.typeName << ", referee "
                                                     << job.referee.score << " " << job.referee.type;
    if (job.referee.score == 0 && r.score == 0) continue;

    // Kestrix's points: fixes of the file, valid, in flight order; and the
    // score again from them.
    const std::vector<Record> records = Records(text);
    std::vector<RefPoint> mine;
    int last = -1;
    for (const int p : r.points) {
      const int index = read.fixes[p].index;
      ASSERT_LT(index, static_cast<int>(records.size()));
      EXPECT_TRUE(records[index].valid) << "fix " << index;
      EXPECT_GE(index, last) << "points out of flight order";
      last = index;
      EXPECT_NEAR(records[index].lat, read.fixes[p].lat, 1e-9);
      EXPECT_NEAR(records[index].lon, read.fixes[p].lon, 1e-9);
      mine.push_back({records[index].lat, records[index].lon});
    }
    const ScoreType* type = TypeNamed(rules, r.typeName);
    ASSERT_NE(type, nullptr) << r.typeName;
    std::string why;
    const double checked = CheckScore(rules, *type, mine, why);
    EXPECT_NEAR(checked, r.score, unit * 1.01) << why;

    if (r.score > job.referee.score + unit / 2) {
      ++higher;
      std::printf("higher than the referee, checked: %s %s: %.2f (%s) against %.2f (%s)\n",
                  job.flight.filename().c_str(), job.rules, r.score, r.typeName.c_str(), job.referee.score,
                  job.referee.type.c_str());
    } else if (r.typeName != job.referee.type) {
      // Equal scores of two types: the referee's own points must earn the
      // same under its type, so the two are a tie, not a disagreement.
      const ScoreType* theirs = TypeNamed(rules, job.referee.type);
      ASSERT_NE(theirs, nullptr) << job.referee.type;
      const double tie = CheckScore(rules, *theirs, job.referee.points, why);
      EXPECT_NEAR(tie, r.score, unit * 1.01) << "type " << r.typeName << " against the referee's " << job.referee.type
                                             << " " << why;
      std::printf("tie of two types: %s %s: %.2f %s and %s\n", job.flight.filename().c_str(), job.rules, r.score,
                  r.typeName.c_str(), job.referee.type.c_str());
    }
  }
  std::printf("%zu flights x 4 rule sets: %d scored higher than the referee and checked, %d the referee could not finish\n",
              flights.size(), higher, unfinished);
}

}  // namespace
}  // namespace kx
