#pragma once
// The competition pilot list.
#include <vector>

namespace kx {

struct PilotEntry {};
struct PilotList {
  std::vector<PilotEntry> entries;
};

}  // namespace kx
