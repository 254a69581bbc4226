/*
 * Holds the logic behind the loop flight gap and track rotation inputs, apart from any window. The
 * readers return an empty string on success or the message to show, and store their result only
 * when every check has passed. A rotation needs the points copied by BeginTrackRotation and the
 * vector read by ReadRotationFields before FinishTrackRotation can change the track.
 */
#include "shell/analysis_dialogs.h"

#include <cerrno>

#include "analysis/filters.h"
#include "core/coordinates.h"
#include "state/app_state.h"
#include "ui/guards.h"
#include "ui/settings.h"

namespace kx {

std::string LoopFlightGapText(const Settings& settings) { return std::to_string(settings.LoopFlightGap); }

std::string ApplyLoopFlightGap(std::string_view typed, Settings& settings) {
  if (typed.empty()) return "Missing input";
  std::int32_t v = 0;
  if (ReadInteger(typed, &v) != 0) return "Bad input";
  settings.LoopFlightGap = v;
  return {};
}

RotationFields RotationFieldTexts(const RotationVector& v) {
  const LatLonSemi s = SemicirclesToCentiArcSeconds(v.start);
  const LatLonSemi e = SemicirclesToCentiArcSeconds(v.end);
  return {FormatDms(s.lat, true), FormatDms(s.lon, false), FormatDms(e.lat, true), FormatDms(e.lon, false)};
}

namespace {

// The field's angle; the message names the field when it is empty or unreadable.
std::string ReadField(const std::string& typed, bool latitude, const char* name, double* radians) {
  // The text is cut before it is tested, so anything beyond kRotationFieldMax characters is
  // ignored. Only spaces count as missing.
  const std::string text = typed.substr(0, kRotationFieldMax);
  if (text.find_first_not_of(' ') == std::string::npos) return std::string("Missing ") + name + " input";
  if (ReadLatLonText(text, latitude, radians) != 0) return std::string("Bad ") + name + " input";
  return {};
}

}  // namespace

// Fields are checked in order and the first failure returns, leaving out untouched.
std::string ReadRotationFields(const RotationFields& f, RotationVector* out) {
  LatLonRad start, end;
  if (std::string m = ReadField(f.startLat, true, "start latitude", &start.lat); !m.empty()) return m;
  if (std::string m = ReadField(f.startLon, false, "start longitude", &start.lon); !m.empty()) return m;
  if (std::string m = ReadField(f.endLat, true, "end latitude", &end.lat); !m.empty()) return m;
  if (std::string m = ReadField(f.endLon, false, "end longitude", &end.lon); !m.empty()) return m;
  const LatLonSemi s = RadiansToSemicircles(start);
  const LatLonSemi e = RadiansToSemicircles(end);
  // Compared after the conversion, so the test sees exactly the values that are stored.
  if (RotationPositionsTooClose(s, e)) return "Positions are too close";
  out->start = s;
  out->end = e;
  return {};
}

// Returns true only when copy holds the points to rotate. A wrong view or an empty track is
// refused before copy is touched, so its old content remains; an empty selection or a declined
// question leaves it empty.
bool BeginTrackRotation(AppState& state, std::span<const int> selectedRows, std::vector<TrackPoint>* copy) {
  Ui& ui = state.ui;
  if (RequireView(ui, kRotateTrackCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return false;
  if (state.track.empty()) {
    ui.ShowError("No positions loaded", kRotateTrackCaption);
    return false;
  }
  copy->clear();
  const int n = CollectSelectedPositions(ui, state.settings, state.track, state.source, selectedRows, false, copy);
  // Must come before the resize, where a negative count would turn into a huge size.
  if (n < 0) {
    ui.ShowSystemError("Track log memory allocation", ENOMEM);
    return false;
  }
  if (n == 0) {
    copy->clear();
    ui.ShowError("No position(s) selected", kRotateTrackCaption);
    return false;
  }
  copy->resize(static_cast<std::size_t>(n));
  if (n == 1 && ui.AskOkCancel("Only one position selected, continue ?", kRotateTrackCaption) != kIdOk) {
    copy->clear();
    return false;
  }
  return true;
}

// Works on its own copy, so state.track stays as it was until the rotated points are installed.
void FinishTrackRotation(AppState& state, const RotationVector& v, std::vector<TrackPoint> copy) {
  RotatePoints(copy, v);
  InstallRotatedTrack(state.track, state.source, std::move(copy));
}

}  // namespace kx
