/*
 * Lists the flights held in the instrument and downloads the chosen ones as track points. Both job
 * routines query the product, which opens the port, and then call ReadDigiflyTrackList, which
 * parses the list sentence with FlightListReader. It fills the job's directory and, under the same
 * slot numbers, the memory addresses in flights. DownloadDigiflyTracks depends on both: for each
 * selected slot it walks the memory from first to last address, decodes the records and joins the
 * tracks. The list must therefore be read before slots are selected or downloaded.
 */
#include "devices/digifly/digifly_tracks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/download_progress.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_join.h"
#include "devices/digifly/digifly_waypoints.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read GPS track list";
constexpr char kTrackCaption[] = "Read GPS track log";
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr std::chrono::milliseconds kBeforeTrack{500};
// Only the capacity to begin with; a longer track makes the vector grow.
constexpr std::size_t kPointsStart = 2000;
// Four records are 92 bytes; a fifth would make 115, over the 100 bytes a reply may carry.
constexpr int kRecordsPerRead = 4;
constexpr std::string_view kListIdentifier = "$PDGFFLL";
// Bounds of the list sentence, so that a line that keeps sending cannot
// keep the job reading: no memory holds more flights than it holds
// records; line noise before the "$" and stray bytes between the checksum
// and the LF are a few bytes at most.
constexpr std::uint64_t kFlightsMax =
    static_cast<std::uint64_t>(256) * kDigiflyPageSize / kDigiflyTrackRecordSize;
constexpr std::size_t kNoiseMax = 512;
constexpr std::size_t kTailMax = 16;

// The instrument mixes byte orders: times and coordinates come low byte first, page offsets and
// altitudes high byte first. The casts before the shifts keep a top byte of 0x80 or more out of
// the sign bit of an int.
std::uint32_t Le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
int Be16(const std::uint8_t* b) { return b[0] << 8 | b[1]; }
// The bytes FF F6 are 65526 unsigned and become -10.
std::int16_t SignedBe16(const std::uint8_t* b) { return static_cast<std::int16_t>(Be16(b)); }
// The bits are copied, not read through a float pointer, because the coordinates start at odd
// offsets within a record.
double LeFloat(const std::uint8_t* b) {
  const std::uint32_t bits = Le32(b);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The flight list sentence, byte by byte.
class FlightListReader {
 public:
  // 0 more needed, 1 complete, -1 a fault (Fault() names it).
  int Push(std::uint8_t c);
  std::string_view Fault() const { return fault_; }
  const std::vector<DigiflyFlightEntry>& Entries() const { return entries_; }

 private:
  // Keeps only a view of the text, so it must be given string literals or other text that outlives
  // the reader.
  int Fail(std::string_view text) {
    fault_ = text;
    return -1;
  }
  enum State { kIdle, kIdentifier, kCount, kData, kChecksumFirst, kChecksumSecond, kTail };
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::uint8_t sum_ = 0;
  std::uint8_t carried_ = 0;
  std::uint64_t count_ = 0;
  // Tells a count of 0 from a missing one: ",0," is accepted, ",," is not.
  bool countDigits_ = false;
  int pending_ = -1;
  std::uint8_t entry_[kDigiflyFlightEntrySize] = {};
  std::size_t entryBytes_ = 0;
  // Can exceed the size of entries_, which stops growing at kTrackSlotCount; the check against
  // count_ needs the full number.
  std::uint64_t found_ = 0;
  std::size_t noise_ = 0;
  std::size_t tail_ = 0;
  std::vector<DigiflyFlightEntry> entries_;
  std::string_view fault_;
};

int FlightListReader::Push(std::uint8_t c) {
  // Sums from the first letter of the identifier to the last data digit. The "$" is left out
  // because the state is still kIdle when it arrives. The range test relies on the order of the
  // State values.
  if (state_ >= kIdentifier && state_ <= kData && c != '*') sum_ ^= c;
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kIdentifier;
        matched_ = 1;
        sum_ = 0;
      } else if (++noise_ > kNoiseMax) {
        return Fail("Bad NMEA sentence");
      }
      return 0;
    case kIdentifier:
      if (matched_ == kListIdentifier.size()) {
        if (c != ',') return Fail("Bad NMEA sentence");
        state_ = kCount;
      } else if (c != static_cast<std::uint8_t>(kListIdentifier[matched_++])) {
        return Fail("Bad NMEA sentence");
      }
      return 0;
    case kCount:
      if (c == ',' && countDigits_) {
        state_ = kData;
      } else if (c >= '0' && c <= '9' && count_ * 10 + static_cast<unsigned>(c - '0') <= kFlightsMax) {
        // The bound is 256 * 4096 / 23 = 45590, tested before the digit is added: after 4559 a "0"
        // is taken and a "1" refused. It also keeps count_ from overflowing.
        count_ = count_ * 10 + static_cast<unsigned>(c - '0');
        countDigits_ = true;
      } else {
        return Fail("Bad track count format");
      }
      return 0;
    case kData: {
      if (c == '*') {
        // The data may end only between entries, that is after a multiple of 28 digits; a lone
        // digit or a partly filled entry is a fault.
        if (pending_ >= 0 || entryBytes_ != 0) return Fail("Bad sentence format");
        state_ = kChecksumFirst;
        return 0;
      }
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return Fail("Bad sentence format");
      if (pending_ < 0) {
        pending_ = v;
        return 0;
      }
      entry_[entryBytes_++] = static_cast<std::uint8_t>(pending_ << 4 | v);
      pending_ = -1;
      if (entryBytes_ < kDigiflyFlightEntrySize) return 0;
      // Reset before the checks, so the buffer is ready for the next entry and the index never
      // passes its 14 bytes.
      entryBytes_ = 0;
      const DigiflyFlightEntry e = DecodeDigiflyFlightEntry(entry_);
      // Compared as raw instrument seconds, which lets ReadDigiflyTrackList subtract start from
      // end without wrapping.
      if (e.end < e.start) return Fail("End time before start time");
      // An entry the memory walk cannot follow is refused here, before any
      // flight is read, rather than skipping pages or walking backwards.
      if (!DigiflyFlightAddressesSound(e)) return Fail("Bad sentence format");
      // More entries than the count said: the list is wrong already, and
      // an instrument that keeps sending must not keep the job reading.
      if (++found_ > count_) return Fail("Number of tracks detected unequal to track count indication");
      // Entries beyond what the directory holds are counted, not kept.
      if (entries_.size() < static_cast<std::size_t>(kTrackSlotCount)) entries_.push_back(e);
      return 0;
    }
    case kChecksumFirst:
    case kChecksumSecond: {
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return Fail("Bad sentence format");
      carried_ = static_cast<std::uint8_t>(carried_ << 4 | v);
      state_ = state_ == kChecksumFirst ? kChecksumSecond : kTail;
      return 0;
    }
    case kTail:
      if (c != '\n') return ++tail_ > kTailMax ? Fail("Bad sentence format") : 0;
      if (carried_ != sum_) return Fail("Bad NMEA checksum");
      // Catches a list that is too short; one that is too long has already failed in kData.
      if (found_ != count_) return Fail("Number of tracks detected unequal to track count indication");
      return 1;
  }
  return 0;
}

}  // namespace

// Bytes 0 to 3 hold the start time, 4 the first page, 5 and 6 its offset; 7 to 13 repeat this for
// the end. A page is one byte and so within 0 to 255, but an offset can be as high as 65535, which
// is why DigiflyFlightAddressesSound has to check it.
DigiflyFlightEntry DecodeDigiflyFlightEntry(const std::uint8_t* b) {
  DigiflyFlightEntry e;
  e.start = Le32(b);
  e.first = {b[4], Be16(b + 5)};
  e.end = Le32(b + 7);
  e.last = {b[11], Be16(b + 12)};
  return e;
}

bool DigiflyFlightAddressesSound(const DigiflyFlightEntry& e) {
  constexpr int kRecord = static_cast<int>(kDigiflyTrackRecordSize);
  // The first record must fit into its page; the last byte must lie in its.
  if (e.first.offset > kDigiflyPageSize - kRecord || e.last.offset >= kDigiflyPageSize) return false;
  // With a first offset of 230, a last offset of 229 on the same page is refused.
  if (e.first.page == e.last.page && e.last.offset < e.first.offset) return false;
  // The walk goes forward from page to page, wrapping after 255; the
  // waypoint pages hold no track, so it must not reach them.
  for (int page = e.first.page;; page = (page + 1) & 0xFF) {
    // Tested before the end of the walk, so the last page is checked as well. The mask turns 256
    // into 0, so a last page within 0 to 255 is reached after 256 steps at most.
    if (DigiflyWaypointPage(page)) return false;
    if (page == e.last.page) return true;
  }
}

// Coordinates arrive as radians in two floats, latitude first. The altitude at byte 21 is
// multiplied by 10, so a raw 123 becomes 1230, while the pressure altitude at byte 13 is taken as
// it is. Bytes 15 to 20 are not used.
TrackPoint DecodeDigiflyTrackRecord(const std::uint8_t* b) {
  TrackPoint p;
  p.flags = (b[0] & 1u) ? kTrackPointStart : 0u;
  p.time = DigiflyTrackTime(Le32(b + 1));
  const LatLonSemi semi = RadiansToSemicircles({LeFloat(b + 5), LeFloat(b + 9)});
  p.latitude = semi.lat;
  p.longitude = semi.lon;
  p.pressureAltitude = SignedBe16(b + 13);
  p.altitude = SignedBe16(b + 21) * 10;
  return p;
}

int ReadDigiflyTrackList(AccessJob& job) {
  DigiflyJobData& data = DigiflyDataOf(job);
  TrackDirectory& directory = data.directory;
  ReportStatus(job, "Requesting track list");
  // Emptied before the request, so after a failed read no slot still points at a flight of an
  // earlier list.
  directory.Clear();
  data.flights.fill(DigiflyFlight{});
  if (WriteSerialText(job, "$PDGFFLL*53\r\n") != 0) {
    ReportError(job, "COM port write error", kListCaption);
    return -1;
  }
  FlightListReader reader;
  // Stays 0 while the reader wants more; when the receiver ends with kDone it is 1 or -1.
  int outcome = 0;
  Receiver rx(job, ReceiveOptions{false, 300});
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    outcome = reader.Push(byte);
    return outcome == 0;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", kListCaption);
      return -1;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job, "Timeout reading flight list data", kListCaption);
      return -1;
  }
  if (outcome < 0) {
    ReportError(job, reader.Fault(), kListCaption);
    return -1;
  }
  // Latest flight first, each slot keeping its own addresses.
  std::vector<DigiflyFlightEntry> entries = reader.Entries();
  // Works on a copy of the reader's entries; flights with equal start times keep the instrument's
  // order.
  std::stable_sort(entries.begin(), entries.end(), [](const DigiflyFlightEntry& a, const DigiflyFlightEntry& b) {
    return DigiflyTrackTime(a.start) > DigiflyTrackTime(b.start);
  });
  // Cannot run past the slots, since the reader keeps no more than kTrackSlotCount entries. Both
  // arrays are filled with one index, which is what ties a slot to its addresses.
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const DigiflyFlightEntry& e = entries[n];
    directory.slots[n] = TrackSlot{DigiflyTrackTime(e.start), e.end - e.start};
    data.flights[n] = DigiflyFlight{DigiflyTrackTime(e.end), e.first, e.last};
  }
  const int found = static_cast<int>(entries.size());
  ReportStatus(job, FillPlaceholders("% tracks found", found));
  return found > 0 ? 0 : -1;
}

namespace {

// One flight from memory into points; 0, or -1 after its message.
int ReceiveDigiflyTrack(AccessJob& job, int slot, std::vector<TrackPoint>& points) {
  const DigiflyJobData& data = DigiflyDataOf(job);
  const DigiflyFlight& flight = data.flights[static_cast<std::size_t>(slot)];
  try {
    points.clear();
    points.reserve(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Track log memory allocation", kTrackCaption);
    return -1;
  }
  ReportStatus(job, FillPlaceholders("Requesting track log %", slot + 1));
  if (!JobPause(job, kBeforeTrack)) return -1;
  DownloadProgress progress(job);
  progress.Begin(data.directory.slots[static_cast<std::size_t>(slot)].duration);

  // Records never cross a page end. A full page holds 178 of them, 4094 bytes, and its last 2
  // bytes are skipped. From offset 4050 two records fit; the offset is then 4096, no further
  // record fits and the walk goes on at offset 0 of the next page.
  DigiflyAddress at = flight.start;
  std::vector<std::uint8_t> bytes;
  while (true) {
    int records;
    if (at.page == flight.last.page) {
      // The last offset is itself part of the track, hence the + 1: from 0 to 91 there are 92
      // bytes, four records. The next round finds none left and ends the loop; a remainder shorter
      // than a record is dropped.
      records = (flight.last.offset - at.offset + 1) / static_cast<int>(kDigiflyTrackRecordSize);
      if (records <= 0) break;
    } else {
      records = (kDigiflyPageSize - at.offset) / static_cast<int>(kDigiflyTrackRecordSize);
      if (records <= 0) {
        at = {(at.page + 1) & 0xFF, 0};
        continue;
      }
    }
    const int count = std::min(records, kRecordsPerRead) * static_cast<int>(kDigiflyTrackRecordSize);
    bytes.clear();
    const int code = ReadDigiflyMemory(job, kDigiflyTrackMemory, at, count, bytes);
    // One failed read gives up the whole flight, and with it the download.
    if (code != kDigiflyReadOk) {
      ReportError(job, FillPlaceholders("Error % reading track log", code), kTrackCaption);
      return -1;
    }
    // May reach 4096, but such an offset is never requested: both branches above then find no
    // record to read.
    at.offset += count;
    for (std::size_t i = 0; i + kDigiflyTrackRecordSize <= bytes.size(); i += kDigiflyTrackRecordSize) {
      const TrackPoint p = DecodeDigiflyTrackRecord(bytes.data() + i);
      try {
        points.push_back(p);
      } catch (const std::bad_alloc&) {
        // Code 2 marks lack of memory; the codes of a failed memory read run from 10 to 21, so the
        // two cannot be confused.
        ReportError(job, FillPlaceholders("Error % reading track log", 2), kTrackCaption);
        return -1;
      }
      const std::int64_t n = progress.AddPoint(p);
      if (n == 1) {
        ReportStatus(job, "Receiving track log");
      } else if (n % 30 == 0) {
        progress.ReportPosition("Track position % (%m %s)");
        progress.NotifyProgress();
      }
    }
  }
  // Reached without points when the flight's address range is shorter than one record.
  if (points.empty()) {
    ReportError(job, "No points detected", kTrackCaption);
    return -1;
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(points.size())));
  return 0;
}

}  // namespace

// The points are gathered apart and handed to the job at the end, so a failure in a later flight
// leaves job.points untouched. With no slot selected the job gets an empty track and the result is
// 0.
int DownloadDigiflyTracks(AccessJob& job) {
  const TrackDirectory& directory = DigiflyDataOf(job).directory;
  std::vector<TrackPoint> joined;
  std::vector<TrackPoint> track;
  int tracks = 0;
  for (int slot = 0; slot < kTrackSlotCount; ++slot) {
    if (!directory.selected.test(static_cast<std::size_t>(slot)) || directory.slots[slot].empty()) continue;
    if (ReceiveDigiflyTrack(job, slot, track) != 0) return -1;
    if (tracks++ == 0) {
      // The first track is taken over whole; later ones are joined to it. ReceiveDigiflyTrack
      // clears its vector at the start, so one that was moved from can be used again.
      joined = std::move(track);
      track = {};
    } else if (JoinTracks(joined, std::move(track)) != 0) {
      ReportError(job, kOverlappingTracksText, kTrackCaption);
      return -1;
    }
  }
  job.points = std::move(joined);
  return 0;
}

// The product query must lead because it opens the port. In CompMode the waypoints are then read
// only to note the pilot's identification, without filling job.waypoints, and a failure there ends
// the job before any flight is listed.
int DigiflyReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.HasPressureAltitude = 1;
  job.GRecordAllowed = 1;
  if (QueryDigiflyProduct(job) != 0) return -1;
  if (job.settings.CompMode && ReadDigiflyWaypoints(job, true) != 0) return -1;
  if (ReadDigiflyTrackList(job) != 0) return -1;
  TrackDirectory& directory = DigiflyDataOf(job).directory;
  directory.listUsed = true;
  if (SelectJobTracks(job, directory, kTrackCaption) != 0) return -1;
  return DownloadDigiflyTracks(job);
}

// Stops after the list: nothing is selected and no track memory is read.
int DigiflyFlightList(AccessJob& job) {
  if (QueryDigiflyProduct(job) != 0) return -1;
  if (ReadDigiflyTrackList(job) != 0) return -1;
  return HandOverFlightList(job, DigiflyDataOf(job).directory);
}

}  // namespace kx
