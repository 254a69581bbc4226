#pragma once
// The one track log in memory and the descriptor of where it came from.
#include <cstdint>
#include <string>
#include <vector>

#include "core/track_point.h"

namespace kx {

enum SourceKindValue : int {
  kSourceFile = 0,
  kSourceGarmin = 1,
  kSourceMlr = 2,
  kSourceTopNavigator = 3,
  kSourceLogIt = 4,
  kSourceFlytec = 5,
  kSourceGraviter = 6,
  kSourceMagellan = 7,
  kSourceFlymaster = 8,
  kSourceDsx = 9,
  kSourceMtk = 10,
  kSourceIqBasic = 11,
  kSourceDigiflyAir = 12,
};

// The IGC text exactly as an instrument (or a file) delivered it.
struct RawIgcBuffer {
  std::string text;                 // empty when none is stored
  TrackTime firstFixTime = 0;
  std::string manufacturer;         // A record manufacturer code, 3 characters
  std::string identifier;           // A record identifier, 3 characters
  bool empty() const { return text.empty(); }
  void clear() { *this = RawIgcBuffer{}; }
};

struct TrackSource {
  int SourceKind = kSourceFile;
  int protocol = 0;
  int GRecordAllowed = 0;
  int TimesAreUtc = 0;
  int HasPressureAltitude = 0;
  int TrackSaved = 0;
  std::string DeviceModel;        // at most 16 characters
  std::string DeviceDescription;  // at most 80 characters
  std::string DeviceIdentity;     // at most 50 characters
  std::string pilotName;          // UTF-8, at most 259 characters
  CalendarTime DownloadTime;
  RawIgcBuffer rawIgc;
  std::string rawNative;          // the instrument's own track data
  int competitionId = -1;
  int civlId = -1;
};

struct TrackLog {
  std::vector<TrackPoint> points;
  bool empty() const { return points.empty(); }
  std::size_t count() const { return points.size(); }
};

inline constexpr std::size_t kDeviceModelMax = 16;
inline constexpr std::size_t kDeviceDescriptionMax = 80;
inline constexpr std::size_t kDeviceIdentityMax = 50;
inline constexpr std::size_t kPilotNameMax = 259;

// Releases the points and both raw buffers; SourceKind, protocol,
// TimesAreUtc and the device strings keep their values until the next install.
void ClearTrackLog(TrackLog& log, TrackSource& source);

}  // namespace kx
