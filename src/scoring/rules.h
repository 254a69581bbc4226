#pragma once
// The cross-country rule sets as data: each is a table of the flight types
// it scores, with the multiplier, the closing rule, the leg limits, the
// minimum distance and the rounding that contest publishes. The solver reads
// nothing else, so a rule set changes here alone.
#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class ScoreShape {
  FreeFlight,    // start, up to three turn points, finish
  Triangle,      // three turn points, closed between a fix before the first and one after the last
  OutAndReturn,  // two turn points flown there and back, closed the same way
};

enum class DistanceModel { Wgs84, Sphere };

struct ScoreType {
  const char* name;       // the rule set's own name of the type
  ScoreShape shape;
  double multiplier;
  double minSide = 0;     // every leg at least this share of the distance (0: none)
  double maxSide = 0;     // every leg at most this share of the distance (0: none)
  // The closing distance (km) may be up to max(closingFixed, closingRelative
  // x distance); a closing longer than closingFree is taken off the distance.
  double closingFixed = 0;
  double closingRelative = 0;
  double closingFree = 0;
  double minDistance = 0;  // km; a shorter flight scores 0 for this type
};

struct ScoreRuleSet {
  const char* id;          // the --rules word
  const char* name;        // for a person
  DistanceModel distance;
  int legDecimals;         // every leg and closing distance is rounded to this (km)
  int finalDecimals;       // the distance and the score are rounded to this
  std::vector<ScoreType> types;  // in the contest's order; the first of equal scores wins
};

const std::vector<ScoreRuleSet>& ScoreRuleSets();

// nullptr for a word that names no rule set.
const ScoreRuleSet* FindScoreRuleSet(std::string_view id);

// "xcontest|ffvl|fai|xcleague"
std::string ScoreRuleSetIds();

}  // namespace kx
