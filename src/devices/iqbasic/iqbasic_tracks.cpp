/*
 * Reads the track list and downloads the chosen tracks as IGC text. IqReadTrack runs the whole
 * chain: product query, a pass over the waypoints in CompMode, track list, selection and download;
 * IqFlightList stops after the list and hands it over. The steps share the job's IqJobData, where
 * one slot index ties together a directory entry, its selection bit and the track number to ask
 * for. Each selected slot is received with the same IgcReceiver and joined to the points before
 * it.
 */
#include "devices/iqbasic/iqbasic_tracks.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <new>
#include <vector>

#include "access/receive.h"
#include "devices/common/download_progress.h"
#include "devices/common/igc_download.h"
#include "devices/common/igc_line.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_directory.h"
#include "devices/common/track_join.h"
#include "devices/iqbasic/iqbasic_link.h"
#include "devices/iqbasic/iqbasic_waypoints.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read track list";
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr std::chrono::milliseconds kTrackSilence{2000};
constexpr std::chrono::milliseconds kBeforeTrackRequest{500};
constexpr std::size_t kRawStart = 20000;
constexpr std::size_t kPointsStart = 2000;

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// Leading digits of s, taken off it; nothing when there are none or the
// value passes limit.
std::optional<std::uint64_t> TakeNumber(std::string_view& s, std::uint64_t limit) {
  std::uint64_t value = 0;
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    value = value * 10 + static_cast<unsigned>(s[n] - '0');
    // Testing after every digit keeps the value near the limit, so even the largest limit used,
    // 0xFFFFFFFF, cannot overflow 64 bits. On failure s is left as it was.
    if (value > limit) return std::nullopt;
    ++n;
  }
  if (n == 0) return std::nullopt;
  s.remove_prefix(n);
  return value;
}

// "a<sep>b<sep>c" after blanks, nothing after it.
std::optional<std::array<std::uint64_t, 3>> ReadTriple(std::string_view s, char sep, std::uint64_t firstLimit) {
  // Blanks are skipped before the first number and nowhere else, so "1: 02:03" and a trailing
  // blank are both refused. Single digits are accepted.
  SkipBlanks(s);
  std::array<std::uint64_t, 3> parts{};
  for (int k = 0; k < 3; ++k) {
    const auto v = TakeNumber(s, k == 0 ? firstLimit : 99);
    if (!v) return std::nullopt;
    parts[static_cast<std::size_t>(k)] = *v;
    if (k < 2) {
      if (s.empty() || s.front() != sep) return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return parts;
}

// Seconds from "h:m:s": "1:02:03" gives 3600 + 120 + 3 = 3723. The caller sets the hour limit, 23
// for a time of day and 99 for a duration.
std::optional<std::uint32_t> ReadClock(std::string_view s, std::uint64_t maxHours) {
  const auto t = ReadTriple(s, ':', maxHours);
  if (!t || (*t)[1] > 59 || (*t)[2] > 59) return std::nullopt;
  return static_cast<std::uint32_t>((*t)[0] * 3600 + (*t)[1] * 60 + (*t)[2]);
}

std::optional<TrackTime> ReadDate(std::string_view s) {
  const auto d = ReadTriple(s, '.', 99);
  if (!d) return std::nullopt;
  const auto yy = static_cast<int>((*d)[0]);
  const auto month = static_cast<int>((*d)[1]);
  const auto day = static_cast<int>((*d)[2]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return std::nullopt;
  // Years run from 2000 to 2099, where a remainder of 0 by 4 is the complete leap year rule:
  // "24.02.29" passes and "23.02.29" does not.
  if (month == 2 && (day > 29 || (day == 29 && yy % 4 != 0))) return std::nullopt;
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(2000 + yy);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  return CalendarToTrackTime(c);
}

// Empty fields are kept, so "a;;b" gives three and a line without ";" gives one. The views point
// into the caller's text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t semi = line.find(';');
    fields.push_back(line.substr(0, semi));
    if (semi == std::string_view::npos) break;
    line.remove_prefix(semi + 1);
  }
  return fields;
}

std::string BadRecordTypeText(int byte) {
  char text[40];
  // The mask keeps a negative value to two digits; -1 prints as FF.
  std::snprintf(text, sizeof text, "Bad record type (%02X)", static_cast<unsigned>(byte) & 0xFFu);
  return text;
}

// After "HFDTE", without the CR the instrument ended the line with.
std::string DateLineText(std::string_view line) {
  std::string_view rest = line.size() > 5 ? line.substr(5) : std::string_view{};
  while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return std::string(rest);
}

std::string FeedFailureText(const IgcFeedResult& fed, const IgcReceiver& receiver) {
  switch (fed.kind) {
    case IgcFeedResult::kOk:
      break;
    case IgcFeedResult::kBadRecordType:
      return BadRecordTypeText(fed.value);
    case IgcFeedResult::kLineTooLong:
      return "Too long sentence";
    case IgcFeedResult::kFormatError:
      // A bad date is reported with the text of the line itself, which tells the user more than a
      // number. Other format errors show their code.
      if (fed.value == -kIgcDateYear) return "HFDTE sentence error: " + DateLineText(receiver.lines.Line());
      return FillPlaceholders("Format error % in IGC sentence", fed.value);
    case IgcFeedResult::kNoMemory:
      return IqMemoryText("Track log memory allocation");
  }
  return {};
}

std::string OverlapText(const std::vector<TrackPoint>& joined, const std::vector<TrackPoint>& next) {
  char text[80];
  std::snprintf(text, sizeof text, "Overlapping tracks (%08X,%08X)(%08X,%08X)", joined.front().time,
                joined.back().time, next.front().time, next.back().time);
  return text;
}

// Requests one slot's track and receives it. 0, or -1 after its message.
int ReceiveIqTrack(AccessJob& job, int slot, IgcReceiver& receiver) {
  IqJobData& data = IqDataOf(job);
  try {
    // The receiver is reused for all tracks, so its track state has to be started anew before each
    // request.
    receiver.StartTrack(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, IqMemoryText("Track log memory allocation"), kIqTrackCaption);
    return -1;
  }
  ReportStatus(job, FillPlaceholders("Requesting track log %", slot + 1));
  if (!JobPause(job, kBeforeTrackRequest)) return -1;
  if (SendIqCommand(job, IqTrackRequest(data.trackNumbers[static_cast<std::size_t>(slot)])) != 0) {
    ReportError(job, "COM port write error", kIqTrackCaption);
    return -1;
  }
  DownloadProgress progress(job);
  // The duration from the track list gives the progress display its scale, so the list must have
  // been read before any download.
  progress.Begin(data.directory.slots[static_cast<std::size_t>(slot)].duration);
  const IgcLineCallback afterLine = [&](const IgcTrackState& track, bool pointAdded) {
    // Lines that add no point leave the progress untouched.
    if (!pointAdded) return;
    const std::int64_t count = progress.AddPoint(track.points.back());
    if (count == 1) {
      ReportStatus(job, "Receiving track log");
    } else if (count % 100 == 1) {
      progress.ReportPosition("Track position % (%m %s)");
      progress.NotifyProgress();
    }
  };
  return ReceiveIgcTrackText(job, receiver, ReceiveOptions::OnLine(job, kIqChunk), kTrackSilence, afterLine,
                             {kIqTrackCaption, "COM port read error", "Track log line end missing",
                              [&receiver](const IgcFeedResult& fed) { return FeedFailureText(fed, receiver); }});
}

}  // namespace

std::optional<IqTrackListLine> ParseIqTrackListLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  // Five fields are needed; the fourth is not examined and any after the fifth are ignored.
  // "7;24.05.01;10:00:00;x;1:30:00" gives track 7, starting 36000 seconds into that day and
  // lasting 5400.
  if (fields.size() < 5) return std::nullopt;
  std::string_view numberText = fields[0];
  const auto number = TakeNumber(numberText, 0xFFFFFFFFull);
  // The whole field must be digits. Unlike the date and the times, the number may not have blanks
  // before it.
  if (!number || !numberText.empty()) return std::nullopt;
  const auto date = ReadDate(fields[1]);
  const auto start = ReadClock(fields[2], 23);
  const auto duration = ReadClock(fields[4], 99);
  if (!date || !start || !duration) return std::nullopt;
  return IqTrackListLine{static_cast<std::uint32_t>(*number), *date + *start, *duration};
}

std::string IqTrackRequest(std::uint32_t trackNumber) {
  char text[16];
  // Track 10 gives "ACT_21_0A"; for 300, which is 0x12C, the low byte gives "ACT_21_2C".
  std::snprintf(text, sizeof text, "ACT_21_%02X", trackNumber & 0xFFu);
  return text;
}

int ReadIqTrackList(AccessJob& job) {
  IqJobData& data = IqDataOf(job);
  // Directory and track numbers are emptied together, so that a failed or shorter list leaves no
  // number from an earlier one.
  data.directory.Clear();
  data.trackNumbers.fill(0);
  ReportStatus(job, "Requesting track list");
  if (SendIqCommand(job, "ACT_20_  ") != 0) {
    ReportError(job, "COM port write error", kListCaption);
    return -1;
  }
  Receiver rx(job, ReceiveOptions::OnLine(job, kIqChunk));
  IqLineCollector line;
  int filled = 0;
  // The callback never stops the reception: the list has no end mark here, and a second of silence
  // closes it. Lines that do not parse are passed over, and entries beyond the last slot are read
  // but not kept.
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    if (!line.Push(byte)) return true;
    const auto entry = ParseIqTrackListLine(line.Line());
    if (entry && filled < kTrackSlotCount) {
      // Start, duration and number go to the same index, which the download relies on when it
      // looks up a selected slot.
      data.directory.slots[static_cast<std::size_t>(filled)] = TrackSlot{entry->start, entry->duration};
      data.trackNumbers[static_cast<std::size_t>(filled)] = entry->number;
      ++filled;
    }
    return true;
  });
  switch (end) {
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", kListCaption);
      return -1;
  }
  if (filled == 0) {
    ReportError(job, "No tracks found", kListCaption);
    return -1;
  }
  ReportStatus(job, FillPlaceholders("% tracks in track list found", filled));
  return 0;
}

int DownloadIqTracks(AccessJob& job) {
  TrackDirectory& directory = IqDataOf(job).directory;
  RawIgcBuffer raw;
  try {
    raw.text.reserve(kRawStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, IqMemoryText("Track log memory allocation"), kIqTrackCaption);
    return -1;
  }
  IgcReceiver receiver;
  // The receiver holds a pointer to raw.text, so raw has to stay in place until the last track is
  // received; it is moved away in the final call.
  receiver.raw = &raw.text;
  receiver.options.strictDate = true;
  std::vector<TrackPoint> joined;
  bool everyTrackSigned = true;
  int tracks = 0;
  for (int slot = 0; slot < kTrackSlotCount; ++slot) {
    if (!directory.selected.test(static_cast<std::size_t>(slot))) continue;
    if (ReceiveIqTrack(job, slot, receiver) != 0) return -1;
    IgcTrackState& track = receiver.track;
    // A single track without a G record clears the flag for the whole download.
    if (track.gRecords == 0) everyTrackSigned = false;
    // These are overwritten for every track, so the values handed over are those of the last one
    // downloaded.
    raw.firstFixTime = track.startTime;
    raw.manufacturer = track.manufacturer;
    raw.identifier = track.identifier;
    // The text has to be made before the join, because the points are moved into JoinTracks and
    // cannot be relied on afterwards.
    const std::string overlap = joined.empty() ? std::string() : OverlapText(joined, track.points);
    if (JoinTracks(joined, std::move(track.points)) != 0) {
      ReportError(job, overlap, kIqTrackCaption);
      return -1;
    }
    ++tracks;
  }
  if (tracks > 1) ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(joined.size())));
  return HandOverIgcDownload(job, std::move(joined), std::move(raw), everyTrackSigned, kIqTrackCaption);
}

int IqReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.HasPressureAltitude = 1;
  int result = QueryIqProduct(job);
  // In this mode the waypoints are searched for pilot identification and the job's own waypoint
  // list is not changed.
  if (result == 0 && job.settings.CompMode) result = ReadIqWaypoints(job, true);
  if (result == 0) result = ReadIqTrackList(job);
  if (result == 0) {
    TrackDirectory& directory = IqDataOf(job).directory;
    directory.listUsed = true;
    result = SelectJobTracks(job, directory, kIqTrackCaption);
  }
  if (result == 0) result = DownloadIqTracks(job);
  // Here 0 can come from the download alone, as each earlier 0 leads on to the next step. It
  // clears the flag; any other result, -1 included, sets it.
  job.GRecordAllowed = result != 0 ? 1 : 0;
  return result;
}

int IqFlightList(AccessJob& job) {
  if (QueryIqProduct(job) != 0) return -1;
  if (ReadIqTrackList(job) != 0) return -1;
  return HandOverFlightList(job, IqDataOf(job).directory);
}

}  // namespace kx
