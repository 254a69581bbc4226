/*
 * Turns the receivers' byte stream into track points, waypoints and product data, and builds the
 * waypoint sentence for an upload. MagellanFramer checks and delivers one sentence, MagellanFields
 * cuts it at the commas, and the parsers read the fields strictly in order. A parser stops at the
 * first bad field with a negative code that tells which step failed. Positions are read as
 * minutes, held in radians for the range checks, and stored as semicircles; the upload goes from
 * semicircles back to minutes.
 */
#include "devices/magellan/magellan_sentences.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "access/nmea.h"
#include "core/ascii_text.h"
#include "devices/common/field_text.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

// Radians per minute of arc, and the limits, as the receivers' own
// firmware rounds them: 90 and 180 degrees written as 9000.000 and
// 17960.000 stay just inside.
constexpr double kRadiansPerMinute = 0.0002908882086657;
constexpr double kLatitudeLimit = 1.5707963267949;
constexpr double kLongitudeLimit = 3.1415926535898;

constexpr std::size_t kVersionMax = 40;
constexpr std::size_t kNameMax = 60;
constexpr std::size_t kProductLineMax = 80;
// Six digits, day first, then month and two-digit year.
constexpr std::int32_t kDateMax = 999999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks, digits (whole below limit), an optional point with fraction
// digits, blanks. whole and fraction out.
bool ReadFixed(std::string_view field, std::int32_t limit, std::int32_t& whole, double& fraction) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  whole = 0;
  std::size_t digits = 0;
  while (i < field.size() && IsDigit(field[i])) {
    whole = whole * 10 + (field[i] - '0');
    // Checked after each digit, so a long run of digits is refused before whole can overflow.
    if (whole >= limit) return false;
    ++i;
    ++digits;
  }
  // At least one digit must stand before the point: ".5" is refused, while "5." is read as 5.
  if (digits == 0) return false;
  fraction = 0;
  if (i < field.size() && field[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < field.size() && IsDigit(field[i])) {
      fraction += (field[i] - '0') * scale;
      scale *= 0.1;
      ++i;
    }
  }
  while (i < field.size() && field[i] == ' ') ++i;
  return i == field.size();
}

// Hemisphere letters: +1, -1, or 0 for anything else.
int Hemisphere(std::string_view field, char positive, char negative) {
  if (field.size() == 1 && field[0] == positive) return 1;
  if (field.size() == 1 && field[0] == negative) return -1;
  return 0;
}

// Fields 1 to 4 of the track and waypoint sentences: latitude, its
// hemisphere, longitude, its hemisphere, each followed by another field.
// 0, or the negative code.
int ReadPosition(MagellanFields& fields, LatLonRad& out) {
  // Each check has its own code. More() is asked before each Next(), so a sentence that stops
  // early gives a different code from a field that cannot be read. The last check, -11, guarantees
  // the caller a field to read after the position.
  if (!fields.More()) return -1;
  const auto lat = ReadMagellanAngle(fields.Next());
  if (!lat) return -2;
  if (*lat >= kLatitudeLimit) return -3;
  if (!fields.More()) return -4;
  const int ns = Hemisphere(fields.Next(), 'N', 'S');
  if (ns == 0) return -5;
  if (!fields.More()) return -6;
  const auto lon = ReadMagellanAngle(fields.Next());
  if (!lon) return -7;
  if (*lon >= kLongitudeLimit) return -8;
  if (!fields.More()) return -9;
  const int ew = Hemisphere(fields.Next(), 'E', 'W');
  if (ew == 0) return -10;
  if (!fields.More()) return -11;
  // South and west become negative; the angles themselves are read without a sign.
  out = {ns * *lat, ew * *lon};
  return 0;
}

// The end command, any other command, or a sentence of the kind wanted.
// 0 end, 1 pass over, 2 the kind wanted.
// What both the track and the waypoint sentence begin with: a position and
// an altitude in metres or feet. 0, or the sentence's code.
struct PositionAltitude {
  LatLonRad position;
  std::uint32_t altitude = 0;
  bool feet = false;
};
// Continues the numbering of ReadPosition with -12 to -14. The altitude stays in the unit sent,
// because the track and waypoint parsers convert it to different units.
int ReadPositionAltitude(MagellanFields& fields, PositionAltitude& out) {
  if (const int code = ReadPosition(fields, out.position); code != 0) return code;
  const auto altitude = ReadLenientUnsigned(fields.Next());
  if (!altitude) return -12;
  if (!fields.More()) return -13;
  const std::string_view unit = fields.Next();
  if (unit != "M" && unit != "F") return -14;
  out.altitude = *altitude;
  out.feet = unit == "F";
  return 0;
}

// Takes the first field, so for a wanted sentence the next field is the latitude. Other sentences
// give 1, which lets the transfer carry on past them.
int SentenceKind(MagellanFields& fields, std::string_view wanted) {
  const std::string_view head = fields.Next();
  if (head == "$PMGNCMD") {
    // "$PMGNCMD" alone has no rest: Rest() must not be taken then.
    return fields.More() && fields.Rest() == "END" ? 0 : 1;
  }
  return head == wanted ? 2 : 1;
}

}  // namespace

// Moves through three states: hunting for "$", collecting the body, and checking the trailer. For
// "$PMGNCMD,END*3D" the body's XOR is 0x3D, and the two digits build 3 * 16 + 13 = 61, the same
// value.
int MagellanFramer::Push(std::uint8_t byte) {
  switch (state_) {
    case kHunt:
      if (byte == '$') {
        buffer_.assign(1, '$');
        // The "$" is kept in the buffer but stays out of the checksum.
        sum_ = 0;
        state_ = kBody;
      }
      return 0;
    case kBody:
      if (byte == '*') {
        expected_ = sum_;
        received_ = 0;
        count_ = 0;
        state_ = kTrailer;
        return 0;
      }
      // Characters past the limit are dropped from the buffer but still enter the sum, so an
      // overlong sentence can still pass its checksum.
      if (buffer_.size() < kBufferMax) buffer_.push_back(static_cast<char>(byte));
      sum_ = static_cast<std::uint8_t>(sum_ ^ byte);
      return 0;
    case kTrailer:
      if (count_ < 2) {
        const int v = HexDigitValue(static_cast<char>(byte), HexCase::kEither);
        if (v < 0) return 2;
        received_ = received_ * 16 + static_cast<unsigned>(v);
        ++count_;
        return 0;
      }
      if (count_ == 2) {
        if (byte != '\r') return 3;
        count_ = 3;
        return 0;
      }
      if (byte != '\n') return 4;
      // The checksum is compared only after the line end, so a mismatch is reported at the LF.
      if (received_ != expected_) return 3;
      // The buffer is left alone until the next "$", so Sentence() can still be read after this
      // return.
      state_ = kHunt;
      return 1;
  }
  return 0;
}

// The result is a view into the sentence, not a copy, so the sentence must outlive it. Blanks
// after a field stay in it. A comma at the very end leaves one more field, which is empty; calling
// again after the last field also gives an empty view.
std::string_view MagellanFields::Next() {
  while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  const std::size_t comma = text_.find(',', at_);
  std::string_view field;
  if (comma == std::string_view::npos) {
    field = text_.substr(at_);
    at_ = text_.size();
    more_ = false;
  } else {
    field = text_.substr(at_, comma - at_);
    at_ = comma + 1;
  }
  return field;
}

// Commas are kept as part of the text, and More() is false afterwards.
std::string_view MagellanFields::Rest() {
  while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  const std::string_view rest = text_.substr(at_);
  at_ = text_.size();
  more_ = false;
  return rest;
}

std::optional<double> ReadMagellanAngle(std::string_view field) {
  std::int32_t whole = 0;
  double fraction = 0;
  if (!ReadFixed(field, 18000, whole, fraction)) return std::nullopt;
  // The last two whole digits are minutes and those before them degrees: "4916.45" gives 49 * 60 +
  // 16 + 0.45 = 2956.45 minutes, about 0.86 radians.
  const double minutes = (whole / 100) * 60.0 + (whole % 100) + fraction;
  return minutes * kRadiansPerMinute;
}

std::optional<MagellanTimeOfDay> ReadMagellanTime(std::string_view field) {
  std::int32_t whole = 0;
  double fraction = 0;
  if (!ReadFixed(field, 236000, whole, fraction) || whole > 235959) return std::nullopt;
  // "123456" gives 56 + 34 * 60 + 12 * 3600 = 45296 seconds. The fraction is handed back
  // separately, and the caller decides how to round it.
  return MagellanTimeOfDay{whole % 100 + (whole / 100 % 100) * 60 + (whole / 10000) * 3600, fraction};
}

std::optional<std::int32_t> ReadMagellanHundredths(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (i < field.size() && IsDigit(field[i])) {
    value = value * 10 + (field[i] - '0');
    if (value > INT32_MAX / 100) return std::nullopt;
    ++i;
    ++digits;
  }
  int fractionDigits = 0;
  int hundredths = 0;
  bool roundUp = false;
  if (i < field.size() && (field[i] == '.' || field[i] == ',')) {
    ++i;
    while (i < field.size() && IsDigit(field[i])) {
      if (fractionDigits < 2) hundredths = hundredths * 10 + (field[i] - '0');
      // Only the third fraction digit decides the rounding: "3.145" becomes 315 and "3.1449"
      // becomes 314. Later digits are read but have no effect.
      if (fractionDigits == 2) roundUp = field[i] >= '5';
      ++fractionDigits;
      ++digits;
      ++i;
    }
  }
  while (i < field.size() && field[i] == ' ') ++i;
  if (i != field.size()) return std::nullopt;
  (void)digits;  // an empty field is 0, as the unsigned reader has it
  // A single fraction digit means tenths, so "3.1" has to give 310 and not 301.
  if (fractionDigits == 1) hundredths *= 10;
  return static_cast<std::int32_t>(value * 100 + hundredths + (roundUp ? 1 : 0));
}

std::optional<MagellanProductReply> ParseMagellanProduct(std::string_view sentence) {
  MagellanFields fields(sentence);
  if (fields.Next() != "$PMGNVER" || !fields.More()) return std::nullopt;
  const auto product = ReadLenientUnsigned(fields.Next());
  if (!product || !fields.More()) return std::nullopt;
  MagellanProductReply reply;
  reply.product = *product;
  reply.version = std::string(fields.Next().substr(0, kVersionMax));
  if (!fields.More()) return std::nullopt;
  // A version that is not a number does not reject the reply. It counts as 0, which is below any
  // minimum version a job compares it with.
  reply.version100 = ReadMagellanHundredths(reply.version).value_or(0);
  // The name is taken with Rest(), so commas inside it survive.
  reply.name = std::string(fields.Rest().substr(0, kNameMax));
  return reply;
}

std::string MagellanProductLine(const MagellanProductReply& reply) {
  std::string line = reply.name + ", SW " + reply.version;
  if (line.size() > kProductLineMax) line.resize(kProductLineMax);
  return line;
}

MagellanTrackSentence ParseMagellanTrackSentence(std::string_view sentence) {
  MagellanTrackSentence out;
  MagellanFields fields(sentence);
  const int kind = SentenceKind(fields, "$PMGNTRK");
  if (kind != 2) {
    out.code = kind;
    return out;
  }
  const auto fail = [&](int code) {
    out.code = code;
    return out;
  };
  PositionAltitude read;
  if (const int code = ReadPositionAltitude(fields, read); code != 0) return fail(code);
  const LatLonRad position = read.position;
  // Decimetres, rounded to the nearest: 1000 feet give (3048000 + 500) / 1000 = 3048, which is
  // 304.8 metres. The 64-bit arithmetic is needed because a large 32-bit altitude times 3048 would
  // overflow.
  const std::int64_t decimetres =
      read.feet ? (std::int64_t{read.altitude} * 3048 + 500) / 1000 : std::int64_t{read.altitude} * 10;
  // An altitude no track point can hold is as unreadable as a bad one.
  if (decimetres > INT32_MAX) return fail(-12);
  if (!fields.More()) return fail(-15);
  const auto time = ReadMagellanTime(fields.Next());
  if (!time) return fail(-16);
  if (!fields.More()) return fail(-17);
  const bool valid = fields.Next() == "A";
  if (!fields.More()) return fail(-18);
  // The date has not been read yet, so a bad date in a sentence without a fix is no error. The
  // code stays 1 and stored stays false.
  if (!valid) return out;  // no fix: passed over
  fields.Next();           // the track name
  if (!fields.More()) return fail(-19);
  const auto date = ReadLenientUnsigned(fields.Rest());
  if (!date) return fail(-20);
  if (*date > kDateMax) return fail(-21);
  CalendarTime day;
  // 150803 gives day 15, month 8 and year 2003; the two-digit year always falls in 2000 to 2099.
  day.day = static_cast<std::uint16_t>(*date / 10000);
  day.month = static_cast<std::uint16_t>(*date / 100 % 100);
  day.year = static_cast<std::uint16_t>(2000 + *date % 100);
  // Half a second rounds up. At 235959.5 this gives 86400, which the addition below carries into
  // midnight of the next day.
  const std::int32_t seconds = time->seconds + (time->fraction >= 0.5 ? 1 : 0);
  const LatLonSemi semi = RadiansToSemicircles(position);
  out.point.time = CalendarToTrackTime(day) + static_cast<TrackTime>(seconds);
  out.point.latitude = semi.lat;
  out.point.longitude = semi.lon;
  out.point.altitude = static_cast<std::int32_t>(decimetres);
  out.point.pressureAltitude = 0;
  out.stored = true;
  return out;
}

MagellanWaypointSentence ParseMagellanWaypointSentence(std::string_view sentence) {
  MagellanWaypointSentence out;
  MagellanFields fields(sentence);
  const int kind = SentenceKind(fields, "$PMGNWPL");
  if (kind != 2) {
    out.code = kind;
    return out;
  }
  const auto fail = [&](int code) {
    out.code = code;
    return out;
  };
  PositionAltitude read;
  if (const int code = ReadPositionAltitude(fields, read); code != 0) return fail(code);
  const LatLonRad position = read.position;
  // Whole metres here, not the decimetres of a track point: 1000 feet give (3048000 + 5000) /
  // 10000 = 305.
  out.altitude = read.feet ? static_cast<std::int32_t>((std::int64_t{read.altitude} * 3048 + 5000) / 10000)
                           : static_cast<std::int32_t>(read.altitude);
  if (!fields.More()) return fail(-15);
  if (ReadTypedWaypointId(fields.Next(), out.identifier) != kWaypointIdOk) return fail(-16);
  // The comment is optional. Without one it stays empty and the waypoint is still stored; fields
  // after it are ignored.
  if (fields.More()) out.comment = CleanWaypointComment(fields.Next());
  out.position = RadiansToSemicircles(position);
  out.stored = true;
  return out;
}

namespace {

// Thousandths of a minute of arc, rounded half away from zero.
std::int64_t Thousandths(std::int32_t semicircles) {
  // 2^31 semicircles are 180 degrees, or 10800000 thousandths of a minute. The multiplication is
  // done in double, so it cannot overflow the 32-bit value.
  return std::llround(semicircles * 10800000.0 / 2147483648.0);
}

// "DDMM.mmm" or "DDDMM.mmm" of the magnitude.
std::string MinutesText(std::int64_t thousandths, int width) {
  const std::int64_t v = std::llabs(thousandths);
  // 2956450 gives 49 degrees and 16 minutes, so 4916, with 450 left over: "4916.450". The value
  // was rounded before this split, so the minutes cannot come out as 60.000.
  const long long whole = v / 60000 * 100 + v % 60000 / 1000;
  char text[24];
  std::snprintf(text, sizeof text, "%0*lld.%03lld", width, whole, static_cast<long long>(v % 1000));
  return text;
}

// A text field of the sentence: a comma would move the fields after it and
// a "*", "$" or line end would break the frame, so each becomes a blank.
std::string SentenceField(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    // Through unsigned char, bytes above 0x7F are not negative and so are not mistaken for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == ',' || c == '*' || c == '$' || u < 0x20 || u == 0x7F) c = ' ';
  }
  return s;
}

}  // namespace

std::string MagellanWaypointUpload(const Waypoint& w) {
  const std::int64_t lat = Thousandths(w.latitude);
  const std::int64_t lon = Thousandths(w.longitude);
  char altitude[16];
  std::snprintf(altitude, sizeof altitude, "%04d", w.altitude < 0 ? 0 : static_cast<int>(w.altitude));
  // MinutesText drops the sign, so the hemisphere letter has to carry it. The letter follows the
  // rounded value: a position just south of the equator that rounds to 0 is sent as "N". An
  // altitude below zero goes out as 0000.
  const std::string text = "$PMGNWPL," + MinutesText(lat, 4) + "," + (lat < 0 ? "S" : "N") + "," +
                           MinutesText(lon, 5) + "," + (lon < 0 ? "W" : "E") + "," + altitude + ",M," +
                           SentenceField(w.Identifier()) + "," + SentenceField(w.Comment());
  return MakeNmeaSentence(text);
}

}  // namespace kx
