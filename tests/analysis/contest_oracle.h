/*
 * Scores a track for free distance, out-and-return and flat and FAI triangles, then picks a claim.
 * RunOlc thins the track to at most 2000 samples, projects them onto a plane and fills triangular
 * integer tables, which the coarse searches read. Their choices are sample indices; map turns them
 * back into track positions, and each choice is refined over positions up to two away, now with
 * ellipsoid distances. The stages must keep their order: the scans need finished tables, and the
 * claim needs the scores of the refined results. A halt ends the run early but still delivers what
 * the earlier stages found.
 */
#pragma once
// Test oracle: the contest search as plain nested loops over triangular
// tables, with no shortcut of any kind. The engine must return exactly what
// these loops return, ties included. Deliberately slow: the triangle loops
// visit every triple of samples.
//
// Header-only so that the benchmarks can time the same loops.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "core/coordinates.h"
#include "core/geodesy.h"
#include "core/track_point.h"

namespace kx::oracle {

// The coarse choices, in sample indices, for comparing the stages one by one.
struct OlcTrace {
  // Stays 0 for a track of fewer than five points; an index of -1 means that its stage found
  // nothing or was not reached.
  int n = 0;
  int maxS = -1;
  int fiveB = -1, fiveC = -1, fiveD = -1;
  bool orFound = false;
  long long orBest = 0;
  int orI = -1, orK = -1, orJ = -1;
  // Here start <= a < b < c <= end: the closing pair may coincide with the outer turn points.
  struct Tri {
    bool found = false;
    int best = 0;
    int start = -1, a = -1, b = -1, c = -1, end = -1;
  } flat, fai;
};

namespace olc_detail {

// Ellipsoid distance between two track positions, not sample indices; a failed computation counts
// as length 0.
inline double Dist(std::span<const TrackPoint> p, int a, int b) {
  double d = 0;
  if (EllipsoidDistance(PointRadians(p[a]), PointRadians(p[b]), &d) != 0) return 0;
  return d;
}

// A null pointer means that the run cannot be halted.
inline bool Halted(const std::atomic<int>* halt) { return halt != nullptr && halt->load() != 0; }

}  // namespace olc_detail

// The ordinary suite also runs in the sanitizer build, where these loops
// over every triple of 2000 samples would take minutes: they alone are
// compiled optimised and unchecked there. They read the tables through
// plain pointers so that nothing they call stays unoptimised.
#if defined(__GNUC__) && !defined(__clang__)
#define KX_OLC_ORACLE_LOOPS __attribute__((optimize("O2"), no_sanitize("address", "undefined")))
#else
#define KX_OLC_ORACLE_LOOPS
#endif

// The index arrays start at 0, which is also a valid sample, so only the found flags tell whether
// they hold a result.
struct TriangleScan {
  int flatBest = 0, faiBest = 0;
  bool flatFound = false, faiFound = false;
  int fl[5] = {0, 0, 0, 0, 0}, fa[5] = {0, 0, 0, 0, 0};  // start, a, b, c, end
  bool halted = false;
};

// D, G and W are triangular: element (i, j), i <= j, at offset[i] + j.
KX_OLC_ORACLE_LOOPS inline void ScanTriangles(const int* D, const long long* offset, const int* G, const int* W,
                                              int n, const std::atomic<int>* halt, TriangleScan* out) {
  TriangleScan s;
  // The loops run a, then c, then b, all upwards, and equal values replace the earlier ones. A tie
  // therefore goes to the largest a, then the largest c, then the largest b; reordering the loops
  // would change the result.
  for (int a = 0; a <= n - 3; ++a) {
    // Asked once per a, so a halt takes effect after the current a is done. The partial bests are
    // still copied out, but RunOlc returns before reading them.
    if (halt != nullptr && halt->load() != 0) {
      s.halted = true;
      break;
    }
    for (int c = a + 2; c <= n - 1; ++c) {
      // The smallest distance between a start at or before a and an end at or after c; it does not
      // depend on b.
      const int gap = G[offset[a] + c];
      for (int b = a + 1; b <= c - 1; ++b) {
        const int P = D[offset[a] + b] + D[offset[b] + c] + D[offset[a] + c];
        // The gap must stay strictly under a fifth of the perimeter: with P = 1000 a gap of 199
        // passes and 200 does not. This also makes each accepted value positive.
        if (!(5 * gap < P)) continue;
        const int value = P - gap;
        if (value >= s.flatBest) {
          s.flatBest = value;
          s.flatFound = true;
          // W holds the start in the upper 16 bits and the end in the lower 16.
          s.fl[0] = W[offset[a] + c] >> 16;
          s.fl[1] = a;
          s.fl[2] = b;
          s.fl[3] = c;
          s.fl[4] = W[offset[a] + c] & 0xFFFF;
        }
        if (value >= s.faiBest) {
          // The 28 % rule in integers, rounded down: P = 1001 gives 7007 / 25 = 280. Distances are
          // capped at 50,000,000, so P * 7 is at most 1,050,000,000 and fits an int.
          const int L = P * 7 / 25;
          if (D[offset[a] + b] >= L && D[offset[b] + c] >= L && D[offset[a] + c] >= L) {
            s.faiBest = value;
            s.faiFound = true;
            s.fa[0] = W[offset[a] + c] >> 16;
            s.fa[1] = a;
            s.fa[2] = b;
            s.fa[3] = c;
            s.fa[4] = W[offset[a] + c] & 0xFFFF;
          }
        }
      }
    }
  }
  *out = s;
}

struct OutAndReturnScan {
  // Doubles as the "nothing found" mark: RunOlc ignores a best of 0 even if the indices were set.
  long long best = 0;
  int i = -1, k = -1, j = -1;
  bool halted = false;
};

// Start i, end j closed below 400 m, turn k between: both legs counted.
KX_OLC_ORACLE_LOOPS inline void ScanOutAndReturn(const int* D, const long long* offset, int n,
                                                 const std::atomic<int>* halt, OutAndReturnScan* out) {
  OutAndReturnScan s;
  for (int i = 0; i <= n - 3; ++i) {
    if (halt != nullptr && halt->load() != 0) {
      s.halted = true;
      break;
    }
    for (int j = i + 2; j <= n - 1; ++j) {
      // D holds rounded metres, so 399 is the largest accepted closing distance.
      if (!(D[offset[i] + j] < 400)) continue;
      for (int k = i + 1; k <= j - 1; ++k) {
        const long long v = static_cast<long long>(D[offset[i] + k]) + D[offset[k] + j];
        if (v >= s.best) {
          s.best = v;
          s.i = i;
          s.k = k;
          s.j = j;
        }
      }
    }
  }
  *out = s;
}

inline void RunOlc(std::span<const TrackPoint> pts, const std::atomic<int>* halt,
                   const std::function<void(const std::string&)>& status, OlcResults* out, OlcTrace* trace) {
  using olc_detail::Dist;
  using olc_detail::Halted;
  const auto tell = [&status](const char* text) {
    if (status) status(text);
  };
  const int N = static_cast<int>(pts.size());
  OlcResults r;
  OlcTrace tr;
  // Each way out must call this first, since the caller's structures are written nowhere else;
  // either pointer may be null.
  const auto finish = [&] {
    if (out) *out = r;
    if (trace) *trace = tr;
  };
  // Five different positions are the least that the free distance needs. Shorter tracks return the
  // default results without any status text.
  if (N < 5) {
    finish();
    return;
  }

  // Sampling and projection.
  double lo = 1e300, hi = -1e300;
  for (const TrackPoint& p : pts) {
    const double lon = PointRadians(p).lon;
    if (lon < lo) lo = lon;
    if (lon > hi) hi = lon;
  }
  // Distortion of the projection grows away from the central meridian, so it is put midway between
  // the extreme longitudes.
  const double cm = (lo + hi) / 2;
  std::vector<int> map;
  if (N <= 2000) {
    for (int k = 0; k < N; ++k) map.push_back(k);
  } else {
    // Spreads exactly 2000 samples evenly with integers only. Starting at N selects position 0,
    // and the last step lands exactly on N, which selects position N - 1. For N = 4000 the choice
    // begins 0, 2, 4.
    long long acc = N;
    for (int k = 0; k < N; ++k) {
      acc += 1999;
      if (acc >= N) {
        map.push_back(k);
        acc -= N;
      }
    }
  }
  const int n = static_cast<int>(map.size());
  tr.n = n;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    const LatLonRad rad = PointRadians(pts[map[i]]);
    const PlaneXY xy = ProjectTransverseMercator(rad.lat, rad.lon, cm);
    x[i] = xy.x;
    y[i] = xy.y;
  }

  // Stage 1: the triangular matrices.
  tell("Computing distance matrix");
  // Row i starts at its diagonal, yet is addressed with the full j. For n = 5 the offsets are 0,
  // 4, 7, 9, 10: element (0, 4) is cell 4, (1, 1) is cell 5 and (4, 4) is cell 14, the last of 15.
  std::vector<long long> offset(n);
  long long total = 0;
  for (int i = 0; i < n; ++i) {
    offset[i] = total;
    total += n - 1 - i;
  }
  const std::size_t cells = static_cast<std::size_t>(n) * (n + 1) / 2;
  std::vector<int> D(cells), G(cells), W(cells);
  const auto at = [&](int i, int j) { return static_cast<std::size_t>(offset[i] + j); };
  // For each sample, the farthest later one (row) and the farthest earlier one (col), with its
  // distance.
  std::vector<int> rowMax(n, 0), rowArg(n), colMax(n, 0), colArg(n);
  for (int i = 0; i < n; ++i) {
    // The neighbour stands in when all distances are 0, as on a track that never moves, because
    // the maxima below replace only on a strictly greater value.
    rowArg[i] = i + 1 < n ? i + 1 : n - 1;
    colArg[i] = i > 0 ? i - 1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    if (Halted(halt)) {
      r.haltedIn = OlcStage::Matrix;
      tell("Computation halted");
      finish();
      return;
    }
    for (int j = i; j < n; ++j) {
      const double dx = x[j] - x[i], dy = y[j] - y[i];
      // Adding 0.5 before the cast rounds to the nearest metre.
      const double d = std::sqrt(dx * dx + dy * dy) + 0.5;
      // The cap keeps the cast and the later int sums in range; a NaN fails the comparison and
      // gets the cap too.
      const int v = d < 50000000.0 ? static_cast<int>(d) : 50000000;
      D[at(i, j)] = v;
      // Strictly greater, so ties keep the earliest partner, unlike the searches below, where the
      // latest wins.
      if (v > rowMax[i]) {
        rowMax[i] = v;
        rowArg[i] = j;
      }
      if (v > colMax[j]) {
        colMax[j] = v;
        colArg[j] = i;
      }
    }
  }
  const auto d = [&](int i, int j) { return D[at(i, j)]; };
  {
    // Row 0 has only one possible start, so its gap is the running minimum from the last sample
    // back to j.
    int m = 999999999, w = 0;
    for (int j = n - 1; j >= 1; --j) {
      if (d(0, j) < m) {
        m = d(0, j);
        w = 0 * 65536 + j;
      }
      G[at(0, j)] = m;
      W[at(0, j)] = w;
    }
  }
  // G(k, j) is the minimum over starts up to k and ends from j on. It follows from three
  // candidates: the distance (k, j), the minimum carried over from j + 1, and the row above, which
  // must already be complete.
  for (int k = 1; k <= n - 2; ++k) {
    int m = 999999999, w = 0;
    for (int j = n - 1; j >= k + 1; --j) {
      // Strict comparisons keep the later end on a tie within the row. Start and end are below
      // 2000, so both fit the packed int.
      if (d(k, j) < m) {
        m = d(k, j);
        w = k * 65536 + j;
      }
      // The row above wins only when strictly smaller, so an equal gap found in row k keeps its
      // start there.
      if (G[at(k - 1, j)] < m) {
        m = G[at(k - 1, j)];
        w = W[at(k - 1, j)];
      }
      G[at(k, j)] = m;
      W[at(k, j)] = w;
    }
  }

  // Stage 2: max distance, then the free distance over five points.
  tell("Max. distance search");
  {
    int s = 0, best = -1;
    for (int k = 0; k <= n - 2; ++k) {
      // Equal maxima move the choice to the later start.
      if (rowMax[k] >= best) {
        best = rowMax[k];
        s = k;
      }
    }
    tr.maxS = s;
    const int c0 = map[s], c1 = map[rowArg[s]];
    double bv = -1;
    int ba = c0, bb = c1;
    // Thinning may have skipped the true extreme, so two positions either side are measured. The
    // coarse pair itself is always among the candidates.
    for (int A = c0 - 2; A <= c0 + 2; ++A) {
      if (A < 0 || A > N - 2) continue;
      for (int B = c1 - 2; B <= c1 + 2; ++B) {
        if (B <= A || B > N - 1) continue;
        const double v = Dist(pts, A, B);
        if (v >= bv) {
          bv = v;
          ba = A;
          bb = B;
        }
      }
    }
    r.maxDistance.found = true;
    r.maxDistance.a = ba;
    r.maxDistance.b = bb;
    r.maxDistance.ab = Dist(pts, ba, bb);
  }
  {
    int best = -1, pb = -1, pc = -1, pd = -1;
    // With the middle point c fixed, the two halves are independent: the best b with its farthest
    // earlier point, and the best dd with its farthest later one. Adding the two maxima gives the
    // best four legs without five nested loops.
    for (int c = 2; c <= n - 3; ++c) {
      if (Halted(halt)) {
        r.haltedIn = OlcStage::MaxDistance;
        tell("Max. distance search aborted");
        finish();
        return;
      }
      int lb = -1, lv = -1;
      for (int b = 1; b <= c - 1; ++b) {
        if (d(b, c) + colMax[b] >= lv) {
          lv = d(b, c) + colMax[b];
          lb = b;
        }
      }
      int rd = -1, rv = -1;
      for (int dd = c + 1; dd <= n - 2; ++dd) {
        if (d(c, dd) + rowMax[dd] >= rv) {
          rv = d(c, dd) + rowMax[dd];
          rd = dd;
        }
      }
      if (lv + rv >= best) {
        best = lv + rv;
        pb = lb;
        pc = c;
        pd = rd;
      }
    }
    tr.fiveB = pb;
    tr.fiveC = pc;
    tr.fiveD = pd;
    // The outer two points were never stored by the search; they come back from the column and row
    // maxima.
    const int cs[5] = {map[colArg[pb]], map[pb], map[pc], map[pd], map[rowArg[pd]]};
    double bv = -1;
    int k[5] = {cs[0], cs[1], cs[2], cs[3], cs[4]};
    for (int A = cs[0] - 2; A <= cs[0] + 2; ++A) {
      // Each bound leaves room for the points still to follow, here four after A.
      if (A < 0 || A > N - 5) continue;
      for (int B = cs[1] - 2; B <= cs[1] + 2; ++B) {
        if (B <= A || B > N - 4) continue;
        for (int C = cs[2] - 2; C <= cs[2] + 2; ++C) {
          if (C <= B || C > N - 3) continue;
          for (int Dd = cs[3] - 2; Dd <= cs[3] + 2; ++Dd) {
            if (Dd <= C || Dd > N - 2) continue;
            for (int E = cs[4] - 2; E <= cs[4] + 2; ++E) {
              if (E <= Dd || E > N - 1) continue;
              const double v = Dist(pts, A, B) + Dist(pts, B, C) + Dist(pts, C, Dd) + Dist(pts, Dd, E);
              if (v >= bv) {
                bv = v;
                k[0] = A;
                k[1] = B;
                k[2] = C;
                k[3] = Dd;
                k[4] = E;
              }
            }
          }
        }
      }
    }
    OlcFreeDistance& f = r.freeDistance;
    f.found = true;
    for (int q = 0; q < 5; ++q) f.at[q] = k[q];
    for (int q = 0; q < 4; ++q) f.legs[q] = Dist(pts, k[q], k[q + 1]);
    f.sum = f.legs[0] + f.legs[1] + f.legs[2] + f.legs[3];
    // 1.5 points per kilometre: 100,000 m give 150 points.
    f.points = f.sum * 0.0015;
  }

  // Stage 3: out-and-return, both legs counted, closed below 400 m.
  tell("Out-and-return search");
  {
    OutAndReturnScan scan;
    ScanOutAndReturn(D.data(), offset.data(), n, halt, &scan);
    if (scan.halted) {
      r.haltedIn = OlcStage::OutAndReturn;
      tell("Out-and-return search aborted");
      finish();
      return;
    }
    const long long best = scan.best;
    const int bi = scan.i, bk = scan.k, bj = scan.j;
    if (best != 0) {
      tr.orFound = true;
      tr.orBest = best;
      tr.orI = bi;
      tr.orK = bk;
      tr.orJ = bj;
      const int c0 = map[bi], c1 = map[bk], c2 = map[bj];
      double bv = 0;
      int k0 = -1, k1 = -1, k2 = -1;
      for (int A = c0 - 2; A <= c0 + 2; ++A) {
        if (A < 0 || A > N - 3) continue;
        for (int B = c1 - 2; B <= c1 + 2; ++B) {
          if (B <= A || B > N - 2) continue;
          for (int C = c2 - 2; C <= c2 + 2; ++C) {
            if (C <= B || C > N - 1) continue;
            // The limit is measured again on the ellipsoid, where a pair accepted on the plane can
            // turn out longer.
            if (Dist(pts, A, C) > 400) continue;
            const double v = Dist(pts, A, B) + Dist(pts, B, C);
            if (v >= bv) {
              bv = v;
              k0 = A;
              k1 = B;
              k2 = C;
            }
          }
        }
      }
      // If no candidate passes with a positive length, the coarse positions stand, whatever their
      // closing distance is here.
      if (!(bv > 0)) {
        k0 = c0;
        k1 = c1;
        k2 = c2;
      }
      OlcOutAndReturn& o = r.outAndReturn;
      o.found = true;
      o.a = k0;
      o.b = k1;
      o.c = k2;
      o.ab = Dist(pts, k0, k1);
      o.bc = Dist(pts, k1, k2);
      o.ac = Dist(pts, k0, k2);
    }
  }

  // Stage 4: free and FAI triangles over every triple of samples.
  tell("Triangle search");
  TriangleScan scan;
  ScanTriangles(D.data(), offset.data(), G.data(), W.data(), n, halt, &scan);
  if (scan.halted) {
    r.haltedIn = OlcStage::Triangles;
    tell("Triangle search aborted");
    finish();
    return;
  }
  const int flatBest = scan.flatBest, faiBest = scan.faiBest;
  const bool flatFound = scan.flatFound, faiFound = scan.faiFound;
  const int* fl = scan.fl;
  const int* fa = scan.fa;

  // Stage 5: refinement; start may be the first turn point, finish the last.
  const auto refine = [&](const int* coarse, bool fai, OlcTriangle* t) {
    // Takes sample indices in the order start, a, b, c, end and fills t with positions and
    // ellipsoid measures.
    int cs[5];
    for (int q = 0; q < 5; ++q) cs[q] = map[coarse[q]];
    double bv = 0;
    int k[5] = {-1, -1, -1, -1, -1};
    for (int S = cs[0] - 2; S <= cs[0] + 2; ++S) {
      if (S < 0 || S > N - 5) continue;
      for (int A = cs[1] - 2; A <= cs[1] + 2; ++A) {
        if (A < S || A > N - 4) continue;
        for (int B = cs[2] - 2; B <= cs[2] + 2; ++B) {
          if (B <= A || B > N - 3) continue;
          for (int C = cs[3] - 2; C <= cs[3] + 2; ++C) {
            if (C <= B || C > N - 2) continue;
            for (int E = cs[4] - 2; E <= cs[4] + 2; ++E) {
              if (E < C || E > N - 1) continue;
              const double ab = Dist(pts, A, B), bc = Dist(pts, B, C), ca = Dist(pts, C, A);
              const double P = ab + bc + ca;
              const double gap = Dist(pts, S, E);
              // Unlike the coarse scan, this accepts a gap of exactly a fifth.
              if (!(0.2 * P >= gap)) continue;
              if (fai && !(ab >= 0.28 * P && bc >= 0.28 * P && ca >= 0.28 * P)) continue;
              const double v = P - gap;
              if (v >= bv) {
                bv = v;
                k[0] = S;
                k[1] = A;
                k[2] = B;
                k[3] = C;
                k[4] = E;
              }
            }
          }
        }
      }
    }
    // Rounding can admit a coarse triangle that fails the exact rules; it is then reported
    // unrefined.
    if (!(bv > 0)) {
      for (int q = 0; q < 5; ++q) k[q] = cs[q];
    }
    t->found = true;
    t->start = k[0];
    t->a = k[1];
    t->b = k[2];
    t->c = k[3];
    t->end = k[4];
    t->ab = Dist(pts, t->a, t->b);
    t->bc = Dist(pts, t->b, t->c);
    t->ca = Dist(pts, t->c, t->a);
    t->gap = Dist(pts, t->start, t->end);
    t->perimeter = t->ab + t->bc + t->ca;
    t->result = t->perimeter - t->gap;
    // 2 points per kilometre for FAI and 1.75 otherwise, on the perimeter less the gap.
    t->points = t->result * (fai ? 0.002 : 0.00175);
  };
  if (flatFound && flatBest > 0) {
    tr.flat = {true, flatBest, fl[0], fl[1], fl[2], fl[3], fl[4]};
    refine(fl, false, &r.freeTriangle);
  }
  if (faiFound && faiBest > 0) {
    tr.fai = {true, faiBest, fa[0], fa[1], fa[2], fa[3], fa[4]};
    refine(fa, true, &r.faiTriangle);
  }

  // Stage 6: the claim.
  tell("Optimization completed");
  {
    const double pa = r.freeDistance.points, pb = r.freeTriangle.points, pc = r.faiTriangle.points;
    OlcClaimType type;
    // Equal points favour the FAI triangle, then the free triangle, then the free distance.
    if (pa <= pb) {
      type = pb > pc ? OlcClaimType::FreeTriangle : OlcClaimType::FaiTriangle;
    } else {
      type = pa > pc ? OlcClaimType::FreeDistance : OlcClaimType::FaiTriangle;
    }
    // Needed for ties without a triangle: 0, 0 and 0 points select the FAI triangle above, and
    // this falls back to the free distance.
    if (type == OlcClaimType::FaiTriangle && !r.faiTriangle.found) type = OlcClaimType::FreeDistance;
    if (type == OlcClaimType::FreeTriangle && !r.freeTriangle.found) type = OlcClaimType::FreeDistance;
    r.claim.type = type;
    if (type == OlcClaimType::FreeDistance) {
      r.claim.at = r.freeDistance.at;
      r.claim.points = pa;
    } else {
      const OlcTriangle& t = type == OlcClaimType::FreeTriangle ? r.freeTriangle : r.faiTriangle;
      r.claim.at = {t.start, t.a, t.b, t.c, t.end};
      r.claim.points = t.points;
    }
  }
  // Reached only when no stage was halted; the early returns leave it unset.
  r.finished = true;
  finish();
}

}  // namespace kx::oracle
