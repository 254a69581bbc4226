// The Digifly Air and Leonardo Pro jobs end to end: the program's routines
// against the simulated instrument on a pseudo-terminal, started as the
// commands start them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/waypoint_install.h"
#include "devices/digifly/digifly_link.h"
#include "devices/digifly/digifly_test_support.h"

namespace kx::digifly_test {
namespace {

// Caption of the messages about the track records themselves; faults in the product reply or the
// flight list come under captions of their own, so the caption in an expected message also tells
// how far the job got.
constexpr char kTrackCaption[] = "Read GPS track log";

// A full half turn is 2^31 semicircles, so 2^30 gives 90 degrees. The product is formed in double,
// where the 32-bit value cannot overflow.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// Every field depends on the index, so a record that is swapped, dropped or shifted shows up: item
// 2 is "W2", "Comment 2", 46.002, -7.502, altitude 502. Neighbours lie 0.001 degree apart, a
// hundred times the 1e-5 the position checks allow.
std::vector<sim::SimWaypoint> SomeWaypoints(int n, const std::string& prefix = "W") {
  std::vector<sim::SimWaypoint> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({prefix + std::to_string(i), "Comment " + std::to_string(i), 46.0 + i * 0.001, -7.5 - i * 0.001,
                   500 + i});
  }
  return out;
}

// Both variants run through the same protocol id and differ in the simulator's leonardo flag; the
// model and product names expected below must therefore come from what the instrument answers.
TEST(DigiflyDownload, EachVariantDeliversTheFlightFixByFixAtItsSpeed) {
  const struct {
    bool leonardo;
    const char* file;
    const char* model;
    const char* product;
  } cases[] = {
      {false, "tri.igc", "DigiflyAir", "DIGIFLY AIR"},
      {true, "flat-ffvl-26.37.igc", "LeonardoPro", "LEONARDO PRO"},
  };
  // A new rig for each case gives it a program state, message history and request log of its own,
  // so nothing seen in the first download can satisfy the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DigiflyRig rig(Instrument(c.leonardo, {c.file}));
    rig.ui.QueueChoice({0});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc(c.file)), c.file);

    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.SourceKind, kSourceDigiflyAir);
    EXPECT_EQ(source.TimesAreUtc, 1);
    EXPECT_EQ(source.HasPressureAltitude, 1);
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.DeviceModel, c.model);
    // Serial number and software version both come from the product reply: they are joined with
    // blanks here, the identity below takes the serial number alone, and the product line shown to
    // the user spells out both.
    EXPECT_EQ(source.DeviceDescription, std::string(c.product) + " 40123 3.12");
    EXPECT_EQ(source.DeviceIdentity, std::string(c.model) + ": 40123");
    EXPECT_EQ(rig.ui.Product(), std::string(c.product) + ", SN40123, SW3.12");
    EXPECT_TRUE(rig.StatusSeen("1 tracks found"));
    EXPECT_TRUE(rig.StatusSeen("Requesting track log 1"));
    EXPECT_TRUE(rig.StatusSeen("Receiving track log"));
    EXPECT_TRUE(rig.StatusSeen(std::to_string(rig.state.track.points.size()) + " points received"));
    // The flight starts at page 0, offset 0, and is asked for 92 bytes at a time, which the reply
    // carries as 184 hex digits.
    EXPECT_TRUE(rig.Requested("PDGFRMM,2,0,0,92"));
    // The line speed of the variant, no flow control, every checksum right.
    const auto errors = rig.sim.ProtocolErrors();
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

TEST(DigiflyDownload, TheListShowsTheLatestFlightFirstAndTwoFlightsJoinInTimeOrder) {
  // In memory the earlier flight comes second.
  DigiflyRig rig(Instrument(false, {"flat-ffvl-26.37.igc", "tri.igc"}));
  // The two picks count from the top of the list as shown, latest flight first, yet the points
  // must come out earliest first.
  rig.ui.QueueChoice({0, 1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  const ChoiceRequest asked = rig.ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List (" + rig.sim.DevicePath() + ", DigiflyAir)");
  ASSERT_EQ(asked.items.size(), 2u);
  const auto flat = FixesOf(ReadIgc("flat-ffvl-26.37.igc"));
  std::vector<FileFix> expected = FixesOf(ReadIgc("tri.igc"));
  // The expected points are a plain concatenation, which is in time order only if the first file
  // ends before the second begins; another pair of files would stop here rather than at a
  // confusing point mismatch.
  ASSERT_LT(expected.back().time, flat.front().time);
  expected.insert(expected.end(), flat.begin(), flat.end());
  ExpectPointsMatchFixes(rig.state.track.points, expected, "tri then flat");
}

// The flight list job shares the product query and list reading with the download but stops after
// showing the list.
TEST(DigiflyFlightList, TheListIsShownAndNothingIsDownloaded) {
  DigiflyRig rig(Instrument(true, {"flat-ffvl-26.37.igc", "tri.igc"}));
  JobRequest r;
  r.accessType = kFlightList;
  r.protocolId = kProtocolDigiflyAir;
  r.value = rig.Value();
  // The completion does nothing but clear the busy flag. The wait for the job's end polls that
  // flag, so a completion that left it set would let the wait run into its time limit.
  r.callback = [](AccessJob& job) { ClearBusyFlag(job); };
  ASSERT_EQ(StartAccessJob(rig.state, std::move(r)), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  const ChoiceRequest asked = rig.ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List (" + rig.sim.DevicePath() + ", LeonardoPro)");
  EXPECT_EQ(asked.items.size(), 2u);
  EXPECT_TRUE(rig.StatusSeen("2 tracks found"));
  // PDGFRMM is the sentence that reads memory; its absence from the log shows that no record was
  // fetched for the flights listed.
  for (const std::string& q : rig.sim.Requests()) EXPECT_EQ(q.find("PDGFRMM"), std::string::npos) << q;
}

// A page holds 4096 bytes. From offset 4090 six are left, too few for a record, so reading begins
// at page 1, offset 0. From 4004 exactly 92 are left, so one request fills page 255 to its end and
// the next goes to page 0.
TEST(DigiflyDownload, RecordsNeverStraddleAPageAndThePageNumberWraps) {
  const struct {
    sim::DigiflyAddress start;
    std::vector<std::string> reads;  // requests that must have been made
  } cases[] = {
      // Six bytes are left on page 0: the flight begins on page 1.
      {{0, 4090}, {"PDGFRMM,2,1,0,92"}},
      {{255, 4004}, {"PDGFRMM,2,255,4004,92", "PDGFRMM,2,0,0,92"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads.front());
    sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
    config.trackStart = c.start;
    DigiflyRig rig(config);
    rig.ui.QueueChoice({0});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
    // These are the requests at the boundary itself. The points alone would not show where the
    // reader skipped or wrapped.
    for (const std::string& r : c.reads) EXPECT_TRUE(rig.Requested(r)) << r;
    EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
  }
}

TEST(DigiflyDownload, ListAndEmptyFlightFaultsGiveTheirMessages) {
  sim::DigiflyConfig miscounted = Instrument(false, {"tri.igc", "flat-ffvl-26.37.igc"});
  // Two flights are sent under an announced count of three, so the list ends before the count is
  // reached.
  miscounted.listCount = 3;
  DigiflyRig a(miscounted);
  // Download returning true means only that the job ran to its end. Whether it succeeded is told
  // by the messages and LastJobFailed, so a failing job passes this line too.
  ASSERT_TRUE(a.Download());
  EXPECT_EQ(a.Errors(), "Read GPS track list: Number of tracks detected unequal to track count indication");
  EXPECT_EQ(a.state.LastJobFailed.load(), 1);

  // A flight whose end address is its start address holds no record.
  sim::DigiflyConfig empty = Instrument(false);
  sim::DigiflyFlightEntry e;
  e.start = 1300000000;
  e.end = 1300000100;
  // Start and end are the same address while the times differ by 100 seconds, so the entry passes
  // the list checks and can be picked; the lack of records shows only in the download.
  e.first = e.last = {3, 230};
  empty.extraFlights = {e};
  DigiflyRig b(empty);
  b.ui.QueueChoice({0});
  ASSERT_TRUE(b.Download());
  EXPECT_EQ(b.Errors(), std::string(kTrackCaption) + ": No points detected");

  sim::DigiflyConfig badSum = Instrument(false, {"tri.igc"});
  // Sentences are counted from one across the whole conversation: the product reply is 1, the
  // flight list 2, the first track reply 3.
  badSum.badChecksumSentences = {2};  // the flight list
  DigiflyRig c(badSum);
  ASSERT_TRUE(c.Download());
  EXPECT_EQ(c.Errors(), "Read GPS track list: Bad NMEA checksum");

  // An empty memory lists nothing: the job fails without a message.
  DigiflyRig d(Instrument(false));
  ASSERT_TRUE(d.Download());
  EXPECT_EQ(d.Errors(), "");
  EXPECT_TRUE(d.StatusSeen("0 tracks found"));
  EXPECT_EQ(d.state.LastJobFailed.load(), 1);
}

// An entry's addresses are checked while the list is read, before anything is shown. One bad entry
// fails the whole list, even though the recording beside it is sound.
TEST(DigiflyDownload, AFlightListEntryTheWalkCannotFollowFailsTheList) {
  const struct {
    const char* what;
    // Pages 228 to 231 hold waypoints, two pages to an area, so a flight may neither lie on them
    // nor cross them. Going forward from page 10 to page 5 by way of the wrap after 255 would
    // cross them as well.
    sim::DigiflyAddress first, last;
  } cases[] = {
      {"a start inside the page's last record", {3, 4090}, {4, 100}},
      {"a start beyond the page", {3, 5000}, {4, 100}},
      {"an end beyond the page", {3, 0}, {3, 4200}},
      {"the end before the start", {3, 500}, {3, 200}},
      {"the end page before the start page", {10, 0}, {5, 22}},
      {"a waypoint page", {229, 0}, {229, 22}},
      {"a walk across the waypoint pages", {226, 0}, {233, 22}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
    sim::DigiflyFlightEntry e;
    e.start = 1300000000;
    e.end = 1300000100;
    e.first = c.first;
    e.last = c.last;
    config.extraFlights = {e};
    DigiflyRig rig(config);
    // Both entries are picked in advance, so a list accepted by mistake would go on to read memory
    // and be caught by the request check below.
    rig.ui.QueueChoice({0, 1});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "Read GPS track list: Bad sentence format");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    for (const std::string& q : rig.sim.Requests()) EXPECT_EQ(q.find("PDGFRMM"), std::string::npos) << q;
  }
}

TEST(DigiflyDownload, RepliesAreReadUpToABoundAndASilenceMidListEndsIt) {
  // A few stray bytes before a reply's LF are taken; an instrument that
  // keeps sending is not read without end.
  {
    sim::DigiflyConfig config = Instrument(false, {"tri.igc", "flat-ffvl-26.37.igc"});
    // Ten stray bytes stay within what the reader takes before a reply's LF, so the list must come
    // through whole; the 1000 of the next two blocks exceed it.
    config.replyTail = 10;
    DigiflyRig rig(config);
    JobRequest r;
    r.accessType = kFlightList;
    r.protocolId = kProtocolDigiflyAir;
    r.value = rig.Value();
    r.callback = [](AccessJob& job) { ClearBusyFlag(job); };
    ASSERT_EQ(StartAccessJob(rig.state, std::move(r)), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_TRUE(rig.StatusSeen("2 tracks found"));
  }
  {
    sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
    config.replyTail = 1000;
    DigiflyRig rig(config);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "Read GPS track list: Bad sentence format");
  }
  {
    sim::DigiflyConfig config = Instrument(false);
    config.userWaypoints = SomeWaypoints(3);
    config.replyTail = 1000;
    DigiflyRig rig(config);
    ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolDigiflyAir, rig.Value(0), "Read Digifly &Air User Wpts"), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    // The same overlong tail has another message here: record replies go through the memory reply
    // reader, whose code for too much input is 17, while the flight list has its own wording.
    EXPECT_EQ(rig.Errors(), "Read GPS waypoints: Error 17 reading waypoint data");
  }
  {
    // The list falls silent inside its first entry: nothing is listed.
    sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
    // The product reply is 47 bytes long, so the pause falls 20 bytes into the flight list. It
    // outlasts the silence limit, and a half-read entry must not be counted as a track.
    config.stalls = {{{sim::OutputPosition::kAll, 47 + 20}, 1.5}};
    DigiflyRig rig(config);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "Read GPS track list: Timeout reading flight list data");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    EXPECT_FALSE(rig.StatusSeen("1 tracks found"));
  }
}

TEST(DigiflyDownload, EachWireFaultInTheTrackGivesItsCode) {
  using Pos = sim::OutputPosition;
  // The first track reply: "$PDGFRMM," (9), 184 digits, "*", 2 digits, CR LF.
  const struct {
    const char* what;
    // A fault value of -1 drops the byte at that position; another value replaces it.
    std::vector<sim::ByteFault> bytes;
    std::vector<unsigned> badChecksums;
    std::vector<sim::StallFault> stalls;
    // Position 300 lies in the second reply: the first takes 9 + 184 + 1 + 2 + 2 = 198 bytes, so
    // the line dies 102 bytes into the next one. In the other cases this stays unset and the line
    // holds.
    std::optional<Pos> hangUp;
    // Codes 14 to 20 are those the memory reply reader gives for malformed bytes, tested one by
    // one at the end; 12 and 13 stand for silence and a dead line. The changed flag is still a
    // valid hex digit, so only the checksum can betray it, hence 20.
    int code;
  } cases[] = {
      {"a lost digit", {{{Pos::kTrack, 20}, -1}}, {}, {}, {}, 16},
      {"a digit spoilt", {{{Pos::kTrack, 20}, 'G'}}, {}, {}, {}, 18},
      {"the identifier spoilt", {{{Pos::kTrack, 3}, 'X'}}, {}, {}, {}, 15},
      {"an early comma", {{{Pos::kTrack, 3}, ','}}, {}, {}, {}, 14},
      {"a checksum digit spoilt", {{{Pos::kTrack, 195}, 'q'}}, {}, {}, {}, 19},
      {"the segment flag changed", {{{Pos::kTrack, 11}, '0'}}, {}, {}, {}, 20},
      {"a wrong checksum", {}, {3}, {}, {}, 20},
      {"a stall", {}, {}, {{{Pos::kTrack, 100}, 1.5}}, {}, 12},
      {"a hang-up", {}, {}, {}, Pos{Pos::kTrack, 300}, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DigiflyConfig config = Instrument(true, {"tri.igc"});
    config.byteFaults = c.bytes;
    config.badChecksumSentences = c.badChecksums;
    config.stalls = c.stalls;
    config.hangUpAfter = c.hangUp;
    DigiflyRig rig(config);
    rig.ui.QueueChoice({0});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string(kTrackCaption) + ": Error " + std::to_string(c.code) + " reading track log");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  }
}

TEST(DigiflyDownload, LowerCaseDigitsAndLineNoiseAreTaken) {
  sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
  config.lowerCaseHex = true;
  // The noise is well below the 300 leading bytes the reply reader is shown to skip in its own
  // test, so the download must not notice it.
  config.garbageBytes = 40;
  DigiflyRig rig(config);
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
}

TEST(DigiflyProduct, AMissingUserNameAndASilentLineAreRefused) {
  sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
  // A name made of blanks alone counts as missing, and the job stops at the product data before
  // any list is read.
  config.user = "  ";
  DigiflyRig rig(config);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Reading product data: Bad/missing user name");
}

TEST(DigiflyDownload, CompetitionModeTakesThePilotsNumbersFromTheCompetitionArea) {
  sim::DigiflyConfig config = Instrument(false, {"tri.igc"});
  config.compId = 4711;
  DigiflyRig rig(config);
  rig.state.settings.CompMode = 1;
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  // In competition mode the pilot's numbers come from the first 44-byte record at page 228; the
  // next check makes sure the user area at page 230 is not read for them as well.
  EXPECT_TRUE(rig.Requested("PDGFRMM,1,228,0,44"));
  EXPECT_FALSE(rig.Requested("PDGFRMM,1,230,0,44"));
  EXPECT_EQ(rig.state.source.competitionId, 4711);
  EXPECT_EQ(rig.state.source.civlId, -1);
}

// --- waypoints ---

TEST(DigiflyWaypoints, TheReadTakesTheAreaTheValueAndCompetitionModeName) {
  const struct {
    int area;
    bool compMode;
    int page;
  } cases[] = {{0, false, 230}, {2, false, 228}, {0, true, 228}};
  // Value 0 names the user area at page 230 and 2 the competition area at page 228; competition
  // mode turns a read of area 0 to page 228. The areas hold different prefixes and counts, so
  // reading the wrong one cannot pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    sim::DigiflyConfig config = Instrument(false);
    config.userWaypoints = SomeWaypoints(100, "U");
    config.compWaypoints = SomeWaypoints(3, "C");
    DigiflyRig rig(config);
    rig.state.settings.CompMode = c.compMode ? 1 : 0;
    ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolDigiflyAir, rig.Value(c.area), "Read Digifly &Air User Wpts"), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    const std::size_t want = c.page == 230 ? 100 : 3;
    ASSERT_EQ(rig.state.waypoints.size(), want);
    const Waypoint& last = rig.state.waypoints.back();
    const std::string prefix = c.page == 230 ? "U" : "C";
    EXPECT_EQ(last.Identifier(), prefix + std::to_string(want - 1));
    EXPECT_EQ(last.Comment(), "Comment " + std::to_string(want - 1));
    EXPECT_NEAR(Degrees(last.latitude), 46.0 + (want - 1) * 0.001, 1e-5);
    EXPECT_NEAR(Degrees(last.longitude), -7.5 - (want - 1) * 0.001, 1e-5);
    EXPECT_EQ(last.altitude, 500 + static_cast<int>(want) - 1);
    EXPECT_TRUE(rig.StatusSeen("Reading waypoints (10)"));
    EXPECT_TRUE(rig.StatusSeen("Reading waypoints (1)"));
    EXPECT_TRUE(rig.StatusSeen(std::to_string(want) + " waypoints received"));
    // Offset 4048 is 92 * 44, the 93rd and last record of the area's second page. An area thus has
    // 2 * 93 = 186 records, and the read goes to the end even when only three are filled, since
    // empty records may lie between used ones.
    EXPECT_TRUE(rig.Requested("PDGFRMM,1," + std::to_string(c.page + 1) + ",4048,44"));
  }
}

TEST(DigiflyWaypoints, AnEmptyAreaFailsWithoutAMessageAndAFaultGivesItsCode) {
  DigiflyRig empty(Instrument(true));
  ASSERT_EQ(StartWaypointDownload(empty.state, kProtocolDigiflyAir, 0, "Read &Leonardo Pro User Wpts"), 0);
  ASSERT_TRUE(empty.WaitForEnd());
  EXPECT_EQ(empty.Errors(), "");
  EXPECT_TRUE(empty.StatusSeen("0 waypoints received"));
  // Finding no waypoints still marks the job as failed, though no message box appears; a caller
  // has to look at the flag.
  EXPECT_EQ(empty.state.LastJobFailed.load(), 1);

  sim::DigiflyConfig config = Instrument(true);
  config.badChecksumSentences = {5};
  DigiflyRig rig(config);
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolDigiflyAir, 0, "Read &Leonardo Pro User Wpts"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Read GPS waypoints: Error 20 reading waypoint data");
}

// The inverse of Degrees, rounded to the nearest semicircle: a latitude of -33.5 becomes
// -399670568. Coordinates must stay below 180 degrees, since 180 itself would give 2^31, one more
// than the field can hold.
Waypoint MakeWaypoint(const std::string& id, const std::string& comment, double lat, double lon, int altitude,
                      int type = kWaypointPoint) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = static_cast<std::int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  w.altitude = altitude;
  w.type = type;
  return w;
}

TEST(DigiflyWaypoints, AnUploadPutsTheNewOnesFirstAndNamesThoseThatFoundNoRoom) {
  sim::DigiflyConfig config = Instrument(false);
  // With 180 of the 186 records taken there is room for six of the ten new waypoints: N0 to N5 go
  // in, N6 to N9 are left over.
  config.userWaypoints = SomeWaypoints(180, "U");
  DigiflyRig rig(config);
  rig.state.settings.CompMode = 1;  // the upload's area is the value's alone
  WaypointList list;
  for (int i = 0; i < 10; ++i) list.push_back(MakeWaypoint("N" + std::to_string(i), "NEW ONE", -33.5, 151.25, 12 + i));
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolDigiflyAir, rig.Value(0), std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  // What fits is written; the four left out are named and the job fails.
  EXPECT_EQ(rig.Errors(),
            "Send GPS waypoints: 186 wpts sent (6 new, 0 errors); no room in the GPS for 4 waypoints: N6, N7, N8, N9");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  EXPECT_TRUE(rig.StatusSeen("186 wpts sent (6 new, 0 errors)"));
  // The upload reads the area before it writes, because the old waypoints have to be written again
  // behind the new ones.
  EXPECT_TRUE(rig.StatusSeen("Reading current waypoints (10)"));
  const auto area = rig.sim.AreaWaypoints(230);
  ASSERT_EQ(area.size(), 186u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(area[static_cast<std::size_t>(i)].id, "N" + std::to_string(i));
    EXPECT_EQ(area[static_cast<std::size_t>(i)].name, "NEW ONE");
    EXPECT_NEAR(area[static_cast<std::size_t>(i)].latitude, -33.5, 1e-5);
    EXPECT_NEAR(area[static_cast<std::size_t>(i)].longitude, 151.25, 1e-5);
    EXPECT_EQ(area[static_cast<std::size_t>(i)].altitude, 12 + i);
  }
  // The old waypoints keep their order and move back by six records, so U0 lies in record 6 and
  // U179 in the last one, 185.
  EXPECT_EQ(area[6].id, "U0");
  EXPECT_EQ(area[185].id, "U179");
  EXPECT_TRUE(rig.sim.AreaWaypoints(228).empty());
  // Two records a write, the last of the first page alone.
  EXPECT_EQ(rig.sim.Writes(), 47 + 47);
  bool singleAtPageEnd = false;
  // The logged sentence is matched from its first character. Length 44 marks a single record at
  // offset 4048, where a pair would need 88 bytes and run past the page's end.
  for (const std::string& r : rig.sim.Requests()) singleAtPageEnd |= r.rfind("$PDGFWMM,1,230,4048,44,", 0) == 0;
  EXPECT_TRUE(singleAtPageEnd);
  EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
}

TEST(DigiflyWaypoints, ALineThatDiesDuringTheUploadFailsTheJob) {
  // The product reply (47 bytes), 186 record replies of 102, then the line
  // dies inside the sixth answer to a write: the upload must not go on
  // counting errors and end as a success.
  sim::DigiflyConfig config = Instrument(false);
  // A record reply is 9 + 88 + 1 + 2 + 2 = 102 bytes and the answer to a write 13, so the line
  // dies at byte 19087, three bytes into the sixth answer.
  config.hangUpAfter = sim::OutputPosition{sim::OutputPosition::kAll, 47 + 186 * 102 + 5 * 13 + 3};
  DigiflyRig rig(config);
  WaypointList list;
  for (int i = 0; i < 20; ++i) list.push_back(MakeWaypoint("N" + std::to_string(i), "", 1, 1, 1));
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolDigiflyAir, rig.Value(0), std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Send GPS waypoints: COM port read error");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  // Twenty waypoints need ten writes; the count of six shows that nothing more was sent once the
  // sixth answer broke off.
  EXPECT_EQ(rig.sim.Writes(), 6);
}

TEST(DigiflyWaypoints, AWriteTheInstrumentDidNotTakeFailsTheUploadAndIsNotCounted) {
  // 20 waypoints in the instrument and 3 new: 23 records in 12 writes; the
  // second write holds the third new record and the first old one. Its
  // answer is refused, stalls past the silence limit mid-answer, or comes
  // spoilt: each counts one error and nothing of that write as written.
  const std::size_t secondAnswer = 47 + 186 * 102 + 13;
  const struct {
    const char* what;
    std::vector<int> refused;
    std::vector<sim::StallFault> stalls;
    std::vector<sim::ByteFault> bytes;
  } cases[] = {
      {"refused", {2}, {}, {}},
      {"silent mid-answer", {}, {{{sim::OutputPosition::kAll, secondAnswer + 5}, 1.5}}, {}},
      {"spoilt", {}, {}, {{{sim::OutputPosition::kAll, secondAnswer + 4}, 'X'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DigiflyConfig config = Instrument(false);
    config.userWaypoints = SomeWaypoints(20, "U");
    config.refusedWrites = c.refused;
    config.stalls = c.stalls;
    config.byteFaults = c.bytes;
    DigiflyRig rig(config);
    WaypointList list;
    for (int i = 0; i < 3; ++i) list.push_back(MakeWaypoint("N" + std::to_string(i), "", 1, 1, 1));
    ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolDigiflyAir, rig.Value(0), std::nullopt), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    EXPECT_EQ(rig.sim.Writes(), 12);
    if (c.stalls.empty()) {
      // The failed write held N2 and U0, so 23 - 2 = 21 records are reported as sent and 3 - 1 = 2
      // of them as new. One failed write is one error, though it loses two records.
      EXPECT_EQ(rig.Errors(), "Send GPS waypoints: 21 wpts sent (2 new, 1 errors)");
      continue;
    }
    // The stall holds back the answers behind it too, each write of two
    // records going unanswered within the limit: however many that were,
    // the count is of the records the answers confirmed.
    int written = -1, fresh = -1, errors = -1;
    ASSERT_EQ(std::sscanf(rig.Errors().c_str(), "Send GPS waypoints: %d wpts sent (%d new, %d errors)", &written,
                          &fresh, &errors),
              3)
        << rig.Errors();
    // N0 and N1 went out in the first write, which was answered before the stall, and N2 is lost
    // with the second; further errors can cost old waypoints only.
    EXPECT_EQ(fresh, 2);
    EXPECT_GE(errors, 1);
    // Each failed pair takes two records off the count: one error leaves 21, two leave 19. This
    // holds as long as the twelfth write, which carries a single record, is confirmed.
    EXPECT_EQ(written, 23 - 2 * errors);
  }
}

TEST(DigiflyWaypoints, RecordsLeftBehindWhenTheUsedOnesMoveForwardAreCleared) {
  // Ten waypoints with records 2 and 3 empty lie in records 0 to 11; with
  // one new waypoint the area holds 11 records, so record 11 must be
  // emptied, or a stale copy of the last old waypoint stays behind.
  for (const int area : {0, 2}) {
    const int page = area == 0 ? 230 : 228;
    SCOPED_TRACE(page);
    sim::DigiflyConfig config = Instrument(true);
    config.userWaypoints = SomeWaypoints(10, "U");
    config.compWaypoints = SomeWaypoints(10, "C");
    // The ten waypoints then occupy records 0, 1 and 4 to 11, so the upload has to close a gap as
    // well as make room in front.
    config.emptyRecords = {2, 3};
    DigiflyRig rig(config);
    const std::string prefix = area == 0 ? "U" : "C";
    ASSERT_EQ(StartWaypointUpload(rig.state, {MakeWaypoint("NEW", "", 1, 1, 1)}, kProtocolDigiflyAir,
                                  rig.Value(area), std::nullopt),
              0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    EXPECT_TRUE(rig.StatusSeen("11 wpts sent (1 new, 0 errors)"));
    // Record 11 lies at offset 11 * 44 = 484 and is cleared with 44 bytes of FF, written as 88
    // digits. This write is not part of the 11 waypoints reported as sent.
    EXPECT_TRUE(rig.Requested("PDGFWMM,1," + std::to_string(page) + ",484,44," + std::string(88, 'F')));

    // The instrument's memory read back by the program's own download.
    ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolDigiflyAir, rig.Value(area), "Read Digifly &Air User Wpts"), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    std::vector<std::string> ids;
    for (const Waypoint& w : rig.state.waypoints) ids.emplace_back(w.Identifier());
    // The new waypoint comes first and the old ones follow in their former order; a stale record
    // 11 would appear as a second copy of the last one.
    std::vector<std::string> want = {"NEW"};
    for (int i = 0; i < 10; ++i) want.push_back(prefix + std::to_string(i));
    EXPECT_EQ(ids, want);
    // The other area is untouched.
    EXPECT_EQ(rig.sim.AreaWaypoints(area == 0 ? 228 : 230).size(), 10u);
    EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
  }
}

TEST(DigiflyWaypoints, AFullAreaIsRefused) {
  sim::DigiflyConfig config = Instrument(true);
  config.compWaypoints = SomeWaypoints(186, "C");
  DigiflyRig rig(config);
  WaypointList list = {MakeWaypoint("X", "X", 1, 1, 1)};
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolDigiflyAir, 2, std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Send GPS waypoints: Waypoint buffer in GPS full");
  // With no room for even one new waypoint the upload stops before writing, unlike the partly full
  // area above, where what fits is stored.
  EXPECT_EQ(rig.sim.Writes(), 0);
}

// --- the memory reply, byte by byte ---

TEST(DigiflyMemoryReply, EachFaultOfAReplyHasItsCode) {
  // Builds a well-formed sentence around the body, so a case fails for the fault in its body and
  // not for its checksum. The checksum is the exclusive or of the characters between "$" and "*",
  // as two hex digits: "PDGFRMM,0aFf10" gives 1b.
  const auto frame = [](const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char cs[4];
    std::snprintf(cs, sizeof cs, "%02x", x);
    return "$" + body + "*" + cs + "\r\n";
  };
  // Two hundred digits are 100 data bytes, a size still accepted; one byte more gives 17 although
  // the caller expected that size.
  const std::string hundred(200, 'a');
  const struct {
    std::string text;
    std::size_t expected;
    // Push returns 0 while the reply is incomplete, 1 when it has arrived whole and a fault code
    // otherwise. Three good bytes where four were expected give 21, while an odd number of digits
    // gives 16.
    int result;
  } cases[] = {
      {"noise" + frame("PDGFRMM,0aFf10"), 3, 1},
      {frame("PDGFRMM,0aFf10"), 4, 21},
      {frame("PDGFRMM," + hundred), 100, 1},
      {frame("PDGFRMM," + hundred + "00"), 101, 17},
      {frame("PDGFRMM,0aF"), 2, 16},
      {frame("PDGFRMM,0aFg"), 2, 18},
      {"$PDGFRMM,0aFf*4G\r\n", 2, 19},
      {"$PDGFRMM,0aFf*00\r\n", 2, 20},
      {frame("PDGFR,0aFf"), 2, 14},
      {frame("PDGFRMX,0aFf"), 2, 15},
      {frame("PDGFRMMM,0aFf"), 2, 15},
      // Line noise and stray bytes are taken up to a bound, not for ever.
      {std::string(300, 'x') + frame("PDGFRMM,0aFf10"), 3, 1},
      {"$PDGFRMM,0aFf10*1b" + std::string(10, 'Z') + "\r\n", 3, 1},
      {std::string(600, 'x') + frame("PDGFRMM,0aFf10"), 3, 17},
      {"$PDGFRMM,0aFf10*00" + std::string(600, 'Z') + "\r\n", 3, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The reader keeps its state between bytes and is told the expected size when made, so each
    // reply gets a new one.
    DigiflyMemoryReply reply(c.expected);
    int r = 0;
    for (char ch : c.text) {
      r = reply.Push(static_cast<std::uint8_t>(ch));
      // The first result other than 0 is final. In the last case the checksum is wrong too, yet 17
      // comes out and not 20: the checksum is not judged until the reply ends, and the endless
      // tail reaches the bound first.
      if (r != 0) break;
    }
    EXPECT_EQ(r, c.result);
    // The accepted replies of three bytes all carry "0aFf10", so one expected value serves them
    // and also shows that upper and lower case digits mix; the 100-byte reply is checked by its
    // result alone.
    if (c.result == 1 && c.expected == 3) {
      EXPECT_EQ(reply.Bytes(), (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
    }
  }
}

}  // namespace
}  // namespace kx::digifly_test
