// A waypoint file of unknown kind: its recognition by content and the
// reader it picks, as Open waypoint file does.
#include "formats/waypoint_dispatch.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kx::ScriptedUi ui;
  (void)kx::DecodeWaypointTextQuietly(ui, kx::fuzz::AsText(data, size), false, kx::fuzz::FixedNow());
  return 0;
}
