// The "geo" waypoint reader of the registry, and its writer over what it read.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kx::fuzz::FuzzWaypointFormat("geo", kx::fuzz::AsText(data, size));
  return 0;
}
