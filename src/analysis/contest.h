#pragma once
// The on-line contest (OLC) scoring of a flight: the greatest distance, the
// free distance through three turn points, the out-and-return and the free
// and FAI triangles closed to within a fifth of their perimeter, with the
// points each earns and the one the pilot claims. The search runs on a worker
// thread of its own while a timer shows its progress counters; it can be
// halted between the steps named below.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis/trip_engine.h"
#include "core/track_point.h"

namespace kx {

inline constexpr int kOlcMinPositions = 5;

// Points per metre of each claim.
inline constexpr double kOlcFreeDistanceFactor = 0.0015;
inline constexpr double kOlcFreeTriangleFactor = 0.00175;
inline constexpr double kOlcFaiTriangleFactor = 0.002;

// The sample out-and-return must close to within this many metres.
inline constexpr std::int32_t kOlcOutAndReturnClose = 400;

// Indices are positions in the analysed points, counted from 0; distances
// are metres. A result that was not found has found == false and zeros.
struct OlcMaxDistance {
  bool found = false;
  int a = 0, b = 0;
  double ab = 0;
};

struct OlcFreeDistance {
  bool found = false;
  std::array<int, 5> at{};     // A, turn points B, C, D, end E
  std::array<double, 4> legs{};  // AB, BC, CD, DE
  double sum = 0;
  double points = 0;
};

struct OlcOutAndReturn {
  bool found = false;
  int a = 0, b = 0, c = 0;  // start, turn point, end
  double ab = 0, bc = 0, ac = 0;
  double Sum() const { return ab + bc; }
};

struct OlcTriangle {
  bool found = false;
  int start = 0, a = 0, b = 0, c = 0, end = 0;
  double ab = 0, bc = 0, ca = 0, gap = 0;  // gap: start to end
  double perimeter = 0;                    // AB + BC + CA
  double result = 0;                       // perimeter - gap
  double points = 0;
};

enum class OlcClaimType { None, FreeDistance, FreeTriangle, FaiTriangle };

struct OlcClaim {
  OlcClaimType type = OlcClaimType::None;
  std::array<int, 5> at{};  // start, turn points 1-3, finish
  double points = 0;
};

// Where a search stopped.
enum class OlcStage { Matrix, MaxDistance, OutAndReturn, Triangles, Completed };

struct OlcResults {
  OlcMaxDistance maxDistance;
  OlcFreeDistance freeDistance;
  OlcOutAndReturn outAndReturn;
  OlcTriangle freeTriangle;
  OlcTriangle faiTriangle;
  OlcClaim claim;
  bool finished = false;  // every stage ran: the claim may be saved
  OlcStage haltedIn = OlcStage::Completed;  // the stage a halt ended, when not finished
};

// The claim among the three scored results: the free distance when it earns
// more than both triangles, the free triangle when it earns more than the FAI
// triangle and at least the free distance, otherwise the FAI triangle (equal
// points go to the FAI triangle, then to the free triangle). A triangle that
// was not found is never claimed: the free distance takes its place.
OlcClaim PickOlcClaim(const OlcResults& results);

// "Best result is free triangle with 22.74 points"; empty for no claim.
std::string OlcBestResultText(const OlcClaim& claim);

// The value with that many decimals, "." as separator whatever the locale.
std::string FormatOlcNumber(double value, int decimals);

// "free_distance", "free_triangle", "fai_triangle"; empty for no claim.
const char* OlcClaimTypeName(OlcClaimType type);

// The counters the progress timer reads. The search adds its work units to
// `units` as the engine counts them; a displayed step is `unitsPerStep` of
// them (100 000 matrix cells, 1 000 000 middle samples), and `total` is the
// number of steps of the running stage, 0 when nothing is running.
struct OlcProgress {
  std::atomic<std::uint64_t> units{0};
  std::atomic<std::uint64_t> unitsPerStep{1};
  std::atomic<std::int64_t> total{0};

  std::int64_t Done() const;
  // Sets a stage's steps and starts its count from 0.
  void Begin(std::int64_t steps, std::uint64_t perStep);
};

// What the timer shows every 500 ms: " " while no stage counts, "Done:"
// above 99 %, else "%d %%".
std::string OlcProgressText(std::int64_t done, std::int64_t total);
std::string OlcProgressText(const OlcProgress& progress);

// The steps of each counting stage for n samples.
std::int64_t OlcMatrixSteps(int samples);
std::int64_t OlcTriangleSteps(int samples);

using OlcStatusText = std::function<void(const std::string& text)>;

struct OlcSearchOptions {
  unsigned threads = 0;      // 0: one per hardware thread
  EnginePool* pool = nullptr;  // when given, used instead of `threads`
  const std::atomic<int>* halt = nullptr;  // non-zero: stop at the next check
  OlcProgress* progress = nullptr;
  OlcStatusText status;  // the status line's texts, called on the searching thread
  // While the triangles are searched: the results so far with the best
  // coarse triangles, each time one beats the one shown last by more than a
  // sixteenth. Called on a search thread, one call at a time.
  std::function<void(const OlcResults& partial)> trianglesImproved{};
};

inline constexpr int kOlcSearchDone = 0;          // finished, or halted (see haltedIn)
inline constexpr int kOlcSearchTooFew = -1;       // fewer than kOlcMinPositions positions
inline constexpr int kOlcSearchNoMemory = -2;     // the distance tables could not be held

// The whole search on the points (all of them). Status texts, in order:
// "Computing distance matrix", "Max. distance search", "Out-and-return
// search", "Triangle search", "Optimization completed"; a halt shows the
// stage's abort text instead ("Computation halted", "Max. distance search
// aborted", "Out-and-return search aborted", "Triangle search aborted") and
// skips the later stages, keeping the results found before it.
int RunOlcSearch(std::span<const TrackPoint> points, const OlcSearchOptions& options, OlcResults& out);

// Same, on sampling and tables prepared beforehand (Allocate with closing
// gaps); the tables are filled here.
int RunOlcSearch(std::span<const TrackPoint> points, const TripSampling& sampling, SampleTables& tables,
                 const OlcSearchOptions& options, OlcResults& out);

// Where the analysed positions came from, for the claim file.
struct OlcSource {
  bool igcBuffer = false;    // decoded from a stored raw IGC text
  std::string rawIgc;        // that text, appended to the claim unchanged
  std::string instrument;    // the instrument description for the IGC writer
  std::string manufacturer;  // A record codes of the raw text (3 characters each)
  std::string serial;
  CalendarTime downloadTime;  // of the last download, for the IGC writer
  int gRecordAllowed = 0;     // the track came straight from a trusted download
};

// One run of the statistics window: the positions, the worker and what they
// share. The worker writes the results, the progress counters and the
// finished flag; the window's thread only sets halt and reads.
struct OlcSession {
  std::vector<TrackPoint> points;  // owned copy
  OlcSource source;
  unsigned threads = 0;
  OlcStatusText status;            // called on the worker thread

  std::atomic<int> halt{0};
  std::atomic<int> finished{0};
  std::atomic<int> workerEnded{0};
  OlcProgress progress;
  OlcResults results;  // complete once finished is 1 (or the worker has ended)

  TripSampling sampling;
  SampleTables tables;

  std::thread worker;
  std::mutex waitMutex;
  std::condition_variable waitEvent;

  OlcSession() = default;
  OlcSession(const OlcSession&) = delete;
  OlcSession& operator=(const OlcSession&) = delete;
  ~OlcSession();  // halts and waits for a worker still running
};

// Sampling and tables for the session's points. Empty, or the message of
// the window's opening (titled "Initialize OLC statistics"): "Number of
// positions must be 5 or more", "Could not allocate memory for distance
// table".
std::string PrepareOlcSession(OlcSession& session);

// Starts the worker on a prepared session; empty, or "Could not create
// optimisation thread".
std::string StartOlcWorker(OlcSession& session);

// The worker's body: the search, then waiting until the window halts it,
// then giving the tables back and setting workerEnded as its last act.
void RunOlcOptimisation(OlcSession& session);

// Halt, Exit or closing the window.
void HaltOlcSession(OlcSession& session);

// Halts the worker and waits until it has ended.
void EndOlcSession(OlcSession& session);

// The save buttons act only on a search that completed and was not halted.
bool OlcSaveAllowed(const OlcSession& session);

}  // namespace kx
