#pragma once
// Cleaning a track before it is analysed or saved: the speed, vario and
// timestamp filters, the competition time window, the flight parts, and the
// working copies every analysis and selective save runs on.
//
// The filters work in place on a caller-owned array: removed points are
// squeezed out by moving the survivors forward in order, and the new count
// is returned. None of them allocates. Only the functions that ask a person
// something take the Ui.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_log.h"
#include "core/track_point.h"

namespace kx {

class Ui;
struct Settings;

// --- Filters -----------------------------------------------------------------

// Speed analysis. Fewer than 20 points come back unchanged; 0 means no
// clean stretch of 10 slow steps exists (the points are then left as they
// were, but the caller has none to work with).
std::size_t ApplyTrackSpeedFilter(std::span<TrackPoint> points);

// Height analysis: a point that climbs or sinks at varioLimit m/s or more
// from the last kept point, or has its time, is removed. A limit of 0 (or
// below) is off.
std::size_t ApplyVarioFilter(std::span<TrackPoint> points, std::int32_t varioLimit);

// Points earlier than some point before them. *firstIndex gets the 0-based
// index of the first such point, or -1 when there is none.
std::size_t CountBackwardTimestamps(std::span<const TrackPoint> points, std::ptrdiff_t* firstIndex);
// Keeps point 0 and every point not earlier than the last kept one.
std::size_t RemoveBackwardTimestamps(std::span<TrackPoint> points);

// The chain run on a freshly downloaded track when DownloadFilter is on:
// timestamps (TimestampFilter), vario (VarioFilter), speed (LogFilter).
// Shrinks points and returns the number removed; warns "%d points removed
// by filter(s)" when that is not 0. A speed analysis that would keep no
// point at all is not applied: a download is never emptied by a filter.
std::size_t ApplyDownloadFilters(std::vector<TrackPoint>& points, const Settings& settings, Ui& ui);

// --- Competition time window -------------------------------------------------

// The limits in force; 0 is no limit. Loaded from CompTimeStart and
// CompTimeStop (or FILTER / FILTEREND of an unattended run).
struct CompetitionWindow {
  TrackTime start = 0;
  TrackTime stop = 0;
};
CompetitionWindow CompetitionWindowFromSettings(const Settings& settings);
void StoreCompetitionWindow(const CompetitionWindow& window, Settings& settings);

// With both limits set and start not before stop every time passes.
bool InCompetitionWindow(TrackTime t, const CompetitionWindow& window);
// 0, 0x7FFFFFFF and 0xFFFFFFFF: instruments' ways of saying "no time".
bool IsBadTimestamp(TrackTime t);

// Why the competition collector kept nothing.
inline constexpr int kCompDroppedBadTimestamp = 1;
inline constexpr int kCompDroppedByWindow = 2;
// "No positions found" with the reasons the status bits give.
std::string NoCompetitionPositionsText(int statusBits);

// --- Flight parts ------------------------------------------------------------

inline constexpr int kMaxTrackParts = 100;

struct TrackPart {
  std::size_t first = 0;
  std::size_t last = 0;  // inclusive
  bool selected = false;
};

struct TrackPartTable {
  std::array<TrackPart, kMaxTrackParts> parts{};
  int count = 0;
};

// A new part starts where the time moves on by more than gapSeconds, or at
// a point that starts a segment; a point that does not move the time on
// never starts one. The 100th part runs to the end.
TrackPartTable FindTrackParts(std::span<const TrackPoint> points, std::int32_t gapSeconds);
// Moves the points of the selected parts, in order, to the front; returns
// their number.
std::size_t KeepSelectedParts(std::span<TrackPoint> points, const TrackPartTable& table);
// "10-08-2007   10:00:00   1:30:05": first point (UTC) and duration.
std::string FormatTrackPartRow(std::span<const TrackPoint> points, const TrackPart& part);
// "Split track (COM1)" or "Split track (COM1, Flytec)".
std::string SplitDialogCaption(std::string_view portName, std::string_view instrument);

// Finds the parts and, when there are several, asks which to keep (latest
// first; a run without a person keeps all of them). Returns the number of
// points kept at the front, 0 when cancelled. noSplit (NOSPLIT) keeps all
// without asking.
std::size_t SplitTrackParts(Ui& ui, const Settings& settings, std::string_view instrument, bool noSplit,
                            std::span<TrackPoint> points);

// --- Working copies ----------------------------------------------------------

// Copies the points of the given track-log rows, in that order (rows out of
// range are skipped), then splits. Returns the count left in *out, 0 when
// none (or cancelled), -1 when memory ran out (*out is then empty).
int CollectSelectedPositions(Ui& ui, const Settings& settings, const TrackLog& track, const TrackSource& source,
                             std::span<const int> selectedRows, bool noSplit, std::vector<TrackPoint>* out);

// Every point (allPositions) or the selected rows, without bad timestamps
// and inside the window, then split. When nothing is kept *statusBits says
// why (kCompDropped...), else it is 0.
int CollectCompetitionPositions(Ui& ui, const Settings& settings, const TrackLog& track, const TrackSource& source,
                                bool allPositions, std::span<const int> selectedRows,
                                const CompetitionWindow& window, bool noSplit, std::vector<TrackPoint>* out,
                                int* statusBits);

// --- Readers -----------------------------------------------------------------

// Unsigned decimal within 32 signed bits, blanks around it; an empty or
// blank text is 0. No sign. 0 on success, -1 on failure.
int ReadInteger(std::string_view text, std::int32_t* value);
// "YYYY-MM-DD  HH:MM:SS" (year below 3000, one or more blanks between date
// and time). The day is not checked against the month. 0 or -1.
int ReadDateTime(std::string_view text, CalendarTime* out);
// "%d-%02d-%02d  %02d:%02d:%02d", or empty for 0 (no limit).
std::string FormatCompetitionTime(TrackTime t);

// --- Dialogs -----------------------------------------------------------------
// Each returns true when the value was changed, false when cancelled.

// "Vario filter": the limit in m/s; empty sets 0 (off).
bool RunVarioFilterDialog(Ui& ui, Settings& settings);
// "Set Track Gap Time": TrackGapTime, edited in minutes.
bool RunTrackGapDialog(Ui& ui, Settings& settings);
// "Set Competition Times": both limits, UTC; empty is no limit.
bool RunCompetitionTimeDialog(Ui& ui, CompetitionWindow& window);

}  // namespace kx
