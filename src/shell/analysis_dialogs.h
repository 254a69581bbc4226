#pragma once
// The logic of two dialogs of the Misc menu, without the dialogs: the loop
// flight gap and the track rotation. The dialogs only collect the typed
// texts and show what these return, so a test walks the same path a
// person does.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/rotation.h"
#include "core/track_point.h"

namespace kx {

struct AppState;
struct Settings;

// --- Loop flight gap ---------------------------------------------------------

inline constexpr char kLoopGapTitle[] = "Loop flight gap distance";
inline constexpr char kLoopGapCaption[] = "Set gap distance";

// The field as the dialog opens with it: LoopFlightGap as "%d".
std::string LoopFlightGapText(const Settings& settings);
// OK: "Missing input" for an empty field, "Bad input" for one the integer
// reader refuses (the setting unchanged); otherwise the value is stored and
// the result is empty.
std::string ApplyLoopFlightGap(std::string_view typed, Settings& settings);

// --- Track rotation ----------------------------------------------------------

inline constexpr char kRotateTrackCaption[] = "Rotate track log";
inline constexpr char kDecodePositionCaption[] = "Decode position";
// A field keeps at most this many characters.
inline constexpr std::size_t kRotationFieldMax = 79;

struct RotationFields {
  std::string startLat, startLon, endLat, endLon;
};
// The stored positions as the dialog shows them (DMS text).
RotationFields RotationFieldTexts(const RotationVector& v);
// OK: the fields in the order start latitude, start longitude, end latitude,
// end longitude; the first failure's message ("Missing start latitude
// input", "Bad end longitude input", ..., then "Positions are too close"),
// titled kDecodePositionCaption. Empty on success, with *out the vector.
std::string ReadRotationFields(const RotationFields& fields, RotationVector* out);

// The command's steps before the dialog: the view guard, "No positions
// loaded", the selected positions ("No position(s) selected") and, for a
// single one, the question whether to go on. True with the copy when the
// dialog is to open.
bool BeginTrackRotation(AppState& state, std::span<const int> selectedRows, std::vector<TrackPoint>* copy);
// After a confirmed dialog: moves the copy with the vector and installs it
// as the track log.
void FinishTrackRotation(AppState& state, const RotationVector& v, std::vector<TrackPoint> copy);

}  // namespace kx
