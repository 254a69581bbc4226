/*
 * Reads waypoints from an MLR receiver and writes them to it. After the identification, the fast
 * protocol reads through the binary dump, while the others listen to the $GPWPL sentences the
 * receiver puts out. GpwplReader takes those apart byte by byte, SplitGpwplName divides the name
 * field, and the listener stores waypoints until the first identifier comes round again. Writing
 * turns each waypoint into one such sentence and pauses between them.
 */
#include "devices/mlr/mlr_waypoints.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "access/nmea.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/notify_messages.h"
#include "devices/mlr/mlr_dump.h"
#include "devices/mlr/mlr_link.h"

namespace kx {

namespace {

constexpr char kReadCaption[] = "Read GPS waypoints";
constexpr std::string_view kGpwplText = "$GPWPL,";
constexpr std::size_t kNameMax = 599;
constexpr std::size_t kCommentMax = 22;
constexpr std::chrono::milliseconds kSilence{10000};
constexpr std::chrono::milliseconds kBetween{500};

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(std::uint8_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }
// Shared by reading and uploading, so the characters sent in an identifier are ones that
// SplitGpwplName accepts.
bool IdCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

double DegreesOf(long whole, double fraction) {
  // The whole part holds degrees and minutes as one number: 4730 with fraction 0.5 is 47 degrees
  // and 30.5 minutes, or 47.50833 degrees.
  return static_cast<double>(whole / 100) + (static_cast<double>(whole % 100) + fraction) / 60.0;
}

}  // namespace

int GpwplReader::Push(std::uint8_t c) {
  // The checksum covers what lies between the dollar sign and the asterisk. The range test relies
  // on the order of the states, with the prefix first and the name last.
  if (state_ >= kPrefix && state_ <= kName && c != '*') sum_ ^= c;
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kPrefix;
        matched_ = 1;
        sum_ = 0;
      }
      return 0;
    case kPrefix:
      if (c != static_cast<std::uint8_t>(kGpwplText[matched_])) {
        state_ = c == '$' ? kIdle : kIdle;
        // A dollar sign that breaks the prefix may open the next sentence. The state is idle by
        // now, so the second call takes it as a fresh start and goes no deeper.
        if (c == '$') return Push(c);
        return 0;
      }
      if (++matched_ == kGpwplText.size()) {
        state_ = kLat;
        value_ = 0;
        fraction_ = 0;
        scale_ = 0;
        name_.clear();
      }
      return 0;
    case kLat:
    case kLon: {
      const bool lat = state_ == kLat;
      if (IsDigit(c)) {
        // Tested before the digit is added. A longitude can reach 1795 and then 17959, but 1800
        // followed by another digit ends with code 6.
        if (value_ > (lat ? 896 : 1795)) return Fail(lat ? 1 : 6);
        value_ = value_ * 10 + (c - '0');
      } else if (c == '.') {
        state_ = lat ? kLatFraction : kLonFraction;
        scale_ = 0.1;
      } else if (c == ',') {
        state_ = lat ? kLatHemisphere : kLonHemisphere;
      } else {
        return Fail(lat ? 2 : 7);
      }
      return 0;
    }
    case kLatFraction:
    case kLonFraction: {
      const bool lat = state_ == kLatFraction;
      if (IsDigit(c)) {
        // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and then 5 * 0.01.
        fraction_ += (c - '0') * scale_;
        scale_ /= 10;
      } else if (c == ',') {
        state_ = lat ? kLatHemisphere : kLonHemisphere;
      } else {
        return Fail(lat ? 3 : 8);
      }
      return 0;
    }
    case kLatHemisphere:
    case kLonHemisphere: {
      const bool lat = state_ == kLatHemisphere;
      double degrees = DegreesOf(value_, fraction_);
      if (c == (lat ? 'S' : 'W')) degrees = -degrees;
      if (lat) {
        latitude_ = degrees;
      } else {
        longitude_ = degrees;
      }
      const auto next = [&] {
        value_ = 0;
        fraction_ = 0;
        scale_ = 0;
        state_ = lat ? kLon : kName;
      };
      // A comma in place of the letter means the hemisphere was left empty; the value stays
      // positive, and the comma already ends the field.
      if (c == ',') {
        next();
      } else if (c == (lat ? 'N' : 'E') || c == (lat ? 'S' : 'W')) {
        state_ = lat ? kLatComma : kLonComma;
      } else {
        return Fail(lat ? 4 : 9);
      }
      return 0;
    }
    case kLatComma:
    case kLonComma:
      if (c != ',') return Fail(state_ == kLatComma ? 5 : 10);
      state_ = state_ == kLatComma ? kLon : kName;
      value_ = 0;
      fraction_ = 0;
      return 0;
    case kName:
      // Only the asterisk ends the name, so commas inside it are kept. A line end here means the
      // checksum is missing.
      if (c == '*') {
        state_ = kCheckHigh;
      } else if (c == '\r' || c == '\n') {
        return Fail(12);
      } else if (name_.size() >= kNameMax) {
        return Fail(11);
      } else {
        name_.push_back(static_cast<char>(c));
      }
      return 0;
    case kCheckHigh:
    case kCheckLow:
      // Stricter than the identification sentence: lower-case hex digits are refused.
      if (!IsUpperHex(c)) return Fail(state_ == kCheckHigh ? 13 : 14);
      carried_ = (state_ == kCheckHigh ? 0 : carried_ << 4) | HexDigitValue(static_cast<char>(c));
      state_ = state_ == kCheckHigh ? kCheckLow : kCr;
      return 0;
    case kCr:
      if (c != '\r') return Fail(15);
      state_ = kLf;
      return 0;
    case kLf:
      if (c != '\n') return Fail(17);
      state_ = kIdle;
      // The checksum is judged last, after CR and LF have both been seen, and a mismatch gives
      // code 16.
      return carried_ == sum_ ? 1 : 16;
  }
  return 0;
}

// Splits the name field into an identifier of up to six characters, one symbol character and the
// comment. "LAKE1 0North shore" gives "LAKE1" and "North shore"; with a full six-character
// identifier the symbol follows directly. Returns 0, 5 for a character not allowed in an
// identifier, or 6 when the field is empty or starts with a blank.
int SplitGpwplName(std::string_view field, std::string& identifier, std::string& comment) {
  identifier.clear();
  comment.clear();
  std::size_t i = 0;
  while (i < field.size() && i < 6 && field[i] != ' ') {
    if (!IdCharacter(field[i])) return 5;
    identifier.push_back(field[i++]);
  }
  if (identifier.empty()) return 6;
  while (i < field.size() && field[i] == ' ') ++i;
  // Skipped only if present, which keeps i within the field, as substr needs.
  if (i < field.size()) ++i;  // the symbol
  comment = std::string(field.substr(i, kCommentMax));
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  return 0;
}

namespace {

int ListenForWaypoints(AccessJob& job) {
  ReportStatus(job, "Searching for sentences");
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  try {
    job.waypoints.clear();
    job.waypoints.reserve(20);
  } catch (const std::bad_alloc&) {
    ReportError(job, "E303 Waypoint memory allocation", kReadCaption);
    return -1;
  }
  GpwplReader reader;
  std::string error;
  bool complete = false;
  std::string first;
  // Handles one byte and returns false to end the receive, with either complete set or a message
  // in error. A format error ends the listening here; the damaged sentence is not skipped.
  const auto take = [&](std::uint8_t b) {
    const int code = reader.Push(b);
    if (code == 0) return true;
    if (code != 1) {
      error = FillPlaceholders("E302 Format error %", code);
      return false;
    }
    std::string id, comment;
    const int split = SplitGpwplName(reader.Name(), id, comment);
    if (split == 5) {
      error = "E305 Bad waypoint ID character";
      return false;
    }
    if (split == 6) {
      error = "E306 Missing waypoint ID";
      return false;
    }
    // The receiver repeats its list, so meeting the first identifier again means one full round is
    // in. With A, B, C, A the second A ends the job and is not stored. A different waypoint that
    // shares the first one's identifier would end it too.
    if (!job.waypoints.empty() && id == first) {
      complete = true;
      return false;
    }
    if (job.waypoints.empty()) first = id;
    Waypoint w;
    w.SetIdentifier(id);
    w.SetComment(comment);
    // The reader delivers degrees and the conversion takes radians, hence the factor of pi / 180.
    const LatLonSemi semi = RadiansToSemicircles({reader.Latitude() * kPi / 180.0, reader.Longitude() * kPi / 180.0});
    w.latitude = semi.lat;
    w.longitude = semi.lon;
    // The sentence carries no altitude.
    w.altitude = 0;
    w.time = downloadTime;
    w.type = 0;
    try {
      if (job.waypoints.size() == job.waypoints.capacity()) job.waypoints.reserve(job.waypoints.capacity() * 2);
      job.waypoints.push_back(w);
    } catch (const std::bad_alloc&) {
      error = "E303 Waypoint memory allocation";
      return false;
    }
    if (job.settings.CompMode) NoteDownloadedPilotId(job, id, semi);
    ReportStatus(job, FillPlaceholders("Waypoint % read", static_cast<long long>(job.waypoints.size())));
    NotifyWaypointCount(job, static_cast<int>(job.waypoints.size()));
    return true;
  };
  Receiver rx(job, ReceiveOptions{false, 200});
  while (true) {
    // Someone at the window may wait for the receiver to be switched to its
    // output; an unattended run, and a receiver that falls silent once it
    // has begun, end after a silence instead of waiting for ever.
    const bool waitForever = !job.unattended && job.waypoints.empty();
    // The reader and the list live outside the loop, so a new wait picks up where the last one
    // stopped.
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kSilence), take);
    switch (end) {
      case ReceiveEnd::kDone:
        if (complete) {
          ReportStatus(job, FillPlaceholders("Waypoints read (%)", static_cast<long long>(job.waypoints.size())));
          return 0;
        }
        ReportError(job, error, kReadCaption);
        return -1;
      case ReceiveEnd::kAborted:
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, "E301 COM port read error", kReadCaption);
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        // Checks the list again because waypoints may have arrived during this very wait; silence
        // after the first one is a timeout.
        if (waitForever && job.waypoints.empty()) continue;
        ReportError(job, "E307 Waypoint data timeout", kReadCaption);
        return -1;
    }
  }
}

}  // namespace

int MlrReadWaypoints(AccessJob& job) {
  if (IdentifyMlr(job) != 0) return -1;
  if (job.protocolId == kProtocolMlrFast) return RunMlrDump(job, MlrDumpKind::kWaypoints);
  return ListenForWaypoints(job);
}

namespace {

// Formats degrees as whole degrees and minutes with three decimals, then the hemisphere letter.
// 47.508333 becomes 2850500 thousandths of a minute, which splits into 4730 and 500 and gives
// "4730.500,N".
std::string Coordinate(double degrees, bool latitude) {
  // Rounding before the split lets a carry run through, so 59.9996 minutes becomes the next full
  // degree and never prints as 60.
  const auto v = static_cast<long long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5));
  const long long whole = v / 60000 * 100 + v / 1000 % 60;
  char text[48];
  std::snprintf(text, sizeof text, latitude ? "%04lld.%03lld,%c" : "%05lld.%03lld,%c", whole, v % 1000,
                degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E'));
  return text;
}

// Only what the receiver reads back: the identifier's own characters, and
// in the comment nothing that would end the field or the sentence.
std::string UploadIdentifier(std::string_view id) {
  // Lower case is raised and other characters are dropped, then blanks fill up to six: "Lake 1"
  // goes out as "LAKE1 ".
  std::string out;
  for (char c : id) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (IdCharacter(u) && out.size() < 6) out.push_back(u);
  }
  out.resize(6, ' ');
  return out;
}

// Cuts or pads to exactly kCommentMax bytes. Each byte outside printable ASCII turns into a blank,
// so a multi-byte character leaves several.
std::string UploadComment(std::string_view comment) {
  std::string out(comment.substr(0, kCommentMax));
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '$' || c == '*' || c == ',') c = ' ';
  }
  out.resize(kCommentMax, ' ');
  return out;
}

}  // namespace

std::string GpwplUploadSentence(const Waypoint& w) {
  const LatLonRad rad = SemicirclesToRadians({w.latitude, w.longitude});
  // The "0" takes the symbol's place between identifier and comment, the character that
  // SplitGpwplName skips when reading.
  return MakeNmeaSentence("$GPWPL," + Coordinate(rad.lat * 180.0 / kPi, true) + "," +
                          Coordinate(rad.lon * 180.0 / kPi, false) + "," + UploadIdentifier(w.Identifier()) + "0" +
                          UploadComment(w.Comment()));
}

int MlrWriteWaypoints(AccessJob& job) {
  if (IdentifyMlr(job) != 0) return -1;
  const auto total = static_cast<long long>(job.waypoints.size());
  long long sent = 0;
  for (const Waypoint& w : job.waypoints) {
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
    // No pause before the first waypoint; the one after the last is at the end of the function.
    if (sent > 0 && !JobPause(job, kBetween)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
    if (WriteSerialText(job, GpwplUploadSentence(w)) != 0) {
      // Counts the waypoint whose write failed, unlike the two abort exits above.
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent + 1));
      return -1;
    }
    ++sent;
    ReportStatus(job, FillPlaceholders("Waypoint % sent", sent));
    NotifyText(job, FillPlaceholders("Sent wpt %/%", sent, total));
  }
  // When this last pause is cut short the result is -1, although all the waypoints have been
  // written.
  return JobPause(job, kBetween) ? 0 : -1;
}

}  // namespace kx
