/*
 * Lists the tracks stored in the instrument and downloads the chosen ones as IGC text. The track
 * routine queries the product, lets the user's choice fill the job's directory when the model has
 * a list, and then fetches slot after slot through one receiver. Points of all slots are joined
 * into one track before anything is handed to the job. A model without a list delivers its current
 * track instead. The directory is the shared state: its list flag must be set before the download
 * starts, because it decides which request is sent.
 */
#include "devices/flytec/flytec_tracks.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <span>
#include <vector>

#include "access/serial_port.h"
#include "devices/common/download_progress.h"
#include "devices/common/igc_download.h"
#include "devices/common/igc_line.h"
#include "devices/common/nmea_split.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_join.h"
#include "devices/flytec/flytec_waypoints.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read GPS track list";
constexpr std::size_t kListLineMax = 79;
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr std::chrono::milliseconds kBeforeTrackRequest{500};
constexpr std::size_t kRawStart = 20000;

// One track list line; 0, or -1 after its message.
int TakeTrackListLine(AccessJob& job, std::string_view line, TrackDirectory& directory) {
  std::vector<std::string_view> fields;
  const int count = SplitNmeaSentence(line, fields, 10);
  // An entry needs the identifier and at least five more fields; a shorter line ends the whole
  // list with an error.
  if (count < 6) {
    ReportError(job, "NMEA line parse error", kListCaption);
    return -1;
  }
  if (fields[0] != "$PBRTL") {
    ReportError(job, "Bad NMEA identifier", kListCaption);
    return -1;
  }
  const TrackListEntry entry = ParseTrackListEntry(std::span(fields).subspan(1));
  if (entry.code != TrackListEntry::kOk) {
    ReportError(job, TrackListEntryText(entry.code), kListCaption);
    return -1;
  }
  // An index beyond the directory is skipped without an error, so the rest of the list still
  // counts. A repeated index overwrites the earlier entry.
  if (entry.index < static_cast<std::uint32_t>(kTrackSlotCount)) {
    directory.slots[entry.index] = TrackSlot{entry.start, entry.duration};
  }
  return 0;
}

std::string BadRecordTypeText(int byte) {
  char text[40];
  // The mask keeps a negative value to two hex digits: -1 prints as "FF", not "FFFFFFFF".
  std::snprintf(text, sizeof text, "E205 Bad record type (%02X)", static_cast<unsigned>(byte) & 0xFFu);
  return text;
}

// The text of an IGC feed failure.
std::string FeedFailureText(const IgcFeedResult& fed) {
  switch (fed.kind) {
    case IgcFeedResult::kOk:
      break;
    case IgcFeedResult::kBadRecordType:
      return BadRecordTypeText(fed.value);
    case IgcFeedResult::kLineTooLong:
      return "E207 Too long sentence";
    case IgcFeedResult::kFormatError:
      return FillPlaceholders("E206 Format error %", fed.value);
    case IgcFeedResult::kNoMemory:
      return "E204 Track log memory allocation";
  }
  return {};
}

}  // namespace

// Starts a fresh track in the receiver, sends the request that fits the mode and feeds the reply
// through the IGC parser. The slot is ignored for the request when no list was used. A pause that
// is broken off returns -1 without a message.
int ReceiveFlytecTrack(AccessJob& job, int slot, bool listUsed, IgcReceiver& receiver, const FlytecTrackFetch& fetch) {
  const std::string_view caption = fetch.caption;
  const TrackDirectory& directory = FlytecDataOf(job).directory;
  try {
    receiver.StartTrack(fetch.pointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "E201 Track log memory allocation", caption);
    return -1;
  }
  int written;
  if (!listUsed) {
    ReportStatus(job, "Requesting track log");
    written = SendFlytecRequest(job, "$PBRIGC,*21");
  } else if (fetch.allTracks) {
    ReportStatus(job, FillPlaceholders("Reading track log %", slot + 1));
    written = SendFlytecRequest(job, FlytecTrackRequest(slot));
  } else {
    ReportStatus(job, FillPlaceholders("Requesting track log %", slot + 1));
    if (!JobPause(job, kBeforeTrackRequest)) return -1;
    written = SendFlytecRequest(job, FlytecTrackRequest(slot));
  }
  if (written != 0) {
    ReportError(job, "E202 COM port write error", caption);
    return -1;
  }
  DownloadProgress progress(job);
  // Without a list no duration is known, so progress starts from 0 and the texts below leave out
  // the placeholders that need it.
  progress.Begin(listUsed ? directory.slots[slot].duration : 0);

  const IgcLineCallback afterLine = [&](const IgcTrackState& track, bool pointAdded) {
    // Lines that add no point, such as headers, must not move the count.
    if (!pointAdded) return;
    const std::int64_t count = progress.AddPoint(track.points.back());
    if (fetch.allTracks) {
      // The remainder is 1 for points 1, 101, 201 and so on, so the first point shows at once and
      // later ones do not flood the status line.
      if (count % 100 == 1) ReportStatus(job, FillPlaceholders("Reading track log %   (%)", slot + 1, count));
    } else if (count == 1) {
      ReportStatus(job, "Receiving track log");
    } else if (count % 100 == 1) {
      progress.ReportPosition(listUsed ? "Track position % (%m %s)" : "Track position %");
      progress.NotifyProgress();
    }
  };

  return ReceiveIgcTrackText(job, receiver, ReceiveOptions::OnLine(job), fetch.silence, afterLine,
                             {caption, "E203 COM port read error", "E208 Track log line end missing",
                              [](const IgcFeedResult& fed) { return FeedFailureText(fed); }});
}


int ReadFlytecTrackList(AccessJob& job) {
  TrackDirectory& directory = FlytecDataOf(job).directory;
  ReportStatus(job, "Requesting track list");
  // Emptied before the request, so a failed write cannot leave an older list looking current.
  directory.Clear();
  if (SendFlytecRequest(job, "$PBRTL,*74") != 0) {
    ReportError(job, "E500 COM port write error", kListCaption);
    return -1;
  }
  Receiver rx(job, ReceiveOptions::OnLine(job));
  LineCollector line(FlytecLine(kListLineMax));
  // No line marks the end of the list; a second of silence does. Returning false from the callback
  // stops the reception as kDone, which is why that end counts as a failure below.
  const ReceiveEnd end = rx.ReceiveLines(line, ReceiveLimit::Silence(kListSilence), [&](std::string_view text) {
    return TakeTrackListLine(job, text, directory) == 0;
  });
  switch (end) {
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
    case ReceiveEnd::kAborted:
    case ReceiveEnd::kDone:  // a line refused, after its message
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E503 COM port read error", kListCaption);
      return -1;
  }
  const int found = directory.FilledCount();
  ReportStatus(job, FillPlaceholders("% tracks in track list found", found));
  return found > 0 ? 0 : -1;
}

int DownloadFlytecTracks(AccessJob& job) {
  TrackDirectory& directory = FlytecDataOf(job).directory;
  const bool listUsed = directory.listUsed;
  std::vector<int> slots;
  // Slots are collected in ascending order, which is also the order of the requests.
  for (int n = 0; n < kTrackSlotCount; ++n) {
    if (directory.selected.test(static_cast<std::size_t>(n))) slots.push_back(n);
  }
  // One pass is still needed without a list; the 0 merely stands for the current track.
  if (!listUsed) slots = {0};

  RawIgcBuffer raw;
  try {
    raw.text.reserve(kRawStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "E200 Track log memory allocation", kReadTrackCaption);
    return -1;
  }
  IgcReceiver receiver;
  receiver.raw = &raw.text;
  std::vector<TrackPoint> joined;
  bool everyTrackSigned = true;
  for (int slot : slots) {
    if (ReceiveFlytecTrack(job, slot, listUsed, receiver, FlytecTrackFetch{}) != 0) return -1;
    const IgcTrackState& track = receiver.track;
    // One track without a G record is enough to make the joined result unsigned.
    if (track.gRecords == 0) everyTrackSigned = false;
    // Overwritten on each pass, so with several slots the values of the last one remain.
    raw.firstFixTime = track.startTime;
    raw.manufacturer = track.manufacturer;
    raw.identifier = track.identifier;
    // The points are moved out, so the receiver's track is used up here and the next pass has to
    // start a new one.
    if (JoinTracks(joined, std::move(receiver.track.points)) != 0) {
      ReportError(job, kOverlappingTracksText, kReadTrackCaption);
      return -1;
    }
  }
  if (slots.size() > 1) {
    ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(joined.size())));
  }
  return HandOverIgcDownload(job, std::move(joined), std::move(raw), everyTrackSigned, kReadTrackCaption);
}

// --- the job routines ---

int FlytecReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.HasPressureAltitude = 1;
  int result = QueryFlytecProduct(job);
  if (result == 0 && job.settings.CompMode) result = ReadFlytecWaypoints(job, true);
  FlytecJobData& data = FlytecDataOf(job);
  TrackDirectory& directory = data.directory;
  // Reset first, so a model without a track list takes the current track whatever an earlier run
  // left behind.
  directory.listUsed = false;
  if (result == 0 && FlytecHasTrackList(data.product.name, data.product.software)) {
    result = ReadFlytecTrackList(job);
    if (result == 0) result = SelectJobTracks(job, directory, kReadTrackCaption);
    directory.listUsed = true;
  }
  if (result == 0) result = DownloadFlytecTracks(job);
  // Only a result of 0 turns this off, and at this point 0 can only come from a download in which
  // some track had no G record.
  job.GRecordAllowed = result != 0 ? 1 : 0;
  return result;
}

int FlytecFlightList(AccessJob& job) {
  if (QueryFlytecProduct(job) != 0) return -1;
  FlytecJobData& data = FlytecDataOf(job);
  // A model without a list fails here without a message of its own, since there is nothing to ask
  // for.
  if (!FlytecHasTrackList(data.product.name, data.product.software)) return -1;
  if (ReadFlytecTrackList(job) != 0) return -1;
  return HandOverFlightList(job, data.directory);
}

}  // namespace kx
