// The placemarks of a logbook file's "Waypoints" folders, with the
// "Modify waypoint ID" question answered as a runner without a person does.
#include "fuzz_support.h"
#include "track_files/kml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kx::ScriptedUi ui;
  (void)kx::ReadKmlWaypoints(ui, std::string(kx::fuzz::AsText(data, size)), true, 1718452800);
  return 0;
}
