#pragma once
// kestrix-cli --score FILE [--rules xcontest|ffvl|fai|xcleague] [--json]
// [--max-seconds S] [--threads N]: the best cross-country score of a flight
// under a contest's rules, over every fix, with the proof or the gap left.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "scoring/rules.h"
#include "scoring/solver.h"

namespace kx {

// args are the words after "--score". The result goes to out, messages
// ("Caption: text") to err. 0 done, 1 failed, 2 the arguments were refused.
int RunScoreCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The result as one JSON object: score, distance (km), type, multiplier,
// optimal, bound, points (index in the file, UTC time, lat, lon), seconds.
std::string ScoreResultJson(const ScoreResult& result, std::span<const ScoreFix> fixes,
                            const ScoreRuleSet& rules);

// The same as lines for a person.
std::string ScoreResultText(const ScoreResult& result, std::span<const ScoreFix> fixes,
                            const ScoreRuleSet& rules);

}  // namespace kx
