/*
 * Scores a recorded flight for the on-line contest on a worker thread that can be halted. The
 * search thins the track to samples, fills distance tables over them, finds the best coarse
 * candidates there and then refines these on the full track. The stages run in a fixed order
 * because the later ones read the tables that the first one fills. A session holds the points,
 * sampling, tables and atomics shared with the window's thread; it must be prepared before its
 * worker starts, and halted before that worker can be joined.
 */
#include "analysis/contest.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace kx {

namespace {


// A triangle's sides, closing gap and value on the full track, for the
// final indices of a refinement.
OlcTriangle MeasureTriangle(const std::array<int, 5>& at, double factor, TrackDistances& dist) {
  OlcTriangle t;
  t.found = true;
  t.start = at[0];
  t.a = at[1];
  t.b = at[2];
  t.c = at[3];
  t.end = at[4];
  t.ab = dist(t.a, t.b);
  t.bc = dist(t.b, t.c);
  t.ca = dist(t.c, t.a);
  t.gap = dist(t.start, t.end);
  t.perimeter = t.ab + t.bc + t.ca;
  t.result = t.perimeter - t.gap;
  t.points = t.result * factor;
  return t;
}

// +-2 around the sample triangle on the full track. Start and first turn
// point may be one position, and so may last turn point and finish: a
// flight may start on its first turn point.
OlcTriangle RefineTriangle(const TriangleSamples& coarse, const TripSampling& sampling, int count, bool fai,
                           TrackDistances& dist) {
  const auto map = [&](int s) { return sampling.index[s]; };
  // The upper limits leave room for the points that follow: with 10 positions the start stops at 5
  // and the finish at 9. The true flags mark slots that may share the position before them.
  const std::array<RefineSlot, 5> slots{{{map(coarse.start), 0, count - 5, false},
                                         {map(coarse.a), 0, count - 4, true},
                                         {map(coarse.b), 0, count - 3, false},
                                         {map(coarse.c), 0, count - 2, false},
                                         {map(coarse.end), 0, count - 1, true}}};
  const Refinement ref = Refine(slots, 0, [&](const int* at, double* v) {
    const double ab = dist(at[1], at[2]), bc = dist(at[2], at[3]), ca = dist(at[3], at[1]);
    const double p = ab + bc + ca;
    const double gap = dist(at[0], at[4]);
    // Negated so that a NaN distance is rejected too. With a perimeter of 100 km the gap may be 20
    // km at most, and for the FAI triangle each side must reach 28 km.
    if (!(0.2 * p >= gap)) return false;
    if (fai && !(ab >= 0.28 * p && bc >= 0.28 * p && ca >= 0.28 * p)) return false;
    *v = p - gap;
    return true;
  });
  std::array<int, 5> at{};
  // If no combination scored above 0, the sample triangle's own track positions stand in, so the
  // caller gets a triangle either way.
  for (int k = 0; k < 5; ++k) at[k] = ref.best > 0 ? ref.at[k] : slots[k].centre;
  return MeasureTriangle(at, fai ? kOlcFaiTriangleFactor : kOlcFreeTriangleFactor, dist);
}

}  // namespace

// ---------------------------------------------------------------------------
// Claim

OlcClaim PickOlcClaim(const OlcResults& r) {
  // Ties lean towards the triangles: 10, 10 and 10 points choose the FAI triangle, 10, 10 and 9
  // the free triangle, and 10, 9 and 9 the free distance.
  const double a = r.freeDistance.points, b = r.freeTriangle.points, c = r.faiTriangle.points;
  OlcClaimType type;
  if (a <= b) {
    type = b > c ? OlcClaimType::FreeTriangle : OlcClaimType::FaiTriangle;
  } else {
    type = a > c ? OlcClaimType::FreeDistance : OlcClaimType::FaiTriangle;
  }
  // Only a flight with every position in one place finds no triangle and
  // earns nothing for its distance: the rule alone would claim a triangle
  // that does not exist.
  if (type == OlcClaimType::FaiTriangle && !r.faiTriangle.found) type = OlcClaimType::FreeDistance;
  if (type == OlcClaimType::FreeTriangle && !r.freeTriangle.found) type = OlcClaimType::FreeDistance;
  OlcClaim claim;
  if (type == OlcClaimType::FreeDistance) {
    if (!r.freeDistance.found) return claim;
    claim.type = type;
    claim.at = r.freeDistance.at;
    claim.points = a;
    return claim;
  }
  const OlcTriangle& t = type == OlcClaimType::FreeTriangle ? r.freeTriangle : r.faiTriangle;
  claim.type = type;
  claim.at = {t.start, t.a, t.b, t.c, t.end};
  claim.points = t.points;
  return claim;
}

std::string FormatOlcNumber(double value, int decimals) {
  char text[64];
  // to_chars ignores the locale, so the decimal separator stays a point. Fixed notation of a huge
  // value such as 1e70 does not fit in 64 characters and gives "?".
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "?";
  return std::string(text, r.ptr);
}

std::string OlcBestResultText(const OlcClaim& claim) {
  const char* kind = nullptr;
  switch (claim.type) {
    case OlcClaimType::FreeDistance: kind = "free distance"; break;
    case OlcClaimType::FreeTriangle: kind = "free triangle"; break;
    case OlcClaimType::FaiTriangle: kind = "FAI triangle"; break;
    case OlcClaimType::None: return {};
  }
  return std::string("Best result is ") + kind + " with " + FormatOlcNumber(claim.points, 2) + " points";
}

const char* OlcClaimTypeName(OlcClaimType type) {
  switch (type) {
    case OlcClaimType::FreeDistance: return "free_distance";
    case OlcClaimType::FreeTriangle: return "free_triangle";
    case OlcClaimType::FaiTriangle: return "fai_triangle";
    case OlcClaimType::None: break;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Progress

std::int64_t OlcProgress::Done() const {
  const std::uint64_t per = unitsPerStep.load();
  return static_cast<std::int64_t>(units.load() / (per == 0 ? 1 : per));
}

void OlcProgress::Begin(std::int64_t steps, std::uint64_t perStep) {
  // The total goes to 0 first so that the timer never divides the old
  // count by the new total.
  total.store(0);
  unitsPerStep.store(perStep);
  units.store(0);
  // Stored last, so a non-zero total appears only once the step size and the count belong to the
  // new stage.
  total.store(steps);
}

std::string OlcProgressText(std::int64_t done, std::int64_t total) {
  if (total == 0) return " ";
  // Rounded to the nearest percent: 1 of 8 steps gives 13 %, while 399 of 400 gives 100 and
  // already shows "Done:".
  const int p = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100 + 0.5);
  if (p > 99) return "Done:";
  char text[16];
  std::snprintf(text, sizeof text, "%d %%", p);
  return text;
}

std::string OlcProgressText(const OlcProgress& progress) {
  // Read once, so the value tested for 0 is also the divisor, even if the worker clears the total
  // in between.
  const std::int64_t total = progress.total.load();
  return OlcProgressText(total == 0 ? 0 : progress.Done(), total);
}

std::int64_t OlcMatrixSteps(int samples) {
  const std::int64_t n = samples;
  // 1000 samples make 500 500 cells with the diagonal, hence 5 steps. Below 447 samples the result
  // is 0 and the progress text stays blank.
  return static_cast<std::int64_t>(static_cast<double>(n * (n + 1) / 2) * 0.00001);
}

std::int64_t OlcTriangleSteps(int samples) {
  const std::int64_t n = samples;
  // The number of triples, n(n - 1)(n - 2) / 6, in millions: 1000 samples give 166 steps.
  return static_cast<std::int64_t>(static_cast<double>((n - 1) * (n - 2)) * static_cast<double>(n) *
                                   1.6666666666666668e-7);
}

// ---------------------------------------------------------------------------
// Search

int RunOlcSearch(std::span<const TrackPoint> points, const OlcSearchOptions& options, OlcResults& out) {
  out = OlcResults{};
  if (points.size() < static_cast<std::size_t>(kOlcMinPositions)) return kOlcSearchTooFew;
  try {
    const TripSampling sampling = SampleTrack(points);
    SampleTables tables;
    if (!tables.Allocate(sampling.size(), true)) return kOlcSearchNoMemory;
    return RunOlcSearch(points, sampling, tables, options, out);
  } catch (const std::bad_alloc&) {
    return kOlcSearchNoMemory;
  }
}

int RunOlcSearch(std::span<const TrackPoint> points, const TripSampling& sampling, SampleTables& tables,
                 const OlcSearchOptions& options, OlcResults& out) {
  out = OlcResults{};
  const int count = static_cast<int>(points.size());
  if (count < kOlcMinPositions) return kOlcSearchTooFew;
  // The tables must have been allocated for this number of samples and with closing gaps; a
  // mismatch shares the no-memory code.
  if (tables.size() != sampling.size() || !tables.HasClosingGaps()) return kOlcSearchNoMemory;
  const auto tell = [&options](const char* text) {
    if (options.status) options.status(text);
  };
  const auto halted = [&](OlcStage stage, const char* text) {
    // A halt also returns kOlcSearchDone; finished stays false and no claim is picked, so callers
    // must look at finished and haltedIn.
    out.haltedIn = stage;
    tell(text);
    return kOlcSearchDone;
  };
  OlcProgress scratch;
  OlcProgress& progress = options.progress ? *options.progress : scratch;
  const int n = sampling.size();
  const auto map = [&sampling](int s) { return sampling.index[s]; };

  try {
    std::optional<EnginePool> ownPool;
    EnginePool* pool = options.pool;
    if (!pool) pool = &ownPool.emplace(options.threads);
    const EngineControl control{options.threads, options.halt, nullptr, pool};
    TrackDistances dist(points);

    tell("Computing distance matrix");
    progress.Begin(OlcMatrixSteps(n), 100000);
    if (!tables.Fill(sampling, EngineControl{options.threads, options.halt, &progress.units, pool})) {
      return halted(OlcStage::Matrix, "Computation halted");
    }
    tables.FillClosingGaps(control);

    tell("Max. distance search");
    {
      const int s = BestOpenDistanceSample(tables);
      const std::array<int, 2> samples{s, tables.RowArg(s)};
      const std::vector<int> at = RefinePath(samples, sampling, count, dist);
      OlcMaxDistance& m = out.maxDistance;
      m.found = true;
      m.a = at[0];
      m.b = at[1];
      m.ab = dist(m.a, m.b);
    }
    {
      const SampleTriple q = BestFivePointSamples(tables, control);
      if (q.halted) return halted(OlcStage::MaxDistance, "Max. distance search aborted");
      // The engine returns only the three turn points; the start and finish come from the tables
      // as the partners stored for the first and last of them.
      const std::array<int, 5> samples{tables.ColArg(q.b), q.b, q.c, q.d, tables.RowArg(q.d)};
      const std::vector<int> at = RefinePath(samples, sampling, count, dist);
      OlcFreeDistance& f = out.freeDistance;
      f.found = true;
      for (int k = 0; k < 5; ++k) f.at[k] = at[static_cast<std::size_t>(k)];
      for (int k = 0; k < 4; ++k) f.legs[k] = dist(f.at[k], f.at[k + 1]);
      f.sum = f.legs[0] + f.legs[1] + f.legs[2] + f.legs[3];
      f.points = f.sum * kOlcFreeDistanceFactor;
    }

    tell("Out-and-return search");
    {
      const OutAndReturnSamples o =
          BestOutAndReturnSamples(tables, OutAndReturnRule{kOlcOutAndReturnClose, true, 0}, control);
      if (o.halted) return halted(OlcStage::OutAndReturn, "Out-and-return search aborted");
      if (o.any && o.value > 0) {
        const std::array<RefineSlot, 3> slots{{{map(o.start), 0, count - 3, false},
                                               {map(o.turn), 0, count - 2, false},
                                               {map(o.end), 0, count - 1, false}}};
        const Refinement ref = Refine(slots, 0, [&](const int* at, double* v) {
          // Tested again on the track, because moving the ends off their samples can open the gap
          // beyond the limit.
          if (dist(at[0], at[2]) > kOlcOutAndReturnClose) return false;
          *v = dist(at[0], at[1]) + dist(at[1], at[2]);
          return true;
        });
        OlcOutAndReturn& r = out.outAndReturn;
        r.found = true;
        r.a = ref.best > 0 ? ref.at[0] : slots[0].centre;
        r.b = ref.best > 0 ? ref.at[1] : slots[1].centre;
        r.c = ref.best > 0 ? ref.at[2] : slots[2].centre;
        r.ab = dist(r.a, r.b);
        r.bc = dist(r.b, r.c);
        r.ac = dist(r.a, r.c);
      }
    }

    tell("Triangle search");
    progress.Begin(OlcTriangleSteps(n), 1000000);
    {
      // Counted only when five gaps stay below the perimeter; values start
      // at 0, and every triple that closes so has a positive one.
      EngineControl triangles{options.threads, options.halt, &progress.units, pool};
      // The rows shown while the search runs: its coarse triangles, measured
      // on the track, whenever one gains more than a sixteenth on the last.
      std::mutex liveMutex;
      // Separate from dist and used only under liveMutex, since the callback runs on search
      // threads.
      TrackDistances liveDist(points);
      // A copy, so that reporting leaves out untouched; it carries the distance results already
      // found along with the coarse triangles.
      OlcResults live = out;
      std::int32_t shownFlat = 0, shownFai = 0;
      if (options.trianglesImproved) {
        triangles.triangleRowDone = [&](const TriangleSamples& flat, const TriangleSamples& fai) {
          std::lock_guard<std::mutex> lock(liveMutex);
          bool changed = false;
          const auto take = [&](const TriangleSamples& t, std::int32_t& shown, OlcTriangle& row, double factor) {
            // Integer division: after 160 is shown, 170 is skipped and 171 passes; below 16 a gain
            // of 1 is enough. This limits how often rows are measured and reported.
            if (!t.found || t.value <= 0 || t.value - shown <= shown / 16) return;
            shown = t.value;
            // Start and finish are looked up from the first and last turn points rather than read
            // from t.
            const auto [p, q] = tables.GapEnds(t.a, t.c);
            const std::array<int, 5> at{map(p), map(t.a), map(t.b), map(t.c), map(q)};
            row = MeasureTriangle(at, factor, liveDist);
            changed = true;
          };
          take(flat, shownFlat, live.freeTriangle, kOlcFreeTriangleFactor);
          take(fai, shownFai, live.faiTriangle, kOlcFaiTriangleFactor);
          if (changed) options.trianglesImproved(live);
        };
      }
      // One pass finds both triangles. The callback refers to locals of this block, so its last
      // call must be over when this returns.
      const TriangleSearch tri = BestTriangleSamples(tables, TriangleRule{INT32_MAX, 5, 0}, triangles);
      if (tri.halted) return halted(OlcStage::Triangles, "Triangle search aborted");
      if (tri.flat.found && tri.flat.value > 0) {
        out.freeTriangle = RefineTriangle(tri.flat, sampling, count, false, dist);
      }
      if (tri.fai.found && tri.fai.value > 0) {
        out.faiTriangle = RefineTriangle(tri.fai, sampling, count, true, dist);
      }
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory discards even the finished stages, unlike a halt, which keeps them.
    out = OlcResults{};
    return kOlcSearchNoMemory;
  }

  tell("Optimization completed");
  progress.total.store(0);
  out.claim = PickOlcClaim(out);
  out.finished = true;
  return kOlcSearchDone;
}

// ---------------------------------------------------------------------------
// Session and worker

OlcSession::~OlcSession() { EndOlcSession(*this); }

std::string PrepareOlcSession(OlcSession& session) {
  if (session.points.size() < static_cast<std::size_t>(kOlcMinPositions)) {
    return "Number of positions must be 5 or more";
  }
  try {
    session.sampling = SampleTrack(session.points);
  } catch (const std::bad_alloc&) {
    return "Could not allocate memory for distance table";
  }
  if (!session.tables.Allocate(session.sampling.size(), true)) {
    return "Could not allocate memory for distance table";
  }
  return {};
}

std::string StartOlcWorker(OlcSession& session) {
  // Assigning to a thread that is still joinable would end the program, so a second start is
  // refused.
  if (session.worker.joinable() || session.tables.size() == 0) return "Could not create optimisation thread";
  // Cleared before the thread exists; afterwards it could wipe out the 1 of a worker that ended at
  // once.
  session.workerEnded.store(0);
  try {
    // The thread holds a reference, so the session must outlive it; the join in the destructor
    // sees to that.
    session.worker = std::thread([&session] { RunOlcOptimisation(session); });
  } catch (const std::system_error&) {
    return "Could not create optimisation thread";
  }
  return {};
}

void RunOlcOptimisation(OlcSession& session) {
  OlcSearchOptions o;
  o.threads = session.threads;
  o.halt = &session.halt;
  o.progress = &session.progress;
  o.status = session.status;
  OlcResults results;
  const int rc = RunOlcSearch(session.points, session.sampling, session.tables, o, results);
  if (rc == kOlcSearchNoMemory && session.status) session.status("Could not allocate memory for distance table");
  session.results = results;
  // Set after the results are stored, so a reader that sees 1 may read them.
  if (results.finished) session.finished.store(1);
  // The window keeps showing the results until it is halted or closed.
  {
    std::unique_lock<std::mutex> lock(session.waitMutex);
    while (session.halt.load() == 0) {
      session.waitEvent.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  // A halted search returns with its stage's total still set, so it is cleared here.
  session.progress.total.store(0);
  session.tables.Release();
  session.workerEnded.store(1);
}

void HaltOlcSession(OlcSession& session) {
  {
    // Taking the mutex keeps the store from falling between the worker's test of halt and its
    // sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(session.waitMutex);
    session.halt.store(1);
  }
  session.waitEvent.notify_all();
}

void EndOlcSession(OlcSession& session) {
  // The halt must come first: a worker that has finished its search waits for it, and the join
  // would not return. The worker itself must not call this, since a thread cannot join itself.
  HaltOlcSession(session);
  if (session.worker.joinable()) session.worker.join();
}

bool OlcSaveAllowed(const OlcSession& session) {
  return session.finished.load() == 1 && session.halt.load() == 0;
}

}  // namespace kx
