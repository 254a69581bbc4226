#include "analysis/trip_engine.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <cmath>
#include <new>
#include <optional>
#include <system_error>

#include "core/geodesy.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KX_X86_DISPATCH 1
#define KX_ALWAYS_INLINE inline __attribute__((always_inline))
#define KX_AVX2 __attribute__((target("avx2")))
#else
#define KX_X86_DISPATCH 0
#define KX_ALWAYS_INLINE inline
#endif

namespace kx {

// ---------------------------------------------------------------------------
// Threads

EnginePool::EnginePool(unsigned threads) {
  const unsigned want = EngineThreads(threads);
  workers_.reserve(want - 1);
  for (unsigned t = 1; t < want; ++t) {
    try {
      workers_.emplace_back([this, t] { Serve(t); });
    } catch (const std::system_error&) {
      break;  // the threads we have share the work
    }
  }
}

EnginePool::~EnginePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void EnginePool::Serve(unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    const std::function<void(unsigned)>* body = body_;
    lock.unlock();
    (*body)(worker);
    lock.lock();
    if (--busy_ == 0) idle_.notify_one();
  }
}

void EnginePool::Run(const std::function<void(unsigned worker)>& body) {
  if (workers_.empty()) {
    body(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
    busy_ = static_cast<unsigned>(workers_.size());
    ++round_;
  }
  wake_.notify_all();
  // The workers hold a reference to the body: they must be done with it
  // before anything the caller's share throws leaves this frame.
  std::exception_ptr failure;
  try {
    body(0);
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
  body_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

unsigned EngineThreads(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

namespace {

// The control's pool, or one of our own for this call.
class Threads {
 public:
  explicit Threads(const EngineControl& c) {
    if (c.pool != nullptr) {
      pool_ = c.pool;
    } else if (EngineThreads(c.threads) > 1) {
      own_.emplace(c.threads);
      pool_ = &*own_;
    }
  }
  unsigned size() const { return pool_ ? pool_->size() : 1; }
  void Run(const std::function<void(unsigned)>& body) {
    if (pool_) {
      pool_->Run(body);
    } else {
      body(0);
    }
  }

 private:
  std::optional<EnginePool> own_;
  EnginePool* pool_ = nullptr;
};

void AtomicMax(std::atomic<std::int32_t>& target, std::int32_t v) {
  std::int32_t seen = target.load(std::memory_order_relaxed);
  while (seen < v && !target.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

bool Halted(const std::atomic<int>* halt) {
  return halt != nullptr && halt->load(std::memory_order_relaxed) != 0;
}

template <class T>
std::unique_ptr<T[]> TryAllocate(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// ---------------------------------------------------------------------------
// Kernels. Each has one body, compiled once for the baseline and once for
// AVX2 where the processor has it; the results are the same bit for bit
// (integer arithmetic, or the correctly rounded square root either way).

#if KX_X86_DISPATCH
bool UseAvx2() { return __builtin_cpu_supports("avx2"); }
#define KX_KERNEL(ret, name, params, args)            \
  ret name##Plain params { return name##Body args; }  \
  KX_AVX2 ret name##Avx2 params { return name##Body args; } \
  ret name params { return UseAvx2() ? name##Avx2 args : name##Plain args; }
#else
#define KX_KERNEL(ret, name, params, args) \
  ret name params { return name##Body args; }
#endif

// Whole metres between two projected samples; a NaN from a corrupt position
// lands on the cap too.
KX_ALWAYS_INLINE std::int32_t WholeMetres(double dx, double dy) {
  const double d = std::sqrt(dx * dx + dy * dy) + 0.5;
  return d < kMaxSampleDistance ? static_cast<std::int32_t>(d) : kMaxSampleDistance;
}

void DistanceRowPlain(const double* xs, const double* ys, int n, double x, double y, std::int32_t* row) {
  for (int j = 0; j < n; ++j) row[j] = WholeMetres(x - xs[j], y - ys[j]);
}

#if KX_X86_DISPATCH
// The compiler keeps errno semantics for sqrt and will not vectorise it.
KX_AVX2 void DistanceRowAvx2(const double* xs, const double* ys, int n, double x, double y,
                             std::int32_t* row) {
  const __m256d vx = _mm256_set1_pd(x), vy = _mm256_set1_pd(y);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d cap = _mm256_set1_pd(static_cast<double>(kMaxSampleDistance));
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d dx = _mm256_sub_pd(vx, _mm256_loadu_pd(xs + j));
    const __m256d dy = _mm256_sub_pd(vy, _mm256_loadu_pd(ys + j));
    const __m256d sq = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    // min(d, cap) yields cap for NaN as well: the second operand wins.
    const __m256d d = _mm256_min_pd(_mm256_add_pd(_mm256_sqrt_pd(sq), half), cap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), _mm256_cvttpd_epi32(d));
  }
  for (; j < n; ++j) row[j] = WholeMetres(x - xs[j], y - ys[j]);
}

void DistanceRow(const double* xs, const double* ys, int n, double x, double y, std::int32_t* row) {
  if (UseAvx2()) {
    DistanceRowAvx2(xs, ys, n, x, y, row);
  } else {
    DistanceRowPlain(xs, ys, n, x, y, row);
  }
}
#else
void DistanceRow(const double* xs, const double* ys, int n, double x, double y, std::int32_t* row) {
  DistanceRowPlain(xs, ys, n, x, y, row);
}
#endif

// Largest u[i] + v[i] over [lo, hi); INT32_MIN for an empty range.
KX_ALWAYS_INLINE std::int32_t MaxSumBody(const std::int32_t* u, const std::int32_t* v, int lo, int hi) {
  std::int32_t m = INT32_MIN;
  for (int i = lo; i < hi; ++i) {
    const std::int32_t s = u[i] + v[i];
    m = s > m ? s : m;
  }
  return m;
}
KX_KERNEL(std::int32_t, MaxSum, (const std::int32_t* u, const std::int32_t* v, int lo, int hi),
          (u, v, lo, hi))

// Largest u[i] over [lo, hi); INT32_MIN for an empty range.
KX_ALWAYS_INLINE std::int32_t MaxOfBody(const std::int32_t* u, int lo, int hi) {
  std::int32_t m = INT32_MIN;
  for (int i = lo; i < hi; ++i) m = u[i] > m ? u[i] : m;
  return m;
}
KX_KERNEL(std::int32_t, MaxOf, (const std::int32_t* u, int lo, int hi), (u, lo, hi))

// g[j] = min(row[j .. hi - 1]) for j in [lo, hi).
void SuffixMinPlain(const std::int32_t* row, int lo, int hi, std::int32_t* g) {
  std::int32_t m = kNoGap;
  for (int j = hi - 1; j >= lo; --j) {
    m = row[j] < m ? row[j] : m;
    g[j] = m;
  }
}

#if KX_X86_DISPATCH
// Eight at a time from the end: within a vector, three shifted minima give
// each lane the minimum of the lanes after it; the vector to the right
// carries in as a broadcast.
KX_AVX2 void SuffixMinAvx2(const std::int32_t* row, int lo, int hi, std::int32_t* g) {
  const __m256i none = _mm256_set1_epi32(kNoGap);
  const __m256i by1 = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
  const __m256i by2 = _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 7, 7);
  const __m256i by4 = _mm256_setr_epi32(4, 5, 6, 7, 7, 7, 7, 7);
  const __m256i first = _mm256_setzero_si256();
  __m256i carry = none;
  int j = hi - 8;
  for (; j >= lo; j -= 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j));
    v = _mm256_min_epi32(v, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, by1), none, 0x80));
    v = _mm256_min_epi32(v, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, by2), none, 0xC0));
    v = _mm256_min_epi32(v, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, by4), none, 0xF0));
    v = _mm256_min_epi32(v, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + j), v);
    carry = _mm256_permutevar8x32_epi32(v, first);
  }
  std::int32_t m = _mm256_cvtsi256_si32(carry);
  for (j += 7; j >= lo; --j) {
    m = row[j] < m ? row[j] : m;
    g[j] = m;
  }
}

void SuffixMin(const std::int32_t* row, int lo, int hi, std::int32_t* g) {
  if (UseAvx2()) {
    SuffixMinAvx2(row, lo, hi, g);
  } else {
    SuffixMinPlain(row, lo, hi, g);
  }
}
#else
void SuffixMin(const std::int32_t* row, int lo, int hi, std::int32_t* g) { SuffixMinPlain(row, lo, hi, g); }
#endif

// g[i] = min(g[i], up[i]).
KX_ALWAYS_INLINE void MinIntoBody(std::int32_t* g, const std::int32_t* up, int count) {
  for (int i = 0; i < count; ++i) g[i] = up[i] < g[i] ? up[i] : g[i];
}
KX_KERNEL(void, MinInto, (std::int32_t* g, const std::int32_t* up, int count), (g, up, count))

int LastWithSum(const std::int32_t* u, const std::int32_t* v, int lo, int hi, std::int32_t sum) {
  for (int i = hi - 1; i >= lo; --i) {
    if (u[i] + v[i] == sum) return i;
  }
  return -1;
}

// The first i in [from, n) with row[i] == value, skipping the blocks whose
// maximum is below it; -1 when there is none.
int FirstAtOrAfter(const std::int32_t* row, int n, const std::int32_t* blockMax, int from,
                   std::int32_t value) {
  constexpr int kB = SampleTables::kBlock;
  for (int k = from / kB; k * kB < n; ++k) {
    if (blockMax[k] < value) continue;
    for (int i = std::max(from, k * kB), end = std::min(n, k * kB + kB); i < end; ++i) {
      if (row[i] == value) return i;
    }
  }
  return -1;
}

// Largest and smallest entry of every block of a row.
KX_ALWAYS_INLINE int BlockExtremesBody(const std::int32_t* row, int n, std::int32_t* most,
                                       std::int32_t* least) {
  constexpr int kB = SampleTables::kBlock;
  for (int k = 0, lo = 0; lo < n; ++k, lo += kB) {
    const int hi = std::min(n, lo + kB);
    std::int32_t mx = INT32_MIN, mn = INT32_MAX;
    for (int j = lo; j < hi; ++j) {
      mx = row[j] > mx ? row[j] : mx;
      mn = row[j] < mn ? row[j] : mn;
    }
    most[k] = mx;
    least[k] = mn;
  }
  return 0;
}
KX_KERNEL(int, BlockExtremes, (const std::int32_t* row, int n, std::int32_t* most, std::int32_t* least),
          (row, n, most, least))

// --- Triangles -------------------------------------------------------------
//
// For a pair (a, c) the value of a middle sample b is s = D(a, b) + D(b, c)
// plus a constant, so each pair is a maximum over two contiguous rows, with
// the FAI test in products instead of a division. The block maxima of both
// rows bound s block by block; a block that cannot reach the best value
// found so far is passed over.

struct LegSums {
  std::int32_t flat;  // largest s
  std::int32_t fai;   // largest s passing the FAI test, -1 when none does
};

KX_ALWAYS_INLINE std::int32_t MaxLegSum(const std::int32_t* ra, const std::int32_t* rc, int lo, int hi) {
  std::int32_t f = INT32_MIN;
  for (int b = lo; b < hi; ++b) {
    const std::int32_t s = ra[b] + rc[b];
    f = s > f ? s : f;
  }
  return f;
}

KX_ALWAYS_INLINE LegSums MaxLegSums(const std::int32_t* ra, const std::int32_t* rc, int lo, int hi,
                                    std::int32_t dac) {
  std::int32_t f = INT32_MIN, g = -1;
  for (int b = lo; b < hi; ++b) {
    const std::int32_t s = ra[b] + rc[b];
    f = s > f ? s : f;
    const std::int32_t cand = FaiSidesByProducts(ra[b], rc[b], dac) ? s : -1;
    g = cand > g ? cand : g;
  }
  return {f, g};
}

struct RowBests {
  TriangleSamples flat, fai;  // start and end are filled in at the end
};

struct TriangleContext {
  const SampleTables* t;
  TriangleRule rule;
  // The best values any worker has reached. A candidate below them cannot
  // win; one equal to them still can (a later one in loop order), so every
  // test against them lets equality through.
  std::atomic<std::int32_t>* floorFlat;
  std::atomic<std::int32_t>* floorFai;
};

// One first-turn sample a, its pairs (a, c) for c = a + 2, a + 2 + cStep, ...
// in ascending order, so that within a worker the last of equal values wins.
KX_ALWAYS_INLINE int TriangleRowBody(const TriangleContext& ctx, int a, int cStep, RowBests& out) {
  const SampleTables& t = *ctx.t;
  const TriangleRule& rule = ctx.rule;
  const int n = t.size();
  const std::int32_t* ra = t.Row(a);
  const std::int32_t* ba = t.BlockMaxima(a);
  const std::int32_t* la = t.BlockMinima(a);
  constexpr int kB = SampleTables::kBlock;
  std::int32_t prefix = -1;  // largest D(a, b) for a < b < c
  int scanned = a + 1;
  for (int c = a + 2; c < n; c += cStep) {
    for (; scanned < c; ++scanned) prefix = ra[scanned] > prefix ? ra[scanned] : prefix;
    const std::int32_t gap = t.Gap(a, c);
    // G(a, c) only grows with c (fewer ends to choose from): no later pair
    // of this row closes either.
    if (!(gap < rule.gapBelow)) break;
    const std::int32_t dac = ra[c];
    const std::int32_t base = dac - gap;
    std::int32_t minSum = INT32_MIN;
    if (rule.gapsPerPerimeter > 0) {
      const std::int64_t m = static_cast<std::int64_t>(rule.gapsPerPerimeter) * gap - dac + 1;
      minSum = static_cast<std::int32_t>(std::clamp<std::int64_t>(m, INT32_MIN, INT32_MAX));
    }
    // The sums s a candidate needs to matter, for each kind (in 64 bits: a
    // caller may start the best anywhere).
    const auto below = [base](const std::atomic<std::int32_t>* floor) {
      const std::int64_t v = static_cast<std::int64_t>(floor->load(std::memory_order_relaxed)) - base;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const std::int32_t needFlat = std::max(below(ctx.floorFlat), minSum);
    // The other two sides of an FAI triangle hold at least 14/25 of the
    // perimeter, and the side a-c itself caps them.
    const std::int32_t needFai = std::max({below(ctx.floorFai), minSum, FaiLeastLegSum(dac)});
    const bool faiPossible = needFai <= FaiMostLegSum(dac);
    const std::int32_t need = faiPossible ? std::min(needFlat, needFai) : needFlat;
    if (prefix + t.ColMax(c) < need) continue;

    const std::int32_t* rc = t.Row(c);
    const std::int32_t* bc = t.BlockMaxima(c);
    const std::int32_t* lc = t.BlockMinima(c);
    std::int32_t flat = INT32_MIN, fai = -1;
    const int lastBlock = (c - 1) / kB;
    for (int k = (a + 1) / kB; k <= lastBlock; ++k) {
      const std::int32_t top = ba[k] + bc[k];
      const bool flatHere = top >= needFlat;
      const bool faiHere = faiPossible && top >= needFai && FaiSideMayBeLongEnough(ba[k], dac) &&
                           FaiSideMayBeLongEnough(bc[k], dac) && FaiSideMayBeShortEnough(la[k], dac) &&
                           FaiSideMayBeShortEnough(lc[k], dac) && la[k] + lc[k] <= FaiMostLegSum(dac);
      if (!flatHere && !faiHere) continue;
      const int lo = std::max(a + 1, k * kB), hi = std::min(c, k * kB + kB);
      if (faiHere) {
        const LegSums s = MaxLegSums(ra, rc, lo, hi, dac);
        flat = s.flat > flat ? s.flat : flat;
        fai = s.fai > fai ? s.fai : fai;
      } else {
        const std::int32_t s = MaxLegSum(ra, rc, lo, hi);
        flat = s > flat ? s : flat;
      }
    }
    // Every block that could hold a sum reaching the need of its kind was
    // read for that kind, so a maximum that reaches it is the pair's true one.
    if (flat >= needFlat) {
      const std::int32_t v = flat + base;
      if (!out.flat.found || v >= out.flat.value) {
        int b = c - 1;
        while (ra[b] + rc[b] != flat) --b;
        out.flat = {true, v, 0, a, b, c, 0};
        AtomicMax(*ctx.floorFlat, v);
      }
    }
    if (faiPossible && fai >= 0 && fai >= needFai) {
      const std::int32_t v = fai + base;
      if (!out.fai.found || v >= out.fai.value) {
        int b = c - 1;
        while (!(ra[b] + rc[b] == fai && FaiSidesByProducts(ra[b], rc[b], dac))) --b;
        out.fai = {true, v, 0, a, b, c, 0};
        AtomicMax(*ctx.floorFai, v);
      }
    }
  }
  return 0;
}
KX_KERNEL(int, TriangleRow, (const TriangleContext& ctx, int a, int cStep, RowBests& out),
          (ctx, a, cStep, out))

// The later of two results in loop order (a, then c, then b) among equal
// values, the larger value otherwise.
bool Beats(const TriangleSamples& x, const TriangleSamples& y) {
  if (!x.found) return false;
  if (!y.found) return true;
  if (x.value != y.value) return x.value > y.value;
  if (x.a != y.a) return x.a > y.a;
  if (x.c != y.c) return x.c > y.c;
  return x.b > y.b;
}

// Every eighth pair of every eighth row: real candidates, so their values
// are safe floors for the full search, found for a sixty-fourth of its work.
constexpr int kSeedStride = 8;

}  // namespace

// ---------------------------------------------------------------------------
// Sampling and tables

TripSampling SampleTrack(std::span<const TrackPoint> points) {
  TripSampling s;
  const int count = static_cast<int>(points.size());
  if (count == 0) return s;
  std::int32_t lo = points[0].longitude, hi = points[0].longitude;
  for (const TrackPoint& p : points) {
    lo = std::min(lo, p.longitude);
    hi = std::max(hi, p.longitude);
  }
  s.centralMeridian = (SemicirclesToRadians({0, lo}).lon + SemicirclesToRadians({0, hi}).lon) / 2;
  if (count <= kMaxTripSamples) {
    s.index.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) s.index[k] = k;
  } else {
    s.index.reserve(kMaxTripSamples);
    std::int64_t acc = count;
    for (int k = 0; k < count; ++k) {
      acc += kMaxTripSamples - 1;
      if (acc >= count) {
        s.index.push_back(k);
        acc -= count;
      }
    }
  }
  s.plane.reserve(s.index.size());
  for (int k : s.index) {
    const LatLonRad r = PointRadians(points[k]);
    s.plane.push_back(ProjectTransverseMercator(r.lat, r.lon, s.centralMeridian));
  }
  return s;
}

void SampleTables::Release() {
  n_ = 0;
  blocks_ = 0;
  d_.reset();
  gap_.reset();
  blockMax_.reset();
  blockMin_.reset();
  rowMax_ = {};
  colMax_ = {};
  rowArg_ = {};
  colArg_ = {};
  bestRight_ = {};
  bestLeft_ = {};
}

bool SampleTables::Allocate(int samples, bool closingGaps) {
  Release();
  if (samples <= 0) return false;
  const std::size_t n = static_cast<std::size_t>(samples);
  const int blocks = (samples + kBlock - 1) / kBlock;
  try {
    d_ = TryAllocate<std::int32_t>(n * n);
    blockMax_ = TryAllocate<std::int32_t>(n * static_cast<std::size_t>(blocks));
    blockMin_ = TryAllocate<std::int32_t>(n * static_cast<std::size_t>(blocks));
    if (closingGaps) gap_ = TryAllocate<std::int32_t>(n * (n + 1) / 2);
    if (!d_ || !blockMax_ || !blockMin_ || (closingGaps && !gap_)) {
      Release();
      return false;
    }
    rowMax_.assign(n, 0);
    colMax_.assign(n, 0);
    rowArg_.assign(n, 0);
    colArg_.assign(n, 0);
    bestRight_.assign(n, 0);
    bestLeft_.assign(n, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  n_ = samples;
  blocks_ = blocks;
  return true;
}

// Every row is computed whole: the two halves come out as exact mirror
// images ((x_i - x_j) squared is (x_j - x_i) squared to the bit), and rows
// need no order between them.
bool SampleTables::Fill(const TripSampling& sampling, const EngineControl& control) {
  const int n = n_;
  std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    xs[i] = sampling.plane[i].x;
    ys[i] = sampling.plane[i].y;
  }
  std::atomic<int> next{0};
  std::atomic<bool> halted{false};
  Threads threads(control);
  threads.Run([&](unsigned) {
    for (;;) {
      if (halted.load(std::memory_order_relaxed)) return;
      const int i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      if (Halted(control.halt)) {
        halted.store(true);
        return;
      }
      std::int32_t* row = d_.get() + static_cast<std::size_t>(i) * n;
      DistanceRow(xs.data(), ys.data(), n, xs[i], ys[i], row);
      std::int32_t* most = blockMax_.get() + static_cast<std::size_t>(i) * blocks_;
      std::int32_t* least = blockMin_.get() + static_cast<std::size_t>(i) * blocks_;
      BlockExtremes(row, n, most, least);
      // Maxima start at 0 and only a strictly greater distance moves the
      // argument, so the first of equal maxima stays. Both come from the
      // block maxima and the two part blocks around the diagonal.
      const int home = i / kBlock;
      const int homeEnd = std::min(n, home * kBlock + kBlock);
      std::int32_t right = MaxOf(row, i, homeEnd);
      for (int k = home + 1; k < blocks_; ++k) right = std::max(right, most[k]);
      rowMax_[i] = std::max(right, 0);
      rowArg_[i] = right > 0 ? FirstAtOrAfter(row, n, most, i, right) : (i + 1 < n ? i + 1 : n - 1);
      std::int32_t left = MaxOf(row, home * kBlock, i + 1);
      for (int k = 0; k < home; ++k) left = std::max(left, most[k]);
      colMax_[i] = std::max(left, 0);
      colArg_[i] = left > 0 ? FirstAtOrAfter(row, n, most, 0, left) : (i > 0 ? i - 1 : 0);
      // The closing gaps start from each row's suffix minima; the row is at
      // hand now.
      if (gap_ && i <= n - 2) SuffixMin(row, i + 1, n, gap_.get() + Tri(i, 0));
      if (control.progress) control.progress->fetch_add(static_cast<std::uint64_t>(n - i));
    }
  });
  if (halted.load()) return false;
  // With every row and column maximum known, each row's best partner sums:
  // the 4- and 5-point searches both need the right one.
  next = 0;
  threads.Run([&](unsigned) {
    for (;;) {
      if (halted.load(std::memory_order_relaxed)) return;
      const int i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      if (Halted(control.halt)) {
        halted.store(true);
        return;
      }
      const std::int32_t* row = Row(i);
      bestRight_[i] = MaxSum(row, rowMax_.data(), i + 1, n - 1);
      bestLeft_[i] = MaxSum(row, colMax_.data(), 1, i);
    }
  });
  return !halted.load();
}

// G(k, j) = min(smallest D(k, q) for q >= j, G(k - 1, j)): Fill left the
// suffix minima of every row in place, so what remains is the minimum down
// the rows.
void SampleTables::FillClosingGaps(const EngineControl&) {
  const int n = n_;
  if (!gap_ || n < 2) return;
  for (int k = 1; k <= n - 2; ++k) {
    MinInto(gap_.get() + Tri(k, k + 1), gap_.get() + Tri(k - 1, k + 1), n - k - 1);
  }
}

// The table built from the end of each row keeps a position only for a
// strictly smaller value: in row k the running minimum meets D(k, j) and then
// G(k - 1, j) for j from the end down, so the value's first appearance in
// that sequence is where it was recorded, and an inherited one is where row
// k - 1 recorded it.
std::pair<int, int> SampleTables::GapEnds(int a, int c) const {
  int k = a, j = c;
  for (;;) {
    const std::int32_t v = Gap(k, j);
    const std::int32_t* row = Row(k);
    int own = -1;
    for (int q = n_ - 1; q >= j; --q) {
      if (row[q] == v) {
        own = q;
        break;
      }
    }
    if (k == 0) return {0, own};
    int inherited = -1;
    const std::int32_t* up = gap_.get() + Tri(k - 1, 0);
    for (int q = n_ - 1; q >= j; --q) {
      if (up[q] == v) {
        inherited = q;
        break;
      }
    }
    if (own >= 0 && own >= inherited) return {k, own};
    --k;
    j = inherited;
  }
}

// ---------------------------------------------------------------------------
// Searches

int BestOpenDistanceSample(const SampleTables& t) {
  int s = 0;
  std::int32_t best = -1;
  for (int i = 0; i <= t.size() - 2; ++i) {
    if (t.RowMax(i) >= best) {
      best = t.RowMax(i);
      s = i;
    }
  }
  return s;
}

int BestThreePointSample(const SampleTables& t) {
  int m = 1;
  std::int32_t best = -1;
  for (int i = 1; i <= t.size() - 2; ++i) {
    const std::int32_t v = t.ColMax(i) + t.RowMax(i);
    if (v >= best) {
      best = v;
      m = i;
    }
  }
  return m;
}

namespace {

// A best value with the loop position that reached it; among equal values
// the later position (compared as a tuple, outer loop first) wins, as it
// would in the loop.
struct Ranked {
  bool found = false;
  std::int64_t value = 0;
  std::array<int, 3> at{};
  bool Beats(const Ranked& other) const {
    if (!found) return false;
    if (!other.found) return true;
    if (value != other.value) return value > other.value;
    return at > other.at;
  }
};

struct NoScratch {};

// Runs row(i, mine, scratch) for i in [first, last] on every worker, each
// with its own best and its own copy of `scratch` (made here, so that the
// workers allocate nothing), and returns the best, reading the halt flag
// before each row when asked to.
template <class Scratch = NoScratch, class RowFn>
Ranked BestOverRows(const EngineControl& control, int first, int last, bool haltable, bool* halted,
                    RowFn&& row, const Scratch& blank = {}) {
  Threads threads(control);
  std::vector<Ranked> bests(threads.size());
  std::vector<Scratch> scratch(threads.size(), blank);
  std::atomic<int> next{first};
  std::atomic<bool> stop{false};
  threads.Run([&](unsigned worker) {
    Ranked& mine = bests[worker];
    Scratch& own = scratch[worker];
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const int i = next.fetch_add(1, std::memory_order_relaxed);
      if (i > last) return;
      if (haltable && Halted(control.halt)) {
        stop.store(true);
        return;
      }
      row(i, mine, own);
    }
  });
  if (halted) *halted = stop.load();
  Ranked best;
  for (const Ranked& r : bests) {
    if (r.Beats(best)) best = r;
  }
  return best;
}

}  // namespace

// Both take each row's best partner sums from the tables; equal values go
// to the later sample, and within a row to the later partner.
SamplePair BestFourPointSamples(const SampleTables& t, const EngineControl&) {
  const int n = t.size();
  SamplePair r;
  std::int64_t best = INT64_MIN;
  for (int b = 1; b <= n - 3; ++b) {
    const std::int64_t v = static_cast<std::int64_t>(t.ColMax(b)) + t.BestRight(b);
    if (v >= best) {
      best = v;
      r.b = b;
    }
  }
  if (r.b < 0) return r;
  r.c = LastWithSum(t.Row(r.b), t.RowMaxima(), r.b + 1, n - 1, t.BestRight(r.b));
  return r;
}

SampleTriple BestFivePointSamples(const SampleTables& t, const EngineControl& control) {
  const int n = t.size();
  SampleTriple r;
  std::int64_t best = INT64_MIN;
  for (int c = 2; c <= n - 3; ++c) {
    if (Halted(control.halt)) return SampleTriple{-1, -1, -1, true};
    const std::int64_t v = static_cast<std::int64_t>(t.BestLeft(c)) + t.BestRight(c);
    if (v >= best) {
      best = v;
      r.c = c;
    }
  }
  if (r.c < 0) return r;
  const std::int32_t* row = t.Row(r.c);
  r.b = LastWithSum(row, t.ColMaxima(), 1, r.c, t.BestLeft(r.c));
  r.d = LastWithSum(row, t.RowMaxima(), r.c + 1, n - 1, t.BestRight(r.c));
  return r;
}

OutAndReturnSamples BestOutAndReturnSamples(const SampleTables& t, const OutAndReturnRule& rule,
                                            const EngineControl& control) {
  const int n = t.size();
  OutAndReturnSamples r;
  // The best value any worker has reached, for skipping pairs of the
  // both-legs rule that cannot reach it.
  std::atomic<std::int64_t> floor{rule.initialBest};
  const auto raise = [&floor](std::int64_t v) {
    std::int64_t seen = floor.load(std::memory_order_relaxed);
    while (seen < v && !floor.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
  };
  constexpr int kB = SampleTables::kBlock;
  const Ranked best = BestOverRows(control, 0, n - 3, true, &r.halted, [&](int i, Ranked& mine, NoScratch&) {
    const std::int32_t* ri = t.Row(i);
    if (!rule.bothLegs) {
      // 2 D(i, k) - D(i, j): the best turn for an end j is the largest
      // distance of the row before j, the last of equal ones. Ends can only
      // lie in blocks whose smallest distance closes; the others only feed
      // that largest distance, through their maxima.
      const std::int32_t* most = t.BlockMaxima(i);
      const std::int32_t* least = t.BlockMinima(i);
      std::int32_t top = INT32_MIN;  // largest ri[k] for i < k < next
      int next = i + 1;
      std::int32_t rowBest = INT32_MIN, rowTop = 0;
      int rowEnd = -1;
      for (int k = (i + 2) / kB; k * kB < n; ++k) {
        const int lo = std::max(i + 2, k * kB), hi = std::min(n, k * kB + kB);
        if (least[k] >= rule.closeBelow) {
          if (next <= k * kB) {
            top = std::max(top, most[k]);
          } else {
            top = std::max(top, MaxOf(ri, next, hi));
          }
          next = hi;
          continue;
        }
        for (int j = lo; j < hi; ++j) {
          for (; next < j; ++next) top = ri[next] > top ? ri[next] : top;
          if (ri[j] < rule.closeBelow) {
            const std::int32_t v = 2 * top - ri[j];
            if (v >= rowBest) {
              rowBest = v;
              rowEnd = j;
              rowTop = top;
            }
          }
        }
      }
      if (rowEnd < 0 || rowBest < rule.initialBest) return;
      if (mine.found && rowBest < mine.value) return;
      int turn = rowEnd - 1;
      while (ri[turn] != rowTop) --turn;
      const Ranked here{true, rowBest, {i, rowEnd, turn}};
      if (here.Beats(mine)) mine = here;
      return;
    }
    const std::int32_t* bi = t.BlockMaxima(i);
    std::int32_t prefix = -1;
    for (int j = i + 2; j < n; ++j) {
      prefix = ri[j - 1] > prefix ? ri[j - 1] : prefix;
      if (!(ri[j] < rule.closeBelow)) continue;
      const std::int64_t need = floor.load(std::memory_order_relaxed);
      if (prefix + t.ColMax(j) < need) continue;
      const std::int32_t* rj = t.Row(j);
      const std::int32_t* bj = t.BlockMaxima(j);
      std::int32_t m = INT32_MIN;
      for (int k = (i + 1) / kB; k <= (j - 1) / kB; ++k) {
        if (bi[k] + bj[k] < need) continue;
        m = std::max(m, MaxSum(ri, rj, std::max(i + 1, k * kB), std::min(j, k * kB + kB)));
      }
      if (m >= need && (!mine.found || m >= mine.value)) {
        mine = {true, m, {i, j, LastWithSum(ri, rj, i + 1, j, m)}};
        raise(m);
      }
    }
  });
  if (r.halted) {
    OutAndReturnSamples stopped;
    stopped.halted = true;
    return stopped;
  }
  if (best.found) {
    r.any = true;
    r.value = best.value;
    r.start = best.at[0];
    r.end = best.at[1];
    r.turn = best.at[2];
  }
  return r;
}

TriangleSearch BestTriangleSamples(const SampleTables& t, const TriangleRule& rule,
                                   const EngineControl& control) {
  TriangleSearch result;
  const int n = t.size();
  if (n < 3 || !t.HasClosingGaps()) return result;
  std::atomic<std::int32_t> floorFlat{rule.initialBest}, floorFai{rule.initialBest};
  const TriangleContext ctx{&t, rule, &floorFlat, &floorFai};
  std::atomic<bool> halted{false};
  Threads threads(control);

  std::atomic<int> nextSeed{0};
  threads.Run([&](unsigned) {
    RowBests scratch;
    for (;;) {
      if (halted.load(std::memory_order_relaxed)) return;
      const int a = nextSeed.fetch_add(kSeedStride, std::memory_order_relaxed);
      if (a > n - 3) return;
      if (Halted(control.halt)) {
        halted.store(true);
        return;
      }
      TriangleRow(ctx, a, kSeedStride, scratch);
    }
  });

  std::vector<RowBests> bests(threads.size());
  std::atomic<int> next{0};
  if (!halted.load()) {
    threads.Run([&](unsigned worker) {
      RowBests& mine = bests[worker];
      for (;;) {
        if (halted.load(std::memory_order_relaxed)) return;
        const int a = next.fetch_add(1, std::memory_order_relaxed);
        if (a > n - 3) return;
        if (Halted(control.halt)) {
          halted.store(true);
          return;
        }
        TriangleRow(ctx, a, 1, mine);
        if (control.triangleRowDone) control.triangleRowDone(mine.flat, mine.fai);
        if (control.progress) {
          const std::uint64_t m = static_cast<std::uint64_t>(n - 2 - a);
          control.progress->fetch_add(m * (m + 1) / 2);
        }
      }
    });
  }
  if (halted.load()) {
    result.halted = true;
    return result;
  }
  for (const RowBests& b : bests) {
    if (Beats(b.flat, result.flat)) result.flat = b.flat;
    if (Beats(b.fai, result.fai)) result.fai = b.fai;
  }
  for (TriangleSamples* s : {&result.flat, &result.fai}) {
    if (!s->found) continue;
    const auto [p, q] = t.GapEnds(s->a, s->c);
    s->start = p;
    s->end = q;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Refinement

double TrackDistances::operator()(int from, int to) {
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) |
                            static_cast<std::uint32_t>(to);
  const auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  const double d = EllipsoidDistanceOrZero(PointRadians(points_[from]), PointRadians(points_[to]));
  cache_.emplace(key, d);
  return d;
}

Refinement Refine(std::span<const RefineSlot> slots, double initialBest,
                  const std::function<bool(const int* at, double* value)>& value) {
  Refinement r;
  r.best = initialBest;
  const int k = static_cast<int>(slots.size());
  if (k == 0 || k > 5) return r;
  std::array<int, 5> at{};
  const auto visit = [&](auto& self, int depth) -> void {
    if (depth == k) {
      double v = 0;
      if (value(at.data(), &v) && v >= r.best) {
        r.any = true;
        r.best = v;
        r.at = at;
      }
      return;
    }
    const RefineSlot& s = slots[depth];
    for (int x = s.centre - 2; x <= s.centre + 2; ++x) {
      if (x < s.lo || x > s.hi) continue;
      if (depth > 0 && (s.mayEqualPrevious ? x < at[depth - 1] : x <= at[depth - 1])) continue;
      at[depth] = x;
      self(self, depth + 1);
    }
  };
  visit(visit, 0);
  return r;
}

std::vector<int> RefinePath(std::span<const int> samples, const TripSampling& sampling, int count,
                            TrackDistances& dist) {
  const int k = static_cast<int>(samples.size());
  std::array<RefineSlot, 5> slots{};
  for (int i = 0; i < k; ++i) {
    slots[static_cast<std::size_t>(i)] = {sampling.index[static_cast<std::size_t>(samples[static_cast<std::size_t>(i)])], 0,
                                          count - k + i, false};
  }
  const Refinement ref = Refine(std::span<const RefineSlot>(slots.data(), static_cast<std::size_t>(k)), 0,
                                [&](const int* at, double* v) {
                                  double sum = 0;
                                  for (int i = 0; i + 1 < k; ++i) sum += dist(at[i], at[i + 1]);
                                  *v = sum;
                                  return true;
                                });
  std::vector<int> at(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) {
    at[static_cast<std::size_t>(i)] = ref.any ? ref.at[static_cast<std::size_t>(i)] : slots[static_cast<std::size_t>(i)].centre;
  }
  return at;
}

}  // namespace kx
