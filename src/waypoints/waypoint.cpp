/*
 * Keeps the fixed-size texts of a waypoint record terminated and carries pilot numbers in
 * coordinates. EncodePilotId spreads the decimal digits of a number over degrees, minutes and
 * seconds; DecodePilotId rounds a position to whole seconds and joins the digits again.
 * RecognisePilotId takes the number from the name or from the position, and PilotIdStatusText
 * words the result.
 */
#include "waypoints/waypoint.h"

#include <cmath>
#include <cstring>

namespace kx {

namespace {

// The length stops at the array's end, so a record filled from a raw block without a NUL is not
// read past it.
std::string_view Terminated(const char* text, std::size_t capacity) {
  return {text, strnlen(text, capacity)};
}

// Writes max + 1 bytes, so out must have room for that many. Zeroing the whole tail ends the text
// and leaves nothing of a longer earlier one in the record.
void CopyCut(char* out, std::size_t max, std::string_view text) {
  const std::size_t n = text.size() < max ? text.size() : max;
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, max + 1 - n);
}

constexpr double kArcSecondsPerRadian = 206264.8062471;
constexpr double kSemicirclesPerDegree = 2147483648.0 / 180.0;

struct Dms {
  std::uint32_t degrees, minutes, seconds;
};

// degrees must stay below 180: 180 would give 2147483648, one more than an int32 holds.
std::int32_t DmsToSemicircles(std::uint32_t degrees, std::uint32_t minutes, std::uint32_t seconds) {
  const double deg = degrees + minutes / 60.0 + seconds / 3600.0;
  return RoundHalfAway(deg * kSemicirclesPerDegree);
}

// semicircles must not be negative, because the cast to unsigned needs a value of 0 or more.
// Rounding comes before the split, so 59.9999 seconds carries into the minutes.
Dms SemicirclesToWholeDms(std::int32_t semicircles) {
  const double radians = semicircles * kSemicircleToRadian;
  const auto total = static_cast<std::uint32_t>(radians * kArcSecondsPerRadian + 0.5);
  return {total / 3600, total / 60 % 60, total % 60};
}

}  // namespace

std::string_view Waypoint::Identifier() const { return Terminated(identifier, sizeof identifier); }
std::string_view Waypoint::Comment() const { return Terminated(comment, sizeof comment); }
void Waypoint::SetIdentifier(std::string_view text) { CopyCut(identifier, kWaypointIdMax, text); }
void Waypoint::SetComment(std::string_view text) { CopyCut(comment, kWaypointCommentMax, text); }

std::optional<LatLonSemi> EncodePilotId(std::int32_t number) {
  if (number < 0 || number >= 18000000) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(number);
  LatLonSemi p;
  // 123456 becomes latitude 4 degrees 5 minutes 6 seconds and longitude 1 degree 2 minutes 3
  // seconds.
  p.lat = DmsToSemicircles(n / 100 % 10, n / 10 % 10, n % 10);
  p.lon = DmsToSemicircles(n / 100000, n / 10000 % 10, n / 1000 % 10);
  return p;
}

std::int32_t DecodePilotId(LatLonSemi position) {
  if (position.lat < 0 || position.lon < 0) return -1;
  const Dms lat = SemicirclesToWholeDms(position.lat);
  const Dms lon = SemicirclesToWholeDms(position.lon);
  // Each part must be a single digit, except the longitude's degrees, which hold all the leading
  // digits.
  if (lon.degrees >= 180 || lon.minutes >= 10 || lon.seconds >= 10 || lat.degrees >= 10 ||
      lat.minutes >= 10 || lat.seconds >= 10) {
    return -1;
  }
  return static_cast<std::int32_t>(lon.degrees * 100000 + lon.minutes * 10000 + lon.seconds * 1000 +
                                   lat.degrees * 100 + lat.minutes * 10 + lat.seconds);
}

std::optional<PilotIdentity> RecognisePilotId(std::string_view identifier, LatLonSemi position,
                                              bool compSpecial) {
  PilotIdentity found;
  if (compSpecial) {
    if (identifier.size() < 2 || identifier[0] != '-') return std::nullopt;
    std::int64_t value = 0;
    std::size_t i = 1;
    // Stops at the first character that is no digit, so -12A gives 12. The limit is tested after
    // each digit, so value cannot overflow.
    for (; i < identifier.size() && identifier[i] >= '0' && identifier[i] <= '9'; ++i) {
      value = value * 10 + (identifier[i] - '0');
      if (value > INT32_MAX) return std::nullopt;
    }
    if (i == 1) return std::nullopt;
    found.competitionId = static_cast<std::int32_t>(value);
    return found;
  }
  const bool civl = identifier.starts_with("CIVLID");
  if (!civl && !identifier.starts_with("COMPID")) return std::nullopt;
  const std::int32_t number = DecodePilotId(position);
  if (number < 0) return std::nullopt;
  (civl ? found.civlId : found.competitionId) = number;
  return found;
}

std::string PilotIdStatusText(const PilotIdentity& identity) {
  if (identity.competitionId >= 0) return "Comp ID = " + std::to_string(identity.competitionId);
  if (identity.civlId >= 0) return "CIVL ID = " + std::to_string(identity.civlId);
  return {};
}

}  // namespace kx
