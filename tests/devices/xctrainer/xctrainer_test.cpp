// The XC Trainer and Top Navigator routines end to end against the demo
// instrument: the pushed logs in both formats, their time rules and faults,
// waypoints both ways.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/xctrainer/xctrainer_test_support.h"

namespace kx {
namespace {

using sim::XctInstrument;
using xctrainer_test::Instrument;
using xctrainer_test::Outcome;
using xctrainer_test::SimTime;
using xctrainer_test::TestFixes;

// All flights use the same fixes; the two flags choose the instrument and the log format. Tests
// change the copy they get before they build an Instrument from it.
XctInstrument Flight(bool topNav, bool mxp) {
  XctInstrument x;
  x.topNav = topNav;
  x.mxp = mxp;
  x.fixes = TestFixes();
  return x;
}

// Turns stored semicircles back into degrees, 2^31 to 180, for comparison with the simulator's
// fixes.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

TEST(XcTrainerTncm, TheLogOfEitherInstrumentArrivesSecondBySecondAndIsKeptAsSent) {
  const std::vector<sim::XctFix> fixes = TestFixes();
  // This format gives a point for every second, so the number follows from the time span and not
  // from the number of fixes. The 1 is added because both the first and the last second have a
  // point.
  const std::size_t seconds = static_cast<std::size_t>(fixes.back().time - fixes.front().time + 1);
  struct Case {
    bool topNav;
    int protocol;
    const char* identity;
    const char* product;
  } cases[] = {
      {false, kProtocolXcTrainer, "XcTrainer: 4660", "XC Trainer"},
      {true, kProtocolTopNavigator, "TopNav: 4660", "Top Navigator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    Instrument unit(Flight(c.topNav, false));
    const Outcome out = unit.Run(kReadTrack, c.protocol);
    ASSERT_EQ(out.result, 0) << unit.rig->Errors();
    EXPECT_EQ(unit.rig->ErrorCount(), 0) << unit.rig->Errors();
    ASSERT_EQ(out.points.size(), seconds);
    EXPECT_EQ(out.points.front().time, SimTime(fixes.front().time));
    EXPECT_EQ(out.points.back().time, SimTime(fixes.back().time));
    EXPECT_EQ(out.points.front().flags, kTrackPointStart);
    EXPECT_EQ(out.points[1].flags, 0u);
    // 1/6000 degree is a hundredth of a minute of arc.
    EXPECT_NEAR(Degrees(out.points.front().latitude), fixes.front().latitude, 1.0 / 6000);
    EXPECT_NEAR(Degrees(out.points.front().longitude), fixes.front().longitude, 1.0 / 6000);
    // The fix holds metres and the point decimetres, hence the factor of 10.
    EXPECT_EQ(out.points.front().altitude, fixes.front().gnss * 10) << "format 1 carries the GNSS altitude";
    EXPECT_EQ(out.hasPressureAltitude, 0);
    EXPECT_EQ(out.identity, c.identity);
    EXPECT_EQ(out.sourceKind, kSourceTopNavigator);
    EXPECT_EQ(out.gRecordAllowed, 1);
    EXPECT_EQ(out.timesAreUtc, 0);
    EXPECT_EQ(out.rawNative, unit.protocol->TncmText()) << "the log is kept as it came";
    EXPECT_TRUE(unit.rig->StatusSeen("Waiting for data"));
    EXPECT_TRUE(unit.rig->StatusSeen(std::to_string(seconds) + " points received"));
    EXPECT_EQ(unit.rig->ui.Product(), c.product);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(unit.simulator->ProtocolErrors().empty()) << unit.simulator->ProtocolErrors().front();
  }
}

TEST(XcTrainerTncm, OnlyTheTopNavigatorsLocalTimeIsTakenBackByTheOffset) {
  const std::vector<sim::XctFix> fixes = TestFixes();
  struct Case {
    bool topNav;
    int protocol;
    std::int32_t instrumentOffset, setting;
    std::int64_t shift;  // the first point's time less the fix's UTC time
  } cases[] = {
      {true, kProtocolTopNavigator, 7200, 7200, 0},
      {true, kProtocolTopNavigator, 0, 7200, -7200},
      {false, kProtocolXcTrainer, 0, 7200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    XctInstrument x = Flight(c.topNav, false);
    x.utcOffset = c.instrumentOffset;
    Instrument unit(x);
    unit.rig->state.settings.UtcOffsetForTN = c.setting;
    const Outcome out = unit.Run(kReadTrack, c.protocol);
    ASSERT_EQ(out.result, 0) << unit.rig->Errors();
    EXPECT_EQ(static_cast<std::int64_t>(out.points.front().time) - SimTime(fixes.front().time), c.shift);
  }
}

TEST(XcTrainerTncm, AGarbledLineTimesTheRestOfItsBlockFromTheBlocksEnd) {
  XctInstrument x = Flight(false, false);
  // The line number counts from 1, so this spoils the line for second 2.
  x.garble = 3;
  Instrument unit(x);
  const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainer);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  const TrackTime base = SimTime(x.fixes.front().time);
  // Guards the fixed indexes below, which reach into the second block.
  ASSERT_GT(out.points.size(), 40u);
  EXPECT_EQ(out.points[0].time, base);
  EXPECT_EQ(out.points[1].time, base + 1);
  // The block had 30 entries: the fourth, after the bad third, is at 3.
  EXPECT_EQ(out.points[2].time, base + 3);
  // With one line lost, the first block gives 29 points, at indexes 0 to 28. The 27 after the gap
  // are counted back from second 29, so the first of them is at 29 - 26 = 3. Counting on from the
  // line before the gap would have put it at 2.
  EXPECT_EQ(out.points[28].time, base + 29);
  EXPECT_EQ(out.points[29].time, base + 30) << "the next block";
  // The download succeeds and still reports an error text, so a caller cannot take a recorded
  // error as a failure; the result decides.
  EXPECT_EQ(unit.rig->Errors(), "Read GPS track log: Error(s) in 1 block(s) ignored");
}

TEST(XcTrainerTncm, FormatFaultsAndAnUnendedLogFailWithTheirMessage) {
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas convert to because they capture nothing.
    void (*set)(XctInstrument&);
    const char* error;
  } cases[] = {
      {"block 20 s after the last", [](XctInstrument& x) { x.shortGap = 2; },
       "Read GPS track log: E202 Format error 2"},
      {"no @EOF", [](XctInstrument& x) { x.noEof = true; }, "Read GPS track log: Missing end-of-file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XctInstrument x = Flight(false, false);
    c.set(x);
    Instrument unit(x);
    const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainer);
    // Unlike a garbled line inside a block, these faults spoil the whole download: the result is
    // -1 and no part of the raw log is handed on.
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(unit.rig->Errors(), c.error);
    EXPECT_TRUE(out.rawNative.empty()) << "a failed download keeps no log";
  }
}

TEST(XcTrainerTncm, GoodLinesAfterABadOneInTheLastBlockFail) {
  XctInstrument x = Flight(false, false);
  const std::size_t seconds = static_cast<std::size_t>(x.fixes.back().time - x.fixes.front().time + 1);
  // With 95 seconds this is 94 / 30 * 30 = 90, so the last block has 5 lines. The 1 is taken off
  // first for a length that is a multiple of 30: 90 seconds give 60, the start of a full block,
  // and not 90, which is past the end.
  const std::size_t lastBlockStart = (seconds - 1) / 30 * 30;
  if (seconds - lastBlockStart < 2) GTEST_SKIP() << "the last block has one line";
  // The first line of the last block, as lines count from 1. At least one good line must follow
  // it, which is why a block of a single line is skipped above.
  x.garble = lastBlockStart + 1;
  Instrument unit(x);
  const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainer);
  EXPECT_EQ(out.result, -1);
  // The same damage is forgiven in an earlier block, where another block follows; here it ends the
  // download.
  EXPECT_EQ(unit.rig->Errors(), "Read GPS track log: E202 Format error 10");
}

TEST(XcTrainerMxp, EitherInstrumentsLogArrivesWithItsVersionAndAltitudes) {
  const std::vector<sim::XctFix> fixes = TestFixes();
  struct Case {
    bool topNav;
    int protocol;
    const char* version;
    const char* identity;
  } cases[] = {
      {false, kProtocolXcTrainerMxp, "XC Trainer V2.1-05, S/N 4660", "XcTrainer: 4660"},
      {true, kProtocolTopNavigatorMxp, "Top Navigator V2.105, S/N 4660", "TopNav: 4660"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Instrument unit(Flight(c.topNav, true));
    const Outcome out = unit.Run(kReadTrack, c.protocol);
    ASSERT_EQ(out.result, 0) << unit.rig->Errors();
    EXPECT_EQ(unit.rig->ErrorCount(), 0) << unit.rig->Errors();
    // This format keeps the fixes as they are, one point for each, where the other one fills in
    // every second.
    ASSERT_EQ(out.points.size(), fixes.size());
    for (std::size_t i : {std::size_t{0}, fixes.size() / 2, fixes.size() - 1}) {
      EXPECT_EQ(out.points[i].time, SimTime(fixes[i].time)) << i;
      // The pressure altitude is compared without the factor of 10 that the GNSS altitude needs on
      // the next line, so the two fields of a point do not stand in the same relation to the fix.
      EXPECT_EQ(out.points[i].pressureAltitude, fixes[i].pressure) << i;
      EXPECT_EQ(out.points[i].altitude, fixes[i].gnss * 10) << i;
      // Four times finer than the 1/6000 degree allowed for the other format.
      EXPECT_NEAR(Degrees(out.points[i].latitude), fixes[i].latitude, 1.0 / 24000) << i;
      EXPECT_NEAR(Degrees(out.points[i].longitude), fixes[i].longitude, 1.0 / 24000) << i;
    }
    EXPECT_EQ(out.points.front().flags, kTrackPointStart);
    EXPECT_EQ(out.description, c.version);
    EXPECT_EQ(out.identity, c.identity);
    EXPECT_EQ(out.hasPressureAltitude, 1);
    EXPECT_EQ(out.rawNative, unit.protocol->MxpText());
    EXPECT_TRUE(unit.rig->StatusSeen(std::to_string(fixes.size()) + " points received"));
    bool progressShown = false;
    for (const std::string& s : unit.rig->ui.StatusHistory()) {
      // Finding the text at position 0 makes this a prefix test, so whatever follows the bracket
      // is left open. The line can appear only if the flight has at least 100 fixes.
      progressShown |= s.rfind("Track position 100 of " + std::to_string(fixes.size()) + " (", 0) == 0;
    }
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(unit.simulator->ProtocolErrors().empty()) << unit.simulator->ProtocolErrors().front();
  }
}

TEST(XcTrainerMxp, AShortTransferIsKeptButSaysHowShortItIs) {
  XctInstrument x = Flight(false, true);
  x.fixes.resize(100);
  // The instrument announces 100 positions and stops after 50. The routine keeps what it got and
  // returns 0, so the status text is what tells the user that the track is incomplete.
  x.stopAfter = 50;
  Instrument unit(x);
  const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainerMxp);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  EXPECT_EQ(out.points.size(), 50u);
  EXPECT_EQ(unit.rig->ui.Status(), "50 of 100 announced positions received");
}

TEST(XcTrainerMxp, HourTwentyFourIsMidnightAtTheEndOfTheDay) {
  XctInstrument x = Flight(false, true);
  // The flight moved to start at 00:10 the next day.
  const std::int64_t shift = (x.fixes.front().time / 86400 + 1) * 86400 + 600 - x.fixes.front().time;
  for (sim::XctFix& f : x.fixes) f.time += shift;
  x.hour24 = true;
  const std::string header = sim::XctProtocol(x).MxpText().substr(0, 38);
  // Makes sure that the simulator really writes hour 24 in the first record; otherwise the test
  // would pass without trying the case.
  ASSERT_EQ(header.substr(19, 2), "24") << header;
  Instrument unit(x);
  const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainerMxp);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  EXPECT_EQ(out.points.front().time, SimTime(x.fixes.front().time));
}

TEST(XcTrainerMxp, TheTopNavigatorsTimesAreTakenBackByTheOffset) {
  XctInstrument x = Flight(true, true);
  x.utcOffset = 7200;
  Instrument unit(x);
  // Equal to the instrument's own offset, so the two cancel out and the points must be back at the
  // UTC times of the fixes.
  unit.rig->state.settings.UtcOffsetForTN = 7200;
  const Outcome out = unit.Run(kReadTrack, kProtocolTopNavigatorMxp);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  EXPECT_EQ(out.points.front().time, SimTime(x.fixes.front().time));
}

TEST(XcTrainerMxp, ABadChecksumEndsTheTransferWithItsCode) {
  struct Case {
    unsigned sentence;
  } cases[] = {{1}, {5}};
  for (const Case& c : cases) {
    sim::WireConfig wire;
    wire.badChecksumSentences = {c.sentence};
    Instrument unit(Flight(false, true), wire);
    const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainerMxp);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(unit.rig->Errors(), "Decode track log sentence: E202 Bad checksum");
    EXPECT_TRUE(out.rawNative.empty());
  }
}

TEST(XcTrainerPush, AnUnattendedRunWaitsForThePilotOnlyAsLongAsItsTimeout) {
  XctInstrument x = Flight(false, true);
  x.push = XctInstrument::Push::kNothing;
  Instrument unit(x);
  // The pilot starts the transfer on the instrument, and here nothing is ever pushed, so this
  // limit is what brings the run to an end.
  unit.rig->state.jobs.SetConnectAttempts(3);
  const Outcome out = unit.Run(kReadTrack, kProtocolXcTrainerMxp);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(unit.rig->Errors(), "Read GPS track log: No valid response from GPS");
}

// Three waypoints for three rules: an ordinary one, one with a southern and western position, a
// negative altitude and an identifier in small letters with a blank, and one with a short name.
// Altitudes are in metres here, unlike those of track points.
WaypointList Upload() {
  WaypointList list(3);
  list[0].SetIdentifier("LAUNCH");
  list[0].latitude = RoundHalfAway(46.5577 / 180.0 * 2147483648.0);
  list[0].longitude = RoundHalfAway(7.9025 / 180.0 * 2147483648.0);
  list[0].altitude = 1580;
  list[1].SetIdentifier("a b");  // a person's typing: kept only as the instrument can show it
  list[1].latitude = RoundHalfAway(-33.5 / 180.0 * 2147483648.0);
  list[1].longitude = RoundHalfAway(-70.25 / 180.0 * 2147483648.0);
  list[1].altitude = -20;
  list[2].SetIdentifier("LZ");
  list[2].latitude = RoundHalfAway(46.63 / 180.0 * 2147483648.0);
  list[2].longitude = RoundHalfAway(7.86 / 180.0 * 2147483648.0);
  list[2].altitude = 570;
  return list;
}

TEST(XcTrainerWaypoints, BothInstrumentsReceiveRecordsTheyCanShow) {
  for (const int protocol : {kProtocolTopNavigator, kProtocolXcTrainer}) {
    SCOPED_TRACE(protocol);
    XctInstrument x;
    x.topNav = protocol == kProtocolTopNavigator;
    // The instrument must not start a transfer of its own while it is being written to.
    x.push = XctInstrument::Push::kNothing;
    Instrument unit(x);
    const Outcome out = unit.Run(kWriteWaypoints, protocol, Upload());
    ASSERT_EQ(out.result, 0) << unit.rig->Errors();
    EXPECT_EQ(unit.rig->ui.Status(), "3 waypoints sent");
    EXPECT_TRUE(unit.rig->StatusSeen("Waypoint 2 sent"));
    // The last record may still be on its way through the simulated line when Run returns, so the
    // number is waited for. As an ASSERT it also guards the indexes 0 to 2 below.
    ASSERT_TRUE(device_test::WaitFor([&] { return unit.protocol->UploadedWaypoints().size() == 3; }));
    const auto got = unit.protocol->UploadedWaypoints();
    EXPECT_EQ(got[0].id, "LAUNCH");
    EXPECT_NEAR(got[0].latitude, 46.5577, 1.0 / 6000);
    EXPECT_NEAR(got[0].longitude, 7.9025, 1.0 / 6000);
    EXPECT_EQ(got[0].altitude, 1580);
    EXPECT_NEAR(got[1].latitude, -33.5, 1.0 / 6000);
    EXPECT_NEAR(got[1].longitude, -70.25, 1.0 / 6000);
    EXPECT_EQ(got[1].altitude, 0) << "below sea level is sent as 0";
    EXPECT_EQ(got[2].id, "LZ");
    EXPECT_TRUE(unit.simulator->ProtocolErrors().empty()) << unit.simulator->ProtocolErrors().front();
  }
}

TEST(XcTrainerWaypoints, TheXcTrainersRecordsArriveEachAnsweredWithOk) {
  XctInstrument x;
  x.push = XctInstrument::Push::kWaypoints;
  x.waypoints = {{"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
                 {"TOP", "Summit", -12.5, -77.25, 2340},
                 // A position whose bytes hold XON and XOFF: data on this line.
                 {"FLOW", "", 0x131113 / 6000.0 - 2796.0, 0x111311 / 6000.0 - 186.0, 0x1311}};
  Instrument unit(x);
  const Outcome out = unit.Run(kReadWaypoints, kProtocolXcTrainer);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  ASSERT_EQ(out.waypoints.size(), 3u);
  EXPECT_EQ(out.waypoints[0].Identifier(), "LAUNCH");
  EXPECT_NEAR(Degrees(out.waypoints[0].latitude), 46.557722, 1.0 / 6000);
  EXPECT_EQ(out.waypoints[0].altitude, 1580);
  EXPECT_EQ(out.waypoints[1].Identifier(), "TOP");
  EXPECT_NEAR(Degrees(out.waypoints[1].longitude), -77.25, 1.0 / 6000);
  // 0x1311 is 4881, and its two bytes are the codes of XOFF and XON. The altitude is right only if
  // both arrive as data and are not swallowed as flow control.
  EXPECT_EQ(out.waypoints[2].altitude, 0x1311);
  // The final OK can reach the simulator after the routine has returned, so the count is polled
  // for up to 5 s.
  EXPECT_TRUE(device_test::WaitFor([&] { return unit.protocol->OkCount() == 3; }, std::chrono::seconds(5)))
      << unit.protocol->OkCount();
  EXPECT_EQ(unit.rig->ui.Status(), "3 waypoints received");
  EXPECT_TRUE(unit.simulator->ProtocolErrors().empty()) << unit.simulator->ProtocolErrors().front();
}

TEST(XcTrainerWaypoints, ABadRecordFailsWithItsFormatCode) {
  XctInstrument x;
  x.push = XctInstrument::Push::kWaypoints;
  x.waypoints = {{"LAUNCH", "", 46.5, 7.9, 1580}, {"TOP", "", 46.6, 7.95, 2340}};
  sim::WireConfig wire;
  // The second record is the bad one. The good record before it does not save the download, which
  // fails as a whole.
  wire.badChecksumSentences = {2};
  Instrument unit(x, wire);
  const Outcome out = unit.Run(kReadWaypoints, kProtocolXcTrainer);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(unit.rig->Errors(), "Read GPS waypoints: E302 Format error 2");
}

TEST(XcTrainerWaypoints, TheTopNavigatorsLinesArriveUpToTheEndOfTheList) {
  XctInstrument x;
  x.topNav = true;
  x.push = XctInstrument::Push::kWaypoints;
  // The second waypoint is south and west, so the signs of both coordinates have to survive the
  // text form.
  x.waypoints = {{"TOP", "", 46.5, 7.25, 2340}, {"LAUNCH", "", -12.5, -77.75, 10}};
  Instrument unit(x);
  const Outcome out = unit.Run(kReadWaypoints, kProtocolTopNavigator);
  ASSERT_EQ(out.result, 0) << unit.rig->Errors();
  ASSERT_EQ(out.waypoints.size(), 2u);
  EXPECT_EQ(out.waypoints[0].Identifier(), "TOP") << "the underscores that pad it are gone";
  // A second of arc, a wider tolerance than the 1/6000 degree used for the XC Trainer's records.
  EXPECT_NEAR(Degrees(out.waypoints[0].latitude), 46.5, 1.0 / 3600);
  EXPECT_NEAR(Degrees(out.waypoints[1].longitude), -77.75, 1.0 / 3600);
  EXPECT_EQ(out.waypoints[1].altitude, 10);
  EXPECT_TRUE(device_test::WaitFor([&] { return unit.protocol->OkCount() == 4; }, std::chrono::seconds(5)))
      << unit.protocol->OkCount() << " answers; the comment, two waypoints and @EOF each get one";
  EXPECT_EQ(out.model, "Top Navigator");
}

TEST(XcTrainerWaypoints, TheTopNavigatorsListWithoutItsEndFails) {
  XctInstrument x;
  x.topNav = true;
  x.push = XctInstrument::Push::kWaypoints;
  // The end record is required for waypoints just as for the track log. The message is the same
  // and only its caption differs.
  x.noEof = true;
  Instrument unit(x);
  const Outcome out = unit.Run(kReadWaypoints, kProtocolTopNavigator);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(unit.rig->Errors(), "Read GPS waypoints: Missing end-of-file record");
}

}  // namespace
}  // namespace kx
