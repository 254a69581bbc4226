#pragma once
// The Flytec family's waypoint download: the byte-driven reader of its
// "$PBRWPS" sentences and the read itself. In competition mode the track
// download runs the read in identification mode first, which keeps no
// list and only looks for the pilot's identity waypoints.
#include <cstdint>
#include <string>

#include "access/access_job.h"

namespace kx {

struct FlytecWaypointSentence {
  double latitude = 0.0;   // radians, south negative
  double longitude = 0.0;  // radians, west negative
  std::string identifier;  // as received, at most 6 characters
  std::string name;        // as received, at most 17 characters
  std::int32_t altitude = 0;
};

// Codes (negative) of FlytecWaypointReader::Push, shown positive in
// "E302 Format error %".
enum FlytecWaypointCode : int {
  kWptLatitudeRange = -1,
  kWptLatitudeCharacter = -2,
  kWptLatitudeFraction = -3,
  kWptLatitudeHemisphere = -4,
  kWptLatitudeComma = -5,
  kWptLongitudeRange = -6,
  kWptLongitudeCharacter = -7,
  kWptLongitudeFraction = -8,
  kWptLongitudeHemisphere = -9,
  kWptLongitudeComma = -10,
  kWptIdentifierLineEnd = -11,
  kWptIdentifierLength = -12,
  kWptNameLineEnd = -13,
  kWptNameLength = -14,
  kWptAltitudeCharacter = -15,
  kWptAltitudeLength = -16,
  kWptChecksumFirst = -17,
  kWptChecksumSecond = -18,
  kWptMissingCr = -19,
  kWptChecksumMismatch = -20,
  kWptMissingLf = -21,
};

class FlytecWaypointReader {
 public:
  // One received byte (flow-control bytes already removed): 0 more needed,
  // 1 a sentence is complete (Sentence() holds it), or a negative code.
  // Bytes between sentences that do not start "$PBRWPS," are skipped.
  int Push(std::uint8_t byte);
  const FlytecWaypointSentence& Sentence() const { return sentence_; }

 private:
  enum State {
    kIdle, kMatch, kLatitude, kLatitudeFraction, kLatitudeHemisphere, kLatitudeComma, kLongitude,
    kLongitudeFraction, kLongitudeHemisphere, kLongitudeComma, kIdentifier, kName, kAltitudeFirst,
    kAltitude, kChecksumFirst, kChecksumSecond, kCr, kLf,
  };
  int Fail(int code);
  void StartNumber();
  double NumberRadians() const;

  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::uint8_t sum_ = 0;
  std::uint8_t carried_ = 0;
  std::uint32_t whole_ = 0;      // DDMM or DDDMM
  double fraction_ = 0.0;        // of a minute
  double scale_ = 0.1;
  bool negative_ = false;
  int altitudeDigits_ = 0;
  FlytecWaypointSentence sentence_;
};

// Reads the instrument's waypoints. In identification mode each one's
// trimmed name goes to NoteDownloadedPilotId and nothing else is kept; the
// list mode appends to job.waypoints. 0, or -1 after its one message.
int ReadFlytecWaypoints(AccessJob& job, bool identificationMode);

// The jobs: the product query, then the instrument's waypoints into
// job.waypoints, or job.waypoints (named as the upload's name mode made
// them) into the instrument. 0 or -1.
int FlytecReadWaypoints(AccessJob& job);
int FlytecWriteWaypoints(AccessJob& job);

}  // namespace kx
