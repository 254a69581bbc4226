#pragma once
// The statistics and trip optimisation results of one flight, printed by the
// logbook and GoogleEarth writers.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/track_point.h"

namespace kx {

// All indices are positions in the FlightStats points, counted from 0;
// distances are metres.
struct TripResult {
  struct Open {
    int a = 0, b = 0;
    double ab = 0;
  } open;
  struct ThreePoint {
    int a = 0, b = 0, c = 0;
    double ab = 0, bc = 0, sum = 0;
  } three;
  struct FourPoint {
    int a = 0, b = 0, c = 0, d = 0;
    double ab = 0, bc = 0, cd = 0, sum = 0;
  } four;
  struct FivePoint {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    double ab = 0, bc = 0, cd = 0, de = 0, sum = 0;
  } five;
  struct OutAndReturn {
    int a = 0, b = 0, c = 0;  // start, turn point, end
    double ab = 0, ac = 0, score = 0;  // score = 2 AB - AC
  } outAndReturn;
  struct Triangle {
    int start = 0, a = 0, b = 0, c = 0, end = 0;
    double ab = 0, bc = 0, ca = 0, gap = 0, score = 0;  // score = AB + BC + CA - gap
  };
  Triangle flat;
  Triangle fai;
};

struct FlightStats {
  int count = 0;
  std::vector<TrackPoint> points;  // the working copy, owned by the record

  std::atomic<int> haltRequest{0};  // set by the user interface
  std::atomic<int> finished{0};     // set by the trip optimiser when done

  std::uint32_t firstTime = 0;
  std::uint32_t lastTime = 0;
  std::uint32_t duration = 0;
  std::int32_t downloadStamp = -1;  // UTC track seconds when built from a download
  int isSigned = 0;                 // from an instrument download: the writer adds its hash
  int competition = 0;
  std::int32_t competitionPilotId = -1;
  std::int32_t civlPilotId = -1;
  int utcTimes = 0;
  int pressureAltitude = 0;
  std::int32_t minAltitude = 0;  // metres
  std::int32_t maxAltitude = 0;
  double topSpeed = 0;         // km/h over 10 s
  double maxMeanSpeed = 0;     // km/h over 60 s
  double totalDistance = 0;    // metres
  double minClimb = 0;         // m/s over 60 s
  double maxClimb = 0;
  TripResult trip;
};

}  // namespace kx
