#pragma once
// The exact cross-country optimiser: over every fix of a flight, the best
// score of a rule set's types (free flight over up to three turn points,
// triangles, out-and-returns), by branch and bound over the turn points'
// fix ranges. It proves the optimum, or, when its time runs out or it is
// stopped, gives the best found and the bound no other answer can beat.
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "core/track_point.h"
#include "scoring/rules.h"

namespace kx {

struct ScoreFix {
  int index = 0;      // the fix's number in its file, counted from 0
  TrackTime time = 0;
  double lat = 0;     // degrees, north positive
  double lon = 0;     // degrees, east positive
};

struct ScoreOptions {
  double maxSeconds = 0;   // 0: until the optimum is proved
  unsigned threads = 0;    // 0: one per hardware thread
  const std::atomic<bool>* stop = nullptr;  // set: give the best so far, as a time-out would
};

struct ScoreResult {
  bool found = false;         // false: the flight scores nothing under these rules
  int type = -1;              // row of the rule set's table
  std::string typeName;
  double score = 0;
  double distance = 0;        // km, rounded as the rule set rounds it
  double multiplier = 0;
  bool optimal = false;       // the score is proved the best
  double bound = 0;           // no answer scores more than this (== score when optimal)
  // Positions in the span given, in flight order: start, turn points,
  // finish for a free flight; closing fix, turn points, closing fix for the
  // closed types.
  std::vector<int> points;
  double seconds = 0;
};

ScoreResult ScoreFlight(std::span<const ScoreFix> fixes, const ScoreRuleSet& rules,
                        const ScoreOptions& options = {});

// The score of given turn points under one type of the rules, as the contest
// counts it: legs rounded one by one, the closing checked and taken off,
// the multiplier applied; 0 where the type's conditions fail. tp holds 3
// positions (2 for an out-and-return); start/finish or the closing fixes
// are the other two. Distance in km.
struct ScoreOfPoints {
  double score = 0;
  double distance = 0;
};
ScoreOfPoints ScorePoints(std::span<const ScoreFix> fixes, const ScoreRuleSet& rules, int type,
                          std::span<const int> points);

// x rounded to the given decimals, halves up, from the exact value of the
// double (what a contest's published figures are computed with).
double RoundDecimals(double x, int decimals);

}  // namespace kx
