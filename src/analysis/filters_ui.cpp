// The parts of the track filters that ask a person something: the
// download chain's warning, the part choice, the working copies and the
// three settings dialogs. Everything goes through the Ui, so a scripted or
// headless one answers as well as a window.
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "analysis/filters.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

// Each enabled filter works on the first n points the one before it left. Timestamps go first
// because the later two take a step back in time for a huge interval, which makes almost any climb
// or speed look small.
std::size_t ApplyDownloadFilters(std::vector<TrackPoint>& points, const Settings& s, Ui& ui) {
  if (s.DownloadFilter == 0) return 0;
  const std::size_t before = points.size();
  std::size_t n = before;
  // The span stays valid because the vector is not resized until all filters have run.
  std::span<TrackPoint> all(points);
  std::ptrdiff_t first = -1;
  if (s.TimestampFilter != 0 && CountBackwardTimestamps(all.first(n), &first) > 0) {
    n = RemoveBackwardTimestamps(all.first(n));
  }
  if (s.VarioFilter != 0) n = ApplyVarioFilter(all.first(n), s.VarioFilter);
  if (s.LogFilter != 0) {
    // No clean stretch at all says more about the filter than the flight:
    // keep what the instrument sent rather than install an empty track.
    const std::size_t kept = ApplyTrackSpeedFilter(all.first(n));
    // With a result of 0 the speed filter has moved nothing, so the old n still describes the
    // points.
    if (kept != 0) n = kept;
  }
  points.resize(n);  // shrinking never allocates
  const std::size_t removed = before - n;
  if (removed > 0) {
    ui.ShowWarning(std::to_string(removed) + " points removed by filter(s)", "Analyze track");
  }
  return removed;
}

std::size_t SplitTrackParts(Ui& ui, const Settings& settings, std::string_view instrument, bool noSplit,
                            std::span<TrackPoint> points) {
  if (points.size() < 2 || noSplit) return points.size();
  TrackPartTable table = FindTrackParts(points, settings.TrackGapTime);
  if (table.count <= 1) return points.size();

  ChoiceRequest request;
  request.caption = SplitDialogCaption(settings.PortName, instrument);
  request.prompt = "The track contains several parts.\nSelect the part(s) to save.";
  request.multiple = true;
  request.requireSelection = true;
  // Rows run from the latest part to the earliest, so with three parts row 0 is part 2 and row 2
  // is part 0.
  for (int i = table.count - 1; i >= 0; --i) request.items.push_back(FormatTrackPartRow(points, table.parts[i]));

  const std::vector<int> picked = ui.AskChoice(request);
  bool any = false;
  for (int row : picked) {
    // Rows outside the list are ignored. A row given twice only sets the same flag again, and the
    // order of picking does not matter, as KeepSelectedParts follows the table.
    if (row < 0 || row >= table.count) continue;
    table.parts[table.count - 1 - row].selected = true;
    any = true;
  }
  // An answer without a usable row counts as cancelled, and the points have not been moved.
  if (!any) return 0;
  return KeepSelectedParts(points, table);
}

namespace {

// Splits the copy and trims it to what the user kept; releases it when
// nothing is left.
int FinishCopy(Ui& ui, const Settings& settings, const TrackSource& source, bool noSplit,
               std::vector<TrackPoint>* out) {
  // Nothing to split, so no question is asked.
  if (out->empty()) return 0;
  const std::size_t kept = SplitTrackParts(ui, settings, source.DeviceModel, noSplit, *out);
  if (kept == 0) {
    out->clear();
    out->shrink_to_fit();
    return 0;
  }
  // Cuts off the leftovers that KeepSelectedParts leaves behind the kept points.
  out->resize(kept);
  return static_cast<int>(kept);
}

}  // namespace

int CollectSelectedPositions(Ui& ui, const Settings& settings, const TrackLog& track, const TrackSource& source,
                             std::span<const int> selectedRows, bool noSplit, std::vector<TrackPoint>* out) {
  out->clear();
  try {
    // Reserving for every row up front makes this the one allocation of the copy, and a failure is
    // caught before any point is copied. A row listed twice is copied twice.
    out->reserve(selectedRows.size());
    for (int row : selectedRows) {
      if (row >= 0 && static_cast<std::size_t>(row) < track.points.size()) out->push_back(track.points[row]);
    }
  } catch (const std::bad_alloc&) {
    *out = {};
    // Distinct from 0, which means that no point was selected or the choice was cancelled.
    return -1;
  }
  return FinishCopy(ui, settings, source, noSplit, out);
}

int CollectCompetitionPositions(Ui& ui, const Settings& settings, const TrackLog& track, const TrackSource& source,
                                bool allPositions, std::span<const int> selectedRows,
                                const CompetitionWindow& window, bool noSplit, std::vector<TrackPoint>* out,
                                int* statusBits) {
  *statusBits = 0;
  out->clear();
  // Collected apart from *statusBits, which is set only when the copy ends up empty. A copy that
  // lost just some points therefore reports no reason.
  int seen = 0;
  auto take = [&](const TrackPoint& p) {
    // Tested before the window, because an absent limit would let such a time through: 0 passes
    // when neither limit is set. A point that fails both tests is reported as a bad timestamp
    // only.
    if (IsBadTimestamp(p.time)) {
      seen |= kCompDroppedBadTimestamp;
    } else if (!InCompetitionWindow(p.time, window)) {
      seen |= kCompDroppedByWindow;
    } else {
      out->push_back(p);
    }
  };
  try {
    if (allPositions) {
      out->reserve(track.points.size());
      for (const TrackPoint& p : track.points) take(p);
    } else {
      out->reserve(selectedRows.size());
      for (int row : selectedRows) {
        if (row >= 0 && static_cast<std::size_t>(row) < track.points.size()) take(track.points[row]);
      }
    }
  } catch (const std::bad_alloc&) {
    *out = {};
    return -1;
  }
  // If every selected row was out of range, no point was examined and the status stays 0.
  if (out->empty()) {
    *statusBits = seen;
    return 0;
  }
  // A cancelled split also returns 0 but leaves the status at 0, so the caller can tell it from a
  // copy the tests emptied.
  return FinishCopy(ui, settings, source, noSplit, out);
}

bool RunVarioFilterDialog(Ui& ui, Settings& settings) {
  TextRequest request;
  request.caption = "Vario filter";
  request.prompt =
      "If non-zero Kestrix will check the  ascend/descend rate between consecutive points. If greater than the "
      "set value the point(s) are removed.";
  request.note = "m/s (clear or set 0 to disable feature)";
  request.digitsOnly = true;
  request.initial = std::to_string(settings.VarioFilter);
  // Asks again until the text can be read or the user cancels; the setting changes only on a
  // readable value.
  for (;;) {
    const std::optional<std::string> text = ui.AskText(request);
    if (!text) return false;
    if (text->empty()) {
      settings.VarioFilter = 0;
      return true;
    }
    std::int32_t v = 0;
    if (ReadInteger(*text, &v) == 0) {
      // ReadInteger accepts no sign, so the stored limit is never negative.
      settings.VarioFilter = v;
      return true;
    }
    ui.ShowError("Bad input", "Set vario filter");
    // The next round shows the rejected text for correction instead of the old setting.
    request.initial = *text;
  }
}

bool RunTrackGapDialog(Ui& ui, Settings& settings) {
  TextRequest request;
  request.caption = "Set Track Gap Time";
  request.prompt = "Minutes";
  // The division drops odd seconds: a setting of 90 is shown as 1.
  request.initial = std::to_string(settings.TrackGapTime / 60);
  for (;;) {
    const std::optional<std::string> text = ui.AskText(request);
    if (!text) return false;
    std::int32_t minutes = 0;
    // Minutes whose seconds do not fit the setting are as unreadable as
    // letters: the dialog stays open.
    if (!text->empty() && ReadInteger(*text, &minutes) == 0 && minutes <= INT32_MAX / 60) {
      // At most 35791394 minutes arrive here, and 35791394 * 60 = 2147483640 still fits 32 signed
      // bits. A typed 0 is accepted, and FindTrackParts then starts a part at every step forward
      // in time.
      settings.TrackGapTime = minutes * 60;
      return true;
    }
    // An empty field lands here too, although ReadInteger would take it as 0.
    request.initial = *text;
  }
}

namespace {

// The track time of a typed limit: 0 for an empty field, nothing when the
// text is not a date and time the track clock can hold (1990 to 2099).
std::optional<TrackTime> ReadLimit(const std::string& text) {
  // Only a truly empty field means no limit; one that holds just blanks goes on to ReadDateTime
  // and is refused.
  if (text.empty()) return TrackTime{0};
  CalendarTime c;
  if (ReadDateTime(text, &c) != 0) return std::nullopt;
  // ReadDateTime accepts any year from 0 to 2999, so the narrower range has to be checked before
  // the conversion.
  if (c.year < 1990 || c.year > 2099) return std::nullopt;
  return CalendarToTrackTime(c);
}

}  // namespace

bool RunCompetitionTimeDialog(Ui& ui, CompetitionWindow& window) {
  FormRequest request;
  request.caption = "Set Competition Times";
  request.prompt =
      "Set the UTC date/times. Positions with timestamp outside these limits are removed. Leave entry/entries "
      "blank to skip the test.\nFormat:  YYYY-MM-DD  HH:MM:SS\n";
  request.fields = {{"Start", FormatCompetitionTime(window.start)}, {"Stop", FormatCompetitionTime(window.stop)}};
  for (;;) {
    const std::optional<std::vector<std::string>> typed = ui.AskForm(request);
    // The size check also protects the two index accesses that follow.
    if (!typed || typed->size() != 2) return false;
    // Both texts are stored before either is checked, so an error in one field does not lose what
    // was typed in the other.
    request.fields[0].initial = (*typed)[0];
    request.fields[1].initial = (*typed)[1];
    const std::optional<TrackTime> a = ReadLimit((*typed)[0]);
    if (!a) {
      ui.ShowError("Bad start time", "Read comp. time");
      continue;
    }
    const std::optional<TrackTime> b = ReadLimit((*typed)[1]);
    if (!b) {
      ui.ShowError("Bad stop time", "Read comp. time");
      continue;
    }
    // Equal limits are refused as well. InCompetitionWindow lets every time pass for such a pair,
    // so accepting it would silently switch the test off.
    if (*a != 0 && *b != 0 && *a >= *b) {
      ui.ShowError("Stop time before start time", "Read comp. time");
      continue;
    }
    // Both limits are replaced together once all checks have passed; until then the caller's
    // window is untouched. The settings are not written here; StoreCompetitionWindow does that.
    window = {*a, *b};
    return true;
  }
}

}  // namespace kx
