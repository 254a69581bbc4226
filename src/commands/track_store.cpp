/*
 * Replaces the contents of the one track log and hands out copies of it. An install first settles
 * whether the new points overwrite or extend the held track, and only then clears the log and
 * fills in the points together with the facts about their source. The question shown to the user
 * is built from the time spans of both tracks. Points and source facts must change together, since
 * the savers read both.
 */
#include "commands/track_store.h"

#include <cstdio>
#include <string>

#include "analysis/filters.h"

namespace kx {

namespace {

std::string FormatStamp(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d  %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

// A backward span gives 0 instead of wrapping around in unsigned arithmetic. Hours are not reduced
// to days: 3725 gives 01:02:05 and 90000 gives 25:00:00.
std::string FormatDuration(TrackTime from, TrackTime to) {
  const std::uint32_t d = to >= from ? to - from : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", d / 3600, d / 60 % 60, d % 60);
  return buf;
}

std::string Describe(const char* label, const std::vector<TrackPoint>& pts) {
  if (pts.empty()) return std::string(label) + ": no positions\n";
  return std::string(label) + ": " + FormatStamp(pts.front().time) + " - " + FormatStamp(pts.back().time) +
         "  (" + FormatDuration(pts.front().time, pts.back().time) + ")\n";
}

}  // namespace

std::string DescribeTrackPair(const std::vector<TrackPoint>& current, const std::vector<TrackPoint>& incoming) {
  return Describe("Current track", current) + Describe("New track", incoming);
}

int InstallFileTrack(AppState& state, std::vector<TrackPoint> points, const FileTrackFlags& flags,
                     std::optional<RawIgcBuffer> rawIgc) {
  bool appended = false;
  bool timesAreUtc = flags.timesAreUtc;
  bool verified = flags.signatureVerified;
  if (!state.track.empty()) {
    const OverwriteAppend choice =
        state.ui.AskOverwriteAppend("New Track Log", DescribeTrackPair(state.track.points, points));
    // Nothing has been changed yet, so a cancel here and the overlap refusal below both leave the
    // held track as it was.
    if (choice == OverwriteAppend::Cancel) return -1;
    if (choice == OverwriteAppend::Append) {
      // The first new point continues the held track, so it must not mark a start in the middle of
      // the joined one.
      if (!points.empty()) points.front().flags &= ~kTrackPointStart;
      // Equal times are refused as well: a held track ending at 100 accepts a new one from 101 on.
      if (!points.empty() && state.track.points.back().time >= points.front().time) {
        state.ui.ShowError("New track overlaps current one", "Append track");
        return -1;
      }
      // The old points must be copied into the joined vector before ClearTrackLog below empties
      // the log.
      std::vector<TrackPoint> joined;
      joined.reserve(state.track.points.size() + points.size());
      joined.insert(joined.end(), state.track.points.begin(), state.track.points.end());
      joined.insert(joined.end(), points.begin(), points.end());
      points.swap(joined);
      appended = true;
      // The joined track no longer stands for one file, so neither the UTC claim nor the signature
      // of the new part is carried over to the whole.
      timesAreUtc = false;
      verified = false;
    }
  }
  // Must come before the assignments below, which would otherwise be cleared again.
  ClearTrackLog(state.track, state.source);
  state.source.DownloadTime = state.clock.UtcCalendar();
  if (rawIgc && !appended) state.source.rawIgc = std::move(*rawIgc);
  state.track.points = std::move(points);
  state.source.competitionId = -1;
  state.source.civlId = -1;
  state.source.GRecordAllowed = 0;
  state.source.TimesAreUtc = timesAreUtc ? 1 : 0;
  state.source.HasPressureAltitude = flags.hasPressureAltitude ? 1 : 0;
  state.source.SourceKind = kSourceFile;
  state.source.DeviceDescription.clear();
  state.source.pilotName.clear();
  char status[64];
  const bool signatureOk = verified && !flags.pointsRemoved && !appended;
  std::snprintf(status, sizeof status, signatureOk ? "%d positions read (Signature ok)" : "%d positions read",
                static_cast<int>(state.track.count()));
  state.ui.SetStatusLine(status);
  state.viewMode = kViewTracklog;
  return 0;
}

int CopyTrackLog(AppState& state, std::vector<TrackPoint>* out) {
  *out = state.track.points;
  const bool noSplit = state.commandLineJob && state.commandLineJob->noSplit;
  const std::size_t kept = SplitTrackParts(state.ui, state.settings, state.source.DeviceModel, noSplit, *out);
  out->resize(kept);
  // Swapping with an empty vector also gives the memory back, which resize(0) would not do.
  if (kept == 0) std::vector<TrackPoint>().swap(*out);
  return static_cast<int>(kept);
}

}  // namespace kx
