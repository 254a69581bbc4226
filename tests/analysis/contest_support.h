/*
 * Runs the contest search through the engine and through the oracle and brings both into the same
 * structures for comparison. EngineTrace calls the engine's stages one by one to expose the coarse
 * choices, while EngineResult and OracleResult run the complete searches. SameTrace and SameResult
 * collect all differences into one message instead of stopping at the first. Comparing traces as
 * well as results shows whether a mismatch began in the coarse search or in the refinement.
 */
#pragma once
// Test helpers for the contest search: the engine's coarse choices in the
// oracle's terms, and a field-by-field comparison of two results. The
// generated tracks are the trip tests' (trip_support.h).
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "analysis/trip_engine.h"
#include "contest_oracle.h"
#include "trip_support.h"

namespace kx::testing_contest {

// The engine's coarse choices, in the oracle's terms.
inline oracle::OlcTrace EngineTrace(std::span<const TrackPoint> pts, unsigned threads) {
  // Starts with the oracle's defaults, so whatever the engine does not find stays at -1 or false
  // and compares equal to an oracle that found nothing.
  oracle::OlcTrace tr;
  const TripSampling s = SampleTrack(pts);
  SampleTables t;
  // ADD_FAILURE works in a function that returns a value; the ASSERT macros need one returning
  // void.
  if (!t.Allocate(s.size(), true)) ADD_FAILURE() << "allocation";
  const EngineControl control{threads};
  t.Fill(s, control);
  // Follows Fill, just as the oracle derives its gap table from finished distances.
  t.FillClosingGaps(control);
  tr.n = t.size();
  tr.maxS = BestOpenDistanceSample(t);
  const SampleTriple p5 = BestFivePointSamples(t, control);
  tr.fiveB = p5.b;
  tr.fiveC = p5.c;
  tr.fiveD = p5.d;
  const OutAndReturnSamples o =
      BestOutAndReturnSamples(t, OutAndReturnRule{kOlcOutAndReturnClose, true, 0}, control);
  // The oracle drops a best of 0, so a zero-length find must be left out here too, or the indices
  // would differ.
  if (o.any && o.value > 0) {
    tr.orFound = true;
    tr.orBest = o.value;
    tr.orI = o.start;
    tr.orK = o.turn;
    tr.orJ = o.end;
  }
  const TriangleSearch tri = BestTriangleSamples(t, TriangleRule{INT32_MAX, 5, 0}, control);
  // Copies only a positive find, the same condition under which the oracle fills its trace.
  const auto copy = [](const TriangleSamples& x, oracle::OlcTrace::Tri* y) {
    if (!x.found || x.value <= 0) return;
    *y = {true, x.value, x.start, x.a, x.b, x.c, x.end};
  };
  copy(tri.flat, &tr.flat);
  copy(tri.fai, &tr.fai);
  return tr;
}

// The engine's trace must come first: the messages label the arguments by position.
inline ::testing::AssertionResult SameTrace(const oracle::OlcTrace& e, const oracle::OlcTrace& o) {
  std::ostringstream diff;
  // long long takes the out-and-return sum unshortened; the flags compare as 0 and 1.
  const auto cmp = [&diff](const std::string& what, long long x, long long y) {
    if (x != y) diff << " " << what << ": engine " << x << " oracle " << y << ";";
  };
  cmp("samples", e.n, o.n);
  cmp("max s", e.maxS, o.maxS);
  cmp("five b", e.fiveB, o.fiveB);
  cmp("five c", e.fiveC, o.fiveC);
  cmp("five d", e.fiveD, o.fiveD);
  cmp("o&r found", e.orFound, o.orFound);
  cmp("o&r best", e.orBest, o.orBest);
  cmp("o&r i", e.orI, o.orI);
  cmp("o&r k", e.orK, o.orK);
  cmp("o&r j", e.orJ, o.orJ);
  const auto tri = [&cmp](const std::string& name, const oracle::OlcTrace::Tri& x, const oracle::OlcTrace::Tri& y) {
    cmp(name + " found", x.found, y.found);
    cmp(name + " best", x.best, y.best);
    cmp(name + " start", x.start, y.start);
    cmp(name + " a", x.a, y.a);
    cmp(name + " b", x.b, y.b);
    cmp(name + " c", x.c, y.c);
    cmp(name + " end", x.end, y.end);
  };
  tri("free", e.flat, o.flat);
  tri("fai", e.fai, o.fai);
  // An empty text means that no comparison failed, so the message itself serves as the flag.
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

// Exact equality: the refinements measure the same positions in the same
// order, so even the doubles must agree to the last bit.
inline ::testing::AssertionResult SameResult(const OlcResults& e, const OlcResults& o) {
  std::ostringstream diff;
  // Seventeen significant digits tell any two different doubles apart, so a difference in the last
  // bit is visible in the message; 0.1 prints as 0.10000000000000001.
  diff.precision(17);
  // Indices, flags and enum values pass through double without loss. There is no tolerance: a NaN
  // counts as a difference even against another NaN, while 0.0 and -0.0 count as equal.
  const auto cmp = [&diff](const std::string& what, double x, double y) {
    if (!(x == y)) diff << " " << what << ": engine " << x << " oracle " << y << ";";
  };
  // Comparing these two lets halted runs be checked as well: both sides must stop in the same
  // stage.
  cmp("finished", e.finished, o.finished);
  cmp("halted in", static_cast<int>(e.haltedIn), static_cast<int>(o.haltedIn));
  cmp("max.found", e.maxDistance.found, o.maxDistance.found);
  cmp("max.a", e.maxDistance.a, o.maxDistance.a);
  cmp("max.b", e.maxDistance.b, o.maxDistance.b);
  cmp("max.ab", e.maxDistance.ab, o.maxDistance.ab);
  cmp("free.found", e.freeDistance.found, o.freeDistance.found);
  for (int k = 0; k < 5; ++k) cmp("free.at" + std::to_string(k), e.freeDistance.at[k], o.freeDistance.at[k]);
  for (int k = 0; k < 4; ++k) cmp("free.leg" + std::to_string(k), e.freeDistance.legs[k], o.freeDistance.legs[k]);
  cmp("free.sum", e.freeDistance.sum, o.freeDistance.sum);
  cmp("free.points", e.freeDistance.points, o.freeDistance.points);
  const OlcOutAndReturn &x = e.outAndReturn, &y = o.outAndReturn;
  cmp("or.found", x.found, y.found);
  cmp("or.a", x.a, y.a);
  cmp("or.b", x.b, y.b);
  cmp("or.c", x.c, y.c);
  cmp("or.ab", x.ab, y.ab);
  cmp("or.bc", x.bc, y.bc);
  cmp("or.ac", x.ac, y.ac);
  // The measures are compared along with the positions, so equal corners with a different gap or
  // score still fail.
  const auto tri = [&cmp](const std::string& n, const OlcTriangle& p, const OlcTriangle& q) {
    cmp(n + ".found", p.found, q.found);
    cmp(n + ".start", p.start, q.start);
    cmp(n + ".a", p.a, q.a);
    cmp(n + ".b", p.b, q.b);
    cmp(n + ".c", p.c, q.c);
    cmp(n + ".end", p.end, q.end);
    cmp(n + ".ab", p.ab, q.ab);
    cmp(n + ".bc", p.bc, q.bc);
    cmp(n + ".ca", p.ca, q.ca);
    cmp(n + ".gap", p.gap, q.gap);
    cmp(n + ".perimeter", p.perimeter, q.perimeter);
    cmp(n + ".result", p.result, q.result);
    cmp(n + ".points", p.points, q.points);
  };
  tri("freeTriangle", e.freeTriangle, o.freeTriangle);
  tri("faiTriangle", e.faiTriangle, o.faiTriangle);
  cmp("claim.type", static_cast<int>(e.claim.type), static_cast<int>(o.claim.type));
  // All five positions are compared whatever the claim type is, so unused ones must agree too.
  for (int k = 0; k < 5; ++k) cmp("claim.at" + std::to_string(k), e.claim.at[k], o.claim.at[k]);
  cmp("claim.points", e.claim.points, o.claim.points);
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

// Returns the results even if the search reports a failure; a caller that cares must pass rc.
inline OlcResults EngineResult(std::span<const TrackPoint> pts, unsigned threads, const std::atomic<int>* halt = nullptr,
                               std::vector<std::string>* statuses = nullptr, int* rc = nullptr) {
  OlcSearchOptions o;
  o.threads = threads;
  o.halt = halt;
  // Appends without a lock, so the calls must not overlap, and the vector must outlive the search.
  if (statuses) o.status = [statuses](const std::string& s) { statuses->push_back(s); };
  OlcResults r;
  const int code = RunOlcSearch(pts, o, r);
  if (rc) *rc = code;
  return r;
}

// The trace comes before the halt flag here, and there is no thread count, as the oracle runs in
// the calling thread.
inline OlcResults OracleResult(std::span<const TrackPoint> pts, oracle::OlcTrace* trace = nullptr,
                               const std::atomic<int>* halt = nullptr, std::vector<std::string>* statuses = nullptr) {
  OlcResults r;
  // Left empty when no statuses are wanted; RunOlc tests for that before each call.
  std::function<void(const std::string&)> tell;
  if (statuses) tell = [statuses](const std::string& s) { statuses->push_back(s); };
  oracle::RunOlc(pts, halt, tell, &r, trace);
  return r;
}

}  // namespace kx::testing_contest
