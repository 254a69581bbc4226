#pragma once
// The IGC commands of the File menu as a dialog (or a test) drives them:
// Save log in IGC format, Save IGC log from GPS and Verify IGC log from
// Kestrix.
#include <optional>
#include <span>
#include <vector>

#include "core/track_point.h"
#include "track_files/igc_save.h"
#include "track_files/igc_security.h"

namespace kx {

struct AppState;

// The guard before the dialog: false (after its message, or silently for an
// empty track log) when the command cannot run now.
bool CanSaveIgcLog(AppState& state);
// The positions the dialog writes: the selected rows (narrowed to one
// flight part where they span several), confirmed when only one is
// selected, after the vario filter. Nothing (after its message) when there
// is nothing to write.
std::optional<std::vector<TrackPoint>> GatherIgcPositions(AppState& state, std::span<const int> selectedRows);
// Save in the dialog: checks the values, proposes the file name, asks for
// the file (an existing one is replaced only after the overwrite question),
// writes the signed text and, once written, remembers the values.
IgcDialogOutcome SaveIgcLogFile(AppState& state, std::span<const TrackPoint> points, const IgcParameters& typed);

// The guard before the dialog: "No raw IGC log stored" when there is none.
bool CanSaveRawIgcLog(AppState& state);
// Save in the dialog: writes the stored text unchanged.
IgcDialogOutcome SaveRawIgcLog(AppState& state, const RawIgcSaveParameters& typed);

// Verify IGC log from Kestrix: asks for a file and shows the result. The
// track log is not touched. Nothing when cancelled or unreadable.
std::optional<IgcSecurityCheck> VerifyIgcLogFile(AppState& state);

}  // namespace kx
