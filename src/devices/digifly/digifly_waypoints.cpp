#include "devices/digifly/digifly_waypoints.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/field_text.h"
#include "devices/common/notify_messages.h"

namespace kx {

namespace {

constexpr char kReadCaption[] = "Read GPS waypoints";
constexpr char kSendCaption[] = "Send GPS waypoints";
constexpr std::chrono::milliseconds kReplySilence{2000};
constexpr std::chrono::milliseconds kProgressEvery{1000};
constexpr std::size_t kReplyLineMax = 49;
constexpr std::uint8_t kEmpty = 0xFF;
constexpr std::string_view kWriteAnswer = "$PDGFWMM*42\r\n";

std::uint32_t FloatBits(double v) {
  const float f = static_cast<float>(v);
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
double BitsFloat(const std::uint8_t* b) {
  const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
void PutLe32(std::uint8_t* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutPadded(std::uint8_t* b, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

int AreaPage(bool competition) { return competition ? kDigiflyCompetitionPage : kDigiflyUserPage; }

// Reads every record of the area, reporting the countdown text before the
// first read and after every 19. 0, or the code of the failed read.
int ReadArea(AccessJob& job, int basePage, std::string_view countdownText,
             std::vector<DigiflyWaypointRecord>& records) {
  std::vector<std::uint8_t> bytes;
  int countdown = 10;
  for (int n = 0; n < kDigiflyWaypointCount; ++n) {
    if (n % 19 == 0) ReportStatus(job, FillPlaceholders(countdownText, countdown--));
    bytes.clear();
    const int code = ReadDigiflyMemory(job, kDigiflyWaypointMemory, DigiflyWaypointAddress(basePage, n),
                                       static_cast<int>(kDigiflyWaypointSize), bytes);
    if (code != kDigiflyReadOk) return code;
    DigiflyWaypointRecord r;
    std::copy(bytes.begin(), bytes.end(), r.begin());
    records.push_back(r);
  }
  return kDigiflyReadOk;
}

}  // namespace

bool DecodeDigiflyWaypoint(const DigiflyWaypointRecord& r, Waypoint& w) {
  if (r[0] == kEmpty) return false;
  const std::string id = TrimFieldText(std::string_view(reinterpret_cast<const char*>(r.data()), 6));
  if (id.empty()) return false;
  w.SetIdentifier(id);
  const LatLonSemi semi = RadiansToSemicircles({BitsFloat(&r[6]), BitsFloat(&r[10])});
  w.latitude = semi.lat;
  w.longitude = semi.lon;
  w.altitude = static_cast<std::int16_t>(r[14] | r[15] << 8);
  w.type = r[16] == 1 ? kWaypointAirfield : kWaypointPoint;
  w.SetComment(TrimFieldText(std::string_view(reinterpret_cast<const char*>(&r[17]), 16)));
  return true;
}

DigiflyWaypointRecord EncodeDigiflyWaypoint(const Waypoint& w) {
  DigiflyWaypointRecord r{};
  PutPadded(&r[0], w.Identifier(), 6);
  const LatLonRad rad = SemicirclesToRadians({w.latitude, w.longitude});
  PutLe32(&r[6], FloatBits(rad.lat));
  PutLe32(&r[10], FloatBits(rad.lon));
  const auto altitude = static_cast<std::int16_t>(std::clamp<std::int32_t>(w.altitude, -32768, 32767));
  r[14] = static_cast<std::uint8_t>(altitude & 0xFF);
  r[15] = static_cast<std::uint8_t>((altitude >> 8) & 0xFF);
  r[16] = w.type == kWaypointAirfield ? 1 : 3;
  PutPadded(&r[17], w.Comment(), 16);
  return r;
}

int ReadDigiflyWaypoints(AccessJob& job, bool identificationMode) {
  const bool competition = DigiflyCompetitionArea(job.value) || job.settings.CompMode;
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  if (!identificationMode) {
    try {
      job.waypoints.clear();
      job.waypoints.reserve(20);
    } catch (const std::bad_alloc&) {
      ReportError(job, "Waypoint memory allocation", kReadCaption);
      return -1;
    }
  }
  // Each record is taken as it comes, so the notify window sees the count
  // grow; reading the area first would show it only at the end.
  const int basePage = AreaPage(competition);
  std::vector<std::uint8_t> bytes;
  int countdown = 10;
  for (int n = 0; n < kDigiflyWaypointCount; ++n) {
    if (n % 19 == 0) ReportStatus(job, FillPlaceholders("Reading waypoints (%)", countdown--));
    bytes.clear();
    const int code = ReadDigiflyMemory(job, kDigiflyWaypointMemory, DigiflyWaypointAddress(basePage, n),
                                       static_cast<int>(kDigiflyWaypointSize), bytes);
    if (code != kDigiflyReadOk) {
      ReportError(job, FillPlaceholders("Error % reading waypoint data", code), kReadCaption);
      return -1;
    }
    DigiflyWaypointRecord r;
    std::copy(bytes.begin(), bytes.end(), r.begin());
    Waypoint w;
    if (!DecodeDigiflyWaypoint(r, w)) continue;
    if (identificationMode) {
      NoteDownloadedPilotId(job, w.Identifier(), LatLonSemi{w.latitude, w.longitude});
      continue;
    }
    w.time = downloadTime;
    try {
      job.waypoints.push_back(w);
    } catch (const std::bad_alloc&) {
      ReportError(job, "Waypoint memory allocation", kReadCaption);
      return -1;
    }
    NotifyWaypointCount(job, static_cast<int>(job.waypoints.size()));
  }
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  return job.waypoints.empty() ? -1 : 0;
}

int DigiflyReadWaypoints(AccessJob& job) {
  if (job.trace) job.trace->ClearTrace();
  if (QueryDigiflyProduct(job) != 0) return -1;
  return ReadDigiflyWaypoints(job, false);
}

namespace {

// The most bytes one answer to a write may take before it counts as wrong:
// an instrument that keeps sending must not keep the job reading.
constexpr std::size_t kReplyBytesMax = 256;

// The instrument's answer to one write: 1 taken, 0 anything else (counted
// as an error), -1 the job ends (abort, or the line failed).
int WriteReply(AccessJob& job) {
  // Exactly the answer's length: a read waits until its chunk is full.
  Receiver rx(job, ReceiveOptions{false, kWriteAnswer.size()});
  LineCollector line(LinePolicy{'$', kReplyLineMax, true});
  std::size_t taken = 0;
  bool complete = false;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kReplySilence), [&](std::uint8_t byte) {
    complete = line.Push(byte);
    return !complete && ++taken < kReplyBytesMax;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      return complete && line.Line() == kWriteAnswer.substr(0, kWriteAnswer.size() - 2) ? 1 : 0;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      return 0;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      // A dead line would otherwise be counted as a failed write per
      // sentence and the upload reported as done.
      ReportError(job, "COM port read error", kSendCaption);
      return -1;
  }
  return -1;
}

// "$PDGFWMM,1,page,offset,count," the records as hexadecimal, checksum.
std::string WriteSentence(int basePage, int first, const std::vector<DigiflyWaypointRecord>& records, int count) {
  const DigiflyAddress at = DigiflyWaypointAddress(basePage, first);
  char head[64];
  std::snprintf(head, sizeof head, "PDGFWMM,%d,%d,%d,%d,", kDigiflyWaypointMemory, at.page, at.offset,
                count * static_cast<int>(kDigiflyWaypointSize));
  std::string body = head;
  for (int i = 0; i < count; ++i) {
    for (std::uint8_t b : records[static_cast<std::size_t>(first + i)]) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      body += hex;
    }
  }
  return DigiflySentence(body);
}

}  // namespace

int DigiflyWriteWaypoints(AccessJob& job) {
  if (job.trace) job.trace->ClearTrace();
  if (QueryDigiflyProduct(job) != 0) return -1;
  const int basePage = AreaPage(DigiflyCompetitionArea(job.value));

  std::vector<DigiflyWaypointRecord> image;
  try {
    image.reserve(kDigiflyWaypointCount);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Waypoint memory allocation", kSendCaption);
    return -1;
  }
  const int code = ReadArea(job, basePage, "Reading current waypoints (%)", image);
  if (code != kDigiflyReadOk) {
    ReportError(job, FillPlaceholders("Error % reading waypoint data", code), kSendCaption);
    return -1;
  }
  std::vector<DigiflyWaypointRecord> used;
  for (const DigiflyWaypointRecord& r : image) {
    if (r[0] != kEmpty) used.push_back(r);
  }
  const int e = static_cast<int>(used.size());
  if (e >= kDigiflyWaypointCount) {
    ReportError(job, "Waypoint buffer in GPS full", kSendCaption);
    return -1;
  }
  const int fresh = std::min(static_cast<int>(job.waypoints.size()), kDigiflyWaypointCount - e);
  std::vector<DigiflyWaypointRecord> records;
  records.reserve(kDigiflyWaypointCount);
  for (int i = 0; i < fresh; ++i) records.push_back(EncodeDigiflyWaypoint(job.waypoints[static_cast<std::size_t>(i)]));
  records.insert(records.end(), used.begin(), used.end());
  const int total = static_cast<int>(records.size());
  // Used records behind the new end of the area would stay in the
  // instrument as stale copies of records that moved forward: they are
  // written empty after the rest.
  int clearTo = total;
  for (int n = total; n < kDigiflyWaypointCount; ++n) {
    if (image[static_cast<std::size_t>(n)][0] != kEmpty) clearTo = n + 1;
  }
  DigiflyWaypointRecord emptyRecord;
  emptyRecord.fill(kEmpty);
  records.resize(static_cast<std::size_t>(clearTo), emptyRecord);

  const auto jobWaypoints = static_cast<long long>(job.waypoints.size());
  int done = 0;      // records sent, answered or not
  int written = 0;   // waypoint records the instrument took
  int writtenNew = 0;
  int errors = 0;
  std::optional<JobTime> lastReport;
  while (done < clearTo) {
    // Two records a sentence, but never across the end of the first page,
    // and the empty records after the waypoint records, not beside them.
    const bool single = done + 1 == clearTo || done == kDigiflyWaypointsPerPage - 1 || done + 1 == total;
    const int count = single ? 1 : 2;
    if (WriteSerialText(job, WriteSentence(basePage, done, records, count)) != 0) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", written));
      ReportError(job, "COM port write error", kSendCaption);
      return -1;
    }
    const int reply = WriteReply(job);
    if (reply < 0) return -1;
    if (reply == 0) {
      ++errors;
    } else {
      for (int n = done; n < done + count; ++n) {
        if (n < total) ++written;
        if (n < fresh) ++writtenNew;
      }
    }
    done += count;
    const JobTime now = JobNow(job);
    if (done <= total && (!lastReport || now - *lastReport >= kProgressEvery)) {
      lastReport = now;
      ReportStatus(job, FillPlaceholders("Waypoint % of % sent", done, total));
      NotifyText(job, FillPlaceholders("Sent wpt %/%", done, total));
    }
  }
  const std::string report = FillPlaceholders("% wpts sent (% new, % errors)", written, writtenNew, errors);
  ReportStatus(job, report);
  NotifyText(job, FillPlaceholders("Sent wpt %/%", written, jobWaypoints));
  // Waypoints that found no free record are named, and the job fails: a
  // controlling program must not take a partial upload for a whole one.
  std::string missing;
  for (std::size_t i = static_cast<std::size_t>(fresh); i < job.waypoints.size(); ++i) {
    if (!missing.empty()) missing += ", ";
    missing += job.waypoints[i].Identifier();
  }
  if (errors == 0 && missing.empty()) return 0;
  std::string text = report;
  if (!missing.empty()) text += FillPlaceholders("; no room in the GPS for % waypoints: ", jobWaypoints - fresh) + missing;
  ReportError(job, text, kSendCaption);
  return -1;
}

}  // namespace kx
