/*
 * Downloads the instrument's waypoints into the job and uploads the job's waypoints to the
 * instrument. For a download one request goes out, and each received byte passes through a state
 * machine that answers with nothing yet, a finished sentence or a failure. A finished sentence
 * becomes a waypoint or, in identification mode, a note of the pilot. The first bad sentence ends
 * the download, while silence is its normal end. An upload sends one framed sentence per waypoint
 * and reads no reply. Both job routines query the product first, which also opens the port.
 */
#include "devices/flytec/flytec_waypoints.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "access/receive.h"
#include "core/ascii_text.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/field_text.h"
#include "devices/common/notify_messages.h"
#include "access/serial_port.h"
#include "devices/flytec/flytec_link.h"
#include "devices/flytec/flytec_sentences.h"

namespace kx {

namespace {

constexpr std::string_view kPrefix = "$PBRWPS,";
constexpr std::size_t kIdentifierMax = 6;
constexpr std::size_t kNameMax = 17;
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr char kCaption[] = "Read GPS waypoints";

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Upper case only: this reader is stricter than the other replies'.
int HexValue(std::uint8_t c) { return HexDigitValue(static_cast<char>(c), HexCase::kUpperOnly); }

// Up to the first blank, at most 6 characters, upper case.
std::string FirstWord(std::string_view text) {
  // Without a blank the search gives npos, and the minimum then falls back to 6: "Zell am See"
  // gives "ZELL", "Kitzbuehel" gives "KITZBU".
  const std::size_t blank = text.find(' ');
  return AsciiUpper(text.substr(0, std::min(blank, kIdentifierMax)));
}

}  // namespace

// Going idle means the reader would look for the next "$" if it were fed further bytes.
int FlytecWaypointReader::Fail(int code) {
  state_ = kIdle;
  return code;
}

// Must run before each coordinate, or the longitude would go on from the latitude's digits and
// sign.
void FlytecWaypointReader::StartNumber() {
  whole_ = 0;
  fraction_ = 0.0;
  scale_ = 0.1;
  negative_ = false;
}

double FlytecWaypointReader::NumberRadians() const {
  // The whole part holds degrees times 100 plus minutes. For "4730.500" this is 47 * 60 + 30 + 0.5
  // = 2850.5 minutes, and as 180 degrees are 10800 minutes, the result is about 0.8292 radians.
  const double minutes = (whole_ / 100) * 60.0 + (whole_ % 100) + fraction_;
  return minutes * kPi / 10800.0;
}

// Takes one byte and returns 0 while a sentence is incomplete, 1 when its line end has arrived, or
// the failure code. Bytes outside a matching sentence are passed over without an error.
int FlytecWaypointReader::Push(std::uint8_t c) {
  // Everything between "$" and the "*" that ends the fields counts in the
  // checksum (a "*" inside the name is just a character).
  const bool ends = c == '*' && (state_ == kIdentifier || state_ == kAltitude);
  const bool restarts = c == '$' && state_ == kMatch;
  // The range test depends on the states being declared in the order of the sentence. The opening
  // "$" stays out because the state is still idle when it arrives.
  if (state_ >= kMatch && state_ <= kAltitude && !ends && !restarts) sum_ ^= c;
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kMatch;
        matched_ = 1;
        sum_ = 0;
      }
      return 0;
    case kMatch:
      if (c == static_cast<std::uint8_t>(kPrefix[matched_])) {
        if (++matched_ == kPrefix.size()) {
          // The old sentence survives until the next full prefix has matched, so the caller has to
          // use it before feeding much further.
          sentence_ = {};
          StartNumber();
          state_ = kLatitude;
        }
      } else if (c == '$') {
        // A "$" in the middle of the prefix may open a real sentence, so matching starts again
        // with it already counted.
        matched_ = 1;
        sum_ = 0;
      } else {
        state_ = kIdle;
      }
      return 0;
    case kLatitude:
    case kLongitude: {
      const bool lat = state_ == kLatitude;
      if (IsDigit(c)) {
        // Checked before the digit is added: a latitude of 895 may still grow to 8959, while 896
        // may not take another digit.
        if (whole_ >= (lat ? 896u : 1795u)) return Fail(lat ? kWptLatitudeRange : kWptLongitudeRange);
        whole_ = whole_ * 10 + (c - '0');
      } else if (c == '.') {
        state_ = lat ? kLatitudeFraction : kLongitudeFraction;
      } else if (c == ',') {
        state_ = lat ? kLatitudeHemisphere : kLongitudeHemisphere;
      } else {
        return Fail(lat ? kWptLatitudeCharacter : kWptLongitudeCharacter);
      }
      return 0;
    }
    case kLatitudeFraction:
    case kLongitudeFraction: {
      const bool lat = state_ == kLatitudeFraction;
      if (IsDigit(c)) {
        // Each digit weighs a tenth of the one before: "25" adds 0.2 and then 0.05.
        fraction_ += (c - '0') * scale_;
        scale_ *= 0.1;
      } else if (c == ',') {
        state_ = lat ? kLatitudeHemisphere : kLongitudeHemisphere;
      } else {
        return Fail(lat ? kWptLatitudeFraction : kWptLongitudeFraction);
      }
      return 0;
    }
    case kLatitudeHemisphere:
    case kLongitudeHemisphere: {
      const bool lat = state_ == kLatitudeHemisphere;
      const char negativeLetter = lat ? 'S' : 'W';
      const char positiveLetter = lat ? 'N' : 'E';
      if (c == negativeLetter || c == positiveLetter) {
        negative_ = c == negativeLetter;
        state_ = lat ? kLatitudeComma : kLongitudeComma;
        return 0;
      }
      if (c != ',') return Fail(lat ? kWptLatitudeHemisphere : kWptLongitudeHemisphere);
      [[fallthrough]];  // an empty hemisphere field: north or east
    }
    case kLatitudeComma:
    case kLongitudeComma: {
      // Both latitude states are tested because an empty hemisphere field falls through with the
      // hemisphere state still set.
      const bool lat = state_ == kLatitudeHemisphere || state_ == kLatitudeComma;
      if (c != ',') return Fail(lat ? kWptLatitudeComma : kWptLongitudeComma);
      const double radians = negative_ ? -NumberRadians() : NumberRadians();
      if (lat) {
        sentence_.latitude = radians;
        StartNumber();
        state_ = kLongitude;
      } else {
        sentence_.longitude = radians;
        state_ = kIdentifier;
      }
      return 0;
    }
    case kIdentifier:
      if (c == '\r' || c == '\n') return Fail(kWptIdentifierLineEnd);
      if (c == ',') {
        state_ = kName;
      } else if (c == '*') {
        state_ = kChecksumFirst;
      } else if (sentence_.identifier.size() == kIdentifierMax) {
        return Fail(kWptIdentifierLength);
      } else {
        sentence_.identifier.push_back(static_cast<char>(c));
      }
      return 0;
    case kName:
      if (c == '\r' || c == '\n') return Fail(kWptNameLineEnd);
      if (c == ',') {
        state_ = kAltitudeFirst;
      } else if (sentence_.name.size() == kNameMax) {
        return Fail(kWptNameLength);
      } else {
        sentence_.name.push_back(static_cast<char>(c));
      }
      return 0;
    case kAltitudeFirst:
      // The sign is only remembered here and applied at the "*", once all digits are in. It reuses
      // the flag of the coordinates, so a plain digit has to clear it.
      if (c == '-') {
        negative_ = true;
      } else if (IsDigit(c)) {
        negative_ = false;
        sentence_.altitude = c - '0';
      } else {
        return Fail(kWptAltitudeCharacter);
      }
      altitudeDigits_ = 0;
      state_ = kAltitude;
      return 0;
    case kAltitude:
      if (c == '*') {
        if (negative_) sentence_.altitude = -sentence_.altitude;
        state_ = kChecksumFirst;
      } else if (!IsDigit(c)) {
        // This first digit or sign is not counted, so up to four more digits may follow it.
        return Fail(kWptAltitudeCharacter);
      } else if (altitudeDigits_ == 4) {
        return Fail(kWptAltitudeLength);
      } else {
        ++altitudeDigits_;
        sentence_.altitude = sentence_.altitude * 10 + (c - '0');
      }
      return 0;
    case kChecksumFirst: {
      const int v = HexValue(c);
      if (v < 0) return Fail(kWptChecksumFirst);
      carried_ = static_cast<std::uint8_t>(v << 4);
      state_ = kChecksumSecond;
      return 0;
    }
    case kChecksumSecond: {
      const int v = HexValue(c);
      if (v < 0) return Fail(kWptChecksumSecond);
      carried_ = static_cast<std::uint8_t>(carried_ | v);
      state_ = kCr;
      return 0;
    }
    case kCr:
      if (c != '\r') return Fail(kWptMissingCr);
      // Compared only after the CR, so a missing line end is reported before a wrong checksum.
      if (carried_ != sum_) return Fail(kWptChecksumMismatch);
      state_ = kLf;
      return 0;
    case kLf:
      if (c != '\n') return Fail(kWptMissingLf);
      state_ = kIdle;
      return 1;
  }
  return 0;
}

namespace {

// Appends one received waypoint to the job's list, as the list shows it.
void AppendWaypoint(AccessJob& job, const FlytecWaypointSentence& s, TrackTime downloadTime) {
  const std::string identifier = TrimFieldText(s.identifier);
  const std::string name = TrimFieldText(s.name);
  Waypoint w;
  const LatLonSemi semi = RadiansToSemicircles({s.latitude, s.longitude});
  w.latitude = semi.lat;
  w.longitude = semi.lon;
  w.altitude = s.altitude;
  // An empty identifier is replaced by the first word of the name, and if that is empty too, by
  // "Z", so no waypoint enters the list without one.
  std::string id = FirstWord(identifier.empty() ? name : identifier);
  w.SetIdentifier(id.empty() ? "Z" : id);
  w.SetComment(AsciiUpper(name));
  w.time = downloadTime;
  w.type = kWaypointPoint;
  job.waypoints.push_back(w);
}

}  // namespace

// In identification mode the job's waypoints stay untouched and an empty reply is a success.
// Otherwise the list is replaced, and receiving none returns -1. The track download uses the first
// mode before it asks for tracks.
int ReadFlytecWaypoints(AccessJob& job, bool identificationMode) {
  // Taken once, so all waypoints of one download carry the same time.
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  if (!identificationMode) {
    try {
      job.waypoints.clear();
      job.waypoints.reserve(20);
    } catch (const std::bad_alloc&) {
      ReportError(job, "E300 Waypoint memory allocation", kCaption);
      return -1;
    }
  }
  ReportStatus(job, "Requesting waypoints");
  if (SendFlytecRequest(job, "$PBRWPS,*38") != 0) {
    ReportError(job, "E304 COM port write error", kCaption);
    return -1;
  }
  FlytecWaypointReader reader;
  Receiver rx(job, ReceiveOptions::OnLine(job));
  // Returning false ends the reception as kDone, so the callback must have reported its message by
  // then.
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    const int r = reader.Push(byte);
    if (r < 0) {
      ReportError(job, FillPlaceholders("E302 Format error %", -r), kCaption);
      return false;
    }
    if (r == 0) return true;
    const FlytecWaypointSentence& s = reader.Sentence();
    if (identificationMode) {
      NoteDownloadedPilotId(job, TrimFieldText(s.name), RadiansToSemicircles({s.latitude, s.longitude}));
      return true;
    }
    // The list can outgrow its reserve of 20, so each append may still run out of memory.
    try {
      AppendWaypoint(job, s, downloadTime);
    } catch (const std::bad_alloc&) {
      ReportError(job, "E303 Waypoint memory allocation", kCaption);
      return false;
    }
    if (job.waypoints.size() == 1) ReportStatus(job, "Receiving waypoints");
    NotifyWaypointCount(job, static_cast<int>(job.waypoints.size()));
    return true;
  });
  switch (end) {
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
    case ReceiveEnd::kAborted:
    case ReceiveEnd::kDone:  // a sentence refused, after its message
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E301 COM port read error", kCaption);
      return -1;
  }
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  return job.waypoints.empty() ? -1 : 0;
}

int FlytecReadWaypoints(AccessJob& job) {
  if (job.trace) job.trace->ClearTrace();
  if (QueryFlytecProduct(job) != 0) return -1;
  return ReadFlytecWaypoints(job, false);
}

namespace {

constexpr std::chrono::milliseconds kAfterWaypoint{300};

// The identifier field is sent empty and the comment goes into the name. Read back, such a
// waypoint gets its identifier from the first word of that name.
std::string WaypointUploadSentence(const Waypoint& w) {
  const LatLonRad rad = SemicirclesToRadians({w.latitude, w.longitude});
  char altitude[8];
  // The field has four digits and no sign: -20 is sent as "0000", 85 as "0085" and 12000 as
  // "9999".
  std::snprintf(altitude, sizeof altitude, "%04d", std::clamp<int>(w.altitude, 0, 9999));
  return FlytecFrame("PBRWPR," + FlytecLatitude(rad.lat * 180.0 / kPi) + "," +
                     FlytecLongitude(rad.lon * 180.0 / kPi) + ",," + FlytecFieldText(w.Comment(), kNameMax) + "," +
                     altitude);
}

}  // namespace

// An empty list sends nothing and returns 0. Waypoints already sent stay sent when the job stops
// early, which is why the status then gives a count.
int FlytecWriteWaypoints(AccessJob& job) {
  if (QueryFlytecProduct(job) != 0) return -1;
  const auto total = static_cast<long long>(job.waypoints.size());
  long long sent = 0;
  for (const Waypoint& w : job.waypoints) {
    // Checked before each waypoint, so an abort never cuts a sentence short.
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
    // The instrument answers nothing, so the write is all there is to check.
    if (WriteSerialText(job, WaypointUploadSentence(w)) != 0) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent + 1));
      return -1;
    }
    ++sent;
    ReportStatus(job, FillPlaceholders("Waypoint % sent", sent));
    NotifyText(job, FillPlaceholders("Sent wpt %/%", sent, total));
    // With no reply to wait for, this pause is what spaces the sentences; it also follows the last
    // one.
    if (!JobPause(job, kAfterWaypoint)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
  }
  return 0;
}

}  // namespace kx
