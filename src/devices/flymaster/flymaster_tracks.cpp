/*
 * Reads the track list, then fetches the chosen flights one by one as binary blocks and joins them
 * into the job's points. The list fills the directory in the job's Flymaster data, and the start
 * time of each selected slot becomes the request for its track. Received bytes pass through
 * FlymasterBlockFramer into TrackReception, which checks, stores and acknowledges block by block.
 * A key position has to come before deltas, and flight information before the end of the track.
 * The job's points are replaced only after every selected track has been received and joined.
 */
#include "devices/flymaster/flymaster_tracks.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/download_progress.h"
#include "devices/common/nmea_split.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_join.h"
#include "devices/flymaster/flymaster_link.h"
#include "devices/flymaster/flymaster_waypoints.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read GPS track data";
constexpr char kTrackCaption[] = "Read GPS track log";
constexpr std::size_t kListLineMax = 79;
constexpr std::size_t kListChunk = 200;
constexpr std::size_t kTrackChunk = 100;
constexpr std::chrono::milliseconds kListSilence{2000};
constexpr std::chrono::milliseconds kTrackSilence{3000};
constexpr std::size_t kPointsStart = 1000;
constexpr std::size_t kFlightInfoMin = 63;
// The last field of a key position is the time at offsets 13 to 16, hence 17 bytes.
constexpr std::size_t kKeyPositionMin = 17;
// 90 * 60000, and 180 * 60000 for the longitude; a value equal to its limit is still accepted.
constexpr std::int32_t kLatitudeLimit = 5400000;
constexpr std::int32_t kLongitudeLimit = 10800000;
constexpr double kToSemicircles = 198.8410785185;  // 2^31 / 10800000
constexpr TrackTime kFrom2000 = 315619200;         // 1989-12-31 to 2000-01-01
constexpr char kListCountText[] = "Number of tracks detected unequal to track count indication";
constexpr char kListCutText[] = "The instrument fell silent in the middle of the track list";

// Little-endian. The caller must have checked that at + 3 lies inside the payload. The top byte is
// made unsigned first, because shifting it by 24 as an int could reach the sign bit.
std::int32_t Signed32(const std::vector<std::uint8_t>& p, std::size_t at) {
  const std::uint32_t v = p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
  return static_cast<std::int32_t>(v);
}
std::uint32_t Unsigned32(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::uint32_t>(Signed32(p, at));
}
// Narrowed to 16 bits with a sign before widening, so the bytes FE FF (0xFFFE) give -2 and not
// 65534.
std::int32_t Signed16(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)));
}

// Rounds to the nearest semicircle, halves away from zero, so both hemispheres are treated alike.
// 45 degrees arrives as 2700000 and gives 536870912, which is 2^29.
std::int32_t ToSemicircles(std::int32_t value) {
  const double v = value * kToSemicircles;
  return static_cast<std::int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// What the lines of a track list said: how many came and how many each
// said there are.
struct TrackListTally {
  int lines = 0;
  std::optional<std::uint64_t> stated;
  bool disagree = false;  // two lines stated different counts
};

// The count field, read as the entry parser accepted it: digits with
// blanks around them.
std::uint64_t StatedCount(std::string_view field) {
  std::uint64_t n = 0;
  for (char c : field) {
    // Once n has reached 10^12 further digits are dropped, so a long run of digits cannot
    // overflow. Such a count still differs from any real number of lines and is refused later.
    if (c >= '0' && c <= '9') n = n < 1000000000000ull ? n * 10 + static_cast<std::uint64_t>(c - '0') : n;
  }
  return n;
}

// One track list line; 0, or -1 after its message.
int TakeTrackListLine(AccessJob& job, std::string_view line, TrackDirectory& directory, TrackListTally& tally) {
  std::vector<std::string_view> fields;
  if (SplitNmeaSentence(line, fields, 10) < 6) {
    ReportError(job, "Too few parameters", kListCaption);
    return -1;
  }
  if (fields[0] != "$PFMLST") {
    ReportError(job, "Bad NMEA identifier", kListCaption);
    return -1;
  }
  const TrackListEntry entry = ParseTrackListEntry(std::span(fields).subspan(1));
  if (entry.code != TrackListEntry::kOk) {
    ReportError(job, TrackListEntryText(entry.code), kListCaption);
    return -1;
  }
  const std::uint64_t stated = StatedCount(fields[1]);
  if (tally.stated && *tally.stated != stated) tally.disagree = true;
  if (!tally.stated) tally.stated = stated;
  // Counted even when the index has no slot, because the stated number is compared with the lines
  // received and not with the slots filled. A repeated index overwrites its slot and counts again.
  ++tally.lines;
  if (entry.index < static_cast<std::uint32_t>(kTrackSlotCount)) {
    directory.slots[entry.index] = TrackSlot{entry.start, entry.duration};
  }
  return 0;
}

// The request of one recorded track: its start as yymmddhhmmss.
std::string TrackRequest(TrackTime start) {
  // A track is asked for by its start, so the time from the list has to go back unchanged. A start
  // of 2012-07-04 09:05:03 gives "PFMDNL,120704090503," before framing.
  const CalendarTime c = TrackTimeToCalendar(start);
  char body[40];
  std::snprintf(body, sizeof body, "PFMDNL,%02d%02d%02d%02d%02d%02d,", c.year - 2000, c.month, c.day, c.hour,
                c.minute, c.second);
  return FlymasterSentence(body, false);
}

bool SendByte(AccessJob& job, std::uint8_t byte) { return WriteSerialBytes(job, &byte, 1) == 0; }

// One track being received: the blocks in, the points out.
class TrackReception {
 public:
  // Keeps references only, so the job, the points and the progress must outlive it. One object
  // serves one track: the key position and the end flags are not reset.
  TrackReception(AccessJob& job, std::vector<TrackPoint>& points, DownloadProgress& progress)
      : job_(job), points_(points), progress_(progress) {}

  // False stops the receive: the track ended (Ended()) or failed (after
  // its reply byte and message).
  bool Take(std::uint8_t byte) {
    // Most of the work below runs once per complete block, since bytes inside one only advance the
    // framer. A wrong check byte ends the download without a second try.
    switch (framer_.Push(byte)) {
      case FlymasterBlockFramer::kMore:
        return true;
      case FlymasterBlockFramer::kBadCheck:
        SendByte(job_, kFlymasterBadCheck);
        return Fail("E205 Bad checksum in data block");
      case FlymasterBlockFramer::kBlock:
        break;
    }
    const std::vector<std::uint8_t>& p = framer_.Payload();
    switch (framer_.Type()) {
      case kFlymasterFlightInfo: {
        if (p.size() < kFlightInfoMin) return Cancel("E205 Bad flight info block length");
        FlymasterFlightInfo& info = FlymasterDataOf(job_).flightInfo;
        info.firmwareMajor = p[0];
        info.firmwareMinor = p[1];
        info.serial = Unsigned32(p, 4);
        info.received = true;
        return Acknowledge();
      }
      case kFlymasterKeyPosition: {
        if (p.size() < kKeyPositionMin) return Cancel("E205 Bad key track position block length");
        FlymasterPosition k;
        k.latitude = Signed32(p, 1);
        k.longitude = Signed32(p, 5);
        k.altitude = Signed16(p, 9);
        k.pressure = Signed16(p, 11);
        k.time = Unsigned32(p, 13);
        // InRange looks at current_, so the key is copied there before the check. haveKey_ follows
        // only when the key has passed.
        current_ = k;
        if (!InRange()) return false;
        haveKey_ = true;
        // Stored first, because the acknowledgement lets the instrument send the next block.
        return Store() && Acknowledge();
      }
      case kFlymasterDeltas: {
        if (!haveKey_) return Cancel("E205 Missing key track position block");
        // A record has six bytes, so 12 bytes hold two points. With a remainder the record borders
        // would be uncertain.
        if (p.empty() || p.size() % 6 != 0) return Cancel("E205 Bad track position block length");
        for (std::size_t at = 0; at < p.size(); at += 6) {
          // Each record adds to the point before it, which may come from the previous block, so
          // none can be skipped. The position and height steps are signed, the time step is
          // unsigned. From latitude 2700000, steps of FE and then 03 lead to 2699998 and 2700001.
          // The first byte of a record is not used.
          current_.latitude += static_cast<std::int8_t>(p[at + 1]);
          current_.longitude += static_cast<std::int8_t>(p[at + 2]);
          current_.altitude += static_cast<std::int8_t>(p[at + 3]);
          current_.pressure += static_cast<std::int8_t>(p[at + 4]);
          current_.time += p[at + 5];
          // A corrupt record must not carry the track over a pole or
          // round the date line into the other side of the world.
          if (!InRange()) return false;
          if (!Store()) return false;
        }
        return Acknowledge();
      }
      default: {  // the end of the track
        const FlymasterFlightInfo& info = FlymasterDataOf(job_).flightInfo;
        if (!info.received) return Cancel("E205 Missing flight info block");
        // A track without a single position is no flight, however cleanly
        // it ended.
        if (points_.empty()) return Fail("No points detected");
        char text[80];
        std::snprintf(text, sizeof text, "Flymaster F1, V%d.%d, S/N %u", info.firmwareMajor, info.firmwareMinor,
                      info.serial);
        job_.DeviceDescription = text;
        // The end block gets no acknowledgement; this flag marks the stop as a success.
        ended_ = true;
        return false;
      }
    }
  }

  bool Ended() const { return ended_; }
  bool Failed() const { return failed_; }

 private:
  // The false result also ends a good track, so failed_ is what tells the two apart.
  bool Fail(std::string_view text) {
    ReportError(job_, text, kTrackCaption);
    failed_ = true;
    return false;
  }
  // The instrument is told to stop before the message appears, so it is not left waiting for the
  // reply to its block.
  bool Cancel(std::string_view text) {
    SendByte(job_, kFlymasterCancel);
    return Fail(text);
  }
  // The range checks of a position; false after the cancel and message.
  bool InRange() {
    if (current_.latitude < -kLatitudeLimit || current_.latitude > kLatitudeLimit) {
      return Cancel("E205 Latitude outside valid range");
    }
    if (current_.longitude < -kLongitudeLimit || current_.longitude > kLongitudeLimit) {
      return Cancel("E205 Longitude value outside valid range");
    }
    return true;
  }
  bool Acknowledge() {
    if (SendByte(job_, kFlymasterAck)) return true;
    return Fail("E202 COM port write error");
  }
  bool Store() {
    TrackPoint point = FlymasterPoint(current_);
    // Each received track therefore begins with a marked point, also when several are fetched.
    if (points_.empty()) point.flags |= kTrackPointStart;
    try {
      // Grows by doubling from the 1000 points reserved beforehand, so a long track is seldom
      // moved in memory. When memory runs out the transfer is cancelled here, and the exception
      // does not escape through the receiver.
      if (points_.size() == points_.capacity()) points_.reserve(points_.capacity() * 2);
      points_.push_back(point);
    } catch (const std::bad_alloc&) {
      return Cancel("E205 Memory allocation error");
    }
    const std::int64_t count = progress_.AddPoint(point);
    // Shown at every 200th point only, so the display does not slow the replies to each block.
    if (count % 200 == 0) {
      progress_.ReportPosition("Track position % (%m %s)");
      progress_.NotifyProgress();
    }
    return true;
  }

  AccessJob& job_;
  std::vector<TrackPoint>& points_;
  DownloadProgress& progress_;
  FlymasterBlockFramer framer_;
  FlymasterPosition current_;
  bool haveKey_ = false;
  bool ended_ = false;
  bool failed_ = false;
};


// Receives one listed track into points. 0, or -1 after its message.
int ReceiveFlymasterTrack(AccessJob& job, int slot, std::vector<TrackPoint>& points) {
  const TrackSlot& entry = FlymasterDataOf(job).directory.slots[static_cast<std::size_t>(slot)];
  try {
    // The caller reuses this vector, and the join may have moved its contents away, so it is
    // cleared before use.
    points.clear();
    points.reserve(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "E201 Track log memory allocation", kTrackCaption);
    return -1;
  }
  // Slots count from 0, the text from 1: slot 4 is shown as track log 5.
  ReportStatus(job, FillPlaceholders("Requesting track log %", slot + 1));
  if (WriteSerialText(job, TrackRequest(entry.start)) != 0) {
    ReportError(job, "E202 COM port write error", kTrackCaption);
    return -1;
  }
  // Each track must bring its own flight information.
  FlymasterDataOf(job).flightInfo.received = false;
  DownloadProgress progress(job);
  progress.Begin(entry.duration);
  TrackReception reception(job, points, progress);
  // The instrument sends one block and waits for its acknowledgement.
  Receiver rx(job, ReceiveOptions{false, kTrackChunk, true});
  const ReceiveEnd end =
      rx.Receive(ReceiveLimit::Silence(kTrackSilence), [&](std::uint8_t byte) { return reception.Take(byte); });
  switch (end) {
    case ReceiveEnd::kDone:
      // The receive ends this way both at the end block and after a failure, so the reception is
      // asked which it was.
      if (reception.Failed()) return -1;
      break;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportStatus(job, "Timeout receiving data");
      SendByte(job, kFlymasterCancel);
      ReportError(job, "E203 Timeout receiving data", kTrackCaption);
      return -1;
    // An aborted job gets no message, but the instrument is still told to stop.
    case ReceiveEnd::kAborted:
      SendByte(job, kFlymasterCancel);
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E204 COM port read error", kTrackCaption);
      return -1;
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(points.size())));
  return 0;
}

void ShowAlways(AccessJob& job, const std::string& text) {
  WithJobUi(job, [&](Ui& ui) { ui.ShowError(text, kTrackCaption); });
}

// Joins the new track with those before it; 0, or -1 after its message box.
int JoinFlymasterTrack(AccessJob& job, std::vector<TrackPoint>& joined, std::vector<TrackPoint>& next) {
  if (!joined.empty() && !next.empty()) {
    const TrackTime a0 = joined.front().time, a1 = joined.back().time;
    const TrackTime b0 = next.front().time, b1 = next.back().time;
    // The new track must lie wholly before or wholly after the joined ones; sharing one second
    // already counts as overlap. With 1000 to 2000 joined, 2001 to 2500 and 500 to 999 are
    // accepted, 2000 to 2500 is not. Only the outer ends are compared, so a track in the gap
    // between two earlier ones is refused as well.
    if (!(b0 > a1 || b1 < a0)) {
      char text[80];
      std::snprintf(text, sizeof text, "Overlapping tracks (%08X,%08X)(%08X,%08X)", a0, a1, b0, b1);
      ShowAlways(job, text);
      return -1;
    }
  }
  try {
    if (JoinTracks(joined, std::move(next)) != 0) return -1;  // ruled out above
  } catch (const std::bad_alloc&) {
    WithJobUi(job, [](Ui& ui) { ui.ShowSystemError("Track log memory allocation", ENOMEM); });
    return -1;
  }
  return 0;
}

bool PowerOffWanted(const AccessJob& job) {
  // An unattended job decides by its own flag alone, even when that is false; the stored setting
  // counts for the others.
  if (job.unattended) return job.unattended->powerOff;
  return job.settings.FlymasterPwrOff != 0;
}

// Downloads the selected slots in order and joins them. 0, or -1 after its
// message (the points joined so far are dropped).
int DownloadFlymasterTracks(AccessJob& job) {
  TrackDirectory& directory = FlymasterDataOf(job).directory;
  std::vector<TrackPoint> joined;
  std::vector<TrackPoint> track;
  // Slots are taken in ascending order. The first failure returns before job.points is assigned,
  // so the job keeps the points it had.
  for (int n = 0; n < kTrackSlotCount; ++n) {
    if (!directory.selected.test(static_cast<std::size_t>(n))) continue;
    if (ReceiveFlymasterTrack(job, n, track) != 0) return -1;
    if (JoinFlymasterTrack(job, joined, track) != 0) return -1;
  }
  job.points = std::move(joined);
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(job.points.size())));
  // The flight is in; an instrument that misses its power-off stays on,
  // which must not cost the download.
  if (PowerOffWanted(job)) WriteSerialText(job, "$PFMOFF*14\r\n");
  return 0;
}

void SetFinalIdentity(AccessJob& job) {
  const FlymasterJobData& data = FlymasterDataOf(job);
  // Called after a failure as well, when DeviceModel may not have been filled; the identity is
  // then left alone.
  if (!data.productRead) return;
  char text[64];
  std::snprintf(text, sizeof text, "%s: %u", job.DeviceModel.c_str(), data.flightInfo.serial);
  job.DeviceIdentity = text;
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
}

}  // namespace

// A state machine fed one byte at a time, reporting kBlock on the last byte of a block. A1 A1 02
// 10 20 32 is a key position type with length 2 and payload 10 20; the check is 02 ^ 10 ^ 20 = 32,
// all in hex. Inside a payload, A0 to A3 are plain data.
FlymasterBlockFramer::Result FlymasterBlockFramer::Push(std::uint8_t byte) {
  const bool isType = byte >= kFlymasterFlightInfo && byte <= kFlymasterEndOfTrack;
  switch (state_) {
    case kWaiting:
      if (isType) {
        type_ = byte;
        state_ = kTyped;
      }
      return kMore;
    case kTyped:
      if (byte == type_) {
        // No length follows here; the payload is cleared so that the previous block's bytes do not
        // remain in it.
        if (type_ == kFlymasterEndOfTrack) {
          state_ = kWaiting;
          payload_.clear();
          return kBlock;
        }
        state_ = kLength;
      } else if (isType) {
        // A different type byte may begin a pair of its own: A1 A2 A2 is read as type A2.
        type_ = byte;
      } else {
        state_ = kWaiting;
      }
      return kMore;
    case kLength:
      length_ = byte;
      sum_ = byte;
      payload_.clear();
      // An empty block goes straight to its check byte, which must then be 0. In kPayload the size
      // would already be past the length after one byte.
      state_ = length_ == 0 ? kCheck : kPayload;
      return kMore;
    case kPayload:
      payload_.push_back(byte);
      sum_ ^= byte;
      if (payload_.size() == length_) state_ = kCheck;
      return kMore;
    case kCheck:
      // The framer is ready for a new block whether or not the check matches.
      state_ = kWaiting;
      return byte == sum_ ? kBlock : kBadCheck;
  }
  return kMore;
}

std::int32_t FlymasterPressureAltitude(std::int32_t pressure) {
  // The sign is dropped. A pressure of 9000 is 900 hPa and gives 988 m, with height zero at
  // 1013.25 hPa.
  const double hpa = std::fabs(pressure * 0.1);
  // Half away from zero: below sea level too, -10.5 m is -11 m, not -10.
  return static_cast<std::int32_t>(std::lround(44307.69 * (1.0 - std::pow(hpa / 1013.25, 0.190284))));
}

TrackPoint FlymasterPoint(const FlymasterPosition& position) {
  TrackPoint p;
  p.latitude = ToSemicircles(position.latitude);
  p.longitude = -ToSemicircles(position.longitude);
  p.altitude = position.altitude * 10;
  p.pressureAltitude = FlymasterPressureAltitude(position.pressure);
  // The program counts from 1989-12-31, so the instrument's 0 becomes 315619200.
  p.time = position.time + kFrom2000;
  return p;
}

int ReadFlymasterTrackList(AccessJob& job) {
  TrackDirectory& directory = FlymasterDataOf(job).directory;
  ReportStatus(job, "Requesting track list");
  if (WriteSerialText(job, "$PFMDNL,LST,*72\r\n") != 0) {
    ReportError(job, "E500 COM port write error", kListCaption);
    return -1;
  }
  Receiver rx(job, ReceiveOptions{false, kListChunk});
  FlymasterLines line(LinePolicy{'$', kListLineMax, true});
  TrackListTally tally;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    // Goes on while no line is complete or the completed one was accepted; a refused line ends the
    // receive as kDone.
    return !line.Push(byte) || TakeTrackListLine(job, line.Line(), directory, tally) == 0;
  });
  switch (end) {
    // Two seconds of silence are the regular end of the list, so this is no error yet.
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
  if (line.Open()) {
    ReportError(job, kListCutText, kListCaption);
    return -1;
  }
  // Each line says how many there are: a line lost on the way must not
  // drop a flight from the list unseen.
  if (tally.lines > 0 && (tally.disagree || *tally.stated != static_cast<std::uint64_t>(tally.lines))) {
    ReportError(job, kListCountText, kListCaption);
    return -1;
  }
  // With no line at all the count check is passed over, and the status shown here explains the -1.
  const int found = directory.FilledCount();
  ReportStatus(job, FillPlaceholders("% tracks in track list found", found));
  return found > 0 ? 0 : -1;
}

int FlymasterReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.HasPressureAltitude = 1;
  job.GRecordAllowed = 1;
  int result = QueryFlymasterProduct(job);
  // A failure in the waypoints stops the job before the track list is requested.
  if (result == 0 && job.settings.CompMode) result = ReadFlymasterWaypoints(job, true);
  if (result == 0) result = ReadFlymasterTrackList(job);
  TrackDirectory& directory = FlymasterDataOf(job).directory;
  if (result == 0) {
    result = SelectJobTracks(job, directory, kTrackCaption);
  }
  if (result == 0) {
    // Set before the download, so it holds even when a track fails.
    directory.listUsed = true;
    result = DownloadFlymasterTracks(job);
  }
  SetFinalIdentity(job);
  return result;
}

int FlymasterFlightList(AccessJob& job) {
  // The query comes first because it opens the port that the list request is written to.
  if (QueryFlymasterProduct(job) != 0) return -1;
  if (ReadFlymasterTrackList(job) != 0) return -1;
  return HandOverFlightList(job, FlymasterDataOf(job).directory);
}

}  // namespace kx
