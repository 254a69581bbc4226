#pragma once
// The statistics and trip optimisation results of one flight, printed by the
// logbook and GoogleEarth writers, and the windowed rates that the statistics,
// the track list and several writers share.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/track_point.h"

namespace kx {

// All indices are positions in the FlightStats points, counted from 0;
// distances are metres. A zero score means "not computed".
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
  int count = 0;                   // positions in use; never more than points.size()
  std::vector<TrackPoint> points;  // the working copy, filled by whoever builds the record

  // Written by one thread and polled by the other: the user interface sets
  // the halt request, the trip optimiser sets finished when its results are in.
  std::atomic<int> haltRequest{0};
  std::atomic<int> finished{0};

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
  double minClimb = 0;         // m/s over 60 s, never above 0
  double maxClimb = 0;         // never below 0
  TripResult trip;
};

// Fills times, altitudes, speeds, total distance and climbs from the first
// `count` points, and clears the halt request and finished flags. Every
// ellipsoid distance between two positions is computed once; a long track
// shares the work between up to `threads` threads (0: the hardware's, at
// most 8), with the same results.
void ComputeFlightStats(FlightStats& stats, unsigned threads = 0);

// Speed in km/h over the `windowSeconds` that end at position i; 0 at
// position 0 and on a segment start. The window never reaches back past a
// segment start, and a short track still divides by the full window.
double WindowSpeed(std::span<const TrackPoint> points, int i, int windowSeconds);

struct MinuteRate {
  double speed = 0;  // km/h
  double climb = 0;  // m/s
};
// Speed and climb over the 60 seconds that end at position i.
MinuteRate MinuteRates(std::span<const TrackPoint> points, int i);

}  // namespace kx
