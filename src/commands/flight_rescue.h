#pragma once
// A flight is never lost. When a downloaded flight cannot be saved where
// the job asked (the folder went away, the disk is full, a write failed),
// the whole track is kept in a rescue folder as the signed IGC file a
// competition save writes, with the instrument's own IGC text beside it,
// and the person and the controlling program are told where it is.
//
// Rescue folders are the user's own: $XDG_DATA_HOME/kestrix/rescue, else
// ~/.local/share/kestrix/rescue, created 0700; when that cannot take the
// files, kestrix-rescue-<uid> in the system's temporary folder, which must
// be a folder of this user and no symlink. A rescued file never replaces
// another: a taken name gets "-2", "-3" and so on.
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class NotifySink;
class Ui;
struct AppState;

// The folders a rescue tries, in order.
std::vector<std::string> DefaultRescueFolders();

struct RescueResult {
  bool kept = false;
  std::string path;     // the file kept (the signed IGC file, or the GPX file)
  std::string rawPath;  // the instrument's own IGC text, when it sent one
  // When nothing was kept: each place tried, with the system's reason.
  std::string failure;
};

// Writes "<name>.igc" (when igcText is not empty) and "<name>.raw.igc"
// (when rawIgcText is not empty) into the first folder that takes them.
// name is a file name without extension; what could reach outside the
// folder in it is replaced.
RescueResult KeepFlightFiles(const std::vector<std::string>& folders, std::string_view name,
                             std::string_view igcText, std::string_view rawIgcText);

// "<name>.gpx" the same way.
RescueResult KeepWaypointFile(const std::vector<std::string>& folders, std::string_view name,
                              std::string_view gpxText);

// After a download whose save failed (saveFailure: the message the save
// showed, may be empty): every fix of the track log as the signed IGC text
// of a competition save, for the pilot and competition id given, and the
// RawIgcBuffer beside it. Reports "Flight kept in <path>", or that nothing
// could be kept with the save's reason and the rescue's, on the status
// line, in a box (caption "Flight rescue") and to notify (may be null).
// A track log with neither points nor raw text has nothing to keep: no
// message then, and kept stays false.
RescueResult RescueDownloadedFlight(AppState& state, NotifySink* notify, const std::vector<std::string>& folders,
                                    std::string_view name, std::string_view pilotName,
                                    std::string_view competitionId, std::string_view saveFailure);

// The same for a waypoint download, kept as GPX text: what RD_WPT and
// RD_GEO_WPT do when their save fails.
RescueResult RescueDownloadedWaypoints(Ui& ui, NotifySink* notify, const std::vector<std::string>& folders,
                                       std::string_view name, std::string_view gpxText,
                                       std::string_view saveFailure);

}  // namespace kx
