/*
 * Finds the best open paths through two to five track points and, when loops are wanted, the best
 * out-and-return, flat triangle and FAI triangle. Each search first runs on whole-metre distances
 * between at most 2000 samples, then moves the winning points by up to two track positions, using
 * ellipsoid distances. Sampling, the distance tables, one thread pool and one distance cache are
 * shared by all stages, so the tables must be filled before the first search and the closing gaps
 * before the triangles. Results gather in a local value that reaches the caller's stats only at
 * the end.
 */
#include "analysis/trip_optimiser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>
#include <span>

#include "analysis/trip_engine.h"

namespace kx {

namespace {

// Turns a coarse triangle of sample numbers into track positions and final distances. The upper
// bounds count - 5 to count - 1 leave each later point a position of its own, so count must be at
// least 5.
TripResult::Triangle RefinedTriangle(const TriangleSamples& coarse, const TripSampling& sampling,
                                     int count, std::int32_t loopGap, bool fai,
                                     TrackDistances& dist) {
  const auto map = [&](int s) { return sampling.index[s]; };
  const std::array<RefineSlot, 5> slots{{{map(coarse.start), 0, count - 5, false},
                                         {map(coarse.a), 0, count - 4, false},
                                         {map(coarse.b), 0, count - 3, false},
                                         {map(coarse.c), 0, count - 2, false},
                                         {map(coarse.end), 0, count - 1, false}}};
  const Refinement ref = Refine(slots, 0, [&](const int* at, double* v) {
    const double gap = dist(at[0], at[4]);
    // Written as a negation so that a NaN gap is rejected too.
    if (!(gap < loopGap)) return false;
    const double ab = dist(at[1], at[2]), bc = dist(at[2], at[3]), ac = dist(at[1], at[3]);
    if (fai) {
      const double sum = ab + bc + ac;
      // Stricter than the coarse integer test, which truncates: sides 30, 39 and 39 pass there
      // because 756 / 25 gives 30, but fail here because 0.28 * 108 is 30.24.
      if (!(ab >= 0.28 * sum && bc >= 0.28 * sum && ac >= 0.28 * sum)) return false;
    }
    *v = ab + bc + ac - gap;
    return true;
  });
  std::array<int, 5> at{};
  // If no combination reached a positive score, the coarse points stand as they are.
  for (int k = 0; k < 5; ++k) at[k] = ref.best > 0 ? ref.at[k] : slots[k].centre;
  TripResult::Triangle t;
  t.start = at[0];
  t.a = at[1];
  t.b = at[2];
  t.c = at[3];
  t.end = at[4];
  t.ab = dist(t.a, t.b);
  t.bc = dist(t.b, t.c);
  t.ca = dist(t.a, t.c);
  t.gap = dist(t.start, t.end);
  t.score = t.ab + t.bc + t.ca - t.gap;
  return t;
}

}  // namespace

// Returns 0 once the results are stored and finished is set, or -1 when memory runs short, leaving
// the stored trip and the finished flag untouched. A track of fewer than five points counts as
// success with default results.
int OptimiseTrip(FlightStats& stats, const TripOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const auto tell = [&options](const char* text) {
    if (options.progress) options.progress(text);
  };
  const int count = std::clamp<int>(stats.count, 0, static_cast<int>(stats.points.size()));
  const std::span<const TrackPoint> pts(stats.points.data(), static_cast<std::size_t>(count));
  const std::atomic<int>* halt = options.halt ? options.halt : &stats.haltRequest;
  const std::int32_t loopGap = options.loopFlightGap;
  // A zero gap or the option turns loops off; no closing-gap table is then reserved, and the loop
  // results keep their defaults.
  const bool loops = loopGap != 0 && !options.noLoopOptimisation;
  const unsigned threads = options.threads;

  TripResult r;
  if (count >= 5) {
    try {
      const TripSampling sampling = SampleTrack(pts);
      SampleTables tables;
      if (!tables.Allocate(sampling.size(), loops)) return -1;
      TrackDistances dist(pts);
      const auto map = [&sampling](int s) { return sampling.index[s]; };
      const int n = count;  // refinement bounds are track positions

      // One set of threads for every stage: starting threads costs about as
      // much as a whole quadratic stage.
      EnginePool pool(threads);
      // The halt flag is left out here, so these stages run to completion and Fill's return value
      // needs no check. Only the triangle search gets the flag.
      const EngineControl control{threads, nullptr, nullptr, &pool};

      tell("Computing distance matrix");
      tables.Fill(sampling, control);

      tell("Computing greatest distance (2 points)");
      {
        const int s = BestOpenDistanceSample(tables);
        const std::array<int, 2> samples{s, tables.RowArg(s)};
        const std::vector<int> at = RefinePath(samples, sampling, n, dist);
        r.open.a = at[0];
        r.open.b = at[1];
        r.open.ab = dist(r.open.a, r.open.b);
      }

      tell("Computing greatest distance (3 points)");
      {
        const int m = BestThreePointSample(tables);
        // The middle sample fixes both ends: its farthest earlier and farthest later partner were
        // recorded by Fill.
        const std::array<int, 3> samples{tables.ColArg(m), m, tables.RowArg(m)};
        const std::vector<int> at = RefinePath(samples, sampling, n, dist);
        auto& t = r.three;
        t.a = at[0];
        t.b = at[1];
        t.c = at[2];
        t.ab = dist(t.a, t.b);
        t.bc = dist(t.b, t.c);
        t.sum = t.ab + t.bc;
      }

      tell("Computing greatest distance (4 points)");
      {
        const SamplePair p = BestFourPointSamples(tables, control);
        const std::array<int, 4> samples{tables.ColArg(p.b), p.b, p.c, tables.RowArg(p.c)};
        const std::vector<int> at = RefinePath(samples, sampling, n, dist);
        auto& t = r.four;
        t.a = at[0];
        t.b = at[1];
        t.c = at[2];
        t.d = at[3];
        t.ab = dist(t.a, t.b);
        t.bc = dist(t.b, t.c);
        t.cd = dist(t.c, t.d);
        t.sum = t.ab + t.bc + t.cd;
      }

      tell("Computing greatest distance (5 points)");
      {
        const SampleTriple q = BestFivePointSamples(tables, control);
        const std::array<int, 5> samples{tables.ColArg(q.b), q.b, q.c, q.d, tables.RowArg(q.d)};
        const std::vector<int> at = RefinePath(samples, sampling, n, dist);
        auto& t = r.five;
        t.a = at[0];
        t.b = at[1];
        t.c = at[2];
        t.d = at[3];
        t.e = at[4];
        t.ab = dist(t.a, t.b);
        t.bc = dist(t.b, t.c);
        t.cd = dist(t.c, t.d);
        t.de = dist(t.d, t.e);
        t.sum = t.ab + t.bc + t.cd + t.de;
      }

      tell("Computing out-and-return distance");
      if (loops) {
        const OutAndReturnSamples o =
            BestOutAndReturnSamples(tables, OutAndReturnRule{loopGap, false, -999999999}, control);
        if (o.any && o.value >= 0) {
          const std::array<RefineSlot, 3> slots{{{map(o.start), 0, n - 3, false},
                                                 {map(o.turn), 0, n - 2, false},
                                                 {map(o.end), 0, n - 1, false}}};
          const Refinement ref = Refine(slots, 0, [&](const int* at, double* v) {
            const double ac = dist(at[0], at[2]);
            if (!(ac <= loopGap)) return false;
            *v = 2 * dist(at[0], at[1]) - ac;
            return true;
          });
          auto& t = r.outAndReturn;
          t.a = ref.best > 0 ? ref.at[0] : slots[0].centre;
          t.b = ref.best > 0 ? ref.at[1] : slots[1].centre;
          t.c = ref.best > 0 ? ref.at[2] : slots[2].centre;
          t.ab = dist(t.a, t.b);
          t.ac = dist(t.a, t.c);
          t.score = 2 * t.ab - t.ac;
        }
      }

      tell("Computing triangle distance");
      if (loops) {
        tables.FillClosingGaps(control);
        // The zero switches off the rule relating gap to perimeter, leaving only the fixed limit;
        // starting at -1 lets a value of 0 count.
        const TriangleSearch tri = BestTriangleSamples(tables, TriangleRule{loopGap, 0, -1},
                                                       EngineControl{threads, halt, nullptr, &pool});
        // A halt costs only the two triangles: the earlier results are still stored and the
        // function still returns 0.
        if (!tri.halted) {
          if (tri.flat.found) r.flat = RefinedTriangle(tri.flat, sampling, n, loopGap, false, dist);
          if (tri.fai.found) r.fai = RefinedTriangle(tri.fai, sampling, n, loopGap, true, dist);
        }
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }

  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  char text[64];
  std::snprintf(text, sizeof text, "Computing completed (%lld.%03lld secs)", ms / 1000, ms % 1000);
  // The trip is stored before finished is set, so a thread that sees the flag at 1 also sees the
  // complete result. The last progress message comes before the flag as well.
  stats.trip = r;
  tell(text);
  stats.finished.store(1);
  return 0;
}

}  // namespace kx
