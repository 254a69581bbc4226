/*
 * Runs the two jobs on a logger, reading its used memory into a track and erasing that memory, as
 * a chain of steps with numbered codes. WithReader opens the line, starts the reader thread, runs
 * the job's steps and joins the thread before a message is shown or an image is parsed. Both jobs
 * start with Prepare, which notes whether logging was on and switches it off, and finish with
 * Resume, which switches it on again only in that case. Code 0 is success and 1 an abort; a failed
 * step ends the chain at once.
 */
#include "devices/mtk/mtk_jobs.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/mtk/mtk_link.h"
#include "devices/mtk/mtk_log.h"

namespace kx {

namespace {

constexpr char kGpsAccess[] = "GPS access";
constexpr char kParseCaption[] = "Parse log data";
// 64 MiB, or 67108864 bytes; a count of just this size still passes the check in ReadLog.
constexpr std::uint32_t kMemoryMax = 0x4000000;
// Only the room reserved at first, not a limit: the vector grows beyond it while parsing.
constexpr std::size_t kPointsStart = 2000;

struct CodeText {
  int code;
  const char* text;
  const char* caption;
};

// In most steps four codes follow the order of MtkStepCodes: write error, read error, no reply,
// wait failure. The erase step differs, with 32 for the failed wait and 33 for no reply, because
// MtkErase returns these codes itself.
constexpr CodeText kCodeTexts[] = {
    {2, "COM port write error", "Get product information"},
    {3, "COM port read error", "Get product information"},
    {4, "No product data received", "Get product information"},
    {5, "WaitForSingleObject() failed", "Get product information"},
    {6, "COM port write error", "Get logging status"},
    {7, "COM port read error", "Get logging status"},
    {8, "No logging status response", "Get logging status"},
    {9, "WaitForSingleObject() failed", "Get logging status"},
    {10, "COM port write error", "Turn off logging"},
    {11, "COM port read error", "Turn off logging"},
    {12, "No response received", "Turn off logging"},
    {13, "WaitForSingleObject() failed", "Turn off logging"},
    {14, "COM port write error", "Get memory used"},
    {15, "COM port read error", "Get memory used"},
    {16, "No response received", "Get memory used"},
    {17, "WaitForSingleObject() failed", "Get memory used"},
    {18, "Zero used memory", "Get memory used"},
    {19, "More than 64MB....", "Get memory used"},
    {20, "Could not allocate memory", "Get memory used"},
    {21, "COM port write error", "Read log data"},
    {22, "COM port read error", "Read log data"},
    {23, "No response for data chunk", "Read log data"},
    {24, "WaitForSingleObject() failed", "Read log data"},
    {26, "COM port write error", "Turn on logging"},
    {27, "COM port read error", "Turn on logging"},
    {28, "No response received", "Turn on logging"},
    {29, "WaitForSingleObject() failed", "Turn on logging"},
    {30, "COM port write error", "Erase log"},
    {31, "COM port read error", "Erase log"},
    {32, "WaitForSingleObject() failed", "Erase log"},
    {33, "No response received", "Erase log"},
};

// A code without a row shows nothing; that is how success (0) and an abort (1) stay silent.
void ShowCode(AccessJob& job, int code) {
  for (const CodeText& t : kCodeTexts) {
    if (t.code == code) ReportError(job, t.text, t.caption);
  }
}

// The unlisted fields come back in values from index 0, so more is also the number of entries a
// caller may read there without checking.
MtkExpect Fields(const char* address, std::vector<std::string> fields, std::size_t more) {
  MtkExpect e;
  e.kind = MtkExpect::kFields;
  e.address = address;
  e.fields = std::move(fields);
  e.more = more;
  return e;
}

// The steps both jobs begin with and what they learn.
struct MtkSession {
  MtkJobData& data;
  // Stays 0 until Prepare has the logger's answer; Resume tests only the bit with value 2.
  int loggingStatus = 0;
};

// A pause of job time between steps; false when aborted.
bool Pause(AccessJob& job, std::uint64_t ms) { return JobSleep(job, ms); }

// Takes bare digits: an empty text, a sign, a blank or a digit outside the base gives -1. "1A00"
// in base 16 gives 6656.
std::int64_t ParseInteger(const std::string& s, int base) {
  if (s.empty() || s.size() > 16) return -1;
  std::int64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    v = v * base + d;
  }
  return v;
}

std::string FieldCut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Product, logging status, logging off.
int Prepare(AccessJob& job, MtkSession& s) {
  // Only this first exchange is repeated up to attempts times, with a second of waiting each; the
  // other steps of Prepare send once.
  const int attempts = ConnectAttempts(job, 30);
  ReportStatus(job, "Get product information");
  // Asking for two more fields is what guarantees that at(0) and at(1) exist below. The braces
  // hold the step's codes in the order of MtkStepCodes.
  int code = MtkConverse(job, s.data, "$PMTK605*31\r\n", "Get product data\r\n", Fields("PMTK705", {}, 2), 1000,
                         attempts, {2, 3, 4, 5});
  if (code != 0) return code;
  ReportStatus(job, "Product data read");
  std::string first, second;
  {
    // The reader thread is still running and shares values, so they are copied out under the
    // mutex.
    std::lock_guard lock(s.data.mutex);
    first = s.data.values.at(0);
    second = s.data.values.at(1);
  }
  job.DeviceModel = "Pentagram";
  job.DeviceDescription = "Pentagram";
  // "Pentagram: " takes 11 of the 50 characters kept, which leaves 39 for the two product fields
  // and their comma.
  job.DeviceIdentity = job.DeviceModel + ": " + FieldCut(first, 80) + "," + FieldCut(second, 80);
  if (job.DeviceIdentity.size() > 50) job.DeviceIdentity.resize(50);
  ReportProduct(job, job.DeviceIdentity);
  if (job.accessType == kReadTrack && job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
  }
  if (!Pause(job, 500)) return 1;

  ReportStatus(job, "Get logging status");
  // The listed "3" and "7" are matched and left out of values: "PMTK182,3,7,2" leaves "2" as the
  // first entry.
  code = MtkConverse(job, s.data, "$PMTK182,2,7*3C\r\n", "Get logging status\r\n", Fields("PMTK182", {"3", "7"}, 1),
                     500, 1, {6, 7, 8, 9});
  if (code != 0) return code;
  {
    std::lock_guard lock(s.data.mutex);
    const std::int64_t v = ParseInteger(s.data.values.at(0), 10);
    // An answer that is no number counts as 0, logging off, so Resume will send nothing. The mask
    // keeps the value within an int.
    s.loggingStatus = v < 0 ? 0 : static_cast<int>(v & 0x7FFFFFFF);
  }
  if (!Pause(job, 300)) return 1;

  ReportStatus(job, "Turn off logging");
  code = MtkConverse(job, s.data, "$PMTK182,5*20\r\n", "Turn off logging\r\n", Fields("PMTK001", {"182", "5", "3"}, 0),
                     500, 1, {10, 11, 12, 13});
  if (code != 0) return code;
  if (!Pause(job, 300)) return 1;
  return 0;
}

// Logging on again, when it was on before.
int Resume(AccessJob& job, MtkSession& s) {
  // A status of 258 (0x102) has this bit and logging is switched on again; 256 does not, and the
  // step succeeds without sending.
  if ((s.loggingStatus & 2) == 0) return 0;
  ReportStatus(job, "Turn on logging");
  return MtkConverse(job, s.data, "$PMTK182,4*21\r\n", "Turn on logging\r\n", Fields("PMTK001", {"182", "4", "3"}, 0),
                     500, 1, {26, 27, 28, 29});
}

// Fills image with whole sectors. Codes 26 to 29 can come only from the last step, when the image
// is already complete; MtkReadTrack relies on that.
int ReadLog(AccessJob& job, MtkSession& s, std::vector<std::uint8_t>& image) {
  int code = Prepare(job, s);
  if (code != 0) return code;

  ReportStatus(job, "Get memory used");
  code = MtkConverse(job, s.data, "$PMTK182,2,8*33\r\n", "Get memory used\r\n", Fields("PMTK182", {"3", "8"}, 1), 500,
                     1, {14, 15, 16, 17});
  if (code != 0) return code;
  std::int64_t used;
  {
    std::lock_guard lock(s.data.mutex);
    // This count is hexadecimal, unlike the logging status, which is read as decimal.
    used = ParseInteger(s.data.values.at(0), 16);
  }
  if (!Pause(job, 300)) return 1;
  // A count that is no number is no more usable than none.
  if (used <= 0) return 18;
  if (used > kMemoryMax) return 19;
  // Rounded up to whole chunks: 70000 used bytes make 274 chunks, or 70144 bytes to request.
  const std::size_t total = (static_cast<std::size_t>(used) + kMtkChunk - 1) / kMtkChunk * kMtkChunk;
  try {
    // The image is rounded up further to whole sectors. What is never requested stays 0xFF, which
    // the parser takes as the end of the records or as an empty sector.
    image.assign((total + kMtkSector - 1) / kMtkSector * kMtkSector, 0xFF);
  } catch (const std::bad_alloc&) {
    return 20;
  }

  const std::uint64_t started = JobNow(job).count();
  std::uint64_t lastReport = started;
  for (std::size_t offset = 0; offset < total; offset += kMtkChunk) {
    const std::uint64_t now = JobNow(job).count();
    // Reported at most once a second, and not before the first chunk is in, since the estimate
    // divides by offset.
    if (offset > 0 && now - lastReport >= 1000) {
      lastReport = now;
      // Time spent per byte times the bytes left, in seconds: 10000 ms for 25600 of 102400 bytes
      // gives 30.
      const double left = static_cast<double>(now - started) * static_cast<double>(total - offset) * 0.001 /
                          static_cast<double>(offset);
      const std::string text = FillPlaceholders("Time left (s): %", static_cast<long long>(left));
      ReportStatus(job, text);
      SendNotify(job, text);
    }
    char trace[40];
    std::snprintf(trace, sizeof trace, "Request chunk %08X\r\n", static_cast<unsigned>(offset));
    MtkExpect e;
    e.kind = MtkExpect::kChunk;
    e.address = "PMTK182";
    e.chunkAddress = static_cast<std::uint32_t>(offset);
    // Each chunk may be requested three times. A late reply to an earlier request still fits,
    // because the reader compares the chunk's address, not the request.
    code = MtkConverse(job, s.data, MtkChunkCommand(static_cast<std::uint32_t>(offset)), trace, e, 500, 3,
                       {21, 22, 23, 24});
    if (code != 0) return code;
    std::lock_guard lock(s.data.mutex);
    // A chunk is 256 bytes even after a shorter reply, its rest being 0xFF, and total is a
    // multiple of 256, so the copy stays inside image.
    std::copy(s.data.chunk.begin(), s.data.chunk.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return Resume(job, s);
}

// Shows its own message for each failure and returns -1; job.points is replaced only when there is
// at least one point.
int Parse(AccessJob& job, const std::vector<std::uint8_t>& image) {
  std::vector<TrackPoint> points;
  try {
    points.reserve(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Track log memory allocation", kParseCaption);
    return -1;
  }
  const MtkParseResult r = ParseMtkLog(image, points);
  switch (r.end) {
    case MtkParseEnd::kDone:
      break;
    case MtkParseEnd::kBadHeader:
      ReportError(job, "Bad header block", kParseCaption);
      return -1;
    case MtkParseEnd::kBadRecord:
      ReportError(job, FillPlaceholders("Bad data block (%)", r.detail), kParseCaption);
      return -1;
    case MtkParseEnd::kNoMemory:
      ReportError(job, "Track log memory allocation", kParseCaption);
      return -1;
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(points.size())));
  if (points.empty()) {
    ReportError(job, "No points detected", kParseCaption);
    return -1;
  }
  job.points = std::move(points);
  return 0;
}

// Opens the line, runs steps with the reader going, and stops the reader
// before anything else happens, whichever way the steps ended. -1 when
// the job could not start; otherwise the step code, its message shown.
template <class Steps>
int WithReader(AccessJob& job, Steps&& steps) {
  MtkJobData& data = DeviceDataOf<MtkJobData>(job);
  // A reader left from an earlier run must be joined first: assigning to a std::thread that is
  // still joinable ends the program.
  StopMtkReader(data);
  {
    // Clears what an earlier run may have left, so that the new reader matches nothing until the
    // first MtkSend.
    std::lock_guard lock(data.mutex);
    data.expect = MtkExpect{};
    data.matched = false;
    data.values.clear();
  }
  ReportProduct(job, "");
  if (OpenSerialPort(job, MtkBaud(job.value), 0) != 0) return -1;
  if (!StartMtkReader(job, data)) {
    ReportError(job, "Error creating COM port read thread", kGpsAccess);
    return -1;
  }
  MtkSession s{data};
  int code;
  try {
    code = steps(s);
  } catch (...) {
    // The thread uses job and data by reference, so it is joined before the exception leaves.
    StopMtkReader(data);
    throw;
  }
  StopMtkReader(data);
  ShowCode(job, code);
  return code;
}

}  // namespace

int MtkBaud(int jobValue) { return jobValue == kMtkSlowBaud ? kMtkSlowBaud : kMtkFastBaud; }

int MtkReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  std::vector<std::uint8_t> image;
  const int code = WithReader(job, [&](MtkSession& s) { return ReadLog(job, s, image); });
  // Logging could not be switched on again, but the whole memory had come
  // down: the job fails, its flight is kept.
  const bool onlyResumeFailed = code >= 26 && code <= 29;
  // An abort while logging is being switched on gives 1, not 26 to 29, so that image is dropped
  // unparsed.
  if (code != 0 && !onlyResumeFailed) return -1;
  const int result = Parse(job, image);
  if (onlyResumeFailed) {
    // The job still returns -1; the flag is set only if parsing gave a track.
    job.trackCompleteOnFailure = result == 0;
    return -1;
  }
  return result;
}

// Sends the erase command once and waits for it in slices, instead of using MtkConverse, which
// would send the command again after each timeout.
int MtkErase(AccessJob& job) {
  const int code = WithReader(job, [&](MtkSession& s) {
    int c = Prepare(job, s);
    if (c != 0) return c;
    ReportStatus(job, "Erasing (30)");
    if (!MtkSend(job, s.data, "$PMTK182,6,1*3E\r\n", "Erasing\r\n", Fields("PMTK001", {"182", "6", "3"}, 0))) return 30;
    bool acknowledged = false;
    // Up to 30 waits of one second. The first timeout shows "Erasing (29)", the 29th "Erasing
    // (1)"; the last shows nothing and leads to code 33.
    for (int left = 29; left >= 0 && !acknowledged; --left) {
      switch (MtkAwait(job, s.data, 1000)) {
        case MtkWait::kReply:
          acknowledged = true;
          break;
        case MtkWait::kAborted:
          return 1;
        case MtkWait::kReadError:
          return 31;
        case MtkWait::kFailed:
          return 32;
        case MtkWait::kTimeout:
          if (left > 0) ReportStatus(job, FillPlaceholders("Erasing (%)", left));
          break;
      }
    }
    if (!acknowledged) return 33;
    if (!Pause(job, 300)) return 1;
    // By now the memory is erased; a failure here still fails the job, with a message about
    // switching logging on.
    c = Resume(job, s);
    if (c != 0) return c;
    ReportStatus(job, "Erase completed");
    return 0;
  });
  return code == 0 ? 0 : -1;
}

}  // namespace kx
