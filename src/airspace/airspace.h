#pragma once
// The airspace ("CTR") record and the one airspace list.
#include <vector>

namespace kx {

struct CtrRecord {};
using AirspaceList = std::vector<CtrRecord>;

}  // namespace kx
