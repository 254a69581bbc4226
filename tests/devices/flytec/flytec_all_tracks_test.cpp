// Reading every chosen Flytec track into one logbook file, end to end: the
// job against the simulated instrument, the file checked by the verifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "automation/verify_command.h"
#include "commands/access_jobs.h"
#include "core/files.h"
#include "devices/flytec/flytec_all_tracks.h"
#include "devices/flytec/flytec_test_support.h"
#include "track_files/kml_hash.h"

namespace kx {
namespace {

using flytec_test::FlytecRig;
using flytec_test::Recording;
using flytec_test::SmallFlight;

// Runs the job that reads several tracks from a simulated Flytec instrument into one KML file,
// then checks the file, the messages and the state left behind. ReadAllRig adds to FlytecRig a
// temporary directory for the output and a known two-point track that is already loaded. A test
// queues the answers to the dialogs before it calls Run, because the job takes them while it runs.
// Afterwards the test reads the result from disk and calls ExpectTrackLogUntouched, since this job
// must write a file without replacing the loaded track.
constexpr char kCaption[] = "Read GPS track logs";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Three real flights and, in slot 2, one of 8 fixes.
sim::FlytecConfig ThreeFlightsAndAShortOne() {
  sim::FlytecConfig c;
  c.recordings = {Recording("tri.igc"), Recording("flat-ffvl-26.37.igc"), {"short.igc", SmallFlight(8)},
                  Recording("MurphyJ-2022-03-26.igc")};
  return c;
}

class ReadAllRig : public FlytecRig {
 public:
  explicit ReadAllRig(sim::FlytecConfig config) : FlytecRig(std::move(config)) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kx-flytec-all-XXXXXX";
    dir = mkdtemp(pattern);
    // The track shown before the job, which the job must leave as it is.
    previous = {TrackPoint{}, TrackPoint{}};
    // The two times differ, so a replaced or reordered track shows up in ExpectTrackLogUntouched.
    previous[0].time = 1000;
    previous[1].time = 1001;
    state.track.points = previous;
  }
  ~ReadAllRig() { std::system(("rm -rf '" + dir + "'").c_str()); }

  void ChooseFile(const std::string& name, bool firstFilter = true) {
    ui.QueueFile(FileDialogResult{dir + "/" + name, firstFilter});
  }
  // True means that the job started and came to its end, not that it succeeded. Cancelled and
  // faulty downloads return true as well, so the tests look at Errors and Written for the outcome.
  bool Run() {
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = kProtocolFlytecAllTracks;
    return StartAccessJob(state, std::move(r)) == 0 && WaitForEnd();
  }
  void ExpectTrackLogUntouched() {
    // When the sizes differ this leaves the helper at once, which keeps the indexing below in
    // range.
    ASSERT_EQ(state.track.points.size(), previous.size());
    EXPECT_EQ(state.track.points[0].time, previous[0].time);
    EXPECT_EQ(state.track.points[1].time, previous[1].time);
    EXPECT_TRUE(state.source.rawIgc.empty());
  }
  bool Written() const {
    for (const auto& b : ui.Boxes()) {
      if (b.text == "File written") return true;
    }
    return false;
  }

  std::string dir;
  std::vector<TrackPoint> previous;
};

TEST(FlytecReadAll, ChosenFlightsBecomeOneValidLogbookAndTheShortOneIsLeftOut) {
  ReadAllRig rig(ThreeFlightsAndAShortOne());
  // Choices are slots counted from 0, while the status texts count from 1: the short flight in
  // slot 2 is "track log 3" below.
  rig.ui.QueueChoice({0, 1, 2, 3});
  rig.ChooseFile("logbook");  // no extension typed: ".kml" is added
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.Errors(), "");
  const std::string path = rig.dir + "/logbook.kml";
  const auto text = ReadWholeFile(path);
  ASSERT_TRUE(text.has_value());

  const VerifyVerdict verdict = VerifyKmlText(*text, KmlHashSalt(rig.state.settings));
  EXPECT_EQ(verdict.status, VerifyStatus::Valid) << verdict.detail;
  EXPECT_EQ(text->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Document>\r\n<open>1</open>\r\n", 0), 0u);
  // The 13 characters are the 11 of the closing tag plus CR and LF, so nothing may follow the
  // tag's line end.
  EXPECT_EQ(text->substr(text->size() - 13), "</Document>\r\n");
  // One folder per flight of more than 9 points, each with its analysis
  // and the instrument named.
  EXPECT_EQ(Count(*text, "<Folder>"), 3u);
  EXPECT_EQ(Count(*text, "Flight statistics"), 3u);
  EXPECT_EQ(Count(*text, "type=\"distance_open\""), 3u);
  EXPECT_EQ(Count(*text, "COMPEO+ 1234567 1.25"), 3u);

  EXPECT_TRUE(rig.Written());
  EXPECT_EQ(rig.ui.Product(), path);
  for (const char* s : {"Reading track log 1", "Reading track log 1   (101)", "Reading track log 3",
                        "Analysing track log 1", "Analysing track log 4", "Downloading completed"}) {
    EXPECT_TRUE(rig.StatusSeen(s)) << s;
  }
  // The flight of 8 fixes is read but not analysed. The flight after it keeps its own number, 4,
  // and does not move up to 3.
  EXPECT_FALSE(rig.StatusSeen("Analysing track log 3"));
  EXPECT_EQ(rig.ui.LastFileRequest().title, "Save track for Volmark");
  rig.ExpectTrackLogUntouched();
  EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
}

TEST(FlytecReadAll, AnExistingFileIsReplacedOnlyOnYes) {
  for (const int answer : {kIdYes, kIdNo}) {
    SCOPED_TRACE(answer);
    sim::FlytecConfig c;
    c.recordings = {Recording("tri.igc")};
    ReadAllRig rig(c);
    const std::string path = rig.dir + "/old.kml";
    ASSERT_EQ(WriteFileNew(path, "old"), 0);
    rig.ui.QueueChoice({0});
    rig.ChooseFile("old.kml");
    // The question about replacing the file gets this answer. A No must end the job without an
    // error and leave the three bytes of the old file as they were.
    rig.ui.QueueAnswer(answer);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Errors(), "");
    const auto text = ReadWholeFile(path);
    ASSERT_TRUE(text.has_value());
    if (answer == kIdYes) {
      EXPECT_EQ(Count(*text, "<Folder>"), 1u);
      EXPECT_TRUE(rig.Written());
    } else {
      EXPECT_EQ(*text, "old");
      EXPECT_FALSE(rig.Written());
    }
    rig.ExpectTrackLogUntouched();
  }
}

TEST(FlytecReadAll, CancelAndFaultsEndWithTheirMessageAndWriteNothing) {
  sim::FlytecConfig two;
  two.recordings = {Recording("tri.igc"), Recording("flat-ffvl-26.37.igc")};
  const sim::FlytecSimulator texts(two);
  // The record letter of the second track's first fix.
  const std::uint64_t secondFirstFix = texts.SlotText(0).size() + texts.SlotText(1).find("\r\nB") + 3;
  const struct {
    const char* name;
    std::function<void(sim::FlytecConfig&)> fault;
    bool chooseTracks;
    bool chooseFile;
    std::string error;
  } cases[] = {
      {"track choice cancelled", [](sim::FlytecConfig&) {}, false, true, ""},
      {"file dialog cancelled", [](sim::FlytecConfig&) {}, true, false, ""},
      {"bad record type in the second track",
       [&](sim::FlytecConfig& c) { c.byteFaults = {{{sim::OutputPosition::kTrack, secondFirstFix}, '#'}}; }, true,
       true, std::string(kCaption) + ": E205 Bad record type (23)"},
      {"hang-up in the first track", [&](sim::FlytecConfig& c) { c.hangUpAfter = {{sim::OutputPosition::kTrack, 500}}; },
       true, true, std::string(kCaption) + ": E203 COM port read error"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::FlytecConfig c = two;
    k.fault(c);
    ReadAllRig rig(c);
    // An empty choice stands for cancelling the track list.
    rig.ui.QueueChoice(k.chooseTracks ? std::vector<int>{0, 1} : std::vector<int>{});
    if (k.chooseFile) {
      rig.ChooseFile("out.kml");
    } else {
      rig.ui.QueueFile(std::nullopt);
    }
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Errors(), k.error);
    EXPECT_FALSE(rig.Written());
    EXPECT_FALSE(FileExists(rig.dir + "/out.kml"));
    // Checking the whole directory also catches a partial file left under another name than
    // out.kml.
    EXPECT_EQ(flytec_test::CountEntries(rig.dir.c_str()), 0);
    rig.ExpectTrackLogUntouched();
  }
}

}  // namespace
}  // namespace kx
