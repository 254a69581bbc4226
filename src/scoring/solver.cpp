#include "scoring/solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/geodesy.h"

namespace kx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWgs84A = 6378.137;  // km
constexpr double kWgs84F = 1 / 298.257223563;
constexpr double kSphereRadius = 6371.0;  // km, the sphere of SphereDistance

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

double Angle(const Vec3& a, const Vec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  const double h = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0;
  // Legs of flights stay under 0.05 of a radius (600 km): there the series
  // of asin to h^11 is exact to the last bit of a double; elsewhere the
  // library's.
  if (h < 0.05) {
    const double h2 = h * h;
    return 2.0 * h *
           (1.0 + h2 * (1.0 / 6.0 + h2 * (3.0 / 40.0 + h2 * (15.0 / 336.0 + h2 * (105.0 / 3456.0 + h2 * (945.0 / 42240.0))))));
  }
  return 2.0 * std::asin(std::min(1.0, h));
}

Vec3 UnitVector(double lat, double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// The bounds work on a sphere whose great-circle distances, scaled by
// [kLo, kHi], enclose the ellipsoid's. Gauss's conformal sphere at the
// flight's middle latitude keeps that band near 1e-5 wide over a flight, so
// a bound is metres, not kilometres, above the legs it stands for.
struct BoundSphere {
  double lo = 0, hi = 0;  // km per radian on the sphere, lowest and highest
  std::vector<Vec3> u;
};

BoundSphere MakeBoundSphere(std::span<const ScoreFix> fixes, DistanceModel model) {
  BoundSphere s;
  s.u.reserve(fixes.size());
  if (model == DistanceModel::Sphere) {
    for (const ScoreFix& f : fixes) s.u.push_back(UnitVector(f.lat * kDegToRad, f.lon * kDegToRad));
    s.lo = kSphereRadius * (1 - 1e-12);
    s.hi = kSphereRadius * (1 + 1e-12);
    return s;
  }
  double latMin = 90, latMax = -90;
  for (const ScoreFix& f : fixes) {
    latMin = std::min(latMin, f.lat);
    latMax = std::max(latMax, f.lat);
  }
  const double phi0 = (latMin + latMax) / 2 * kDegToRad;
  const double e2 = kWgs84F * (2 - kWgs84F);
  const double e = std::sqrt(e2);
  const double s0 = std::sin(phi0), c0 = std::cos(phi0);
  const double w0 = 1 - e2 * s0 * s0;
  const double radius = kWgs84A * std::sqrt(1 - e2) / w0;
  const double alpha = std::sqrt(1 + e2 * c0 * c0 * c0 * c0 / (1 - e2));
  const double chi0 = std::asin(s0 / alpha);
  const auto isometric = [&](double phi) {
    const double es = e * std::sin(phi);
    return std::log(std::tan(kPi / 4 + phi / 2)) - e / 2 * std::log((1 + es) / (1 - es));
  };
  const double k0 = std::log(std::tan(kPi / 4 + chi0 / 2)) - alpha * isometric(phi0);
  const auto chiOf = [&](double phi) { return 2 * std::atan(std::exp(k0 + alpha * isometric(phi))) - kPi / 2; };
  const auto scale = [&](double phi) {
    const double n = kWgs84A / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    return alpha * radius * std::cos(chiOf(phi)) / (n * std::cos(phi));
  };
  // Geodesics between the fixes stay within a degree of their latitudes.
  const double bandLo = std::max(-89.0, latMin - 1.0) * kDegToRad;
  const double bandHi = std::min(89.0, latMax + 1.0) * kDegToRad;
  double kMin = std::numeric_limits<double>::max(), kMax = 0;
  constexpr int kSamples = 512;
  for (int i = 0; i <= kSamples; ++i) {
    const double k = scale(bandLo + (bandHi - bandLo) * i / kSamples);
    kMin = std::min(kMin, k);
    kMax = std::max(kMax, k);
  }
  kMin = std::min(kMin, 1.0);
  // Between samples the scale moves by far less than this.
  s.lo = radius / kMax * (1 - 2e-7);
  s.hi = radius / kMin * (1 + 2e-7);
  for (const ScoreFix& f : fixes) s.u.push_back(UnitVector(chiOf(f.lat * kDegToRad), alpha * f.lon * kDegToRad));
  return s;
}

double Pow10(int d) { return d == 1 ? 10.0 : d == 2 ? 100.0 : std::pow(10.0, d); }

// Index tree: every node a range of fixes with a cap holding them.
struct Node {
  int lo = 0, hi = 0;        // fixes lo..hi
  int left = -1, right = -1;
  Vec3 c;
  double r = 0;              // cap radius, radians
  double maxStart = 0;       // the longest rounded leg from an earlier fix to one in the node
  double maxFinish = 0;      // the same to a later fix
};

void ParallelFor(unsigned threads, int count, const std::function<void(int)>& body);

struct Closing {
  double d = 0;      // rounded km; >= the cut-off asked when none is shorter
  int in = -1, out = -1;
};

// What one worker keeps between search nodes.
struct Worker {
  std::unordered_map<std::uint64_t, std::pair<Closing, double>> closings;  // value, cut-off it was searched with
  std::uint64_t steps = 0;
};

struct Best {
  double score = 0;
  int type = -1;
  double distance = 0;
  std::vector<int> points;
};

struct Candidate {
  double ub = 0;
  int type = 0;
  int id[3] = {0, 0, 0};
};

struct Search {
  std::span<const ScoreFix> fixes;
  const ScoreRuleSet& rules;
  BoundSphere sphere;
  std::vector<Node> nodes;
  int root = -1;
  std::vector<double> startLeg, finishLeg;  // per fix: longest rounded leg back to the start / on to the finish
  std::vector<int> startAt, finishAt;
  std::vector<double> ladder;
  int levels = 0;
  std::vector<int> reach;
  unsigned threads = 1;
  double legScale = 100, finalScale = 100;

  std::mutex bestMutex;
  Best best;
  std::atomic<double> bestScore{0};
  std::atomic<int> bestType{std::numeric_limits<int>::max()};
  std::atomic<bool> expired{false};
  std::atomic<double> openBound{0};
  Clock::time_point deadline = Clock::time_point::max();
  const std::atomic<bool>* stop = nullptr;

  Search(std::span<const ScoreFix> f, const ScoreRuleSet& r) : fixes(f), rules(r) {
    legScale = Pow10(r.legDecimals);
    finalScale = Pow10(r.finalDecimals);
  }

  double Leg(double km) const { return RoundDecimals(km, rules.legDecimals); }
  double Final(double km) const { return RoundDecimals(km, rules.finalDecimals); }

  double ExactKm(int i, int j) const {
    const LatLonRad a{fixes[i].lat * kDegToRad, fixes[i].lon * kDegToRad};
    const LatLonRad b{fixes[j].lat * kDegToRad, fixes[j].lon * kDegToRad};
    if (rules.distance == DistanceModel::Sphere) return SphereDistance(a, b) / 1000.0;
    return EllipsoidDistanceOrZero(a, b) / 1000.0;
  }

  // The rounded leg between two fixes; the geodesic is computed only where
  // the bounds leave its rounding open.
  double RoundedLeg(int i, int j) const {
    if (i == j) return 0;
    const double t = Angle(sphere.u[i], sphere.u[j]);
    const double lo = Leg(t * sphere.lo), hi = Leg(t * sphere.hi);
    if (lo == hi) return lo;
    return Leg(ExactKm(i, j));
  }

  double UpperLeg(const Node& a, const Node& b) const {
    return Leg(std::min(kPi, Angle(a.c, b.c) + a.r + b.r) * sphere.hi);
  }
  double LowerLeg(const Node& a, const Node& b) const {
    return Leg(std::max(0.0, Angle(a.c, b.c) - a.r - b.r) * sphere.lo);
  }

  int Build(int lo, int hi) {
    const int id = static_cast<int>(nodes.size());
    nodes.push_back({});
    Node n;
    n.lo = lo;
    n.hi = hi;
    if (lo == hi) {
      n.c = sphere.u[lo];
      n.r = 0;
    } else {
      const int mid = lo + (hi - lo) / 2;
      n.left = Build(lo, mid);
      n.right = Build(mid + 1, hi);
      const Node& l = nodes[n.left];
      const Node& r = nodes[n.right];
      const double wl = l.hi - l.lo + 1, wr = r.hi - r.lo + 1;
      Vec3 c{l.c.x * wl + r.c.x * wr, l.c.y * wl + r.c.y * wr, l.c.z * wl + r.c.z * wr};
      const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
      if (len > 1e-12) {
        c = {c.x / len, c.y / len, c.z / len};
      } else {
        c = l.c;
      }
      n.c = c;
      n.r = std::min(kPi, std::max(Angle(c, l.c) + l.r, Angle(c, r.c) + r.r) * (1 + 1e-12) + 1e-15);
    }
    nodes[id] = n;
    return id;
  }

  // The longest rounded leg from fix t to a fix in [from, to].
  void Furthest(int t, int from, int to, double& best, int& at) const {
    int stack[128];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
      const Node& n = nodes[stack[--top]];
      if (n.hi < from || n.lo > to) continue;
      if (Leg(std::min(kPi, Angle(sphere.u[t], n.c) + n.r) * sphere.hi) <= best && at >= 0) continue;
      if (n.left < 0) {
        const double d = RoundedLeg(t, n.lo);
        if (d > best || at < 0) {
          best = d;
          at = n.lo;
        }
        continue;
      }
      // Nearer child last, so it is searched first.
      const Node& l = nodes[n.left];
      const Node& r = nodes[n.right];
      if (Angle(sphere.u[t], l.c) + l.r > Angle(sphere.u[t], r.c) + r.r) {
        stack[top++] = n.right;
        stack[top++] = n.left;
      } else {
        stack[top++] = n.left;
        stack[top++] = n.right;
      }
    }
  }

  // The best value[j] + rounded leg from t to j over j in [from, to], where
  // field gives each node's highest value: the best two legs through t.
  void BestPartner(int t, int from, int to, const std::vector<double>& value, double Node::*field, double& best,
                   int& at) const {
    int stack[128];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
      const Node& n = nodes[stack[--top]];
      if (n.hi < from || n.lo > to) continue;
      const double reach = std::min(kPi, Angle(sphere.u[t], n.c) + n.r) * sphere.hi;
      // Rounding moves a leg by half a step at most: only a node near the
      // best needs its bound rounded to be told apart.
      if (n.*field + reach - 0.5 / legScale <= best && n.*field + Leg(reach) <= best) continue;
      if (n.left < 0) {
        const double d = value[n.lo] + RoundedLeg(t, n.lo);
        if (d > best) {
          best = d;
          at = n.lo;
        }
        continue;
      }
      const Node& l = nodes[n.left];
      const Node& r = nodes[n.right];
      if (l.*field + Angle(sphere.u[t], l.c) + l.r > r.*field + Angle(sphere.u[t], r.c) + r.r) {
        stack[top++] = n.right;
        stack[top++] = n.left;
      } else {
        stack[top++] = n.left;
        stack[top++] = n.right;
      }
    }
  }

  // The shortest rounded closing between a fix <= a and one >= b; stops
  // below `enough` and does not look at or above `cutoff`.
  Closing ShortestClosing(int a, int b, double cutoff, double enough) const {
    Closing c;
    c.d = cutoff;
    struct Pair {
      int p, s;
    };
    Pair stack[256];
    int top = 0;
    stack[top++] = {root, root};
    while (top > 0) {
      const Pair pr = stack[--top];
      const Node& p = nodes[pr.p];
      const Node& s = nodes[pr.s];
      if (p.lo > a || s.hi < b) continue;
      if (LowerLeg(p, s) >= c.d) continue;
      if (p.left < 0 && s.left < 0) {
        const double d = RoundedLeg(p.lo, s.lo);
        if (d < c.d) {
          c.d = d;
          c.in = p.lo;
          c.out = s.lo;
          if (d <= enough) return c;
        }
        continue;
      }
      if (top + 2 > 256) continue;  // cannot happen: depth is bounded by the tree's
      if (s.left < 0 || (p.left >= 0 && p.r >= s.r)) {
        stack[top++] = {p.right, pr.s};
        stack[top++] = {p.left, pr.s};
      } else {
        stack[top++] = {pr.p, s.left};
        stack[top++] = {pr.p, s.right};
      }
    }
    return c;
  }

  Closing CachedClosing(Worker& w, int a, int b, double cutoff, double enough) const {
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
    auto it = w.closings.find(key);
    if (it != w.closings.end()) {
      const Closing& c = it->second.first;
      const double searched = it->second.second;
      // A closing found below its cut-off is the shortest (or short enough).
      if (c.in >= 0 && (c.d <= enough || c.d < searched)) return c;
      if (c.in < 0 && cutoff <= searched) return Closing{cutoff, -1, -1};
    }
    Closing c = ShortestClosing(a, b, cutoff, enough);
    if (w.closings.size() > 250000) w.closings.clear();  // a few MB a worker
    w.closings[key] = {c, cutoff};
    return c;
  }

  // The latest fix that comes back within each of a ladder of distances of
  // some fix up to a: reach[a * levels + k]. reach only grows with a, and a
  // closing between fixes <= a and >= b is longer than the last rung whose
  // reach falls short of b: a tight lower bound for every range of turn
  // points at the price of one table.
  void BuildClosingBounds() {
    const int n = static_cast<int>(fixes.size());
    // Rungs sit just above the points where a rounded closing steps up, so
    // a closing past a rung rounds to more than the rung's own figure.
    const auto rung = [&](double d) { return (std::floor(d * legScale) + 0.5) / legScale + 1e-7; };
    std::vector<double> rungs;
    // No closing is longer than the flight is wide.
    const double span = std::min(kPi, 2 * nodes[root].r) * sphere.hi;
    for (double d = 0.01; d < span * 1.2 + 0.02; d *= 1.2) rungs.push_back(rung(d));
    for (const ScoreType& t : rules.types) {
      for (const double d : {t.closingFixed, t.closingFree}) {
        if (d > 0) rungs.push_back(rung(d));
      }
    }
    std::sort(rungs.begin(), rungs.end());
    rungs.erase(std::unique(rungs.begin(), rungs.end()), rungs.end());
    ladder = rungs;
    levels = static_cast<int>(rungs.size());
    reach.assign(static_cast<std::size_t>(n) * levels, -1);
    // One pass over the fixes, one search each for every rung at once: the
    // search meets later fixes first, so the first fix within a rung is
    // that rung's latest. Rungs not yet met are always the shortest ones
    // (whatever meets a rung meets every longer one), and the reach of the
    // rungs only grows with their length.
    // Groups of rungs are independent: one per worker.
    constexpr int kGroup = 4;
    ParallelFor(threads, (levels + kGroup - 1) / kGroup,
                [&](int g) { Reach(g * kGroup, std::min(levels, (g + 1) * kGroup)); });
  }

  void Reach(int k0, int k1) {
    const int n = static_cast<int>(fixes.size());
    const int count = k1 - k0;
    std::vector<int> cur(count, -1);
    const auto rungAt = ladder.begin() + k0;
    int stack[128];
    for (int a = 0; a < n; ++a) {
      if ((a & 1023) == 0 && Expired()) return;
      int open = count;  // rungs [0, open) not yet met from a
      int top = 0;
      stack[top++] = root;
      while (top > 0) {
        const Node& nd = nodes[stack[--top]];
        if (nd.hi <= a) continue;
        // Rungs that already reach past the node gain nothing from it.
        const int past = static_cast<int>(std::lower_bound(cur.begin(), cur.end(), nd.hi) - cur.begin());
        const int limit = std::min(open, past);
        if (limit == 0) continue;
        const double near = std::max(0.0, Angle(sphere.u[a], nd.c) - nd.r) * sphere.lo;
        const int first = static_cast<int>(std::lower_bound(rungAt, rungAt + count, near) - rungAt);
        if (first >= limit) continue;
        if (nd.left < 0) {
          for (int k = first; k < limit; ++k) cur[k] = nd.lo;
          open = std::min(open, first);
          continue;
        }
        stack[top++] = nd.left;
        stack[top++] = nd.right;
      }
      std::copy(cur.begin(), cur.end(), reach.begin() + static_cast<std::ptrdiff_t>(a) * levels + k0);
    }
  }

  double ClosingLowerBound(int a, int b) const {
    const int* r = &reach[static_cast<std::size_t>(a) * levels];
    int lo = 0, hi = levels;  // first rung whose reach gets to b
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (r[mid] >= b) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (lo == 0) return 0;
    return Leg(ladder[lo - 1]);
  }

  // ---- bounds and scores ----

  double ClosingLimit(const ScoreType& t, double distance) const {
    return Leg(std::max(t.closingFixed, distance * t.closingRelative));
  }
  double Penalty(const ScoreType& t, double closing) const { return Leg(closing > t.closingFree ? closing : 0); }

  // The closing of a node's ranges measured, where the table's rung leaves
  // the node in play: the shortest closing between fixes <= a and >= b is
  // a bound for every triangle of the node.
  double Refine(Worker* w, const ScoreType& t, double d, double cd, int a, int b, double ub) const {
    if (!w || ub <= bestScore.load(std::memory_order_relaxed)) return ub;
    const double floor = bestScore.load(std::memory_order_relaxed);
    const double limit = ClosingLimit(t, d);
    double wanted = std::max(0.0, d - (floor - 1.0 / finalScale) / t.multiplier) + 1.0 / legScale;
    if (t.closingFree > 0) wanted = std::max(wanted, t.closingFree + 0.5 / legScale);
    wanted = std::min(wanted, limit + 0.5 / legScale);
    if (cd >= wanted) return 0;
    const Closing c = CachedClosing(*w, a, b, wanted, t.closingFree);
    if (c.in < 0 || c.d > limit) return 0;
    return Final((d - Penalty(t, c.d)) * t.multiplier);
  }

  double UpperBound(const ScoreType& t, const int* id, Worker* w = nullptr) const {
    const Node& a = nodes[id[0]];
    const Node& b = nodes[id[1]];
    if (t.shape == ScoreShape::FreeFlight) {
      const Node& c = nodes[id[2]];
      const double d = Final(a.maxStart + UpperLeg(a, b) + UpperLeg(b, c) + c.maxFinish);
      if (d < t.minDistance) return 0;
      return Final(d * t.multiplier);
    }
    if (t.shape == ScoreShape::OutAndReturn) {
      const double d = Final(UpperLeg(a, b) * 2);
      if (d < t.minDistance) return 0;
      const double cd = ClosingLowerBound(a.hi, b.lo);
      if (cd > ClosingLimit(t, d)) return 0;
      return Refine(w, t, d, cd, a.hi, b.lo, Final((d - Penalty(t, cd)) * t.multiplier));
    }
    const Node& c = nodes[id[2]];
    const double l1 = UpperLeg(a, b), l2 = UpperLeg(b, c), l3 = UpperLeg(c, a);
    double d = Final(l1 + l2 + l3);
    if (t.minSide > 0 || t.maxSide > 0) {
      const double m1 = LowerLeg(a, b), m2 = LowerLeg(b, c), m3 = LowerLeg(c, a);
      const double shortest = m1 + m2 + m3;  // no triangle here is shorter
      if (t.minSide > 0) {
        const double side = std::min({l1, l2, l3});
        if (side < t.minSide * shortest) return 0;
        d = std::min(d, side / t.minSide);
      }
      if (t.maxSide > 0 && std::max({m1, m2, m3}) > t.maxSide * d) return 0;
    }
    if (d < t.minDistance) return 0;
    const double cd = ClosingLowerBound(a.hi, c.lo);
    if (cd > ClosingLimit(t, d)) return 0;
    return Refine(w, t, d, cd, a.hi, c.lo, Final((d - Penalty(t, cd)) * t.multiplier));
  }

  // Scores the leaf tp (fix positions); fills points. 0 where it fails.
  double LeafScore(Worker& w, int type, const int* tp, double floor, double& distance, std::vector<int>& points) const {
    const ScoreType& t = rules.types[type];
    if (t.shape == ScoreShape::FreeFlight) {
      const double d = Final(startLeg[tp[0]] + RoundedLeg(tp[0], tp[1]) + RoundedLeg(tp[1], tp[2]) + finishLeg[tp[2]]);
      if (d < t.minDistance) return 0;
      distance = d;
      points = {startAt[tp[0]], tp[0], tp[1], tp[2], finishAt[tp[2]]};
      return Final(d * t.multiplier);
    }
    const int last = t.shape == ScoreShape::OutAndReturn ? 1 : 2;
    double d = 0;
    double l[3] = {0, 0, 0};
    if (t.shape == ScoreShape::OutAndReturn) {
      l[0] = RoundedLeg(tp[0], tp[1]);
      d = Final(l[0] * 2);
    } else {
      l[0] = RoundedLeg(tp[0], tp[1]);
      l[1] = RoundedLeg(tp[1], tp[2]);
      l[2] = RoundedLeg(tp[2], tp[0]);
      d = Final(l[0] + l[1] + l[2]);
    }
    if (d < t.minDistance) return 0;
    if (t.shape == ScoreShape::Triangle) {
      for (double leg : l) {
        if (t.minSide > 0 && leg < t.minSide * d) return 0;
        if (t.maxSide > 0 && leg > t.maxSide * d) return 0;
      }
    }
    const double limit = ClosingLimit(t, d);
    // A closing that leaves the score at or below `floor` is not wanted.
    double wanted = std::max(0.0, d - (floor - 1.0 / finalScale) / t.multiplier) + 1.0 / legScale;
    if (t.closingFree > 0) wanted = std::max(wanted, t.closingFree + 0.5 / legScale);
    wanted = std::min(wanted, limit + 0.5 / legScale);
    const Closing c = CachedClosing(w, tp[0], tp[last], wanted, t.closingFree);
    if (c.in < 0 || c.d > limit) return 0;
    distance = d;
    if (last == 1) {
      points = {c.in, tp[0], tp[1], c.out};
    } else {
      points = {c.in, tp[0], tp[1], tp[2], c.out};
    }
    return Final((d - Penalty(t, c.d)) * t.multiplier);
  }

  bool Beats(double score, int type) const {
    if (score <= 0) return false;
    const double b = bestScore.load(std::memory_order_relaxed);
    return score > b || (score == b && type < bestType.load(std::memory_order_relaxed));
  }

  void Offer(double score, int type, double distance, const std::vector<int>& points) {
    if (score <= 0) return;
    std::lock_guard<std::mutex> lock(bestMutex);
    if (!(score > best.score || (score == best.score && type < best.type) || best.type < 0)) return;
    best.score = score;
    best.type = type;
    best.distance = distance;
    best.points = points;
    bestScore.store(score);
    bestType.store(type);
  }

  bool Ordered(const ScoreType& t, const int* id) const {
    const int k = t.shape == ScoreShape::OutAndReturn ? 2 : 3;
    const bool strict = t.shape != ScoreShape::FreeFlight;
    for (int i = 0; i + 1 < k; ++i) {
      const int lo = nodes[id[i]].lo, hi = nodes[id[i + 1]].hi;
      if (strict ? lo >= hi : lo > hi) return false;
    }
    return true;
  }

  bool TimeUp(Worker& w) {
    if (expired.load(std::memory_order_relaxed)) return true;
    const bool stopped = stop && stop->load(std::memory_order_relaxed);
    if (!stopped && (++w.steps & 1023) != 0) return false;
    if (stopped || Clock::now() > deadline) {
      expired.store(true);
      return true;
    }
    return false;
  }

  // The clock read every time: for the preparing passes, whose steps are long.
  bool Expired() {
    if (expired.load(std::memory_order_relaxed)) return true;
    if ((stop && stop->load(std::memory_order_relaxed)) || Clock::now() > deadline) {
      expired.store(true);
      return true;
    }
    return false;
  }

  void RaiseOpen(double ub) {
    double cur = openBound.load();
    while (ub > cur && !openBound.compare_exchange_weak(cur, ub)) {
    }
  }

  // Children of a candidate: the widest range split in two.
  int Split(const Candidate& cand, Candidate* out, Worker* w = nullptr) const {
    const ScoreType& t = rules.types[cand.type];
    const int k = t.shape == ScoreShape::OutAndReturn ? 2 : 3;
    int widest = -1;
    double r = -1;
    for (int i = 0; i < k; ++i) {
      const Node& n = nodes[cand.id[i]];
      if (n.left >= 0 && n.r > r) {
        r = n.r;
        widest = i;
      }
    }
    if (widest < 0) return 0;
    int count = 0;
    for (const int child : {nodes[cand.id[widest]].left, nodes[cand.id[widest]].right}) {
      Candidate c = cand;
      c.id[widest] = child;
      if (!Ordered(t, c.id)) continue;
      c.ub = UpperBound(t, c.id, w);
      out[count++] = c;
    }
    return count;
  }

  bool IsLeaf(const Candidate& c) const {
    const int k = rules.types[c.type].shape == ScoreShape::OutAndReturn ? 2 : 3;
    for (int i = 0; i < k; ++i) {
      if (nodes[c.id[i]].left >= 0) return false;
    }
    return true;
  }

  void Evaluate(Worker& w, const Candidate& c) {
    int tp[3];
    for (int i = 0; i < 3; ++i) tp[i] = nodes[c.id[i]].lo;
    double distance = 0;
    std::vector<int> points;
    const double s = LeafScore(w, c.type, tp, bestScore.load(std::memory_order_relaxed), distance, points);

    if (s > 0 && Beats(s, c.type)) Offer(s, c.type, distance, points);
  }

  // Depth first; false when the time ran out below.
  bool Explore(Worker& w, const Candidate& c) {
    if (!Beats(c.ub, c.type)) return true;
    if (TimeUp(w)) {
      RaiseOpen(c.ub);
      return false;
    }
    if (IsLeaf(c)) {
      Evaluate(w, c);
      return true;
    }
    Candidate kids[2];
    const int n = Split(c, kids, &w);
    if (n == 2 && kids[1].ub > kids[0].ub) std::swap(kids[0], kids[1]);
    for (int i = 0; i < n; ++i) {
      if (!Explore(w, kids[i])) {
        for (int j = i + 1; j < n; ++j) RaiseOpen(kids[j].ub);
        return false;
      }
    }
    return true;
  }
};

void ParallelFor(unsigned threads, int count, const std::function<void(int)>& body) {
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) body(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

}  // namespace

double RoundDecimals(double x, int decimals) {
  const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : std::pow(10.0, decimals);
  const bool negative = x < 0;
  const double ax = std::fabs(x);
  // The double product is within an ulp of the exact one: only values next
  // to a half need the exact product.
  const double y = ax * scale;
  // A cast floors these non-negative values and, unlike floor(), is inlined.
  double n = y < 9e15 ? static_cast<double>(static_cast<std::int64_t>(y)) : std::floor(y);
  const double frac = y - n;
  if (std::fabs(frac - 0.5) > 1e-9 * (1 + y)) {
    if (frac > 0.5) n += 1;
  } else {
    const long double ey = static_cast<long double>(ax) * static_cast<long double>(scale);
    long double en = std::floor(ey);
    if (ey - en >= 0.5L) en += 1;
    n = static_cast<double>(en);
  }
  const double r = n / scale;
  return negative ? -r : r;
}

ScoreResult ScoreFlight(std::span<const ScoreFix> fixes, const ScoreRuleSet& rules, const ScoreOptions& options) {
  const auto started = Clock::now();
  ScoreResult result;
  const int n = static_cast<int>(fixes.size());
  const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  if (n < 2 || rules.types.empty()) {
    result.optimal = true;
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
  }
  Search s(fixes, rules);
  s.stop = options.stop;
  if (options.maxSeconds > 0) {
    s.deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.maxSeconds));
  }
  s.sphere = MakeBoundSphere(fixes, rules.distance);
  s.nodes.reserve(2 * static_cast<std::size_t>(n));
  s.root = s.Build(0, n - 1);
  // Out of time while preparing: nothing is proved, and no leg is longer
  // than the flight's widest span.
  const auto giveUp = [&] {
    const Node& all = s.nodes[s.root];
    const double span = std::min(kPi, 2 * all.r) * s.sphere.hi;
    double most = 0;
    for (const ScoreType& t : rules.types) most = std::max(most, t.multiplier);
    result.optimal = false;
    result.bound = s.Final(4 * span * most) + 1;
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
  };
  s.threads = threads;
  s.BuildClosingBounds();
  if (s.expired.load()) return giveUp();

  bool freeFlight = false;
  for (const ScoreType& t : rules.types) freeFlight = freeFlight || t.shape == ScoreShape::FreeFlight;
  if (freeFlight) {
    s.startLeg.assign(n, 0);
    s.finishLeg.assign(n, 0);
    s.startAt.assign(n, 0);
    s.finishAt.assign(n, 0);
    constexpr int kChunk = 256;
    ParallelFor(threads, (n + kChunk - 1) / kChunk, [&](int chunk) {
      if (s.Expired()) return;
      for (int t = chunk * kChunk; t < std::min(n, (chunk + 1) * kChunk); ++t) {
        double d = 0;
        int at = -1;
        s.Furthest(t, 0, t, d, at);
        s.startLeg[t] = d;
        s.startAt[t] = at;
        d = 0;
        at = -1;
        s.Furthest(t, t, n - 1, d, at);
        s.finishLeg[t] = d;
        s.finishAt[t] = at;
      }
    });
    // Fill the nodes' longest start and finish legs bottom up (children
    // come after their parent in the array).
    for (int i = static_cast<int>(s.nodes.size()) - 1; i >= 0; --i) {
      Node& nd = s.nodes[i];
      if (nd.left < 0) {
        nd.maxStart = s.startLeg[nd.lo];
        nd.maxFinish = s.finishLeg[nd.lo];
      } else {
        nd.maxStart = std::max(s.nodes[nd.left].maxStart, s.nodes[nd.right].maxStart);
        nd.maxFinish = std::max(s.nodes[nd.left].maxFinish, s.nodes[nd.right].maxFinish);
      }
    }
  }

  if (s.expired.load()) return giveUp();

  // A first answer from a thinned copy of the flight, scored again on every
  // fix, lets the full search cut from the start.
  constexpr int kThin = 600;
  if (n > 2 * kThin) {
    const int step = (n + kThin - 1) / kThin;
    std::vector<ScoreFix> thin;
    std::vector<int> from;
    for (int i = 0; i < n; i += step) {
      thin.push_back(fixes[i]);
      from.push_back(i);
    }
    ScoreOptions quick;
    quick.threads = threads;
    quick.maxSeconds = options.maxSeconds > 0 ? options.maxSeconds / 4 : 0;
    quick.stop = options.stop;
    const ScoreResult seed = ScoreFlight(thin, rules, quick);
    if (seed.found) {
      const ScoreType& t = rules.types[seed.type];
      int tp[3] = {0, 0, 0};
      if (t.shape == ScoreShape::OutAndReturn) {
        tp[0] = from[seed.points[1]];
        tp[1] = tp[2] = from[seed.points[2]];
      } else {
        for (int i = 0; i < 3; ++i) tp[i] = from[seed.points[1 + i]];
      }
      Worker w;
      double distance = 0;
      std::vector<int> points;
      const double score = s.LeafScore(w, seed.type, tp, 0, distance, points);
      if (score > 0) s.Offer(score, seed.type, distance, points);
    }
  }

  // A free flight is the best two legs into its middle turn point plus the
  // best two out of it: one search per fix and side instead of one over
  // every triple, which a straight glide would fill with near-equal triples.
  if (freeFlight) {
    std::vector<double> into(n), outOf(n);
    std::vector<int> intoAt(n), outOfAt(n);
    constexpr int kChunk = 128;
    std::atomic<bool> cut{false};
    ParallelFor(threads, (n + kChunk - 1) / kChunk, [&](int chunk) {
      Worker w;
      for (int t = chunk * kChunk; t < std::min(n, (chunk + 1) * kChunk); ++t) {
        if (s.Expired()) {
          cut = true;
          return;
        }
        int at = t > chunk * kChunk ? intoAt[t - 1] : t;
        double best = s.startLeg[at] + s.RoundedLeg(at, t);
        s.BestPartner(t, 0, t, s.startLeg, &Node::maxStart, best, at);
        into[t] = best;
        intoAt[t] = at;
        at = t > chunk * kChunk && outOfAt[t - 1] >= t ? outOfAt[t - 1] : t;
        best = s.finishLeg[at] + s.RoundedLeg(t, at);
        s.BestPartner(t, t, n - 1, s.finishLeg, &Node::maxFinish, best, at);
        outOf[t] = best;
        outOfAt[t] = at;
      }
    });
    if (!cut) {
      int mid = 0;
      for (int t = 1; t < n; ++t) {
        if (into[t] + outOf[t] > into[mid] + outOf[mid]) mid = t;
      }
      const int tp[3] = {intoAt[mid], mid, outOfAt[mid]};
      Worker w;
      for (int type = 0; type < static_cast<int>(rules.types.size()); ++type) {
        if (rules.types[type].shape != ScoreShape::FreeFlight) continue;
        double distance = 0;
        std::vector<int> points;
        const double score = s.LeafScore(w, type, tp, 0, distance, points);
        if (score > 0) s.Offer(score, type, distance, points);
      }
    } else {
      for (int type = 0; type < static_cast<int>(rules.types.size()); ++type) {
        if (rules.types[type].shape != ScoreShape::FreeFlight) continue;
        const int root[3] = {s.root, s.root, s.root};
        s.RaiseOpen(s.UpperBound(rules.types[type], root));
      }
    }
  }

  // The first levels breadth first, best first, so every worker starts on
  // a promising part; then each takes the next part depth first.
  std::vector<Candidate> frontier;
  for (int type = 0; type < static_cast<int>(rules.types.size()); ++type) {
    if (rules.types[type].shape == ScoreShape::FreeFlight) continue;
    Candidate c;
    c.type = type;
    c.id[0] = c.id[1] = c.id[2] = s.root;
    c.ub = s.UpperBound(rules.types[type], c.id);
    frontier.push_back(c);
  }
  const std::size_t wanted = 64 * static_cast<std::size_t>(threads);
  for (int round = 0; round < 40 && frontier.size() < wanted; ++round) {
    std::vector<Candidate> next;
    bool split = false;
    for (const Candidate& c : frontier) {
      if (!s.Beats(c.ub, c.type)) continue;
      Candidate kids[2];
      const int k = s.IsLeaf(c) ? 0 : s.Split(c, kids);
      if (s.IsLeaf(c)) {
        next.push_back(c);
        continue;
      }
      split = true;
      for (int i = 0; i < k; ++i) next.push_back(kids[i]);
    }
    frontier.swap(next);
    if (!split) break;
  }
  std::sort(frontier.begin(), frontier.end(), [](const Candidate& a, const Candidate& b) {
    return a.ub > b.ub || (a.ub == b.ub && a.type < b.type);
  });
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    Worker w;
    for (std::size_t i; (i = next.fetch_add(1)) < frontier.size();) {
      if (s.expired.load()) {
        s.RaiseOpen(frontier[i].ub);
        if (s.Beats(frontier[i].ub, frontier[i].type)) continue;
        continue;
      }
      s.Explore(w, frontier[i]);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  result.optimal = !s.expired.load();
  if (s.best.type >= 0) {
    const ScoreType& t = rules.types[s.best.type];
    result.found = true;
    result.type = s.best.type;
    result.typeName = t.name;
    result.score = s.best.score;
    result.distance = s.best.distance;
    result.multiplier = t.multiplier;
    result.points = s.best.points;
  }
  result.bound = result.optimal ? result.score : std::max(result.score, s.openBound.load());
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return result;
}

ScoreOfPoints ScorePoints(std::span<const ScoreFix> fixes, const ScoreRuleSet& rules, int type,
                          std::span<const int> points) {
  ScoreOfPoints r;
  if (type < 0 || type >= static_cast<int>(rules.types.size())) return r;
  const ScoreType& t = rules.types[type];
  Search s(fixes, rules);
  const auto leg = [&](int i, int j) { return s.Leg(s.ExactKm(points[i], points[j])); };
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i] < points[i - 1]) return r;
  }
  if (t.shape == ScoreShape::FreeFlight) {
    if (points.size() != 5) return r;
    r.distance = s.Final(leg(0, 1) + leg(1, 2) + leg(2, 3) + leg(3, 4));
    if (r.distance >= t.minDistance) r.score = s.Final(r.distance * t.multiplier);
    return r;
  }
  const std::size_t k = t.shape == ScoreShape::OutAndReturn ? 4 : 5;
  if (points.size() != k) return r;
  double d = 0;
  std::vector<double> legs;
  if (k == 4) {
    legs = {leg(1, 2)};
    d = s.Final(legs[0] * 2);
  } else {
    legs = {leg(1, 2), leg(2, 3), leg(3, 1)};
    d = s.Final(legs[0] + legs[1] + legs[2]);
  }
  r.distance = d;
  if (d < t.minDistance) return r;
  if (k == 5) {
    for (double l : legs) {
      if ((t.minSide > 0 && l < t.minSide * d) || (t.maxSide > 0 && l > t.maxSide * d)) return r;
    }
  }
  const double cd = leg(0, k - 1);
  if (cd > s.ClosingLimit(t, d)) return r;
  r.score = s.Final((d - s.Penalty(t, cd)) * t.multiplier);
  return r;
}

}  // namespace kx
