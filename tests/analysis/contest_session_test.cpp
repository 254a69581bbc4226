// The contest window's worker: it searches, keeps its results until the
// window halts or closes, and ends only then; the window's side reads the
// counters and the finished flag.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/contest.h"
#include "contest_support.h"
#include "trip_support.h"

namespace kx {
namespace {

using namespace testing_trip;
using namespace testing_contest;

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ContestSession, WorkerSearchesThenWaitsForTheWindow) {
  OlcSession session;
  session.points = Wander(500, 11, 70);
  std::mutex m;
  std::vector<std::string> status;
  std::vector<std::thread::id> callers;
  session.status = [&](const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    status.push_back(s);
    callers.push_back(std::this_thread::get_id());
  };
  ASSERT_EQ(PrepareOlcSession(session), "");
  ASSERT_EQ(StartOlcWorker(session), "");
  ASSERT_TRUE(WaitFor([&] { return session.finished.load() == 1; }));
  EXPECT_TRUE(OlcSaveAllowed(session));
  EXPECT_TRUE(SameResult(session.results, OracleResult(session.points)));

  // Done, but the worker holds on until the window lets it go.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(session.workerEnded.load(), 0);
  EXPECT_EQ(session.tables.size(), session.sampling.size());
  EndOlcSession(session);
  EXPECT_EQ(session.workerEnded.load(), 1);
  EXPECT_EQ(session.tables.size(), 0);
  EXPECT_FALSE(OlcSaveAllowed(session));  // halted by the closing

  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "Computing distance matrix");
  EXPECT_EQ(status.back(), "Optimization completed");
  for (const std::thread::id& id : callers) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ContestSession, HaltDuringTheTriangleSearchLeavesNothingToSave) {
  OlcSession session;
  session.points = Wander(500, 12, 70);
  std::atomic<bool> reachedTriangles{false};
  session.status = [&](const std::string& s) {
    if (s != "Triangle search") return;
    reachedTriangles = true;
    HaltOlcSession(session);
  };
  ASSERT_EQ(PrepareOlcSession(session), "");
  ASSERT_EQ(StartOlcWorker(session), "");
  ASSERT_TRUE(WaitFor([&] { return session.workerEnded.load() == 1; }));
  EXPECT_TRUE(reachedTriangles.load());
  EXPECT_EQ(session.finished.load(), 0);
  EXPECT_FALSE(OlcSaveAllowed(session));
  EXPECT_EQ(session.results.haltedIn, OlcStage::Triangles);
  EXPECT_TRUE(session.results.freeDistance.found);
  EXPECT_FALSE(session.results.freeTriangle.found);
  EXPECT_EQ(session.results.claim.type, OlcClaimType::None);
}

// Releasing a session whose worker still searches halts it and waits: the
// sanitizer build reports any use of the released session.
TEST(ContestSession, ReleasingASearchingSessionWaitsForItsWorker) {
  auto session = std::make_unique<OlcSession>();
  session->points = Wander(800, 13, 70);
  std::atomic<int> statusCalls{0};
  session->status = [&](const std::string&) { ++statusCalls; };
  ASSERT_EQ(PrepareOlcSession(*session), "");
  ASSERT_EQ(StartOlcWorker(*session), "");
  session.reset();
  const int after = statusCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(statusCalls.load(), after);
}

}  // namespace
}  // namespace kx
