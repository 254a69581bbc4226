#pragma once
// The fixes a flight is scored on, from an IGC file: every B record in file
// order that the receiver marked valid (A) and whose time differs from the
// fix before it, with its position exactly as written (no semicircle
// rounding).
#include <string>
#include <string_view>
#include <vector>

#include "scoring/solver.h"

namespace kx {

struct ScoreFixesRead {
  std::vector<ScoreFix> fixes;
  int records = 0;     // B records in the file
  std::string error;   // the reader's text; set exactly when the file could not be read
};

ScoreFixesRead ScoreFixesFromIgc(std::string_view text);

}  // namespace kx
