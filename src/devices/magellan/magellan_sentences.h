#pragma once
// The sentences of the Magellan receivers: the byte framer that finds them
// in the stream, the field and number readers, the parsers of the product,
// track and waypoint sentences, and the waypoint sentence of an upload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "waypoints/waypoint.h"

namespace kx {

// The fixed requests, with the checksums the receivers expect.
inline constexpr std::string_view kMagellanVersionRequest = "$PMGNCMD,VERSION*28\r\n";
inline constexpr std::string_view kMagellanTrackRequest = "$PMGNCMD,TRACK,2*23\r\n";
inline constexpr std::string_view kMagellanWaypointRequest = "$PMGNCMD,WAYPOINT*71\r\n";
inline constexpr std::string_view kMagellanStop = "$PMGNCMD,STOP*6A\r\n";
inline constexpr std::string_view kMagellanEnd = "$PMGNCMD,END*3D\r\n";

// Finds "$...*hh\r\n" sentences byte by byte. Push gives 0 while a
// sentence is under way or none has begun, 1 when the byte completed one
// whose checksum matches (Sentence() holds it from "$" up to the "*",
// at most 100 characters, the rest cut off), or an error: 2 a checksum
// digit that is none, 3 no CR after the digits or a checksum that does not
// match, 4 no LF after the CR. An error leaves the framer where it was; a
// caller that goes on resets it.
class MagellanFramer {
 public:
  static constexpr std::size_t kBufferMax = 100;
  int Push(std::uint8_t byte);
  void Reset() { state_ = kHunt; }
  std::string_view Sentence() const { return buffer_; }

 private:
  enum State { kHunt, kBody, kTrailer };
  State state_ = kHunt;
  std::string buffer_;
  std::uint8_t sum_ = 0;       // running XOR of the body
  std::uint8_t expected_ = 0;  // the XOR when the "*" came
  unsigned received_ = 0;      // the checksum the sentence carries
  int count_ = 0;              // trailer characters so far
};

// A sentence taken field by field: each field starts after its leading
// blanks and ends at the next comma; the field without a comma after it
// is the last.
class MagellanFields {
 public:
  explicit MagellanFields(std::string_view sentence) : text_(sentence) {}
  // The next field; More() then tells whether another follows.
  std::string_view Next();
  // Everything left, from after its leading blanks to the end.
  std::string_view Rest();
  bool More() const { return more_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool more_ = true;
};

// The number readers. Angles are dddmm.mmm (the whole part below 18000)
// in radians; times of day hhmmss.ss (the whole part at most 235959).
std::optional<double> ReadMagellanAngle(std::string_view field);
struct MagellanTimeOfDay {
  std::int32_t seconds = 0;  // of the day
  double fraction = 0;
};
std::optional<MagellanTimeOfDay> ReadMagellanTime(std::string_view field);
// An unsigned decimal with "." or "," as its point, times 100 rounded half
// up; nothing when it is not one.
std::optional<std::int32_t> ReadMagellanHundredths(std::string_view field);

struct MagellanProductReply {
  std::int32_t product = 0;
  std::string version;        // as sent, at most 40 characters
  std::int32_t version100 = 0;  // the version times 100, 0 when it is no number
  std::string name;           // at most 60 characters
};
// Nothing when the sentence is not a product reply.
std::optional<MagellanProductReply> ParseMagellanProduct(std::string_view sentence);
// The product name, ", SW " and the version text, at most 80 characters.
std::string MagellanProductLine(const MagellanProductReply& reply);

// What a transfer sentence brought: 0 the end of the transfer, 1 a
// sentence stored or passed over, -n a format error with code n.
struct MagellanTrackSentence {
  int code = 1;
  bool stored = false;
  TrackPoint point;
};
MagellanTrackSentence ParseMagellanTrackSentence(std::string_view sentence);

struct MagellanWaypointSentence {
  int code = 1;
  bool stored = false;
  LatLonSemi position;
  std::int32_t altitude = 0;  // metres
  std::string identifier;
  std::string comment;
};
MagellanWaypointSentence ParseMagellanWaypointSentence(std::string_view sentence);

// "$PMGNWPL,..." with checksum and CR LF, as an upload sends it.
std::string MagellanWaypointUpload(const Waypoint& w);

}  // namespace kx
