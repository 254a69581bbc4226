// The DSX flight download end to end: the program's routine against the
// simulated recorder on a pseudo-terminal, started as the menu starts it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/dsx/dsx_test_support.h"

namespace kx::dsx_test {
namespace {

// Title the notice box must carry. The expected error texts of the flight stage spell out the same
// words before their colon, so a change of the program's title touches both.
constexpr char kCaption[] = "Read GPS track log";

using Strings = std::vector<std::string>;

// What the recorder sent after the "#" of a flight: the raw text the
// program must keep unchanged.
std::string AfterMark(const std::string& reply) { return reply.substr(reply.find('#') + 1); }

// Loads both flights of one two-flight recorder in turn and checks what a download leaves behind:
// points, list dialog, source data, raw text, request order and status lines. The picked row
// decides which flight number is requested, so row 0 must lead to F002 and row 1 to F001.
TEST(DsxDownload, ThePickedFlightArrivesFixByFixWithItsRawText) {
  const struct {
    int row;
    const char* request;
    const char* file;
  } cases[] = {
      {0, "F002", "tri.igc"},              // the latest flight comes first
      {1, "F001", "flat-ffvl-26.37.igc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The order matters: the first recording becomes flight 001 and the second 002, while the list
    // shows the latest first.
    DsxRig rig(Instrument({"flat-ffvl-26.37.igc", "tri.igc"}));
    // Queued before the download starts, because the job asks for the choice while it runs.
    rig.ui.QueueChoice({c.row});
    // True says that the job ran to its end, not that it succeeded; runs that fail return true as
    // well. Success is read from the error text and LastJobFailed.
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    flytec_test::ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc(c.file)), c.file);

    const ChoiceRequest list = rig.ui.LastChoice();
    EXPECT_EQ(list.caption, "Track List (" + rig.DevicePath() + ", DSX)");
    EXPECT_EQ(list.prompt, "Select a track (latest first)\nNo.         Records");
    EXPECT_EQ(list.items, (Strings{"002       4514", "001       5770"}));
    EXPECT_EQ(list.preselected, (std::vector<int>{0}));
    EXPECT_FALSE(list.multiple);

    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.SourceKind, kSourceDsx);
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.TimesAreUtc, 1);
    EXPECT_EQ(source.HasPressureAltitude, 1);
    EXPECT_EQ(source.DeviceModel, "DSX");
    EXPECT_EQ(source.DeviceDescription, "DSX");
    EXPECT_EQ(source.DeviceIdentity, "DSX");
    EXPECT_EQ(rig.ui.Product(), "DSX");
    // Takes the last digit of the request, so "F002" gives 2. This holds for flight numbers below
    // ten.
    const int number = c.request[3] - '0';
    EXPECT_EQ(source.rawIgc.text, AfterMark(rig.protocol.FlightText(number)));
    // Stops here on an empty track, since front() on an empty vector is undefined.
    ASSERT_FALSE(rig.state.track.points.empty());
    EXPECT_EQ(source.rawIgc.firstFixTime, rig.state.track.points.front().time);
    EXPECT_EQ(source.rawIgc.manufacturer, "XDX");
    EXPECT_EQ(source.rawIgc.identifier, "001");

    // The whole conversation in order: connection, list, the picked flight, and V0 as the
    // farewell. Comparing the complete list also catches a repeated or extra request.
    EXPECT_EQ(rig.Requests(), (Strings{"V1", "V4", "FL", c.request, "V0"}));
    EXPECT_TRUE(rig.protocol.Farewells() == 1);
    const auto errors = rig.ProtocolErrors();
    // The streamed front() is evaluated on failure alone, when the list has at least one entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::string count = std::to_string(rig.state.track.points.size());
    for (const std::string s : {"Opening connection (15)", "Requesting track list", "2 tracks in track list found",
                                "Requesting track log", "Receiving track log", "Track position 101 (0m 0s)"}) {
      EXPECT_TRUE(rig.StatusSeen(s)) << s;
    }
    EXPECT_TRUE(rig.StatusSeen(count + " points received"));
  }
}

// Missing G records are not an error: all 30 points load and the job counts as successful, but
// GRecordAllowed drops to 0 and an information box tells the user.
TEST(DsxDownload, AFlightWithoutGRecordsLoadsWithItsNotice) {
  DsxRig rig(WithFlightText(SmallFlight(30)));
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  EXPECT_EQ(rig.state.track.points.size(), 30u);
  EXPECT_EQ(rig.state.source.GRecordAllowed, 0);
  bool noticed = false;
  // Gathers over all boxes, so the notice may come at any place among them.
  for (const auto& b : rig.ui.Boxes()) noticed |= b.kind == "info" && b.text == "No G-records found" && b.caption == kCaption;
  EXPECT_TRUE(noticed);
}

// Without the end mark, the pause after the last byte has to finish the flight. Points and raw
// text must come out complete all the same.
TEST(DsxDownload, AFlightWithoutItsEndMarkEndsWithTheSilence) {
  sim::DsxInstrument d = Instrument({"tri.igc"});
  d.endMark = false;
  DsxRig rig(d);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  flytec_test::ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
  EXPECT_EQ(rig.state.source.rawIgc.text, AfterMark(rig.protocol.FlightText(1)));
}

// Both cases send the same flight of twenty fixes with the same stall; just its place differs, and
// with it the limit that applies.
TEST(DsxDownload, TheRecorderMayTakeItsTimeToStartAFlightButNotToGoOnWithIt) {
  // The stalls are wall time: 1.2 s is six seconds of job time, more than
  // the two that end a flight, less than the ten it may take to begin.
  const std::string flight = "AXDX001\r\nHFDTE150619\r\n";  // what the recorder sends first
  struct Case {
    const char* name;
    std::uint64_t before;  // track byte the stall comes before
    const char* errors;
  };
  // The two header lines are 9 and 13 characters, so the second stall comes at 3 + 22 + 10 = 35,
  // within the first fix. The line is then cut off before its end, which gives the error.
  const Case cases[] = {
      {"before the first line", 4, ""},
      {"in the middle of a fix", 3 + static_cast<std::uint64_t>(flight.size()) + 10,
       "Read GPS track log: Track log line end missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WireConfig wire = DsxWire();
    wire.stalls = {{sim::OutputPosition{sim::OutputPosition::kTrack, c.before}, 1.2}};
    DsxRig rig(WithFlightText(SmallFlight(20)), wire);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), c.errors);
    EXPECT_EQ(rig.state.track.points.size(), std::string(c.errors).empty() ? 20u : 0u);
  }
}

TEST(DsxDownload, AConnectionReplyWithOneWrongByteIsNoAnswer) {
  // bad is how many connection replies arrive damaged, and resend whether a whole one follows
  // without a new request. One bad reply thus costs a second V1, unless the whole reply follows by
  // itself.
  struct Case {
    const char* name;
    int bad;
    bool resend;
    int v1Requests;
  };
  const Case cases[] = {
      {"the next attempt gets the whole reply", 1, false, 2},
      {"the whole reply after the wrong one", 1, true, 1},
      {"two wrong replies", 2, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DsxInstrument d = Instrument({"tri.igc"});
    d.badConnectReplies = c.bad;
    d.resendConnect = c.resend;
    DsxRig rig(d);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.track.points.size(), FixesOf(ReadIgc("tri.igc")).size());
    // One V1 for each attempt, then the usual rest: three attempts give V1, V1, V1, V4, FL, F001,
    // V0.
    Strings expected(static_cast<std::size_t>(c.v1Requests), "V1");
    for (const char* r : {"V4", "FL", "F001", "V0"}) expected.emplace_back(r);
    EXPECT_EQ(rig.Requests(), expected);
    // The number shown counts down from 15, so three attempts show 15, 14 and 13.
    for (int i = 0; i < c.v1Requests; ++i) EXPECT_TRUE(rig.StatusSeen(FillPlaceholders("Opening connection (%)", 15 - i)));
  }
}

TEST(DsxDownload, ARecorderThatNeverAnswersRightUsesTheRunsAttempts) {
  sim::DsxInstrument d = Instrument({"tri.igc"});
  // Far more wrong replies than the run has attempts, so no good one ever gets through.
  d.badConnectReplies = 1000;
  DsxRig rig(d);
  // Has to be set before the job starts. With 4 set here, two V1 requests go out, shown as 2 and
  // 1.
  rig.state.jobs.SetConnectAttempts(4);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Opening connection to DSX: No valid response from GPS");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  // The farewell goes all the same.
  EXPECT_EQ(rig.Requests(), (Strings{"V1", "V1", "V0"}));
  EXPECT_TRUE(rig.StatusSeen("Opening connection (2)"));
  EXPECT_TRUE(rig.StatusSeen("Opening connection (1)"));
}

// A fault of the list or of the flight: its one message, the farewell all the same.
struct Fault {
  const char* name;
  // Changes a fresh instrument before the rig is built from it.
  std::function<void(sim::DsxInstrument&)> make;
  const char* errors;  // "" : the job fails without a message
};

// Each fault is put into an otherwise working recorder. The list faults break one part of a line
// after another, from left to right, and each has its own error number.
TEST(DsxDownload, FaultsOfTheListAndTheFlightEndTheJobWithTheirMessage) {
  const std::string tooLong = "L" + std::string(79, 'x') + "\r\n";  // 81 with its CR: the longest allowed
  const std::string badHour = "AXXXABC\r\nHFDTE150619\r\nB2500004518000N00553000EA0090000950\r\n";
  // In the flight faults, 31 is the hexadecimal code of the digit "1" that starts the line, and
  // substr(9) cuts off the A record, seven characters with CR and LF.
  const Fault faults[] = {
      {"a flight number of two digits", [](auto& d) { d.extraListLines = {"07 recs n.001234 x"}; },
       "Read GPS track list: E505 Format error 1"},
      {"no blank after the number", [](auto& d) { d.extraListLines = {"007recs n.001234 x"}; },
       "Read GPS track list: E505 Format error 2"},
      {"not recs n.", [](auto& d) { d.extraListLines = {"007 recs m.001234 x"}; },
       "Read GPS track list: E505 Format error 3"},
      {"a letter among the records", [](auto& d) { d.extraListLines = {"007 recs n.00a234 x"}; },
       "Read GPS track list: E505 Format error 4"},
      {"text right after the records", [](auto& d) { d.extraListLines = {"007 recs n.001234x"}; },
       "Read GPS track list: E505 Format error 5"},
      {"a 101st flight",
       [](auto& d) {
         // These lines are well formed, so their number alone can be refused.
         for (int i = 0; i < 101; ++i) d.extraListLines.push_back("007 recs n.000010 x");
       },
       "Read GPS track list: E505 Format error 6"},
      {"an empty list", [](auto& d) { d.recordings.clear(); }, ""},
      {"a flight starting with a digit",
       [](auto& d) { d.recordings = {{"digit", "1ABC\r\n" + SmallFlight(3)}}; },
       "Read GPS track log: E205 Bad record type (31)"},
      {"a line of 82 characters",
       [tooLong](auto& d) { d.recordings = {{"long", SmallFlight(3) + "L" + std::string(80, 'x') + "\r\n"}}; },
       "Read GPS track log: E207 Too long sentence"},
      {"a fix at hour 25", [badHour](auto& d) { d.recordings = {{"hour", badHour}}; },
       "Read GPS track log: E206 Format error 23"},
      {"no A record", [](auto& d) { d.recordings = {{"no A", SmallFlight(3).substr(9)}}; },
       "Read GPS track log: Bad or missing A-record"},
      {"no fix", [](auto& d) { d.recordings = {{"no fix", "AXXXABC\r\nHFDTE150619\r\n"}}; }, ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // Built anew for every fault, so that none carries over into the next case.
    sim::DsxInstrument d = Instrument({"tri.igc"});
    f.make(d);
    DsxRig rig(d);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), f.errors);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // Nothing of a failed flight may stay, not even when good fixes came before the bad line, as
    // with the line of 82 characters.
    EXPECT_TRUE(rig.state.track.points.empty());
    EXPECT_TRUE(rig.state.source.rawIgc.empty());
    // Guards the back() below against an empty list.
    ASSERT_FALSE(rig.Requests().empty());
    EXPECT_EQ(rig.Requests().back(), "V0");
  }
  {
    // The longest line allowed still loads.
    DsxRig rig(WithFlightText(SmallFlight(3) + tooLong));
    // 80 characters and the CR make 81 and load; the fault above has one more and is refused.
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.track.points.size(), 3u);
  }
}

// The record count may be the last thing on a line. Text directly behind it is an error, as the
// faults above show, but the end of the line is not.
TEST(DsxDownload, AListLineEndingAfterItsRecordsIsAFlight) {
  sim::DsxInstrument d = Instrument({"tri.igc"});
  d.extraListLines = {"007 recs n.001234"};
  DsxRig rig(d);
  // The added line takes row 0, so the real recording, flight 001, is in row 1.
  rig.ui.QueueChoice({1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.ui.LastChoice().items, (Strings{"007       1234", "001       4514"}));
  EXPECT_EQ(rig.Requests(), (Strings{"V1", "V4", "FL", "F001", "V0"}));
}

// An empty choice stands for a cancelled dialog. The job then counts as failed but shows no
// message, and V0 follows FL with no flight request between them.
TEST(DsxDownload, CancellingTheTrackListFetchesNothing) {
  DsxRig rig(Instrument({"tri.igc"}));
  rig.ui.QueueChoice({});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  EXPECT_TRUE(rig.state.track.points.empty());
  EXPECT_EQ(rig.Requests(), (Strings{"V1", "V4", "FL", "V0"}));
}

// With CompMode set before the download, both numbers must be -1, the mark for unknown, while the
// flight itself loads without error.
TEST(DsxDownload, InCompetitionModeThePilotsNumbersAreUnknown) {
  DsxRig rig(Instrument({"tri.igc"}));
  rig.state.settings.CompMode = 1;
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.source.competitionId, -1);
  EXPECT_EQ(rig.state.source.civlId, -1);
}

}  // namespace
}  // namespace kx::dsx_test
