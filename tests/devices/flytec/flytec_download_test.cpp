// Flytec track downloads end to end: the program's read-track job against
// the simulated instrument on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "commands/access_jobs.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_choice.h"
#include "devices/flytec/flytec_test_support.h"
#include "support/recording_sink.h"
#include "ui/headless_ui.h"

namespace kx {
namespace {

using flytec_test::ExpectPointsAreFixes;
using flytec_test::FixesOf;
using flytec_test::FlytecRig;
using flytec_test::ReadIgc;
using flytec_test::Recording;

// Runs the read-track job against a simulated instrument and compares the loaded points, the raw
// text and the source details with the recordings the simulator was given. Most tests go through
// FlytecRig: they queue a track choice or preset track numbers, call Download, then look at
// messages and state. The last test builds the application state and a HeadlessUi by hand, because
// it is about how that interface asks for a track. A failed or cancelled job is expected to set
// LastJobFailed and leave the track empty.
constexpr char kCaption[] = "Read GPS track log";

// The order of the names is the slot order: the first file becomes slot 0, which the track list
// shows as 01.
sim::FlytecConfig WithFiles(std::initializer_list<const char*> names) {
  sim::FlytecConfig c;
  for (const char* n : names) c.recordings.push_back(Recording(n));
  return c;
}

// The match is on the entire sentence, so a caller has to give the right checksum too.
bool Requested(const sim::FlytecSimulator& sim, const std::string& sentence) {
  const auto r = sim.Requests();
  return std::find(r.begin(), r.end(), sentence) != r.end();
}

TEST(FlytecDownload, EachSlotArrivesAsTheFileFixesAndTheTextAsSent) {
  const char* files[] = {"tri.igc", "flat-ffvl-26.37.igc", "MurphyJ-2022-03-26.igc"};
  FlytecRig rig(WithFiles({files[0], files[1], files[2]}));
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(files[slot]);
    // If the simulator had left out fixes of the recording, the comparison with the file further
    // down would fail for a reason that has nothing to do with the download.
    ASSERT_EQ(rig.sim.Slot(static_cast<std::size_t>(slot)).skippedFixes, 0u);
    // The same rig serves all three downloads. Without this, messages and status lines of the slot
    // before could satisfy or spoil the checks for this one.
    rig.ui.ClearRecords();
    rig.state.source.TrackSaved = 1;  // no question about the track before
    rig.ui.QueueChoice({slot});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);

    // The choice offered every listed flight, slot by slot.
    const ChoiceRequest asked = rig.ui.LastChoice();
    EXPECT_EQ(asked.caption, "Track List (" + rig.sim.DevicePath() + ", Compeo+)");
    ASSERT_EQ(asked.items.size(), 3u);
    EXPECT_EQ(asked.items[0], "01   2019-06-15   11:57:27   1:15:16");

    const std::vector<TrackPoint>& points = rig.state.track.points;
    ExpectPointsAreFixes(points, FixesOf(ReadIgc(files[slot])), files[slot]);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().flags & kTrackPointStart, kTrackPointStart);
    // Together with the line above, this says that the first point alone carries a flag, so the
    // track is one segment.
    EXPECT_EQ(std::count_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.flags != 0; }), 1);

    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.rawIgc.text, rig.sim.SlotText(static_cast<std::size_t>(slot)));
    EXPECT_EQ(source.rawIgc.manufacturer, "FLY");
    EXPECT_EQ(source.rawIgc.identifier, "567");  // the serial's last three characters
    EXPECT_EQ(source.rawIgc.firstFixTime, points.front().time);
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.SourceKind, kSourceFlytec);
    EXPECT_EQ(source.TimesAreUtc, 1);
    EXPECT_EQ(source.HasPressureAltitude, 1);
    EXPECT_EQ(source.DeviceModel, "Compeo+");
    EXPECT_EQ(source.DeviceDescription, "COMPEO+ 1234567 1.25");
    EXPECT_EQ(source.DeviceIdentity, "Compeo+: 1234567");
    EXPECT_EQ(rig.ui.Product(), "COMPEO+, SN1234567, SW1.25");
    EXPECT_TRUE(rig.StatusSeen(std::to_string(points.size()) + " points received"));
  }
  char request[16];
  // The checksum is the XOR of the characters between "$" and "*", here hex 68, so the sentence is
  // "$PBRTR,02*68". The 02 is slot 2 counted from 0, although the track list shows it as 03.
  std::snprintf(request, sizeof request, "$PBRTR,02*%02X", 'P' ^ 'B' ^ 'R' ^ 'T' ^ 'R' ^ ',' ^ '0' ^ '2');
  EXPECT_TRUE(Requested(rig.sim, request));
  EXPECT_TRUE(Requested(rig.sim, "$PBRSNP,*21"));
  // Line speed, flow control, the XON before each request, checksums.
  EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
}

TEST(FlytecDownload, TracksWithoutGRecordsLoadUnsigned) {
  sim::FlytecConfig c = WithFiles({"tri.igc"});
  c.present.gRecords = false;
  FlytecRig rig(c);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
  // Missing G-records do not fail the job: points and raw text are loaded as usual, but the track
  // is marked as not allowed a G-record and one information box says why.
  EXPECT_EQ(rig.state.source.GRecordAllowed, 0);
  EXPECT_EQ(rig.state.source.rawIgc.text, rig.sim.SlotText(0));
  const auto boxes = rig.ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "info");
  EXPECT_EQ(boxes[0].text, "No G-records found");
  EXPECT_EQ(boxes[0].caption, kCaption);
}

TEST(FlytecDownload, TwoSlotsJoinInTimeOrderAsOneSegment) {
  // Slot 0 was flown after slot 1.
  FlytecRig rig(WithFiles({"flat-ffvl-26.37.igc", "tri.igc"}));
  rig.ui.QueueChoice({0, 1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  // The expected points start with tri.igc of June although it sits in slot 1, because points are
  // joined by time and not by slot.
  std::vector<flytec_test::FileFix> expected = FixesOf(ReadIgc("tri.igc"));
  const auto later = FixesOf(ReadIgc("flat-ffvl-26.37.igc"));
  expected.insert(expected.end(), later.begin(), later.end());
  const std::vector<TrackPoint>& points = rig.state.track.points;
  ExpectPointsAreFixes(points, expected, "tri then flat");
  // The later track loses its own start flag when joined; otherwise two points would carry one.
  EXPECT_EQ(std::count_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.flags != 0; }), 1);
  EXPECT_EQ(points.front().flags, kTrackPointStart);
  EXPECT_TRUE(rig.StatusSeen(std::to_string(expected.size()) + " points received"));
  // The raw text holds both as they arrived; its fix time is that of the
  // last one to arrive.
  EXPECT_EQ(rig.state.source.rawIgc.text, rig.sim.SlotText(0) + rig.sim.SlotText(1));
  EXPECT_EQ(rig.state.source.rawIgc.firstFixTime, expected.front().time);
  EXPECT_EQ(rig.state.source.GRecordAllowed, 1);
}

TEST(FlytecDownload, OverlappingSlotsFailAndInstallNothing) {
  // The same recording in both slots gives two identical time ranges, the plainest case of an
  // overlap.
  FlytecRig rig(WithFiles({"tri.igc", "tri.igc"}));
  rig.ui.QueueChoice({0, 1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), std::string(kCaption) + ": Overlapping track start/stop times");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  EXPECT_TRUE(rig.state.track.empty());
  EXPECT_TRUE(rig.state.source.rawIgc.empty());
}

TEST(FlytecDownload, TheTrackListChoiceDecidesWhatIsFetched) {
  // Cancelled: the job fails without a further message.
  {
    FlytecRig rig(WithFiles({"tri.igc"}));
    // An empty choice stands for cancelling the list. The job counts as failed, yet shows no
    // error, since the person ended it.
    rig.ui.QueueChoice({});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    EXPECT_TRUE(rig.state.track.empty());
    EXPECT_FALSE(Requested(rig.sim, "$PBRTR,00*69"));
  }
  // TRACK numbers of the command line choose without asking; numbers
  // that name no listed slot are skipped, and naming none fails.
  const struct {
    // These numbers count from 0 like the slots. With two recordings, {7, 0} skips 7 and loads
    // slot 0, while {7, 200} leaves nothing to load.
    std::vector<int> tracks;
    const char* file;  // nullptr: fails
  } cases[] = {{{1}, "flat-ffvl-26.37.igc"}, {{7, 0}, "tri.igc"}, {{7, 200}, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks.front());
    FlytecRig rig(WithFiles({"tri.igc", "flat-ffvl-26.37.igc"}));
    rig.PresetTracks(c.tracks);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.ui.LastChoice().items.size(), 0u);  // nobody was asked
    if (c.file) {
      EXPECT_EQ(rig.Errors(), "");
      ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc(c.file)), c.file);
    } else {
      EXPECT_EQ(rig.Errors(), std::string(kCaption) + ": No track selected");
      EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
      EXPECT_TRUE(rig.state.track.empty());
    }
  }
}

using test_support::RecordingSink;

TEST(FlytecDownload, ProgressGoesToTheStatusLineAndTheControllingProgram) {
  FlytecRig rig(WithFiles({"tri.igc"}));
  auto sink = std::make_shared<RecordingSink>();
  constexpr int kInterval = 60;
  // The position reports depend on this interval, so the loop below has to use the same constant.
  rig.state.jobs.SetNotifySink(std::make_shared<NotifyMessages>(sink, kInterval));
  ASSERT_TRUE(rig.Download());
  const std::vector<TrackPoint>& points = rig.state.track.points;
  ASSERT_EQ(points.size(), 4514u);

  std::vector<std::string> expected;
  // Starting from 0 makes the first point due for a report at once, as its time is far more than
  // 60 seconds. After that a report is due when at least 60 seconds of track time have passed
  // since the last one reported.
  TrackTime last = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].time - last >= static_cast<TrackTime>(kInterval)) {
      last = points[i].time;
      expected.push_back(PositionReportText(points[i]));
    }
    const std::size_t c = i + 1;
    // Progress is told at the 101st point, the 201st and so on up to the 4501st, 45 times for 4514
    // points. The test for c > 1 is needed because 1 % 100 is 1 too. Where both are due for one
    // point, the position comes first.
    if (c > 1 && c % 100 == 1) expected.push_back("Progress " + std::to_string(c) + "/?");
  }
  EXPECT_EQ(sink->Texts(), expected);

  const auto history = rig.ui.StatusHistory();
  const auto at = std::find(history.begin(), history.end(), "Receiving track log");
  ASSERT_NE(at, history.end());
  // There must be a status after "Receiving track log" before the next line may read it.
  ASSERT_NE(at + 1, history.end());
  EXPECT_EQ((at + 1)->rfind("Track position 101 (", 0), 0u) << *(at + 1);
  EXPECT_NE(std::find(history.begin(), history.end(), "4514 points received"), history.end());
}

// A memory stream for the headless user interface.
struct MemoryStream {
  // open_memstream keeps the addresses of data and size and stores the buffer and its length
  // there, so this object must stay where it is while the stream is open.
  MemoryStream() : file(open_memstream(&data, &size)) {}
  ~MemoryStream() {
    // The stream has to be closed first: closing may still write to the buffer and update data.
    // The buffer itself then belongs to the caller and is released with free.
    std::fclose(file);
    std::free(data);
  }
  std::string Text() {
    // data and size are up to date only after a flush or a close, and the buffer may move as it
    // grows, so both are read afresh on each call.
    std::fflush(file);
    return std::string(data, size);
  }
  char* data = nullptr;
  std::size_t size = 0;
  // Declared after data and size so that their initial values are set before open_memstream is
  // given their addresses; in the other order they could wipe out what it stored.
  std::FILE* file;
};

TEST(FlytecDownload, TheHeadlessProgramAsksAPersonOrFailsAtOnce) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "no terminal");
    char answer[] = "2\n";
    // The length leaves out the terminating null, so the program reads just "2" and a line feed
    // and then the end of the input.
    std::FILE* in = terminal ? fmemopen(answer, sizeof answer - 1, "r") : nullptr;
    MemoryStream err;
    HeadlessStreams streams;
    streams.in = in;
    streams.inIsTerminal = terminal;
    streams.err = err.file;
    HeadlessUi ui(streams);
    sim::FlytecSimulator sim(WithFiles({"tri.igc", "flat-ffvl-26.37.igc"}));
    sim.Start();
    FixedClock clock(1700000000);
    {
      // The inner block ends the application state before the simulator is stopped and the input
      // closed.
      AppState state(ui, clock);
      state.jobs.SetClock(std::make_shared<ScaledJobClock>(flytec_test::kJobSpeedUp));
      state.settings.PortName = sim.DevicePath();
      ASSERT_EQ(StartTrackDownload(state, kProtocolFlytec, 0, "Read"), 0);
      ASSERT_TRUE(flytec_test::WaitFor([&] { return !state.jobs.HasCurrentJob() && state.BusyFlag == 0; }));
      ASSERT_TRUE(WaitForAccessJobEnd(state));
      const std::string said = err.Text();
      if (terminal) {
        // The first number is the one to type and the second the flight's number in the list. The
        // answer 2 therefore picks slot 1, the flight of July.
        EXPECT_NE(said.find("  2  02   2019-07-01"), std::string::npos) << said;
        ExpectPointsAreFixes(state.track.points, FixesOf(ReadIgc("flat-ffvl-26.37.igc")), "slot 1");
      } else {
        EXPECT_NE(said.find(std::string(kCaption) + ": " + std::string(kNoPersonForTrackListText)),
                  std::string::npos)
            << said;
        EXPECT_EQ(state.LastJobFailed.load(), 1);
        EXPECT_TRUE(state.track.empty());
        // It did not wait: no track was asked for.
        const auto r = sim.Requests();
        // Counting by prefix covers a request for any slot, whatever its number and checksum.
        EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& s) { return s.rfind("$PBRTR", 0) == 0; }),
                  0);
      }
    }
    sim.Stop();
    if (in) std::fclose(in);
  }
}

}  // namespace
}  // namespace kx
