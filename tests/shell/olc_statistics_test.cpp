// The "OLC statistics" dialog's session on a real flight: the guard, the
// positions of both sources, the rows as the search delivers them, the
// claim, the claim file and Halt.
#include "shell/olc_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "state/app_state.h"
#include "track_files/igc_reader.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kTri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

class OlcStatisticsTest : public ::testing::Test {
 protected:
  // Fills both sources, the positions of the track log and the raw IGC text, as the guard and Open
  // work on one or the other depending on their flag.
  void LoadFlight() {
    const IgcTrackRead r = ReadIgcTrack(ReadFile(kTri));
    ASSERT_FALSE(r.points.empty()) << r.error;
    state.track.points = r.points;
    state.source.rawIgc = r.raw;
  }
  // The last name holds an apostrophe and a blank, so the claim file has characters to escape.
  void Pilot(OlcUserData& d) {
    d.firstName = "Anna";
    d.lastName = "O'Neil Smith";
    d.birthDate = "01.02.80";
    d.gliderType = "Delta 4";
    d.startPlace = "Hill";
  }
  // Waits until the worker has put its last results in.
  bool WaitFinished(OlcStatisticsSession& s) {
    // Polls for about a minute, 6000 times 10 ms, and then returns false, so a stuck search fails
    // the test's assertion instead of keeping this loop waiting for ever.
    for (int i = 0; i < 6000; ++i) {
      if (s.Session() && s.Session()->finished.load()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ScriptedUi ui;
  FixedClock clock{1186749296};
  AppState state{ui, clock};
  test::TempFolder folder;
};

TEST_F(OlcStatisticsTest, TheGuardRefusesBeforeAnythingIsCopied) {
  EXPECT_FALSE(CanShowOlcStatistics(state, false));
  EXPECT_TRUE(ui.Boxes().empty());  // an empty track log says nothing
  // The flag true asks for the raw IGC text, whose absence is reported, unlike an empty track log.
  EXPECT_FALSE(CanShowOlcStatistics(state, true));
  EXPECT_TRUE(ui.Saw("No raw IGC buffer stored"));
  LoadFlight();
  state.viewMode = kViewWaypoints;
  EXPECT_FALSE(CanShowOlcStatistics(state, true));
  EXPECT_TRUE(ui.Saw("Incorrect view mode"));
  for (const auto& r : ui.Boxes()) EXPECT_EQ(r.caption, kOlcCaption) << r.text;
  state.viewMode = kViewTracklog;
  EXPECT_TRUE(CanShowOlcStatistics(state, true));
  EXPECT_TRUE(CanShowOlcStatistics(state, false));
}

TEST_F(OlcStatisticsTest, OpeningNeedsFiveSelectedPositions) {
  LoadFlight();
  OlcStatisticsSession s(state);
  EXPECT_FALSE(s.Open(false, std::vector<int>{}));
  EXPECT_TRUE(ui.Saw("No position(s) selected"));
  // Four positions are one short of the limit. A refused Open leaves the session usable: the same
  // object opens with five below.
  EXPECT_FALSE(s.Open(false, std::vector<int>{0, 1, 2, 3}));
  ASSERT_TRUE(ui.Saw("Number of positions must be 5 or more"));
  EXPECT_EQ(ui.Boxes().back().caption, kOlcOpenCaption);
  EXPECT_TRUE(s.Open(false, std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(OlcStatisticsTest, RowsShowWhileTheSearchRunsThenTheClaimIsWritten) {
  LoadFlight();
  OlcStatisticsSession s(state);
  ASSERT_TRUE(s.Open(true, {}));
  std::mutex m;
  std::vector<OlcDisplay> seen;
  ASSERT_TRUE(s.Start([&] {
    // The callback is handed no data and takes its own snapshot. The mutex guards seen, because a
    // notice can still arrive while the test reads the list.
    const OlcDisplay d = s.Display();
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(d);
  }));
  ASSERT_TRUE(WaitFinished(s));
  // Let the last change arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(m);
    bool distanceDuringTriangles = false;
    bool trianglesDuringTriangles = false;
    std::vector<std::string> statuses;
    for (const OlcDisplay& d : seen) {
      // Runs of the same status collapse into one, so the comparison below checks the order of the
      // phases however many notices a phase sent.
      if (statuses.empty() || statuses.back() != d.status) statuses.push_back(d.status);
      if (d.status == "Triangle search") {
        EXPECT_TRUE(d.best.empty());
        // This is overwritten each time, so the last snapshot of the triangle search must show the
        // distance results. For the triangle rows, one snapshot that shows them is enough.
        distanceDuringTriangles = !d.boxes.freeDistance[4].time.empty() && !d.boxes.maxDistanceKm.empty();
        // The triangle rows follow the search before it ends.
        trianglesDuringTriangles = trianglesDuringTriangles || !d.boxes.freeTriangle.sum.empty();
      }
    }
    EXPECT_TRUE(distanceDuringTriangles);
    EXPECT_TRUE(trianglesDuringTriangles);
    const std::vector<std::string> want = {"Computing distance matrix", "Max. distance search",
                                           "Out-and-return search", "Triangle search", "Optimization completed"};
    EXPECT_EQ(statuses, want);
  }
  const OlcDisplay done = s.Display();
  ASSERT_TRUE(done.finished);
  EXPECT_EQ(done.best.rfind("Best result is ", 0), 0u) << done.best;
  EXPECT_EQ(done.boxes.freeDistance[0].number.empty(), false);
  // The first row has no row before it from which a leg could lead.
  EXPECT_TRUE(done.boxes.freeDistance[0].leg.empty());
  EXPECT_FALSE(done.boxes.freeDistance[1].leg.empty());
  EXPECT_NE(done.boxes.freeDistanceSum.find(" km"), std::string::npos);
  EXPECT_EQ(s.ProgressText(), " ");

  OlcUserData typed = s.UserData();
  Pilot(typed);
  const std::string path = folder.Path() + "/claim";
  // The answer must be queued before Save asks for a file. The path has no extension, and the
  // written file is read back with .olc added.
  ui.QueueFile(FileDialogResult{path});
  ASSERT_TRUE(s.Save(typed, true)) << ui.Records().back().text;
  EXPECT_TRUE(ui.Saw("File written"));
  const std::string text = ReadFile(path + ".olc");
  EXPECT_EQ(text.rfind("OLCvnolc=Anna&na=O%27Neil%20Smith&geb=01.02.80&gty=Delta%204&sta=Hill", 0), 0u)
      << text.substr(0, 120);
  const std::size_t igc = text.find("&IGCigcIGC=");
  ASSERT_NE(igc, std::string::npos);
  // The marker is 11 characters long. What follows it must be the raw IGC text, unescaped and up
  // to the end of the file.
  EXPECT_EQ(text.substr(igc + 11), state.source.rawIgc.text);
  // A save that passed the checks keeps the data for the next opening.
  EXPECT_EQ(state.settings.OlcLastName, "O'Neil Smith");
  EXPECT_EQ(state.settings.OlcBirthDate, "01.02.80");
}

TEST_F(OlcStatisticsTest, TheChecksComeFirstAndAHaltedSearchSavesNothing) {
  LoadFlight();
  OlcStatisticsSession s(state);
  ASSERT_TRUE(s.Open(true, {}));
  ASSERT_TRUE(s.Start({}));
  ASSERT_TRUE(WaitFinished(s));
  OlcUserData typed = s.UserData();
  Pilot(typed);
  // The date is well formed, but neither 1901 nor 2001 had a 29 February. The empty title below
  // shows that the check came before the file dialog.
  typed.birthDate = "29.02.01";
  EXPECT_FALSE(s.Save(typed, false));
  EXPECT_TRUE(ui.Saw("Bad birth date format"));
  EXPECT_TRUE(ui.LastFileRequest().title.empty());

  OlcStatisticsSession halted(state);
  ASSERT_TRUE(halted.Open(true, {}));
  ASSERT_TRUE(halted.Start({}));
  halted.Halt();
  // The worker may still be running when Halt returns, so the test gives it up to about 30 s to
  // end.
  for (int i = 0; i < 3000 && !halted.Session()->workerEnded.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(halted.Session()->workerEnded.load(), 1);
  ui.ClearRecords();
  // Puts a valid birth date back. With the bad one left in, the refusal could come from the date
  // check and its box, not from the halted search.
  Pilot(typed);
  EXPECT_FALSE(halted.Save(typed, false));
  EXPECT_TRUE(ui.Records().empty());
  halted.Close();
  EXPECT_EQ(halted.Session(), nullptr);
}

}  // namespace
}  // namespace kx
