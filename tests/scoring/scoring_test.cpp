// The rule tables, the optimiser against brute force on small flights whose
// every tuple of fixes can be tried, its time-out, and kestrix-cli --score.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "automation/score_command.h"
#include "core/track_point.h"
#include "scoring/fixes.h"
#include "scoring/rules.h"
#include "scoring/solver.h"
#include "support/captured_streams.h"

namespace kx {
namespace {

// The id has to name a known set: the expectation only puts a wrong id in the log, and the
// reference is taken from the pointer either way.
const ScoreRuleSet& Rules(const char* id) {
  const ScoreRuleSet* r = FindScoreRuleSet(id);
  EXPECT_NE(r, nullptr) << id;
  return *r;
}

// ---- the rule tables ----

struct TypeRow {
  const char* set;
  const char* name;
  ScoreShape shape;
  // Sides are shares of the total distance, and 0 sets no limit. The closing may be as long as the
  // larger of closingFixed in km and closingRelative times the distance: 3 and 0.05 allow 3 km up
  // to a 60 km triangle and 5 % beyond it. A closing over closingFree is deducted in full, not
  // just the part above it.
  double multiplier, minSide, maxSide, closingFixed, closingRelative, closingFree, minDistance;
};

// Checks the tables both ways: each row must be found in its set with the same figures, and the
// sets together must hold as many types as there are rows, so a type added to a rule set needs a
// row here.
TEST(ScoreRules, TablesHoldTheContestsFigures) {
  using S = ScoreShape;
  const TypeRow rows[] = {
      {"xcontest", "Free Flight", S::FreeFlight, 1.0, 0, 0, 0, 0, 0, 0},
      {"xcontest", "Free Triangle", S::Triangle, 1.2, 0, 0, 0, 0.2, 0, 0},
      {"xcontest", "FAI Triangle", S::Triangle, 1.4, 0.28, 0, 0, 0.2, 0, 0},
      {"xcontest", "Closed Free Triangle", S::Triangle, 1.4, 0, 0, 0, 0.05, 0, 0},
      {"xcontest", "Closed FAI Triangle", S::Triangle, 1.6, 0.28, 0, 0, 0.05, 0, 0},
      {"ffvl", "Distance 3 points", S::FreeFlight, 1.0, 0, 0, 0, 0, 0, 0},
      {"ffvl", "Triangle plat", S::Triangle, 1.2, 0, 0, 3, 0.05, 3, 0},
      {"ffvl", "Triangle FAI", S::Triangle, 1.4, 0.28, 0, 3, 0.05, 3, 0},
      {"fai", "Free Distance around 3 TPs", S::FreeFlight, 1.0, 0, 0, 0, 0, 0, 0},
      {"fai", "Free Triangle", S::Triangle, 1.2, 0, 0, 0.8, 0, 0.8, 0},
      {"fai", "FAI Triangle", S::Triangle, 1.4, 0.28, 0, 0.8, 0, 0.8, 0},
      {"xcleague", "Out-and-Return Distance >=35km", S::OutAndReturn, 2.0, 0, 0, 0.8, 0, 0, 35},
      {"xcleague", "Out-and-Return Distance >=15km", S::OutAndReturn, 1.5, 0, 0, 0.8, 0, 0, 15},
      {"xcleague", "Out-and-Return Distance >=5km (Clubs)", S::OutAndReturn, 1.2, 0, 0, 0.8, 0, 0, 5},
      {"xcleague", "Turnpoint Flight", S::FreeFlight, 1.0, 0, 0, 0, 0, 0, 5},
      {"xcleague", "Flat Triangle >=35km", S::Triangle, 2.0, 0.15, 0.45, 0.8, 0, 0, 35},
      {"xcleague", "Flat Triangle >=15km", S::Triangle, 1.5, 0.15, 0.45, 0.8, 0, 0, 15},
      {"xcleague", "Flat Triangle >=5km (Clubs)", S::Triangle, 1.2, 0.15, 0.45, 0.8, 0, 0, 5},
      {"xcleague", "FAI Triangle >=25km", S::Triangle, 2.3, 0.28, 0, 0.8, 0, 0, 25},
      {"xcleague", "FAI Triangle >=15km", S::Triangle, 2.0, 0.28, 0, 0.8, 0, 0, 15},
      {"xcleague", "FAI Triangle >=5km (Clubs)", S::Triangle, 1.5, 0.28, 0, 0.8, 0, 0, 5},
  };
  std::size_t seen = 0;
  for (const ScoreRuleSet& set : ScoreRuleSets()) {
    EXPECT_EQ(set.distance, DistanceModel::Wgs84) << set.id;
    EXPECT_EQ(set.legDecimals, 2) << set.id;
    // Two sets publish tenths and the other two hundredths, while the legs are rounded to
    // hundredths in all four.
    const bool tenths = std::string(set.id) == "fai" || std::string(set.id) == "xcleague";
    EXPECT_EQ(set.finalDecimals, tenths ? 1 : 2) << set.id;
    seen += set.types.size();
  }
  EXPECT_EQ(seen, std::size(rows));
  for (const TypeRow& row : rows) {
    SCOPED_TRACE(std::string(row.set) + " " + row.name);
    // The set is looked up before the type because names repeat between sets: "Free Triangle" is
    // in both xcontest and fai, with different closing limits.
    const ScoreRuleSet& set = Rules(row.set);
    const ScoreType* t = nullptr;
    for (const ScoreType& x : set.types) {
      // Made a std::string so that the text is compared; two const char* would compare addresses.
      if (std::string(x.name) == row.name) t = &x;
    }
    // ASSERT and not EXPECT, as the lines below read through the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shape, row.shape);
    EXPECT_DOUBLE_EQ(t->multiplier, row.multiplier);
    EXPECT_DOUBLE_EQ(t->minSide, row.minSide);
    EXPECT_DOUBLE_EQ(t->maxSide, row.maxSide);
    EXPECT_DOUBLE_EQ(t->closingFixed, row.closingFixed);
    EXPECT_DOUBLE_EQ(t->closingRelative, row.closingRelative);
    EXPECT_DOUBLE_EQ(t->closingFree, row.closingFree);
    EXPECT_DOUBLE_EQ(t->minDistance, row.minDistance);
  }
  EXPECT_EQ(FindScoreRuleSet("olc"), nullptr);
  // The command line shows this same list when it refuses a rule set, so a new set also changes
  // the text expected in the ScoreCommand tests.
  EXPECT_EQ(ScoreRuleSetIds(), "xcontest|ffvl|fai|xcleague");
}

// Rounding has to look at the exact binary value. Scaling first loses it: 12.35 * 10 comes out as
// exactly 123.5, and adding a half and taking the floor would give 12.4 instead of the 12.3 wanted
// here.
TEST(ScoreRules, RoundingTakesHalvesUpFromTheExactValue) {
  EXPECT_EQ(RoundDecimals(12.25, 1), 12.3);  // exact in binary: a true half
  EXPECT_EQ(RoundDecimals(12.35, 1), 12.3);  // 12.3499999... in binary
  EXPECT_EQ(RoundDecimals(0.125, 2), 0.13);
  EXPECT_EQ(RoundDecimals(1.004999, 2), 1.0);
  EXPECT_EQ(RoundDecimals(99.035, 2), 99.03);  // 99.03499999...
  EXPECT_EQ(RoundDecimals(0, 2), 0.0);
}

// ---- the optimiser against brute force ----

// Fixes placed km east and north of a point in the Alps; both the optimiser
// and the brute force measure them on the ellipsoid, so the flat placing
// only needs to be roughly right.
std::vector<ScoreFix> Track(const std::vector<std::pair<double, double>>& km) {
  std::vector<ScoreFix> f;
  const double lat0 = 45.0, lon0 = 6.0;
  for (std::size_t i = 0; i < km.size(); ++i) {
    ScoreFix x;
    // The index equals the position in the track, and the times rise by ten seconds, so no two
    // fixes share a time.
    x.index = static_cast<int>(i);
    x.time = 1000000000u + static_cast<TrackTime>(i) * 10u;
    // Kilometres become degrees by dividing by the length of one degree; a degree of longitude is
    // shortened by the cosine of the base latitude. 10 km east is 10 / 78.78, about 0.127 degrees.
    x.lat = lat0 + km[i].second / 111.132;
    x.lon = lon0 + km[i].first / (111.412 * std::cos(lat0 * kDegToRad));
    f.push_back(x);
  }
  return f;
}

struct Brute {
  double score = 0;
  // Stays -1 when no tuple scores above zero.
  int type = -1;
};

// Every tuple of fixes in flight order, scored by ScorePoints alone.
Brute BruteForce(const std::vector<ScoreFix>& f, const ScoreRuleSet& rules) {
  Brute b;
  const int n = static_cast<int>(f.size());
  const auto offer = [&](int type, const std::vector<int>& p) {
    const double s = ScorePoints(f, rules, type, p).score;
    // Strictly greater, so the first type and tuple keep a tie. The type is therefore only good
    // for the failure message; another type with an equal score is just as right.
    if (s > b.score) {
      b.score = s;
      b.type = type;
    }
  };
  for (int type = 0; type < static_cast<int>(rules.types.size()); ++type) {
    const ScoreShape shape = rules.types[type].shape;
    // Points may share a fix where the shape allows it: the start with the first turnpoint, the
    // finish with the last, and in a free flight any neighbours. The turnpoints of triangles and
    // out-and-returns must be different fixes, hence the step of one that the shape test adds.
    for (int a = 0; a < n; ++a)
      for (int t1 = a; t1 < n; ++t1)
        for (int t2 = t1 + (shape != ScoreShape::FreeFlight); t2 < n; ++t2) {
          // An out and return has four points, so the finish follows the second turnpoint directly
          // and the loop for a third is skipped.
          if (shape == ScoreShape::OutAndReturn) {
            for (int e = t2; e < n; ++e) offer(type, {a, t1, t2, e});
            continue;
          }
          for (int t3 = t2 + (shape != ScoreShape::FreeFlight); t3 < n; ++t3)
            for (int e = t3; e < n; ++e) offer(type, {a, t1, t2, t3, e});
        }
  }
  return b;
}

// Holds the solver to the brute force on score alone, then checks that its own points, type and
// bound agree with that score. The brute force tries every ordered tuple, so the track must stay
// small.
void ExpectOptimal(const std::vector<ScoreFix>& f, const ScoreRuleSet& rules, unsigned threads = 2) {
  const Brute want = BruteForce(f, rules);
  ScoreOptions o;
  o.threads = threads;
  const ScoreResult got = ScoreFlight(f, rules, o);
  EXPECT_TRUE(got.optimal);
  EXPECT_DOUBLE_EQ(got.score, want.score) << rules.id << " brute force type "
                                          << (want.type >= 0 ? rules.types[want.type].name : "none");
  EXPECT_EQ(got.found, want.score > 0);
  // With nothing scored there are no points to check, and got.type serves as an index below.
  if (!got.found) return;
  // A finished search has brought its upper bound down to the score itself; a gap would mean that
  // optimality was not proved.
  EXPECT_EQ(got.bound, got.score);
  // The points it gives earn what it says under the type it names.
  EXPECT_DOUBLE_EQ(ScorePoints(f, rules, got.type, got.points).score, got.score);
  EXPECT_EQ(got.typeName, rules.types[got.type].name);
}

struct Case {
  const char* name;
  const char* rules;
  std::vector<std::pair<double, double>> km;
  const char* type;  // the winning type
};

// A triangle flown from (0,0) with its corners, back to a finish `gap` km
// from the start, a few fixes per leg.
std::vector<std::pair<double, double>> Triangle(std::pair<double, double> b, std::pair<double, double> c,
                                                std::pair<double, double> finish) {
  std::vector<std::pair<double, double>> p;
  const auto leg = [&](std::pair<double, double> from, std::pair<double, double> to) {
    // Fixes at 0, 1/3 and 2/3 of the leg. Its end is left out because the next leg starts there,
    // so no corner is doubled; three legs and the finish make ten fixes.
    for (int i = 0; i < 3; ++i) {
      p.push_back({from.first + (to.first - from.first) * i / 3, from.second + (to.second - from.second) * i / 3});
    }
  };
  leg({0, 0}, b);
  leg(b, c);
  leg(c, finish);
  p.push_back(finish);
  return p;
}

TEST(ScoreSolver, KnownShapesScoreTheirOptimum) {
  // Equilateral-ish: every side well above 28 %; the flat one has a side of
  // 27 %, just short of FAI.
  const auto fai = Triangle({10, 0}, {5, 8.66}, {0.3, 0.2});
  const auto flat = Triangle({10, 0}, {7.6, 2.6}, {0.3, 0.2});
  // The closing cases sit on either side of a limit. In fai 0.79 km is within the 0.8 km and 0.81
  // km is not, so the same triangle drops to free distance. In ffvl 5 % of a 30 km triangle is
  // only 1.5 km, so the fixed 3 km decides and 3.2 km is too far.
  const Case cases[] = {
      {"straight line", "xcontest", {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {12, 0}, {15, 0}, {18, 0}}, "Free Flight"},
      {"out and return", "xcleague", {{0, 0}, {4, 0.1}, {8, 0}, {12, 0.1}, {16, 0}, {8, 0.2}, {0.3, 0}}, ""},
      {"FAI triangle", "xcontest", fai, "Closed FAI Triangle"},
      {"just not FAI", "xcontest", flat, "Closed Free Triangle"},
      {"FAI closed inside 800 m", "fai", Triangle({10, 0}, {5, 8.66}, {0.79, 0}), "FAI Triangle"},
      {"FAI closed outside 800 m", "fai", Triangle({10, 0}, {5, 8.66}, {0.81, 0}), "Free Distance around 3 TPs"},
      {"FFVL closing inside 3 km", "ffvl", Triangle({20, 0}, {10, 17.3}, {2.95, 0}), "Triangle FAI"},
      {"FFVL closing outside 3 km", "ffvl", Triangle({10, 0}, {5, 8.66}, {3.2, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScoreFix> f = Track(c.km);
    ExpectOptimal(f, Rules(c.rules));
    const ScoreResult r = ScoreFlight(f, Rules(c.rules));
    // An empty type leaves the winner open; such a case is held to the brute force score only.
    if (*c.type) {
      EXPECT_EQ(r.typeName, c.type);
    }
  }
}

TEST(ScoreSolver, TheOutAndReturnIsTheLeagueType) {
  // The far point is 18 km out, so the two legs make 36 km and just pass the 35 km minimum of the
  // highest out-and-return type.
  const std::vector<ScoreFix> f = Track({{0, 0}, {9, 0.1}, {18, 0}, {9, 0.2}, {0.3, 0}});
  const ScoreResult r = ScoreFlight(f, Rules("xcleague"));
  EXPECT_EQ(r.typeName, "Out-and-Return Distance >=35km");
  EXPECT_EQ(r.points.size(), 4u);
  // Two legs of 18 km less the 300 m closing, doubled.
  EXPECT_NEAR(r.distance, 36.0, 0.1);
  // This type has no free closing, so all of the 0.3 km is deducted: (36.0 - 0.3) * 2 = 71.4. The
  // tolerance covers the rounding to tenths before and after the doubling.
  EXPECT_NEAR(r.score, (r.distance - 0.3) * 2, 0.15);
}

TEST(ScoreSolver, RandomFlightsMatchBruteForce) {
  // A fixed seed, so a failing flight comes up again on the next run.
  std::mt19937 rng(25);
  std::normal_distribution<double> step(0.0, 4.0);
  for (int flight = 0; flight < 12; ++flight) {
    std::vector<std::pair<double, double>> km{{0, 0}};
    // 9 to 13 fixes, and one more on even flights. 14 fixes already give 8568 ordered tuples for
    // each free flight type, so the count cannot grow much. The extra fix lies at most 0.54 km
    // from the start, inside even the 0.8 km closing limits.
    const int n = 9 + flight % 5;
    for (int i = 1; i < n; ++i) km.push_back({km.back().first + step(rng), km.back().second + step(rng)});
    // Half of them come home, so the closed types are in play.
    if (flight % 2 == 0) km.push_back({std::uniform_real_distribution<double>(-0.5, 0.5)(rng), 0.2});
    const std::vector<ScoreFix> f = Track(km);
    for (const char* rules : {"xcontest", "ffvl", "fai", "xcleague"}) {
      SCOPED_TRACE(std::string("flight ") + std::to_string(flight) + " " + rules);
      // One to three threads in turn: the score must not depend on how the search is shared out.
      ExpectOptimal(f, Rules(rules), 1 + flight % 3);
    }
    // A rule set measuring on the sphere gets the sphere's bounds.
    ScoreRuleSet sphere = Rules("xcontest");
    // Changes a copy, so the shared table keeps its ellipsoid. The brute force gets the same copy
    // and measures on the sphere too.
    sphere.distance = DistanceModel::Sphere;
    SCOPED_TRACE(std::string("flight ") + std::to_string(flight) + " on the sphere");
    ExpectOptimal(f, sphere, 2);
  }
}

TEST(ScoreSolver, StoppedSearchReportsTheGap) {
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0.0, 0.05);
  std::vector<std::pair<double, double>> km{{0, 0}};
  // 3000 fixes drifting some 30 km east, far too many for the brute force; the full run of the
  // solver serves as the reference instead.
  for (int i = 1; i < 3000; ++i) km.push_back({km.back().first + step(rng) + 0.01, km.back().second + step(rng)});
  const std::vector<ScoreFix> f = Track(km);
  // Set before the search starts, so the result does not hang on timing.
  std::atomic<bool> stop{true};
  ScoreOptions o;
  o.stop = &stop;
  const ScoreResult r = ScoreFlight(f, Rules("xcontest"), o);
  EXPECT_FALSE(r.optimal);
  EXPECT_GT(r.bound, r.score);
  const ScoreResult full = ScoreFlight(f, Rules("xcontest"));
  EXPECT_TRUE(full.optimal);
  EXPECT_LE(r.score, full.score);
  // A stopped search must still bracket the truth: its score is one that can be reached, and its
  // bound may not fall below the optimum.
  EXPECT_GE(r.bound, full.score);
}

TEST(ScoreSolver, TooFewFixesScoreNothing) {
  // One fix could fill all five points of a free flight, but at zero distance, which counts as
  // nothing found. The empty answer is still a proved one.
  const ScoreResult r = ScoreFlight(Track({{0, 0}}), Rules("ffvl"));
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.optimal);
  EXPECT_EQ(r.score, 0);
}

// ---- the IGC fixes ----

const char kIgcHead[] =
    "AXXX001\r\n"
    "HFDTE260322\r\n";

std::string BRecord(int second, double latMin, double lonMin, char validity) {
  char buf[64];
  // Minutes are written in thousandths without a point: 3.25 becomes 03250. They must stay below
  // 60, as must the seconds, to keep the fixed columns. Rounding rather than cutting keeps a
  // product just under a whole number from losing a thousandth.
  std::snprintf(buf, sizeof buf, "B1200%02d45%05dN006%05dE%c0100001000\r\n", second,
                static_cast<int>(std::lround(latMin * 1000)), static_cast<int>(std::lround(lonMin * 1000)), validity);
  return buf;
}

TEST(ScoreFixes, ValidFixesWithNewTimesInFileOrder) {
  std::string igc = kIgcHead;
  igc += BRecord(0, 1.0, 2.0, 'A');
  igc += BRecord(1, 1.5, 2.0, 'V');   // no 3D fix
  igc += BRecord(2, 2.0, 2.0, 'A');
  igc += BRecord(2, 2.5, 2.0, 'A');   // same second again
  igc += "LXXX a comment\r\n";
  igc += BRecord(3, 3.25, 2.125, 'A');
  const ScoreFixesRead r = ScoreFixesFromIgc(igc);
  ASSERT_TRUE(r.error.empty()) << r.error;
  // Counts the B records, including the invalid one and the one with a repeated time; the L line
  // is not among them.
  EXPECT_EQ(r.records, 5);
  ASSERT_EQ(r.fixes.size(), 3u);
  EXPECT_EQ(r.fixes[0].index, 0);
  // The index is the place among all B records, not among the fixes kept, so it jumps over the
  // skipped ones. The check against the referee finds the record in the file by it.
  EXPECT_EQ(r.fixes[1].index, 2);
  EXPECT_EQ(r.fixes[2].index, 4);
  EXPECT_DOUBLE_EQ(r.fixes[2].lat, 45 + 3.25 / 60);
  EXPECT_DOUBLE_EQ(r.fixes[2].lon, 6 + 2.125 / 60);
  EXPECT_EQ(r.fixes[2].time - r.fixes[0].time, 3u);
}

// ---- kestrix-cli --score ----

struct Cli {
  int code = 0;
  std::string out, err;
};

Cli RunScore(const std::vector<std::string>& args) {
  test::CapturedStreams s;
  Cli c;
  // Runs the command inside the test process; args begin after --score, with the file.
  c.code = RunScoreCommand(args, s.out(), s.err());
  c.out = s.Out();
  c.err = s.Err();
  return c;
}

std::filesystem::path WriteTemp(const std::string& name, const std::string& text) {
  // The process id in the name keeps test processes running side by side from writing over each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("kestrix-score-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto p = dir / name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned. Binary mode leaves the line ends as given.
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string SmallTriangleIgc() {
  std::string igc = kIgcHead;
  // Minutes of latitude first, then longitude, the other way round from the east and north pairs
  // of Track. The last point is some 0.3 km from the first, well within the ffvl closing.
  const double pts[][2] = {{0, 0}, {0, 8}, {0, 16}, {4, 12}, {8, 8}, {4, 4}, {0.1, 0.2}};
  for (int i = 0; i < 7; ++i) igc += BRecord(i * 5, pts[i][0], pts[i][1], 'A');
  return igc;
}

TEST(ScoreCommand, JsonObjectHasTheNamedFields) {
  const auto file = WriteTemp("tri.igc", SmallTriangleIgc());
  const Cli c = RunScore({file.string(), "--rules", "ffvl", "--json", "--threads", "2"});
  ASSERT_EQ(c.code, 0) << c.err;
  const std::string& j = c.out;
  // Matched as beginnings of fields, so the digits after them are free. The date comes from the
  // HFDTE line, where 260322 is day, month and year.
  for (const char* key : {"\"score\": ", "\"distance\": ", "\"type\": \"", "\"multiplier\": ", "\"optimal\": true",
                          "\"bound\": ", "\"points\": [{\"index\": ", "\"time\": \"2022-03-26T12:00:", "\"lat\": 45.",
                          "\"lon\": 6.", "\"seconds\": "}) {
    EXPECT_NE(j.find(key), std::string::npos) << key << " in " << j;
  }
  EXPECT_EQ(j.front(), '{');
  EXPECT_EQ(j.substr(j.size() - 2), "}\n");
  const Cli text = RunScore({file.string(), "--rules", "xcontest"});
  ASSERT_EQ(text.code, 0) << text.err;
  // The text output gives the set's title, not the id passed to --rules.
  EXPECT_NE(text.out.find("Rules: XContest\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Optimal: yes (proved)\n"), std::string::npos) << text.out;
}

TEST(ScoreCommand, ErrorsAreNamedAndRefusalsShowTheUsage) {
  const auto empty = WriteTemp("empty.igc", "");
  const auto noFixes = WriteTemp("nofix.igc", kIgcHead);
  const auto good = WriteTemp("good.igc", SmallTriangleIgc());
  struct Row {
    std::vector<std::string> args;
    // 1 when the file cannot be read or scored, 2 when the arguments are refused.
    int code;
    const char* err;
  };
  const Row rows[] = {
      {{"/nonexistent/flight.igc"}, 1, "Score flight: Error opening file: /nonexistent/flight.igc: No such file"},
      {{empty.string()}, 1, "Score flight: File is empty"},
      {{noFixes.string()}, 1, "Score flight: No positions found"},
      {{}, 2, "kestrix-cli: no file given\nusage: kestrix-cli --score FILE"},
      {{good.string(), "--rules", "olc"}, 2, "--rules takes one of xcontest|ffvl|fai|xcleague"},
      {{good.string(), "--rules"}, 2, "--rules takes one of"},
      {{good.string(), "--max-seconds", "0"}, 2, "--max-seconds takes a number"},
      {{good.string(), "--max-seconds", "soon"}, 2, "--max-seconds takes a number"},
      {{good.string(), "--threads", "1.5"}, 2, "--threads takes a whole number"},
      {{good.string(), "--fast"}, 2, "unknown option --fast"},
      {{good.string(), good.string()}, 2, "one file only"},
  };
  for (const Row& r : rows) {
    const Cli c = RunScore(r.args);
    EXPECT_EQ(c.code, r.code) << r.err;
    // Only a part of the message has to match, so what follows it, such as the rest of the
    // system's error text, may differ.
    EXPECT_NE(c.err.find(r.err), std::string::npos) << c.err;
    // Errors leave standard output empty, so a caller reading the result from there gets no half
    // answer.
    EXPECT_TRUE(c.out.empty()) << c.out;
  }
}

}  // namespace
}  // namespace kx
