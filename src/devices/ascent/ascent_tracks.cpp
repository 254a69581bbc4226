/*
 * Implements the Ascent's three jobs: listing flights, downloading the selected ones as one track,
 * and erasing the log memory. Each starts with QueryAscentStatus, which opens the port and fills
 * the job's device data. The list step then stores start times and durations in the directory and
 * flight numbers beside it under the same slot index, and the download uses that index to request
 * each log. A log is collected whole before it is decoded, and the job receives its points only
 * once every selected flight has succeeded.
 */
#include "devices/ascent/ascent_tracks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/ascent/ascent_link.h"
#include "devices/common/download_progress.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_join.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read track list";
constexpr char kTrackCaption[] = "Read GPS track log";
constexpr char kEraseCaption[] = "Erase tracklog data";
constexpr std::size_t kBufferStart = 10000;
constexpr std::size_t kPointsStart = 5000;
constexpr std::size_t kHeaderSize = 9;
constexpr std::size_t kTimeRecordSize = 7;
constexpr std::size_t kLocationRecordSize = 13;
// Both commands open with 0x03, as does the log request built in ReceiveAscentFlight; the second
// byte selects the action.
constexpr std::uint8_t kListRequest[] = {0x03, 0x05};
constexpr std::uint8_t kEraseRequest[] = {0x03, 0x02};
constexpr std::chrono::milliseconds kEraseSilence{200};
// As in the status request: a line that never falls silent ends a round.
constexpr std::chrono::milliseconds kEraseRoundMax{3000};

int Be16(const std::uint8_t* b) { return b[0] << 8 | b[1]; }

// Grows buffer by doubling, as the instrument's data outgrows it; false
// when memory ran out.
bool Append(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
  try {
    // With the starting capacity of 10000, the 40th full log block would bring the size to 10200,
    // so the capacity goes to 20000. Taking the larger value also covers an addition that doubling
    // would not hold.
    if (buffer.size() + bytes.size() > buffer.capacity()) {
      buffer.reserve(std::max(buffer.capacity() * 2, buffer.size() + bytes.size()));
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Fields are not range-checked. The conversion simply adds days, so 32 January becomes 1 February,
// and a month above 12 counts as January.
TrackTime RecordTime(int year, int month, int day, int hour, int minute, int second) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  c.hour = static_cast<std::uint16_t>(hour);
  c.minute = static_cast<std::uint16_t>(minute);
  c.second = static_cast<std::uint16_t>(second);
  return CalendarToTrackTime(c);
}

std::string OverlapText(TrackTime a0, TrackTime a1, TrackTime b0, TrackTime b1) {
  char text[80];
  std::snprintf(text, sizeof text, "Overlapping tracks (%08X,%08X)(%08X,%08X)", a0, a1, b0, b1);
  return text;
}

}  // namespace

std::string_view AscentLogFaultText(AscentLogFault fault) {
  switch (fault) {
    case AscentLogFault::kNone: return "";
    case AscentLogFault::kIncompleteHeader: return "Incomplete Log data flash header";
    case AscentLogFault::kBadHeaderType: return "Bad Log data flash header type";
    case AscentLogFault::kBadFlightNumber: return "Bad flight number in Log data flash header";
    case AscentLogFault::kTruncatedTime: return "Truncated time record";
    case AscentLogFault::kTruncatedLocation: return "Truncated location record";
    case AscentLogFault::kBadRecordType: return "Bad Log data record type";
    case AscentLogFault::kNoMemory: return "Memory allocation error";
  }
  return "";
}

std::int32_t AscentSemicircles(int degreesMinutes, int tenThousandths) {
  // The first field packs degrees and minutes as decimal digits: 4739 is 47 degrees 39 minutes, or
  // 2859 minutes. The sum is in ten-thousandths of a minute, of which 180 degrees has 108000000.
  const std::int64_t units =
      (static_cast<std::int64_t>(degreesMinutes / 100) * 60 + degreesMinutes % 100) * 10000 + tenThousandths;
  // units x 2^31 / 108000000, rounded half up, in integers.
  constexpr std::int64_t kDivisor = 108000000;
  // Adding kDivisor before dividing by twice kDivisor adds one half, so one unit (19.88) gives 20.
  // Truncation rounds this way only for non-negative values, which is why the caller applies the
  // sign afterwards. With 16-bit fields the product stays within 64 bits.
  return static_cast<std::int32_t>((units * (std::int64_t{1} << 32) + kDivisor) / (2 * kDivisor));
}

// Walks the records by their fixed sizes, judging each by its first byte. On a fault the points
// decoded so far remain in the vector and onPoint has already seen them, so the caller must
// discard them.
AscentLogFault DecodeAscentLog(std::span<const std::uint8_t> log, int flight, std::vector<TrackPoint>& points,
                               const std::function<void(const TrackPoint&)>& onPoint) {
  if (log.size() < kHeaderSize) return AscentLogFault::kIncompleteHeader;
  if (log[0] != 0xFE) return AscentLogFault::kBadHeaderType;
  if (Be16(&log[1]) != flight) return AscentLogFault::kBadFlightNumber;
  bool timed = false;
  bool first = true;
  TrackTime time = 0;
  // The header also begins with 0xFE, so it has to be stepped over or it would be taken for a time
  // record.
  std::size_t at = kHeaderSize;
  while (at < log.size()) {
    const std::uint8_t* r = &log[at];
    const std::size_t left = log.size() - at;
    if (r[0] == 0xFE) {
      if (left < kTimeRecordSize) return AscentLogFault::kTruncatedTime;
      // Only the first time record counts; the instrument stamps each
      // second after it by counting.
      if (!timed) time = RecordTime(2000 + r[6], r[5], r[4], r[1], r[2], r[3]);
      timed = true;
      at += kTimeRecordSize;
    } else if (r[0] >= 0xF8 && r[0] <= 0xFB) {
      if (left < kLocationRecordSize) return AscentLogFault::kTruncatedLocation;
      at += kLocationRecordSize;
      // A position before the first time record has no time to carry, so it is dropped, though its
      // length has been checked.
      if (!timed) continue;
      TrackPoint p;
      // Each stored point advances the clock by one second: after a time record of 12:00:00 the
      // third point gets 12:00:02, even if other time records lie between.
      p.time = time++;
      const std::int32_t lat = AscentSemicircles(Be16(r + 1), Be16(r + 3));
      const std::int32_t lon = AscentSemicircles(Be16(r + 5), Be16(r + 7));
      // Bit 0 set negates the latitude and bit 1 clear negates the longitude, so 0xFA leaves both
      // positive and 0xF9 makes both negative.
      p.latitude = (r[0] & 1) ? -lat : lat;
      p.longitude = (r[0] & 2) ? lon : -lon;
      // The 16-bit value is signed, so FF FF is -1 and is stored as -10.
      p.altitude = static_cast<std::int16_t>(Be16(r + 9)) * 10;
      p.pressureAltitude = 0;
      p.flags = first ? kTrackPointStart : 0u;
      first = false;
      try {
        if (points.size() == points.capacity()) points.reserve(std::max(points.capacity() * 2, kPointsStart));
        points.push_back(p);
      } catch (const std::bad_alloc&) {
        return AscentLogFault::kNoMemory;
      }
      if (onPoint) onPoint(p);
    } else {
      // Filler bytes are faults too, so the log must be cut to each block's stated length before
      // it gets here.
      return AscentLogFault::kBadRecordType;
    }
  }
  return AscentLogFault::kNone;
}

int ReadAscentFlightList(AccessJob& job) {
  AscentJobData& data = DeviceDataOf<AscentJobData>(job);
  TrackDirectory& directory = data.directory;
  // Clearing both tables before anything is sent means a failed request leaves an empty list, not
  // flights from an earlier one.
  directory.Clear();
  data.flightNumbers.fill(0);
  ReportStatus(job, "Requesting track list");
  std::vector<std::uint8_t> list;
  try {
    list.reserve(kBufferStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Memory allocation error", kListCaption);
    return -1;
  }
  const AscentBlockTexts texts{kListCaption, "COM port write error", "COM port read error"};
  bool firstBlock = true;
  const int code = ReceiveAscentBlocks(
      job, kListRequest, kAscentListType, kAscentListPayload, texts,
      [&](int, int, std::span<const std::uint8_t> entry) {
        // Only the first block can mean an empty memory. A zero mark in a later block is stored
        // and ends the parsing loop below.
        if (firstBlock && Be16(entry.data()) == 0) {
          ReportStatus(job, "No tracklogs found");
          ReportError(job, "No tracklogs found", kListCaption);
          return -1;
        }
        firstBlock = false;
        // The whole payload is kept whatever its length byte says, so entries lie exactly
        // kAscentListPayload bytes apart.
        if (!Append(list, entry)) {
          ReportError(job, "Memory allocation error", kListCaption);
          return -1;
        }
        return 0;
      });
  if (code != 0) return -1;

  struct Entry {
    TrackTime start;
    std::uint32_t duration;
    std::uint16_t flight;
  };
  std::vector<Entry> entries;
  // Entries stop at kTrackSlotCount because the slots and flightNumbers are filled by the same
  // index and have no room beyond it.
  for (std::size_t at = 0; at + kAscentListPayload <= list.size() && entries.size() < static_cast<std::size_t>(kTrackSlotCount);
       at += kAscentListPayload) {
    const std::uint8_t* e = &list[at];
    // An entry of 0 marks the end of the list (the instrument's last block
    // may be such a mark rather than a flight).
    if (Be16(e) == 0) break;
    // Bytes 4 to 8 hold hour, minute, day, month and years since 2000; the start has no seconds.
    // The duration is in minutes, so 90 becomes 5400 seconds.
    entries.push_back({RecordTime(2000 + e[8], e[7], e[6], e[4], e[5], 0),
                       static_cast<std::uint32_t>(Be16(e + 9)) * 60, static_cast<std::uint16_t>(Be16(e + 2))});
  }
  // Flight numbers travel with their entries through the sort, which keeps each slot matched to
  // its flight. Equal start times stay in the order received.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.start > b.start; });
  for (std::size_t n = 0; n < entries.size(); ++n) {
    directory.slots[n] = TrackSlot{entries[n].start, entries[n].duration};
    data.flightNumbers[n] = entries[n].flight;
  }
  ReportStatus(job, FillPlaceholders("% tracks in track list found", static_cast<long long>(entries.size())));
  return 0;
}

namespace {

// One flight's log into points; 0, or -1 after its message.
int ReceiveAscentFlight(AccessJob& job, int slot, std::vector<TrackPoint>& points) {
  const AscentJobData& data = DeviceDataOf<AscentJobData>(job);
  const int flight = data.flightNumbers[static_cast<std::size_t>(slot)];
  ReportStatus(job, FillPlaceholders("Requesting track log %", slot + 1));
  std::vector<std::uint8_t> log;
  try {
    log.reserve(kBufferStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Memory allocation error", kTrackCaption);
    return -1;
  }
  // The flight number goes high byte first: 300 is sent as 01 2C. The answer comes in blocks of
  // type 0x04, not under the request's own code.
  const std::uint8_t request[] = {0x03, 0x03, static_cast<std::uint8_t>(flight >> 8),
                                  static_cast<std::uint8_t>(flight & 0xFF)};
  const AscentBlockTexts texts{kTrackCaption, "COM port write error", "COM port read error"};
  const int code = ReceiveAscentBlocks(
      job, request, kAscentLogType, kAscentLogPayload, texts,
      [&](int number, int length, std::span<const std::uint8_t> payload) {
        // The length is a single byte and the payload is 255 bytes, so first() cannot overrun.
        // Cutting here drops the unused tail that DecodeAscentLog would reject.
        if (!Append(log, payload.first(static_cast<std::size_t>(length)))) {
          ReportError(job, "Memory allocation error", kTrackCaption);
          return -1;
        }
        // Progress shows at blocks 1, 5, 10, 15 and so on; the closing block 0 is left out.
        if (number == 1 || (number != 0 && number % 5 == 0)) ReportStatus(job, FillPlaceholders("Block %", number));
        return 0;
      });
  if (code != 0) return -1;

  DownloadProgress progress(job);
  progress.Begin(data.directory.slots[static_cast<std::size_t>(slot)].duration);
  // DecodeAscentLog appends, so points left from another flight must go first.
  points.clear();
  const AscentLogFault fault = DecodeAscentLog(log, flight, points, [&](const TrackPoint& p) { progress.AddPoint(p); });
  if (fault != AscentLogFault::kNone) {
    ReportError(job, AscentLogFaultText(fault), kTrackCaption);
    return -1;
  }
  return 0;
}

}  // namespace

// The order matters: the status query opens the port, the list fills the directory, and the
// selection then works on that directory. Any failure returns before job.points is touched.
int AscentReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  if (QueryAscentStatus(job) != 0) return -1;
  if (job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
  }
  if (ReadAscentFlightList(job) != 0) return -1;
  TrackDirectory& directory = DeviceDataOf<AscentJobData>(job).directory;
  directory.listUsed = true;
  if (SelectJobTracks(job, directory, kTrackCaption) != 0) return -1;

  std::vector<TrackPoint> joined;
  std::vector<TrackPoint> flight;
  for (int slot = 0; slot < kTrackSlotCount; ++slot) {
    if (!directory.selected.test(static_cast<std::size_t>(slot)) || directory.slots[slot].empty()) continue;
    if (ReceiveAscentFlight(job, slot, flight) != 0) return -1;
    // A log may decode without fault yet hold no points. Skipping it guarantees that front() and
    // back() below have an element.
    if (flight.empty()) continue;
    if (joined.empty()) {
      joined = std::move(flight);
      // Assigning an empty vector gives the moved-from one a known state before the next slot uses
      // it.
      flight = {};
      continue;
    }
    // The four times are saved now because flight is moved into JoinTracks, and the overlap
    // message needs them afterwards.
    const TrackTime a0 = joined.front().time, a1 = joined.back().time;
    const TrackTime b0 = flight.front().time, b1 = flight.back().time;
    try {
      if (JoinTracks(joined, std::move(flight)) != 0) {
        ReportError(job, OverlapText(a0, a1, b0, b1), kTrackCaption);
        return -1;
      }
    } catch (const std::bad_alloc&) {
      ReportError(job, std::string("Track log memory allocation: ") + std::strerror(ENOMEM), kTrackCaption);
      return -1;
    }
    flight = {};
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(joined.size())));
  // With no points received the job still succeeds and gets an empty track.
  job.points = std::move(joined);
  return 0;
}

int AscentFlightList(AccessJob& job) {
  if (QueryAscentStatus(job) != 0) return -1;
  if (ReadAscentFlightList(job) != 0) return -1;
  return HandOverFlightList(job, DeviceDataOf<AscentJobData>(job).directory);
}

// Sends one erase request per round and takes the remaining sector count from the status message
// that answers it. A memory that already reports 0 sectors gets no request and counts as erased.
int AscentErase(AccessJob& job) {
  if (QueryAscentStatus(job) != 0) return -1;
  int sectors = DeviceDataOf<AscentJobData>(job).status.sectors;
  for (int round = 0; sectors != 0; ++round) {
    if (round == kAscentEraseRoundsMax) {
      // An instrument that keeps reporting sectors left would keep the job
      // erasing for ever.
      ReportError(job, FillPlaceholders("Tracklog data not erased: % non-empty sectors left", sectors),
                  kEraseCaption);
      return -1;
    }
    ReportStatus(job, FillPlaceholders("% non-empty sectors left", sectors));
    if (WriteSerialBytes(job, kEraseRequest, sizeof kEraseRequest) != 0) {
      ReportError(job, "COM port write error", kEraseCaption);
      return -1;
    }
    std::vector<std::uint8_t> reply;
    Receiver rx(job, ReceiveOptions{false, 64});
    const ReceiveLimit limit{kEraseSilence, JobNow(job) + kEraseRoundMax};
    // Returning true throughout drains the line until it falls silent or the round's time is up,
    // so a late tail is not mistaken for the next answer.
    const ReceiveEnd end = rx.Receive(limit, [&](std::uint8_t byte) {
      if (reply.size() < kAscentStatusSize) reply.push_back(byte);
      return true;
    });
    if (end == ReceiveEnd::kAborted) {
      ReportStatus(job, "Operation aborted");
      return -1;
    }
    if (end == ReceiveEnd::kReadError) {
      ReportError(job, "COM port read error", kEraseCaption);
      return -1;
    }
    // A missing or unreadable answer leaves the count as it was, so the request is repeated at the
    // cost of one of the 1024 rounds.
    if (const std::optional<AscentStatus> status = DecodeAscentStatus(reply)) sectors = status->sectors;
  }
  ReportStatus(job, "Tracklog data erased");
  return 0;
}

}  // namespace kx
