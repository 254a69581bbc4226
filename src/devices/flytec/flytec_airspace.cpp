/*
 * Sends the selected airspaces to the instrument and reads its list back, in sentences closed by
 * an XOR checksum. Within an airspace, sentence 0 carries the name and warning distance, sentence
 * 1 a line of text and the rest the outline; each states the total count and its own number. The
 * upload works out that count first, sends the sentences and waits for one acknowledgement per
 * airspace. The download checks the framing byte by byte and hands each verified body to the list
 * reader, whose state spans sentences, so they must reach it in order. The first failure ends
 * either transfer.
 */
#include "devices/flytec/flytec_airspace.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "core/coordinates.h"
#include "devices/flytec/flytec_link.h"
#include "devices/flytec/flytec_sentences.h"

namespace kx {

namespace {

constexpr std::size_t kCtrNameWidth = 17;
constexpr char kAckCaption[] = "CTR upload acknowledge status";
constexpr char kUploadCaption[] = "Upload CTR";
constexpr char kListCaption[] = "Read CTR list";
constexpr std::chrono::milliseconds kAckSilence{20000};
// The instrument sends its list without pauses; this much silence means it
// stopped, and waiting longer would hold the program for nothing.
constexpr std::chrono::milliseconds kListSilence{10000};
constexpr std::size_t kListSentenceMax = 81;

using std::chrono::milliseconds;

std::string Number3(long v) {
  char t[16];
  std::snprintf(t, sizeof t, "%03ld", v);
  return t;
}

std::string Position(const GeoDeg& p) { return FlytecLatitude(p.lat) + "," + FlytecLongitude(p.lon); }

// The point at bearing (degrees from north) and distance r from the centre,
// in the centre's UTM zone.
GeoDeg PointAtBearing(const GeoDeg& centre, double bearing, double r) {
  const UtmPosition c = LatLonToUtm(centre.lat * kPi / 180.0, centre.lon * kPi / 180.0);
  // Turns a compass bearing, clockwise from north, into the angle counter-clockwise from east that
  // cos and sin expect. Bearing 90 gives 0, due east; bearing 300 gives 450 - 300 = 150, which
  // points west and north.
  const double a = (bearing >= 270.0 ? 450.0 - bearing : 90.0 - bearing) * kPi / 180.0;
  UtmPosition p = c;
  p.easting += r * std::cos(a);
  p.northing += r * std::sin(a);
  const LatLonRad rad = UtmToLatLon(p);
  return {rad.lat * 180.0 / kPi, rad.lon * 180.0 / kPi};
}

int SentenceCount(const CtrRecord& r) {
  // Starts with the two sentences before the outline. Two points and one arc give 2 + 1 + 1 + 3 =
  // 7. The result must agree with what SegmentSentences emits, since each sentence announces it.
  int n = 2;
  for (const CtrSegment& s : r.segments) {
    n += s.kind == CtrSegmentKind::Point || s.kind == CtrSegmentKind::Circle ? 1 : 3;
  }
  return n;
}

// The sentences of one segment with the pause after each.
struct Timed {
  std::string sentence;
  milliseconds pause;
};
// number runs on across the segments of one airspace, and each call of next uses one up, so the
// sentences have to be built in the order they are sent.
std::vector<Timed> SegmentSentences(const CtrSegment& s, int count, int& number) {
  const std::string head = "PBRCTRW," + Number3(count) + ",";
  const auto next = [&] { return head + Number3(number++) + ","; };
  std::vector<Timed> out;
  switch (s.kind) {
    case CtrSegmentKind::Point:
      out.push_back({FlytecFrame(next() + "P," + Position(s.position)), milliseconds(100)});
      break;
    case CtrSegmentKind::Circle: {
      char radius[16];
      std::snprintf(radius, sizeof radius, ",%05d", s.radius);
      out.push_back({FlytecFrame(next() + "C," + Position(s.centre) + radius), milliseconds(100)});
      break;
    }
    case CtrSegmentKind::ArcByPoints:
    case CtrSegmentKind::ArcByAngles: {
      GeoDeg start = s.start, end = s.end;
      // The sentences of an arc carry only points, so bearings are first turned into a start and
      // an end point on the radius.
      if (s.kind == CtrSegmentKind::ArcByAngles) {
        start = PointAtBearing(s.centre, s.startBearing, s.radius);
        end = PointAtBearing(s.centre, s.endBearing, s.radius);
      }
      const std::string dir(1, s.direction == '-' ? '-' : '+');
      out.push_back({FlytecFrame(next() + "X," + Position(s.centre)), milliseconds(200)});
      out.push_back({FlytecFrame(next() + "T," + Position(start) + "," + dir), milliseconds(200)});
      out.push_back({FlytecFrame(next() + "Z," + Position(end) + "," + dir), milliseconds(100)});
      break;
    }
  }
  return out;
}

// Waits for "$PBRANS,s...*HH": 0 when s is "1", else -1 after its message.
int ReadCtrAck(AccessJob& job) {
  ReportStatus(job, "Waiting for CTR transfer ack.");
  enum { kSkip, kPrefix, kStatus, kRest, kSum1, kSum2, kCr, kLf } state = kSkip;
  constexpr std::string_view prefix = "PBRANS,";
  std::size_t matched = 0;
  std::uint8_t sum = 0, given = 0;
  char status = 0;
  int code = 0;
  // Tells a full, verified sentence from a format error, since both end the reception in the same
  // way.
  bool complete = false;
  Receiver rx(job, ReceiveOptions::OnLine(job));
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kAckSilence), [&](std::uint8_t c) {
    const auto fail = [&](int n) {
      code = n;
      return false;
    };
    switch (state) {
      case kSkip:
        if (c == '$') state = kPrefix;
        return true;
      case kPrefix:
        // A sentence that starts differently is refused, not skipped, so the acknowledgement has
        // to be the first one to arrive.
        if (c != static_cast<std::uint8_t>(prefix[matched])) return fail(1);
        // The checksum covers the text between "$" and "*", without either of them.
        sum ^= c;
        if (++matched == prefix.size()) state = kStatus;
        return true;
      case kStatus:
        status = static_cast<char>(c);
        sum ^= c;
        state = kRest;
        return true;
      case kRest:
        if (c == '*') {
          state = kSum1;
        } else {
          sum ^= c;
        }
        return true;
      case kSum1: {
        const int v = HexDigitValue(static_cast<char>(c), HexCase::kUpperOnly);
        if (v < 0) return fail(2);
        // The first digit is the high half: "4" gives 0x40, and a following "7" makes it 0x47.
        given = static_cast<std::uint8_t>(v << 4);
        state = kSum2;
        return true;
      }
      case kSum2: {
        const int v = HexDigitValue(static_cast<char>(c), HexCase::kUpperOnly);
        if (v < 0) return fail(3);
        given = static_cast<std::uint8_t>(given | v);
        state = kCr;
        return true;
      }
      case kCr:
        if (c != '\r') return fail(4);
        state = kLf;
        return true;
      case kLf:
        if (c != '\n') return fail(6);
        // Compared only after the line end has arrived, so a damaged line end is reported ahead of
        // a wrong checksum.
        if (given != sum) return fail(5);
        complete = true;
        return false;
    }
    return true;
  });
  switch (end) {
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E601 COM port read error", kAckCaption);
      return -1;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job, "Missing CTR upload ack.", kAckCaption);
      return -1;
    case ReceiveEnd::kDone:
      break;
  }
  if (!complete) {
    ReportError(job, FillPlaceholders("E600 Format error %", code), kAckCaption);
    return -1;
  }
  switch (status) {
    case '1':
      ReportStatus(job, "CTR transfer ok");
      return 0;
    case '2':
      ReportError(job, "Plausibility error", kAckCaption);
      return -1;
    case '3':
      ReportError(job, "No further memory", kAckCaption);
      return -1;
    case '4':
      ReportError(job, "No more writing allowed", kAckCaption);
      return -1;
    case '5':
      ReportError(job, "NMEA syntax error", kAckCaption);
      return -1;
    default:
      ReportError(job, "Unknown ack. status", kAckCaption);
      return -1;
  }
}

int UploadOne(AccessJob& job, const CtrRecord& r) {
  const int count = SentenceCount(r);
  char warning[16];
  std::snprintf(warning, sizeof warning, ",%04d", r.warningDistance);
  const std::string head = "PBRCTRW," + Number3(count) + ",";
  if (WriteSerialText(job, FlytecFrame(head + "000," + FlytecFieldText(r.name, kCtrNameWidth) + warning)) != 0) {
    ReportError(job, "COM port write error (CTR name)", kUploadCaption);
    return -1;
  }
  if (!JobPause(job, milliseconds(100))) return -1;
  if (WriteSerialText(job, FlytecFrame(head + "001," + FlytecFieldText(r.floorText, kCtrNameWidth))) != 0) {
    ReportError(job, "COM port write error (CTR remark)", kUploadCaption);
    return -1;
  }
  if (!JobPause(job, milliseconds(100))) return -1;
  // Numbers 0 and 1 went to the name and the text line.
  int number = 2;
  long long done = 0;
  for (const CtrSegment& s : r.segments) {
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% CTR segments sent", done));
      return -1;
    }
    for (const Timed& t : SegmentSentences(s, count, number)) {
      if (WriteSerialText(job, t.sentence) != 0) {
        ReportStatus(job, FillPlaceholders("% CTR segments sent", done));
        ReportError(job, "COM port write error", kUploadCaption);
        return -1;
      }
      if (!JobPause(job, t.pause)) return -1;
    }
    // Counts segments, so an arc counts once although it takes three sentences.
    ReportStatus(job, FillPlaceholders("% CTR segments sent", ++done));
  }
  // An acknowledgement that fails ends the upload as a failure: the rest
  // of the airspaces did not go up.
  if (ReadCtrAck(job) != 0) return -1;
  return JobPause(job, milliseconds(300)) ? 0 : -1;
}

// "DDMM.fff" (degreeDigits 2) or "DDDMM.fff" (3): 0 and degrees, or which
// check failed: 1 degrees too large, 2 no point, 3 another character.
int ParseListCoordinate(std::string_view text, int limit, double& degrees) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    for (char c : text) {
      if (c < '0' || c > '9') return 3;
    }
    return 2;
  }
  long whole = 0;
  for (char c : text.substr(0, dot)) {
    if (c < '0' || c > '9') return 3;
    whole = whole * 10 + (c - '0');
    // Stops a long run of digits before it can overflow.
    if (whole > 1000000) return 1;
  }
  double fraction = 0.0, scale = 0.1;
  for (char c : text.substr(dot + 1)) {
    if (c < '0' || c > '9') return 3;
    fraction += (c - '0') * scale;
    scale *= 0.1;
  }
  if (whole / 100 >= limit) return 1;
  // For "4730.500" whole is 4730 and fraction 0.5, which gives 47 + 30.5 / 60, about 47.5083
  // degrees.
  degrees = whole / 100 + ((whole % 100) + fraction) / 60.0;
  return 0;
}

bool ParseLong(std::string_view text, long& v) {
  // Nine digits fit even a 32-bit long, so the loop cannot overflow. An empty field is refused,
  // not read as zero.
  if (text.empty() || text.size() > 9) return false;
  v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int FlytecUploadCtr(AccessJob& job) {
  if (QueryFlytecProduct(job) != 0) return -1;
  for (const CtrRecord& r : job.airspaces) {
    // Airspaces that are not selected are passed over; if none is selected, the result is 0 with
    // nothing sent.
    if (!r.selected) continue;
    if (UploadOne(job, r) != 0) return -1;
  }
  return 0;
}

// Splits the sentence at its commas and judges it by what is open. Between airspaces it may be the
// end of the list or sentence 0 of a new airspace; after that come sentence 1 and the outline. A
// negative return leaves what was already stored in out_, so the caller has to discard the list.
int FlytecCtrListReader::Take(std::string_view sentence) {
  std::vector<std::string_view> f;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = sentence.find(',', begin);
    if (comma == std::string_view::npos) {
      f.push_back(sentence.substr(begin));
      break;
    }
    f.push_back(sentence.substr(begin, comma - begin));
    begin = comma + 1;
  }
  // f.size() - 1 commas: field i is followed by a comma when i + 1 < size.
  const auto has = [&](std::size_t i) { return i < f.size(); };
  // Asks for a comma after field 0, not for content: the field behind it may still be empty.
  if (!has(1)) return -1;
  // The end of the list is recognised only between airspaces. Inside one, the same sentence fails
  // the next test with -3.
  if (!open_ && f[0] == "PBRANS") return f[1] == "1" ? 1 : -2;
  if (f[0] != "PBRCTR") return -3;
  long count = 0, number = 0;
  if (!has(2)) return -4;
  if (!ParseLong(f[1], count)) return -5;
  if (!has(3)) return -6;
  if (!ParseLong(f[2], number)) return -7;
  if (!open_) {
    // The name, the text line and at least one outline sentence make three.
    if (count < 3) return -8;
    if (number != 0) return -9;
    if (!has(4)) return -10;
    long warning = 0;
    if (!ParseLong(f[4], warning)) return -11;
    try {
      CtrRecord r;
      r.name = std::string(f[3].substr(0, kCtrNameMax));
      r.floorText.clear();
      r.warningDistance = static_cast<std::int32_t>(warning);
      // Stored at once and then filled through out_.back(), so nothing else may add to the list
      // while an airspace is open.
      out_.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      return -12;
    }
    open_ = true;
    count_ = count;
    expected_ = 1;
    arc_ = Arc::kNone;
    return 0;
  }
  CtrRecord& r = out_.back();
  if (expected_ == 1) {
    if (number != 1) return -13;
    // Everything after the number, commas included.
    const std::size_t at = static_cast<std::size_t>(f[2].data() + f[2].size() + 1 - sentence.data());
    // f[2] views the same memory as sentence, so the pointer difference is its offset, and one
    // step more passes the comma that has(3) proved. If nothing follows that comma, at equals the
    // size and the text is empty.
    r.floorText = std::string(at < sentence.size() ? sentence.substr(at, kCtrLimitTextMax) : std::string_view());
    expected_ = 2;
    return 0;
  }
  // A lost or repeated sentence shows up here as a number out of step.
  if (number != expected_) return -14;
  if (!has(4)) return -15;
  const std::string_view letter = f[3];
  if (letter != "P" && letter != "X" && letter != "C" && letter != "T" && letter != "Z") return -16;
  if (!has(5)) return -17;
  GeoDeg p;
  // Each result of the coordinate check has its own code: a latitude without a point gives 2 and
  // so -19, a longitude without one gives -25.
  if (const int c = ParseListCoordinate(f[4], 90, p.lat); c != 0) return -(17 + c);
  if (!has(6)) return -21;
  if (f[5] != "N" && f[5] != "S") return -22;
  if (f[5] == "S") p.lat = -p.lat;
  if (!has(7)) return -23;
  if (const int c = ParseListCoordinate(f[6], 180, p.lon); c != 0) return -(23 + c);
  if (f[7] != "E" && f[7] != "W") return -31;
  if (f[7] == "W") p.lon = -p.lon;
  long radius = 0;
  char direction = '+';
  if (letter == "C") {
    if (!has(8)) return -27;
    if (!ParseLong(f[8], radius)) return -28;
  }
  if (letter == "T" || letter == "Z") {
    if (!has(8)) return -29;
    if (f[8] != "+" && f[8] != "-") return -30;
    direction = f[8][0];
  }
  // Numbers start at 0, so an airspace of 7 sentences ends with number 6.
  const bool last = number == count_ - 1;
  bool complete = false;
  try {
    // An arc spans three sentences: X creates the segment, T adds its start and Z its end, while
    // arc_ remembers which one is due. T or Z outside an arc is refused, and so is any other
    // letter inside one.
    switch (arc_) {
      case Arc::kNone:
        if (letter == "T" || letter == "Z") return -38;
        if (letter == "P") {
          CtrSegment s;
          s.kind = CtrSegmentKind::Point;
          s.position = p;
          r.segments.push_back(s);
          complete = last;
        } else if (letter == "C") {
          if (number != 2) return -34;
          // A circle has to be the whole outline: number 2 in an airspace of exactly 3 sentences.
          if (count_ != 3) return -35;
          CtrSegment s;
          s.kind = CtrSegmentKind::Circle;
          s.centre = p;
          s.radius = static_cast<std::int32_t>(radius);
          r.segments.push_back(s);
          complete = true;
        } else {
          // An airspace cannot end on X, since the start and end of the arc are still to come.
          if (last) return -37;
          CtrSegment s;
          s.kind = CtrSegmentKind::ArcByPoints;
          s.centre = p;
          r.segments.push_back(s);
          arc_ = Arc::kAfterCentre;
        }
        break;
      case Arc::kAfterCentre:
        if (letter != "T") return -40;
        if (last) return -39;
        r.segments.back().start = p;
        arc_ = Arc::kAfterStart;
        break;
      case Arc::kAfterStart:
        if (letter != "Z") return -41;
        r.segments.back().end = p;
        // The direction kept is that of the Z sentence; the one in T is only checked for its form.
        r.segments.back().direction = direction;
        arc_ = Arc::kNone;
        complete = last;
        break;
    }
  } catch (const std::bad_alloc&) {
    // Only P, C and X add a segment, and each has its own code for running out of memory.
    return letter == "P" ? -32 : letter == "C" ? -33 : -36;
  }
  ++expected_;
  if (complete) {
    open_ = false;
    ++completed_;
  }
  return complete ? 2 : 0;
}

int FlytecReadCtrList(AccessJob& job) {
  if (job.trace) job.trace->ClearTrace();
  // Every failure leaves through here, so no partial list stays in the job.
  const auto failed = [&job] {
    job.airspaces.clear();
    return -1;
  };
  job.airspaces.clear();
  if (QueryFlytecProduct(job) != 0) return failed();
  ReportStatus(job, "Requesting CTR list");
  if (SendFlytecRequest(job, "$PBRCTR,*29") != 0) {
    ReportError(job, "E700 COM port write error", kListCaption);
    return failed();
  }
  FlytecCtrListReader reader(job.airspaces);
  enum { kIdle, kBody, kSum1, kSum2, kCr, kLf } state = kIdle;
  std::string body;
  std::uint8_t sum = 0, given = 0;
  bool ended = false;
  bool refused = false;
  bool receiving = false;
  Receiver rx(job, ReceiveOptions::OnLine(job));
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t c) {
    const auto framing = [&](int code) {
      ReportError(job, FillPlaceholders("E703 Format error %", code), kListCaption);
      refused = true;
      return false;
    };
    switch (state) {
      case kIdle:
        if (c == '$') {
          body.clear();
          sum = 0;
          state = kBody;
        }
        return true;
      case kBody:
        if (c == '*') {
          state = kSum1;
          return true;
        }
        // The limit counts the characters between "$" and "*"; the 82nd is refused.
        if (body.size() >= kListSentenceMax) return framing(1);
        body.push_back(static_cast<char>(c));
        sum ^= c;
        return true;
      case kSum1: {
        const int v = HexDigitValue(static_cast<char>(c), HexCase::kUpperOnly);
        if (v < 0) return framing(2);
        given = static_cast<std::uint8_t>(v << 4);
        state = kSum2;
        return true;
      }
      case kSum2: {
        const int v = HexDigitValue(static_cast<char>(c), HexCase::kUpperOnly);
        if (v < 0) return framing(3);
        given = static_cast<std::uint8_t>(given | v);
        state = kCr;
        return true;
      }
      case kCr:
        if (c != '\r') return framing(4);
        state = kLf;
        return true;
      case kLf: {
        if (c != '\n') return framing(6);
        if (given != sum) return framing(5);
        // Back to idle before the body is judged, so whatever arrives before the next "$" is
        // skipped.
        state = kIdle;
        const int r = reader.Take(body);
        if (r < 0) {
          ReportError(job, FillPlaceholders("E702 Format error %", -r), kListCaption);
          refused = true;
          return false;
        }
        if (r == 1) {
          ended = true;
          return false;
        }
        if (!receiving && !job.airspaces.empty()) {
          receiving = true;
          ReportStatus(job, "Receiving CTR list");
        }
        if (r == 2) {
          ReportStatus(job, FillPlaceholders("% CTRs received", reader.Completed()));
        }
        return true;
      }
    }
    return true;
  });
  switch (end) {
    case ReceiveEnd::kAborted:
      return failed();
    case ReceiveEnd::kReadError:
      ReportError(job, "E701 COM port read error", kListCaption);
      return failed();
    // Silence is an error here, because the instrument closes a whole list with a sentence of its
    // own. What came before it may be incomplete and is discarded.
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job, "The instrument fell silent before the end of the CTR list", kListCaption);
      return failed();
    case ReceiveEnd::kDone:
      break;
  }
  // Reception ends as done both for a refused sentence, which has already had its message, and for
  // the end of the list. A list closed properly without any airspace is a success with a count of
  // 0.
  if (refused || !ended) return failed();
  ReportStatus(job, FillPlaceholders("% CTR(s) received", reader.Completed()));
  return 0;
}

}  // namespace kx
