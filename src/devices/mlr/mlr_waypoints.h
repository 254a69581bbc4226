#pragma once
// MLR waypoints: the binary dump (ProtocolId 14), listening to the
// receiver's cyclic "$GPWPL" output (ProtocolId 1), and the upload.
#include <cstdint>
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

int MlrReadWaypoints(AccessJob& job);
int MlrWriteWaypoints(AccessJob& job);

// One "$GPWPL" sentence byte by byte, from its "$" to its LF; other
// sentences are passed over.
class GpwplReader {
 public:
  // 0 more needed, 1 complete (Latitude(), Longitude(), Name()), or the
  // format code (1 to 17) of the fault.
  int Push(std::uint8_t byte);
  double Latitude() const { return latitude_; }   // degrees
  double Longitude() const { return longitude_; }
  const std::string& Name() const { return name_; }

 private:
  enum State { kIdle, kPrefix, kLat, kLatFraction, kLatHemisphere, kLatComma, kLon, kLonFraction, kLonHemisphere,
               kLonComma, kName, kCheckHigh, kCheckLow, kCr, kLf };
  int Fail(int code) {
    state_ = kIdle;
    return code;
  }
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::uint8_t sum_ = 0;
  int carried_ = 0;
  long value_ = 0;
  double fraction_ = 0, scale_ = 0;
  double latitude_ = 0, longitude_ = 0;
  std::string name_;
};

// The name field: identifier, symbol, comment. 0, or the code of the fault:
// 5 a character the identifier may not hold, 6 no identifier.
int SplitGpwplName(std::string_view field, std::string& identifier, std::string& comment);

// The upload sentence of one waypoint.
std::string GpwplUploadSentence(const struct Waypoint& w);

}  // namespace kx
