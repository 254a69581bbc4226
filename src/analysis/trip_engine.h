#pragma once
// The search machinery behind the trip and the contest optimisations: the
// sampling of a track, the integer distance tables of the samples, the
// coarse searches over them and the +-2 refinement on the full track.
//
// Every coarse search returns what the plain nested loop over the samples
// returns, including which of several equal values wins (the last one in
// loop order), but reads the tables in contiguous rows, skips whatever
// cannot reach the best value found so far and shares the work between
// threads. The rules in which the trip and the contest differ (closing
// rules, what a value is, where a best starts) are plain data handed to the
// searches; scoring factors are applied by the caller to the metres returned.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/coordinates.h"
#include "core/track_point.h"

namespace kx {

inline constexpr int kMaxTripSamples = 2000;

// Sample distances are held as whole metres. Only corrupt positions come
// near this; holding them at it keeps every sum of sides and gaps (and seven
// times a perimeter) inside 32 bits.
inline constexpr std::int32_t kMaxSampleDistance = 50'000'000;

// Where the running minimum of the closing-gap table starts.
inline constexpr std::int32_t kNoGap = 999999999;

struct TripSampling {
  double centralMeridian = 0.0;  // radians: mean of the extreme longitudes
  std::vector<int> index;        // track position of each sample, ascending
  std::vector<PlaneXY> plane;    // the samples projected about that meridian
  int size() const { return static_cast<int>(index.size()); }
};

// Every position when there are at most kMaxTripSamples, otherwise exactly
// that many evenly spread ones, the first and the last among them.
TripSampling SampleTrack(std::span<const TrackPoint> points);

// Thread count actually used for a request (0 means the hardware's).
unsigned EngineThreads(unsigned requested);

// Threads kept for all the stages of one search: starting a set of threads
// costs about as much as a whole quadratic stage.
class EnginePool {
 public:
  explicit EnginePool(unsigned threads = 0);  // 0: one per hardware thread
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // Threads that take part in Run, the caller's included; fewer than asked
  // when the system refuses some.
  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // Runs body(worker) on every thread, the caller's as worker 0, and returns
  // when all have returned. Bodies take their work from a shared counter.
  void Run(const std::function<void(unsigned worker)>& body);

 private:
  void Serve(unsigned worker);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  const std::function<void(unsigned)>* body_ = nullptr;
  std::uint64_t round_ = 0;
  unsigned busy_ = 0;
  bool stop_ = false;
};

struct TriangleSamples;

// What a caller may hand to a long search.
struct EngineControl {
  unsigned threads = 0;                            // 0: one per hardware thread
  const std::atomic<int>* halt = nullptr;          // non-zero: stop where the search allows
  std::atomic<std::uint64_t>* progress = nullptr;  // work units done, as each search counts them
  EnginePool* pool = nullptr;                      // when given, used instead of `threads`
  // The triangle search only: after each first-turn row of its full pass,
  // the best triangles so far of the worker that searched the row (start
  // and end not yet filled in). Called on that worker's thread, while the
  // others go on: whoever shows them must take turns.
  std::function<void(const TriangleSamples& flat, const TriangleSamples& fai)> triangleRowDone{};
};

// D: the distance between samples i and j in whole metres, full and
// symmetric so that every row is contiguous. With the closing gaps also
// G(a, c), the smallest D(p, q) over p <= a and q >= c.
class SampleTables {
 public:
  SampleTables() = default;
  SampleTables(const SampleTables&) = delete;
  SampleTables& operator=(const SampleTables&) = delete;

  // False when memory is short; nothing is held then.
  bool Allocate(int samples, bool closingGaps);
  // D with the row and column maxima and the best partner sums. Reads the
  // halt flag before each row and returns false when it is set; progress
  // counts the cells i <= j.
  bool Fill(const TripSampling& sampling, const EngineControl& control = {});
  // G (Allocate must have reserved it; after Fill). Quick and sequential;
  // the control is for symmetry with the other stages.
  void FillClosingGaps(const EngineControl& control = {});
  // Gives the memory back.
  void Release();

  int size() const { return n_; }
  bool HasClosingGaps() const { return gap_ != nullptr; }

  std::int32_t Distance(int i, int j) const { return d_[static_cast<std::size_t>(i) * n_ + j]; }
  const std::int32_t* Row(int i) const { return d_.get() + static_cast<std::size_t>(i) * n_; }

  // Largest D(i, j) over j >= i, and the first j holding it (i + 1 when all
  // are 0; for the last sample n - 1).
  std::int32_t RowMax(int i) const { return rowMax_[i]; }
  int RowArg(int i) const { return rowArg_[i]; }
  // Largest D(i, j) over i <= j, and the first i holding it (j - 1 when all
  // are 0; for sample 0 itself).
  std::int32_t ColMax(int j) const { return colMax_[j]; }
  int ColArg(int j) const { return colArg_[j]; }
  const std::int32_t* RowMaxima() const { return rowMax_.data(); }
  const std::int32_t* ColMaxima() const { return colMax_.data(); }

  // Largest and smallest D(i, j) for j in block k (columns 64k .. 64k + 63):
  // they bound the searches that sum two rows.
  static constexpr int kBlock = 64;
  int BlockCount() const { return blocks_; }
  const std::int32_t* BlockMaxima(int i) const {
    return blockMax_.get() + static_cast<std::size_t>(i) * blocks_;
  }
  const std::int32_t* BlockMinima(int i) const {
    return blockMin_.get() + static_cast<std::size_t>(i) * blocks_;
  }
  // Largest D(i, d) + RowMax(d) over i < d <= n - 2, and largest
  // D(b, i) + ColMax(b) over 1 <= b < i (INT32_MIN where there is none).
  std::int32_t BestRight(int i) const { return bestRight_[i]; }
  std::int32_t BestLeft(int i) const { return bestLeft_[i]; }

  // For a < c.
  std::int32_t Gap(int a, int c) const { return gap_[Tri(a, c)]; }
  // Where G(a, c) lies, as the table built from the end of each row would
  // have recorded it (the latest end, and the pair found in the row being
  // built before one inherited from the row above). Cheap enough for the
  // winners, which are all that need it.
  std::pair<int, int> GapEnds(int a, int c) const;

 private:
  std::size_t Tri(int i, int j) const {
    return static_cast<std::size_t>(i) * (n_ - 1) - static_cast<std::size_t>(i) * (i - 1) / 2 + j;
  }

  int n_ = 0;
  int blocks_ = 0;
  std::unique_ptr<std::int32_t[]> d_;
  std::unique_ptr<std::int32_t[]> gap_;
  std::unique_ptr<std::int32_t[]> blockMax_;
  std::unique_ptr<std::int32_t[]> blockMin_;
  std::vector<std::int32_t> rowMax_, colMax_;
  std::vector<int> rowArg_, colArg_;
  std::vector<std::int32_t> bestRight_, bestLeft_;
};

// Open distance: the sample s in 0 .. n-2 with the largest RowMax.
int BestOpenDistanceSample(const SampleTables& t);
// Three points: the sample m in 1 .. n-2 with the largest ColMax + RowMax.
int BestThreePointSample(const SampleTables& t);

struct SamplePair {
  int b = -1, c = -1;
};
// Four points: b < c maximising ColMax(b) + D(b, c) + RowMax(c).
SamplePair BestFourPointSamples(const SampleTables& t, const EngineControl& control = {});
// (Both read the partner sums Fill left, so they take no time of their own.)

struct SampleTriple {
  int b = -1, c = -1, d = -1;
  bool halted = false;
};
// Five points around the middle sample c: the best b < c and d > c with
// their column and row maxima. Reads the halt flag before each c.
SampleTriple BestFivePointSamples(const SampleTables& t, const EngineControl& control = {});

struct OutAndReturnRule {
  std::int32_t closeBelow = 0;   // counts when D(start, end) < closeBelow
  bool bothLegs = false;         // value D(s, t) + D(t, e); otherwise 2 D(s, t) - D(s, e)
  std::int64_t initialBest = 0;  // a value counts when >= the best so far
};
struct OutAndReturnSamples {
  bool any = false;  // some value was at least the initial best
  std::int64_t value = 0;
  int start = -1, turn = -1, end = -1;
  bool halted = false;
};
// Reads the halt flag before each start sample.
OutAndReturnSamples BestOutAndReturnSamples(const SampleTables& t, const OutAndReturnRule& rule,
                                            const EngineControl& control = {});

struct TriangleRule {
  std::int32_t gapBelow = INT32_MAX;  // pair rule: counts only when G(a, c) < gapBelow
  std::int32_t gapsPerPerimeter = 0;  // when > 0 also: gapsPerPerimeter * G(a, c) < perimeter
  std::int32_t initialBest = -1;      // a value counts when >= the best so far
};
struct TriangleSamples {
  bool found = false;
  std::int32_t value = 0;  // perimeter - G(a, c)
  int start = 0, a = 0, b = 0, c = 0, end = 0;
};
struct TriangleSearch {
  TriangleSamples flat, fai;
  bool halted = false;  // both results are then cleared
};
// The flat and the FAI triangle (each side at least 7/25 of the perimeter,
// in integers). Needs the closing gaps. Reads the halt flag before each first
// turn sample; progress counts the middle samples of every (a, c) pair.
TriangleSearch BestTriangleSamples(const SampleTables& t, const TriangleRule& rule,
                                   const EngineControl& control = {});

// The integer FAI test: each side at least P * 7 / 25 (truncated).
constexpr bool FaiSides(std::int32_t ab, std::int32_t bc, std::int32_t ac) {
  const std::int32_t l = (ab + bc + ac) * 7 / 25;
  return ab >= l && bc >= l && ac >= l;
}

// The same test without the division, as the vectorised search applies it:
// for whole numbers floor(7P / 25) <= x exactly when 7P <= 25x + 24.
constexpr bool FaiSidesByProducts(std::int32_t ab, std::int32_t bc, std::int32_t ac) {
  const std::int32_t p7 = 7 * (ab + bc + ac);
  return (p7 <= 25 * ab + 24) & (p7 <= 25 * bc + 24) & (p7 <= 25 * ac + 24);
}

// Necessary conditions of that test, which let the search pass over whole
// blocks of middle samples. Next to the side a-c of an FAI triangle, each
// other side x has 11x >= 7ac - 24 and 7x <= 11ac + 24, and their sum s
// has 11s >= 14ac - 48 and 7s <= 18ac + 24.
constexpr bool FaiSideMayBeLongEnough(std::int32_t longest, std::int32_t ac) { return 11 * longest >= 7 * ac - 24; }
constexpr bool FaiSideMayBeShortEnough(std::int32_t shortest, std::int32_t ac) { return 7 * shortest <= 11 * ac + 24; }
constexpr std::int32_t FaiLeastLegSum(std::int32_t ac) { return (14 * ac - 50) / 11; }
constexpr std::int32_t FaiMostLegSum(std::int32_t ac) { return (18 * ac + 24) / 7; }

// Ellipsoid distances between track positions, each computed once.
class TrackDistances {
 public:
  explicit TrackDistances(std::span<const TrackPoint> points) : points_(points) {}
  // 0 where the ellipsoid iteration fails.
  double operator()(int from, int to);

 private:
  std::span<const TrackPoint> points_;
  std::unordered_map<std::uint64_t, double> cache_;
};

// One point of a refinement: the five positions centre - 2 .. centre + 2
// within [lo, hi], after the previous point (or at it when allowed).
struct RefineSlot {
  int centre = 0;
  int lo = 0, hi = 0;
  bool mayEqualPrevious = false;
};
struct Refinement {
  bool any = false;  // some combination counted with a value >= the initial best
  double best = 0;
  std::array<int, 5> at{};
};
// Tries the combinations nested with the first point outermost and each
// ascending. `value` returns false for a combination that does not count;
// a value at least the best so far replaces it.
Refinement Refine(std::span<const RefineSlot> slots, double initialBest,
                  const std::function<bool(const int* at, double* value)>& value);

// The open-distance paths (2 to 5 points) of both searches: the track
// positions of the path through the given samples after the refinement that
// maximises the sum of its legs. Point k keeps count - K + k as its last
// position, so every later point still has room.
std::vector<int> RefinePath(std::span<const int> samples, const TripSampling& sampling, int count,
                            TrackDistances& dist);

}  // namespace kx
