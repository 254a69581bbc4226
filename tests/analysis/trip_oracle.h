/*
 * Searches a track for the longest routes over two to five points, the best out-and-return and the
 * best flat and FAI triangles, each in two passes. The coarse pass works in whole metres on at
 * most 2000 samples, projected to a plane and held in triangular tables; the second tries the
 * positions within two of each coarse choice, using ellipsoid distances. Steps 3 to 8 read the
 * tables of step 2. TripTrace receives the coarse sample indices, TripResult the final track
 * indices. Loop direction and the choice between > and >= decide ties, so changing either changes
 * the expected results.
 */
#pragma once
// Test oracle: the trip optimisation as plain nested loops over triangular
// tables, with no shortcut of any kind. The engine must return exactly what
// these loops return, ties included. Deliberately slow: the triangle loops
// are cubic in the number of samples.
//
// Header-only so that the benchmarks can time the same loops.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/flight_stats.h"
#include "core/coordinates.h"
#include "core/geodesy.h"
#include "core/track_point.h"

namespace kx::oracle {

// The coarse choices, in sample indices, for comparing the stages one by one.
struct TripTrace {
  // Number of samples; the indices below run from 0 to n - 1, and -1 means that no choice was
  // made.
  int n = 0;
  int openS = -1;
  int threeM = -1;
  int fourB = -1, fourC = -1;
  int fiveB = -1, fiveC = -1, fiveD = -1;
  bool orFound = false;
  long long orBest = 0;
  int orI = -1, orK = -1, orJ = -1;
  struct Tri {
    bool found = false;
    int best = -1;
    int start = -1, a = -1, b = -1, c = -1, end = -1;
  } flat, fai;
  bool halted = false;
};

namespace detail {

inline double Dist(std::span<const TrackPoint> p, int a, int b) {
  double d = 0;
  if (EllipsoidDistance(PointRadians(p[a]), PointRadians(p[b]), &d) != 0) return 0;
  return d;
}

}  // namespace detail

// Needs at least five positions: with fewer, step 6 finds no candidate and its -1 markers would be
// used as indices. halt, out and trace may be null. The searches accept equal values, so the last
// candidate in loop order wins a tie.
inline void RunTrip(std::span<const TrackPoint> pts, int loopGap, bool noLoop,
                    const std::atomic<int>* halt, TripResult* out, TripTrace* trace) {
  using detail::Dist;
  const int N = static_cast<int>(pts.size());
  TripResult r;
  TripTrace tr;

  // Step 1: sampling and projection.
  double lo = 1e300, hi = -1e300;
  for (const TrackPoint& p : pts) {
    const double lon = PointRadians(p).lon;
    if (lon < lo) lo = lon;
    if (lon > hi) hi = lon;
  }
  // The central meridian lies midway between the extremes, which keeps the projection's scale
  // error small at both edges; longitudes of 8 and 9 degrees give 8.5.
  const double cm = (lo + hi) / 2;
  std::vector<int> map;
  if (N <= 2000) {
    for (int k = 0; k < N; ++k) map.push_back(k);
  } else {
    // Spreads exactly 2000 samples evenly, first and last position included, with integers only.
    // For N = 3000, acc reaches 4999 (takes 0, leaves 1999), 3998 (takes 1, leaves 998), 2997
    // (skips 2) and 4996 (takes 3).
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

  // Step 2: triangular matrices.
  std::vector<long long> offset(n);
  long long total = 0;
  for (int i = 0; i < n; ++i) {
    // Row i holds only j >= i, and the offset allows for that, so at() just adds j. For n = 4 the
    // offsets are 0, 3, 5 and 6, and row 1 fills cells 4 to 6 of 10. A pair with i > j would land
    // in another row.
    offset[i] = total;
    total += n - 1 - i;
  }
  const std::size_t cells = static_cast<std::size_t>(n) * (n + 1) / 2;
  std::vector<int> D(cells), G(cells), W(cells);
  const auto at = [&](int i, int j) { return static_cast<std::size_t>(offset[i] + j); };
  std::vector<int> rowMax(n, 0), rowArg(n), colMax(n, 0), colArg(n);
  for (int i = 0; i < n; ++i) {
    // The default partners are the neighbours, so the points still come out in order when all
    // distances are 0. The end samples have no neighbour on one side and point to themselves.
    rowArg[i] = i + 1 < n ? i + 1 : n - 1;
    colArg[i] = i > 0 ? i - 1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const double dx = x[j] - x[i], dy = y[j] - y[i];
      const double d = std::sqrt(dx * dx + dy * dy) + 0.5;
      // The cap keeps later sums within int: three sides of 50000000, multiplied by 7 in step 8,
      // make 1050000000.
      const int v = d < 50000000.0 ? static_cast<int>(d) : 50000000;
      D[at(i, j)] = v;
      // Strict comparisons keep the first of equal distances: the nearest later sample for a row,
      // the earliest sample for a column.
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

  // Step 3: open distance.
  {
    int s = 0, best = -1;
    for (int k = 0; k <= n - 2; ++k) {
      if (rowMax[k] >= best) {
        best = rowMax[k];
        s = k;
      }
    }
    tr.openS = s;
    const int c0 = map[s], c1 = map[rowArg[s]];
    double bv = -1;
    int ba = c0, bb = c1;
    for (int A = c0 - 2; A <= c0 + 2; ++A) {
      // Leaves room for the points that follow: the first of two may be at most N - 2, and each
      // longer route lowers the limit by one.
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
    r.open.a = ba;
    r.open.b = bb;
    r.open.ab = Dist(pts, ba, bb);
  }

  // Step 4: three points.
  {
    int m = 1, best = -1;
    for (int k = 1; k <= n - 2; ++k) {
      // With the middle fixed the two legs are independent, so the farthest earlier and farthest
      // later samples are the best ends, and one pass over the middles is enough.
      if (colMax[k] + rowMax[k] >= best) {
        best = colMax[k] + rowMax[k];
        m = k;
      }
    }
    tr.threeM = m;
    const int c0 = map[colArg[m]], c1 = map[m], c2 = map[rowArg[m]];
    double bv = -1;
    int b0 = c0, b1 = c1, b2 = c2;
    for (int A = c0 - 2; A <= c0 + 2; ++A) {
      if (A < 0 || A > N - 3) continue;
      for (int B = c1 - 2; B <= c1 + 2; ++B) {
        if (B <= A || B > N - 2) continue;
        for (int C = c2 - 2; C <= c2 + 2; ++C) {
          if (C <= B || C > N - 1) continue;
          const double v = Dist(pts, A, B) + Dist(pts, B, C);
          if (v >= bv) {
            bv = v;
            b0 = A;
            b1 = B;
            b2 = C;
          }
        }
      }
    }
    r.three.a = b0;
    r.three.b = b1;
    r.three.c = b2;
    r.three.ab = Dist(pts, b0, b1);
    r.three.bc = Dist(pts, b1, b2);
    r.three.sum = r.three.ab + r.three.bc;
  }

  // Step 5: four points.
  {
    int bb = -1, bc = -1, best = -1;
    for (int b = 1; b <= n - 3; ++b) {
      for (int c = b + 1; c <= n - 2; ++c) {
        // Only the two inner points are searched; the outer ones come from the row and column
        // maxima.
        const int v = colMax[b] + d(b, c) + rowMax[c];
        if (v >= best) {
          best = v;
          bb = b;
          bc = c;
        }
      }
    }
    tr.fourB = bb;
    tr.fourC = bc;
    const int c0 = map[colArg[bb]], c1 = map[bb], c2 = map[bc], c3 = map[rowArg[bc]];
    double bv = -1;
    int k0 = c0, k1 = c1, k2 = c2, k3 = c3;
    for (int A = c0 - 2; A <= c0 + 2; ++A) {
      if (A < 0 || A > N - 4) continue;
      for (int B = c1 - 2; B <= c1 + 2; ++B) {
        if (B <= A || B > N - 3) continue;
        for (int C = c2 - 2; C <= c2 + 2; ++C) {
          if (C <= B || C > N - 2) continue;
          for (int E = c3 - 2; E <= c3 + 2; ++E) {
            if (E <= C || E > N - 1) continue;
            const double v = Dist(pts, A, B) + Dist(pts, B, C) + Dist(pts, C, E);
            if (v >= bv) {
              bv = v;
              k0 = A;
              k1 = B;
              k2 = C;
              k3 = E;
            }
          }
        }
      }
    }
    r.four.a = k0;
    r.four.b = k1;
    r.four.c = k2;
    r.four.d = k3;
    r.four.ab = Dist(pts, k0, k1);
    r.four.bc = Dist(pts, k1, k2);
    r.four.cd = Dist(pts, k2, k3);
    r.four.sum = r.four.ab + r.four.bc + r.four.cd;
  }

  // Step 6: five points.
  {
    int best = -1, pb = -1, pc = -1, pd = -1;
    // For a fixed middle c the best pair on the left and the best on the right do not affect each
    // other, so they are searched separately. The bounds leave two samples on either side.
    for (int c = 2; c <= n - 3; ++c) {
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
    const int cs[5] = {map[colArg[pb]], map[pb], map[pc], map[pd], map[rowArg[pd]]};
    double bv = -1;
    int k[5] = {cs[0], cs[1], cs[2], cs[3], cs[4]};
    for (int A = cs[0] - 2; A <= cs[0] + 2; ++A) {
      if (A < 0 || A > N - 5) continue;
      for (int B = cs[1] - 2; B <= cs[1] + 2; ++B) {
        if (B <= A || B > N - 4) continue;
        for (int C = cs[2] - 2; C <= cs[2] + 2; ++C) {
          if (C <= B || C > N - 3) continue;
          for (int Dd = cs[3] - 2; Dd <= cs[3] + 2; ++Dd) {
            if (Dd <= C || Dd > N - 2) continue;
            for (int E = cs[4] - 2; E <= cs[4] + 2; ++E) {
              if (E <= Dd || E > N - 1) continue;
              const double v =
                  Dist(pts, A, B) + Dist(pts, B, C) + Dist(pts, C, Dd) + Dist(pts, Dd, E);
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
    auto& f = r.five;
    f.a = k[0];
    f.b = k[1];
    f.c = k[2];
    f.d = k[3];
    f.e = k[4];
    f.ab = Dist(pts, f.a, f.b);
    f.bc = Dist(pts, f.b, f.c);
    f.cd = Dist(pts, f.c, f.d);
    f.de = Dist(pts, f.d, f.e);
    f.sum = f.ab + f.bc + f.cd + f.de;
  }

  // Step 7: out-and-return.
  r.outAndReturn = {};
  if (loopGap != 0 && !noLoop) {
    // Values can be negative: a leg of 100 m with a gap of 500 m gives -300, while 10000 m with
    // 200 m gives 19800. Only a best of 0 or more counts as found.
    long long best = -999999999;
    int bi = -1, bk = -1, bj = -1;
    for (int i = 0; i <= n - 3; ++i) {
      for (int j = i + 2; j <= n - 1; ++j) {
        if (!(d(i, j) < loopGap)) continue;
        for (int k = i + 1; k <= j - 1; ++k) {
          const long long v = 2LL * d(i, k) - d(i, j);
          if (v >= best) {
            best = v;
            bi = i;
            bk = k;
            bj = j;
          }
        }
      }
    }
    if (best >= 0) {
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
            // A gap of exactly loopGap passes here but not in the coarse test; the engine has to
            // match both.
            if (!(Dist(pts, A, C) <= loopGap)) continue;
            const double v = 2 * Dist(pts, A, B) - Dist(pts, A, C);
            if (v >= bv) {
              bv = v;
              k0 = A;
              k1 = B;
              k2 = C;
            }
          }
        }
      }
      // Nothing in the window scored above 0, perhaps because no pair closes by ellipsoid
      // distance; the coarse choice is then measured as it stands.
      if (!(bv > 0)) {
        k0 = c0;
        k1 = c1;
        k2 = c2;
      }
      r.outAndReturn.a = k0;
      r.outAndReturn.b = k1;
      r.outAndReturn.c = k2;
      r.outAndReturn.ab = Dist(pts, k0, k1);
      r.outAndReturn.ac = Dist(pts, k0, k2);
      r.outAndReturn.score = 2 * r.outAndReturn.ab - r.outAndReturn.ac;
    }
  }

  // Step 8: triangles.
  r.flat = {};
  r.fai = {};
  if (loopGap != 0 && !noLoop) {
    {
      // G(k, j) is the shortest distance from a sample up to k to a sample from j on, and W is the
      // pair that gives it, packed as start * 65536 + end: 3 and 1500 make 198108. With at most
      // 2000 samples both halves fit in 16 bits. Row 0 has a single start and seeds the rows after
      // it.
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
    for (int k = 1; k <= n - 2; ++k) {
      int m = 999999999, w = 0;
      // Running j downwards lets m cover the later ends already, and the row above brings in the
      // earlier starts.
      for (int j = n - 1; j >= k + 1; --j) {
        if (d(k, j) < m) {
          m = d(k, j);
          w = k * 65536 + j;
        }
        // Equal distances leave m as it is, so the order of these two tests decides which pair W
        // names.
        if (G[at(k - 1, j)] < m) {
          m = G[at(k - 1, j)];
          w = W[at(k - 1, j)];
        }
        G[at(k, j)] = m;
        W[at(k, j)] = w;
      }
    }
    int flatBest = -1, faiBest = -1;
    int fl[5] = {0, 0, 0, 0, 0}, fa[5] = {0, 0, 0, 0, 0};
    bool halted = false;
    for (int a = 0; a <= n - 3 && !halted; ++a) {
      // Polled once per first turn point. A halt leaves both triangles cleared, even with a
      // candidate in hand, because the refinement below is skipped.
      if (halt != nullptr && halt->load() != 0) {
        halted = true;
        break;
      }
      for (int c = a + 2; c <= n - 1; ++c) {
        // The best closing pair around a and c starts at or before a and ends at or after c. It
        // does not depend on b.
        const int gap = G[at(a, c)];
        if (!(gap < loopGap)) continue;
        for (int b = a + 1; b <= c - 1; ++b) {
          const int P = d(a, b) + d(b, c) + d(a, c);
          // Cannot be negative: the pair (a, c) is itself among those G covers, so gap is at most
          // d(a, c).
          const int score = P - gap;
          if (score >= flatBest) {
            flatBest = score;
            fl[0] = W[at(a, c)] >> 16;
            fl[1] = a;
            fl[2] = b;
            fl[3] = c;
            fl[4] = W[at(a, c)] & 0xFFFF;
          }
          if (score >= faiBest) {
            // 28 % of the perimeter, cut to whole metres: P = 10000 gives 2800, P = 101 gives 28.
            const int L = P * 7 / 25;
            if (d(a, b) >= L && d(b, c) >= L && d(a, c) >= L) {
              faiBest = score;
              fa[0] = W[at(a, c)] >> 16;
              fa[1] = a;
              fa[2] = b;
              fa[3] = c;
              fa[4] = W[at(a, c)] & 0xFFFF;
            }
          }
        }
      }
    }
    tr.halted = halted;
    if (!halted) {
      // A coarse choice may use one sample for both start and a, or for both c and end; the loops
      // here ask for strictly rising positions.
      const auto refine = [&](const int* coarse, bool fai, TripResult::Triangle* t) {
        int cs[5];
        for (int q = 0; q < 5; ++q) cs[q] = map[coarse[q]];
        double bv = 0;
        int k[5] = {-1, -1, -1, -1, -1};
        for (int S = cs[0] - 2; S <= cs[0] + 2; ++S) {
          if (S < 0 || S > N - 5) continue;
          for (int A = cs[1] - 2; A <= cs[1] + 2; ++A) {
            if (A <= S || A > N - 4) continue;
            for (int B = cs[2] - 2; B <= cs[2] + 2; ++B) {
              if (B <= A || B > N - 3) continue;
              for (int C = cs[3] - 2; C <= cs[3] + 2; ++C) {
                if (C <= B || C > N - 2) continue;
                for (int E = cs[4] - 2; E <= cs[4] + 2; ++E) {
                  if (E <= C || E > N - 1) continue;
                  if (!(Dist(pts, S, E) < loopGap)) continue;
                  const double ab = Dist(pts, A, B), bc = Dist(pts, B, C), ac = Dist(pts, A, C);
                  if (fai) {
                    const double sum = ab + bc + ac;
                    if (!(ab >= 0.28 * sum && bc >= 0.28 * sum && ac >= 0.28 * sum)) continue;
                  }
                  const double v = Dist(pts, A, B) + Dist(pts, B, C) + Dist(pts, A, C) - Dist(pts, S, E);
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
        if (!(bv > 0)) {
          for (int q = 0; q < 5; ++q) k[q] = cs[q];
        }
        t->start = k[0];
        t->a = k[1];
        t->b = k[2];
        t->c = k[3];
        t->end = k[4];
        t->ab = Dist(pts, t->a, t->b);
        t->bc = Dist(pts, t->b, t->c);
        t->ca = Dist(pts, t->a, t->c);
        t->gap = Dist(pts, t->start, t->end);
        t->score = t->ab + t->bc + t->ca - t->gap;
      };
      // Still -1 if no pair closed within the limit; the result then keeps its zeros.
      if (flatBest >= 0) {
        tr.flat = {true, flatBest, fl[0], fl[1], fl[2], fl[3], fl[4]};
        refine(fl, false, &r.flat);
      }
      if (faiBest >= 0) {
        tr.fai = {true, faiBest, fa[0], fa[1], fa[2], fa[3], fa[4]};
        refine(fa, true, &r.fai);
      }
    }
  }
  if (out) *out = r;
  if (trace) *trace = tr;
}

}  // namespace kx::oracle
