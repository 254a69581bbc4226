#pragma once
// One row of the registry of file formats: what a format is called, the
// extension it goes by, the dialog filters it stands in, and its reader and
// writer for each kind it carries (nullptr: not read, not written). The
// file dialogs' filters, the dispatcher of Open log and Save log As, the
// batch conversion, kestrix-cli --convert and --formats all read the rows.
#include <string_view>

#include "track_files/track_format.h"
#include "waypoints/waypoint_format.h"

namespace kx {

struct FileFormat {
  const char* name = "";        // for --from/--to and --formats: "igc", "gpx", ...
  const char* filterName = "";  // as the file dialogs list it: "IGC", "Volmark", ...
  const char* extension = "";   // ".igc"
  int importIndex = 0;          // the LogImportExt entry (1-9), 0 when Open log does not list it
  int exportIndex = 0;          // the LogExportExt entry (1-5), 0 when Save log As does not list it
  TrackReader readTrack = nullptr;
  TrackWriter writeTrack = nullptr;
  WaypointReader readWaypoints = nullptr;
  WaypointWriter writeWaypoints = nullptr;
  // For extensions several formats share (.wpt, .dat, .kml, .gpx, .mps):
  // true when the text looks like this format's. nullptr: the extension decides.
  bool (*looksLike)(std::string_view text) = nullptr;
  // Said instead of reading or writing while a format waits for its Part
  // ("The Top Navigator file format is not available yet").
  const char* notAvailable = nullptr;
};

}  // namespace kx
