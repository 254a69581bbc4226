#include "scoring/rules.h"

namespace kx {

namespace {

using S = ScoreShape;

std::vector<ScoreRuleSet> MakeRuleSets() {
  std::vector<ScoreRuleSet> sets;
  // XContest: open triangles close within a fifth of their length, the
  // closing taken off; closed ones within 5 %.
  sets.push_back({"xcontest", "XContest", DistanceModel::Wgs84, 2, 2,
                  {
                      {"Free Flight", S::FreeFlight, 1.0},
                      {"Free Triangle", S::Triangle, 1.2, 0, 0, 0, 0.2, 0},
                      {"FAI Triangle", S::Triangle, 1.4, 0.28, 0, 0, 0.2, 0},
                      {"Closed Free Triangle", S::Triangle, 1.4, 0, 0, 0, 0.05, 0},
                      {"Closed FAI Triangle", S::Triangle, 1.6, 0.28, 0, 0, 0.05, 0},
                  }});
  // FFVL: a closing up to 3 km is free; up to 5 % of the length is allowed
  // with the closing taken off.
  sets.push_back({"ffvl", "FFVL", DistanceModel::Wgs84, 2, 2,
                  {
                      {"Distance 3 points", S::FreeFlight, 1.0},
                      {"Triangle plat", S::Triangle, 1.2, 0, 0, 3, 0.05, 3},
                      {"Triangle FAI", S::Triangle, 1.4, 0.28, 0, 3, 0.05, 3},
                  }});
  // FAI badges and records without cylinders: closed within 800 m.
  sets.push_back({"fai", "FAI", DistanceModel::Wgs84, 2, 1,
                  {
                      {"Free Distance around 3 TPs", S::FreeFlight, 1.0},
                      {"Free Triangle", S::Triangle, 1.2, 0, 0, 0.8, 0, 0.8},
                      {"FAI Triangle", S::Triangle, 1.4, 0.28, 0, 0.8, 0, 0.8},
                  }});
  // XCLeague: tiers by distance, closed within 800 m with the closing taken off.
  sets.push_back({"xcleague", "XCLeague", DistanceModel::Wgs84, 2, 1,
                  {
                      {"Out-and-Return Distance >=35km", S::OutAndReturn, 2.0, 0, 0, 0.8, 0, 0, 35},
                      {"Out-and-Return Distance >=15km", S::OutAndReturn, 1.5, 0, 0, 0.8, 0, 0, 15},
                      {"Out-and-Return Distance >=5km (Clubs)", S::OutAndReturn, 1.2, 0, 0, 0.8, 0, 0, 5},
                      {"Turnpoint Flight", S::FreeFlight, 1.0, 0, 0, 0, 0, 0, 5},
                      {"Flat Triangle >=35km", S::Triangle, 2.0, 0.15, 0.45, 0.8, 0, 0, 35},
                      {"Flat Triangle >=15km", S::Triangle, 1.5, 0.15, 0.45, 0.8, 0, 0, 15},
                      {"Flat Triangle >=5km (Clubs)", S::Triangle, 1.2, 0.15, 0.45, 0.8, 0, 0, 5},
                      {"FAI Triangle >=25km", S::Triangle, 2.3, 0.28, 0, 0.8, 0, 0, 25},
                      {"FAI Triangle >=15km", S::Triangle, 2.0, 0.28, 0, 0.8, 0, 0, 15},
                      {"FAI Triangle >=5km (Clubs)", S::Triangle, 1.5, 0.28, 0, 0.8, 0, 0, 5},
                  }});
  return sets;
}

}  // namespace

const std::vector<ScoreRuleSet>& ScoreRuleSets() {
  static const std::vector<ScoreRuleSet> sets = MakeRuleSets();
  return sets;
}

const ScoreRuleSet* FindScoreRuleSet(std::string_view id) {
  for (const ScoreRuleSet& s : ScoreRuleSets()) {
    if (id == s.id) return &s;
  }
  return nullptr;
}

std::string ScoreRuleSetIds() {
  std::string s;
  for (const ScoreRuleSet& r : ScoreRuleSets()) {
    if (!s.empty()) s += '|';
    s += r.id;
  }
  return s;
}

}  // namespace kx
