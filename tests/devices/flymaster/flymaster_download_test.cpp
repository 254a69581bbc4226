// The track download end to end: the program's routines against the
// simulated instrument over a pseudo-terminal, from a real flight to the
// broken blocks and the faults of the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/flymaster/flymaster_tracks.h"
#include "devices/flymaster/flymaster_test_support.h"
#include "sim/sim_text.h"

namespace kx::flymaster_test {
namespace {

// Spells a reply string as hex pairs for failure messages, since the reply bytes are not
// printable. The cast through unsigned char keeps a byte such as 0xB1 from turning into a negative
// number.
std::string Bytes(const std::string& s) {
  std::string out;
  for (char c : s) out += sim::Hex2(static_cast<unsigned char>(c)) + " ";
  return out;
}

// The baseline for the whole chain: a recorded flight is split into blocks by the simulator, read
// back by the job, and compared with the fixes of the same IGC file. The tests after this one
// change one condition at a time against it.
TEST(FlymasterDownload, ARealFlightComesBackFixByFix) {
  sim::FlymasterConfig c;
  c.recordings = {Recording("tri.igc")};
  // The rig's constructor takes over the configuration and starts the simulator at once, so
  // whatever a test wants to set in c must be set before this line.
  FlymasterRig rig(std::move(c));
  // Track numbers count from 0 in the presets, while the status text further down calls the same
  // track number 1.
  rig.PresetTracks({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
  flymaster_test::ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
  // An ASSERT inside the comparison helper leaves only the helper, not this test, so emptiness is
  // checked again here before front() is used.
  ASSERT_FALSE(rig.state.track.points.empty());
  EXPECT_EQ(rig.state.track.points.front().flags & kTrackPointStart, kTrackPointStart);
  EXPECT_EQ(rig.state.source.DeviceIdentity, "Flymaster: 10203");
  EXPECT_EQ(rig.state.source.DeviceDescription, "Flymaster F1, V1.22, S/N 10203");
  // Every block but the end was acknowledged, nothing else was sent.
  const std::string replies = rig.sim.protocol().ReplyBytes();
  // 0xB1 is the acknowledgement of a good block. Comparing the whole reply string, not just its
  // length, also catches a stray 0xB2 or 0xB3 between the acknowledgements.
  EXPECT_EQ(replies, std::string(rig.sim.protocol().Track(0).blocks.size() - 1, '\xB1'));
  EXPECT_TRUE(rig.StatusSeen("1 tracks in track list found"));
  EXPECT_TRUE(rig.StatusSeen("Requesting track log 1"));
  EXPECT_FALSE(rig.sim.protocol().PoweredOff());
  EXPECT_EQ(rig.state.LastJobFailed, 0);
}

TEST(FlymasterDownload, SelectedTracksAreJoinedInTimeOrderAndOverlapsRefused) {
  {
    sim::FlymasterConfig c;
    // The later flight is listed first on purpose: 300 fixes from 14:00 stand before 250 fixes
    // from 09:00, so joining them in list order would fail the sorting check below.
    c.recordings = {{"late", SmallFlight(300, 14 * 3600)}, {"early", SmallFlight(250, 9 * 3600)}};
    FlymasterRig rig(std::move(c));
    rig.PresetTracks({0, 1});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    const auto& points = rig.state.track.points;
    ASSERT_EQ(points.size(), 550u);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; }));
    // The joined result counts as one track: only a single point may carry the start bit, although
    // two tracks were read and each has a first point of its own.
    EXPECT_EQ(std::count_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.flags & 1; }), 1);
    EXPECT_TRUE(rig.StatusSeen("550 points received"));
    // The elapsed time in the text depends on how fast the machine runs, so both 0 and 1 second
    // are accepted.
    EXPECT_TRUE(rig.StatusSeen("Track position 200 (0m 0s)") || rig.StatusSeen("Track position 200 (0m 1s)"));
  }
  {
    sim::FlymasterConfig c;
    // Each flight has 100 fixes a second apart and so ends 99 seconds after its start. The second
    // begins 50 seconds into the first: 376791C0 + 0x63 = 37679223 is the end of the first,
    // 376791C0 + 0x32 = 376791F2 the start of the second, and the error names both ranges.
    c.recordings = {{"a", SmallFlight(100, 12 * 3600)}, {"b", SmallFlight(100, 12 * 3600 + 50)}};
    FlymasterRig rig(std::move(c));
    rig.PresetTracks({0, 1});
    ASSERT_TRUE(rig.Download());
    // 2019-06-15 12:00:00 is 0x376791C0 in the program's seconds.
    EXPECT_EQ(rig.Errors(), "Read GPS track log: Overlapping tracks (376791C0,37679223)(376791F2,37679255)");
    // An overlap discards both tracks; the job does not fall back to keeping one of them.
    EXPECT_TRUE(rig.state.track.points.empty());
    EXPECT_EQ(rig.state.LastJobFailed, 1);
  }
}

// Three hand-made tracks fix the units and signs of the block format, which a recorded flight
// would test only by way of the simulator's own conversion.
TEST(FlymasterDownload, TheBlocksAreReadAsTheInstrumentMeansThem) {
  // West positive, pressure of the standard atmosphere, the longest time
  // step, and two records in one delta block.
  sim::FmFix key;
  // Angles are in thousandths of a minute, 60000 to a degree: 46 * 60000 = 2760000 and 7.5 * 60000
  // = 450000.
  key.latitude = 2760000;    // 46 N
  key.longitude = 450000;    // 7.5 W
  key.gnss = 1000;
  key.pressure = 10133;      // 1013.3 hPa
  key.time = 612345600;
  sim::FlymasterConfig c;
  // The fields of a delta are latitude, longitude, altitude, pressure and time, each stored in one
  // byte. The time byte is read unsigned, so 255 must come out as 255 seconds forward and not as
  // one second back. The other fields are signed.
  c.blockTracks = {BlockTrack({FlightInfo(3, 7, 99), Key(key), Deltas({{1, -1, -2, -1, 255}, {0, 0, 0, 0, 1}}),
                               Deltas({{0, 0, 0, 0, 0}}), sim::FmEndOfTrack()},
                              key.time)};
  // The second key has the pressure of 500 hPa.
  sim::FmFix high = key;
  // Each further track starts 1000 seconds after the one before. The first covers only 256
  // seconds, so the three do not overlap and can be joined.
  high.time += 1000;
  high.pressure = 5000;
  c.blockTracks.push_back(BlockTrack({FlightInfo(3, 7, 99), Key(high), sim::FmEndOfTrack()}, high.time));
  // The third lies below sea level: 1014.5 hPa is -10.4 m.
  sim::FmFix low = high;
  low.time += 1000;
  low.pressure = 10145;
  c.blockTracks.push_back(BlockTrack({FlightInfo(3, 7, 99), Key(low), sim::FmEndOfTrack()}, low.time));
  FlymasterRig rig(std::move(c));
  rig.PresetTracks({0, 1, 2});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  const auto& p = rig.state.track.points;
  // The first track gives one key and three deltas, the other two one key each: 4 + 1 + 1 = 6. So
  // p[4] is the 500 hPa key and p[5] the one below sea level.
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[5].pressureAltitude, -10);
  EXPECT_EQ(p[0].latitude, 548801377);  // 2760000 * 2^31 / 10800000, rounded
  // The sign changes because the block counts west as positive and the program counts east as
  // positive.
  EXPECT_EQ(p[0].longitude, -89478485);
  EXPECT_LT(p[0].longitude, 0);
  // Altitudes are kept in tenths of a metre: 1000 m becomes 10000, and the delta of -2 m gives the
  // 9980 expected for the next point. The pressure altitude stays in whole metres.
  EXPECT_EQ(p[0].altitude, 10000);
  EXPECT_EQ(p[0].pressureAltitude, 0);
  // The program's time starts 315619200 seconds, or 3653 days, before the instrument's, so the
  // difference is added to each time read.
  EXPECT_EQ(p[0].time, 612345600u + 315619200u);
  EXPECT_EQ(p[1].time, p[0].time + 255);
  EXPECT_EQ(p[1].altitude, 9980);
  // A delta of -1 moves one unit towards the east, from 450000 to 449999. That is about 198.8
  // semicircles, and -89478485.3 becomes -89478286.5, which is rounded only after the sum: the
  // deltas add up in the instrument's units.
  EXPECT_EQ(p[1].longitude, -89478286);
  EXPECT_EQ(p[2].time, p[1].time + 1);
  EXPECT_EQ(p[4].pressureAltitude, 5572);
  // Version and serial number are those of the flight information block, FlightInfo(3, 7, 99).
  EXPECT_EQ(rig.state.source.DeviceDescription, "Flymaster F1, V3.7, S/N 99");
  EXPECT_EQ(rig.state.source.DeviceIdentity, "Flymaster: 99");
}

TEST(FlymasterDownload, PressureAltitudesRoundHalfAwayFromZero) {
  // 1013.25 hPa lies between 10132 and 10133 units: both are sea level.
  const struct {
    std::int32_t pressure;
    std::int32_t metres;
  } cases[] = {{10132, 0}, {10133, 0}, {5000, 5572}, {10140, -6}, {10145, -10}, {10260, -106}, {-10145, -10}};
  for (const auto& k : cases) EXPECT_EQ(FlymasterPressureAltitude(k.pressure), k.metres) << k.pressure;
}

// Runs one defect per case against a fresh simulator. A block that arrives intact but makes no
// sense is answered with 0xB3, one with a wrong check byte with 0xB2, and either ends the job.
TEST(FlymasterDownload, EachBrokenBlockEndsTheJobWithItsMessageAndReply) {
  sim::FmFix key;
  key.latitude = 2760000;
  key.longitude = -450000;
  key.pressure = 9000;
  key.time = 612345600;
  sim::FmFix north = key, east = key;
  // The limits themselves are 90 * 60000 = 5400000 and 180 * 60000 = 10800000, so each of these
  // positions lies one unit outside.
  north.latitude = 5400001;
  east.longitude = -10800001;
  sim::FmFix nearDateLine = key, nearDateLineEast = key, nearPole = key;
  // These keys lie 50 units inside the limit and are valid in themselves. A delta of 100 then
  // leads to 10800050 or 5400050, so the error can only come from checking the running position.
  nearDateLine.longitude = 10800000 - 50;
  nearDateLineEast.longitude = -10800000 + 50;
  nearPole.latitude = 5400000 - 50;
  std::string badCheck = Key(key);
  // Flipping the lowest bit of the last byte leaves the length and the payload as they were, so
  // nothing but the checksum can give the block away.
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  std::string shortInfo = sim::FmBlock(sim::kFmFlightInfo, sim::FmFlightInfoPayload(1, 2, 3).substr(0, 62));
  std::string shortKey = sim::FmBlock(sim::kFmKey, sim::FmKeyPayload(key).substr(0, 16));
  // A delta record takes six bytes, so ten hold one record and a part of a second. The block's
  // checksum is right; only the length is wrong.
  std::string tenBytes = sim::FmBlock(sim::kFmDeltas, std::string(10, '\0'));
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    const char* error;
    char reply;
  } cases[] = {
      {"no flight information", {Key(key), sim::FmEndOfTrack()}, "E205 Missing flight info block", '\xB3'},
      {"short flight information", {shortInfo}, "E205 Bad flight info block length", '\xB3'},
      {"short key", {FlightInfo(), shortKey}, "E205 Bad key track position block length", '\xB3'},
      {"latitude", {FlightInfo(), Key(north)}, "E205 Latitude outside valid range", '\xB3'},
      {"longitude", {FlightInfo(), Key(east)}, "E205 Longitude value outside valid range", '\xB3'},
      {"delta first", {FlightInfo(), Deltas({{1, 1, 1, 1, 1}})}, "E205 Missing key track position block", '\xB3'},
      {"ten bytes", {FlightInfo(), Key(key), tenBytes}, "E205 Bad track position block length", '\xB3'},
      {"check byte", {FlightInfo(), badCheck}, "E205 Bad checksum in data block", '\xB2'},
      // Deltas get the key's range checks: one step past 180 degrees west
      // would wrap into the east, one past the pole beyond it.
      {"delta past 180 W", {FlightInfo(), Key(nearDateLine), Deltas({{0, 0, 0, 0, 1}, {0, 100, 0, 0, 1}})},
       "E205 Longitude value outside valid range", '\xB3'},
      {"delta past 180 E", {FlightInfo(), Key(nearDateLineEast), Deltas({{0, -100, 0, 0, 1}})},
       "E205 Longitude value outside valid range", '\xB3'},
      {"delta past the pole", {FlightInfo(), Key(nearPole), Deltas({{100, 0, 0, 0, 1}})},
       "E205 Latitude outside valid range", '\xB3'},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim::FlymasterConfig c;
    // A sound track is selected along with the broken one, which shows that one bad block costs
    // the whole download.
    c.recordings = {{"good", SmallFlight(20, 8 * 3600)}};
    c.blockTracks = {BlockTrack(k.blocks)};
    FlymasterRig rig(std::move(c));
    rig.PresetTracks({0, 1});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string("Read GPS track log: ") + k.error);
    // The reply byte may still be on its way to the simulator.
    EXPECT_TRUE(WaitFor([&] {
      const std::string r = rig.sim.protocol().ReplyBytes();
      return !r.empty() && r.back() == k.reply;
    }, std::chrono::seconds(10))) << Bytes(rig.sim.protocol().ReplyBytes());
    const std::string replies = rig.sim.protocol().ReplyBytes();
    // The refusal is sent exactly once; blocks accepted before it were answered with another byte
    // and do not count here.
    EXPECT_EQ(std::count(replies.begin(), replies.end(), k.reply), 1) << Bytes(replies);
    // Nothing of the first track is kept.
    EXPECT_TRUE(rig.state.track.points.empty());
    EXPECT_EQ(rig.state.LastJobFailed, 1);
  }
}

// Flight information followed at once by the end block is a well-formed exchange, hence no
// protocol errors, but without a position the job still fails and drops the good track selected
// with it.
TEST(FlymasterDownload, ATrackWithoutPositionsIsNoFlight) {
  sim::FlymasterConfig c;
  c.recordings = {{"good", SmallFlight(20, 8 * 3600)}};
  c.blockTracks = {BlockTrack({FlightInfo(), sim::FmEndOfTrack()})};
  FlymasterRig rig(std::move(c));
  rig.PresetTracks({0, 1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Read GPS track log: No points detected");
  EXPECT_TRUE(rig.state.track.points.empty());
  EXPECT_EQ(rig.state.LastJobFailed, 1);
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
}

TEST(FlymasterDownload, ASelectionOfNoListedTrackDownloadsNothingAndFails) {
  sim::FlymasterConfig c;
  c.recordings = {{"only", SmallFlight(20)}};
  FlymasterRig rig(std::move(c));
  // The instrument lists a single track, number 0, so neither of these numbers matches.
  rig.PresetTracks({3, 7});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Read GPS track log: No track selected");
  // The list has to be read before the selection can be judged, and the job stops there: no track
  // is requested.
  EXPECT_EQ(rig.sim.Requests(), (std::vector<std::string>{"$PBRSNP,*21", "$PFMDNL,LST,*72"}));
  EXPECT_EQ(rig.state.LastJobFailed, 1);
}

// The instrument has two tracks while its list announces three or one. A list that disagrees with
// its own count may have lost a line, so neither job may go on with it.
TEST(FlymasterDownload, ATrackListWhoseLinesDoNotMatchItsCountIsRefused) {
  const struct {
    const char* what;
    int count;
  } cases[] = {{"a line lost", 3}, {"a line too many", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The download and the flight list both read the track list, so each has to refuse it with the
    // same message.
    for (bool flightList : {false, true}) {
      sim::FlymasterConfig c;
      c.recordings = {{"a", SmallFlight(20, 9 * 3600)}, {"b", SmallFlight(20, 10 * 3600)}};
      c.listCount = k.count;
      FlymasterRig rig(std::move(c));
      rig.PresetTracks({0, 1});
      if (flightList) {
        JobRequest r;
        r.accessType = kFlightList;
        r.callback = FlightListCompletion({});
        ASSERT_TRUE(rig.Run(std::move(r)));
      } else {
        ASSERT_TRUE(rig.Download());
      }
      EXPECT_EQ(rig.Errors(), "Read GPS track data: Number of tracks detected unequal to track count indication");
      EXPECT_EQ(rig.sim.Requests(), (std::vector<std::string>{"$PBRSNP,*21", "$PFMDNL,LST,*72"}));
      EXPECT_EQ(rig.state.LastJobFailed, 1);
    }
  }
}

TEST(FlymasterDownload, AListThatFallsSilentInsideALineIsNotTakenAsComplete) {
  sim::FlymasterConfig probe;
  probe.recordings = {{"a", SmallFlight(20, 9 * 3600)}, {"b", SmallFlight(20, 10 * 3600)}};
  sim::FlymasterConfig c = probe;
  // Half way through the second list line, longer than the list's silence.
  const std::string product = sim::FlymasterProtocol(probe).ProductSentence();
  const std::string list = sim::FlymasterProtocol(probe).TrackListText();
  // Counts the bytes of the instrument's whole output: the product sentence, the first list line
  // with its CR LF (the 2), then 20 bytes into the second line. Both texts come from an instrument
  // with the same recordings, so the position follows if the list format changes.
  const std::size_t cut = product.size() + list.find("\r\n") + 2 + 20;
  c.stalls = {{{sim::OutputPosition::kAll, cut}, 3.0}};
  FlymasterRig rig(std::move(c));
  // The selected track stands on the first line, which arrived whole; the job must fail all the
  // same, since the list is incomplete.
  rig.PresetTracks({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Read GPS track data: The instrument fell silent in the middle of the track list");
  EXPECT_EQ(rig.state.LastJobFailed, 1);
}

TEST(FlymasterDownload, TheWiresFaultsGiveTheirCodedMessages) {
  using sim::OutputPosition;
  // Each fault is a function that changes the configuration. The lambdas capture nothing, which is
  // what lets them convert to the plain function pointer in this table.
  const struct {
    const char* what;
    void (*fault)(sim::FlymasterConfig&);
    const char* error;
  } cases[] = {
      {"bad check byte", [](sim::FlymasterConfig& c) { c.badChecksumSentences = {4}; },
       "Read GPS track log: E205 Bad checksum in data block"},
      {"corrupted byte", [](sim::FlymasterConfig& c) { c.byteFaults = {{{OutputPosition::kTrack, 100}, 0x55}}; },
       "Read GPS track log: E205 Bad checksum in data block"},
      {"dropped byte", [](sim::FlymasterConfig& c) { c.byteFaults = {{{OutputPosition::kTrack, 90}, -1}}; },
       "Read GPS track log: E203 Timeout receiving data"},
      {"stall", [](sim::FlymasterConfig& c) { c.stalls = {{{OutputPosition::kTrack, 200}, 2.0}}; },
       "Read GPS track log: E203 Timeout receiving data"},
      {"hang-up", [](sim::FlymasterConfig& c) { c.hangUpAfter = OutputPosition{OutputPosition::kTrack, 150}; },
       "Read GPS track log: E204 COM port read error"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim::FlymasterConfig c;
    c.recordings = {{"flight", SmallFlight(200, 10 * 3600)}};
    k.fault(c);
    FlymasterRig rig(std::move(c));
    rig.PresetTracks({0});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), k.error);
    EXPECT_TRUE(rig.state.track.points.empty());
    EXPECT_EQ(rig.state.LastJobFailed, 1);
    // The names are turned into strings because comparing two char pointers would compare
    // addresses. In both cases the line still works after the timeout, so the instrument must be
    // told with a closing 0xB3.
    if (std::string(k.what) == "stall" || std::string(k.what) == "dropped byte") {
      EXPECT_TRUE(rig.StatusSeen("Timeout receiving data"));
      EXPECT_TRUE(WaitFor([&] {
        const std::string r = rig.sim.protocol().ReplyBytes();
        return !r.empty() && r.back() == '\xB3';
      }));
    }
  }
}

// Only the product reply is spoiled, with noise on the line besides. All 30 points must still
// arrive and no error may remain.
TEST(FlymasterDownload, ASpoiledProductReplyIsPassedOverAndTheNextAttemptAnswers) {
  sim::FlymasterConfig c;
  c.recordings = {{"flight", SmallFlight(30)}};
  c.badChecksumSentences = {1};
  c.garbageBytes = 40;
  FlymasterRig rig(std::move(c));
  rig.PresetTracks({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.track.points.size(), 30u);
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (14)"));
}

TEST(FlymasterDownload, PowerOffFollowsTheSettingOrTheUnattendedJob) {
  {
    sim::FlymasterConfig c;
    c.recordings = {{"flight", SmallFlight(30)}};
    FlymasterRig rig(std::move(c));
    rig.state.settings.FlymasterPwrOff = 1;
    rig.PresetTracks({0});  // the run asks for no power-off: its word counts
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_FALSE(rig.sim.protocol().PoweredOff());
  }
  // Without presets the setting of the job decides, whether on or off. The job is created directly
  // with a changed copy of the settings, and the state's own settings stay as they are.
  for (bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    sim::FlymasterConfig c;
    c.recordings = {{"flight", SmallFlight(30)}};
    FlymasterRig rig(std::move(c));
    Settings settings = rig.state.settings;
    settings.FlymasterPwrOff = wanted ? 1 : 0;
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = kProtocolFlymaster;
    // An interactive job's choice: every listed track.
    rig.ui.QueueChoice({0});
    auto job = rig.state.jobs.NewJob(settings, nullptr, std::move(r));
    // The routine runs here in the test itself, not through the rig's Download, so the test can
    // look at the job's points and has to release the job on its own.
    EXPECT_EQ(FlymasterReadTrack(*job), 0) << rig.Errors();
    EXPECT_EQ(job->points.size(), 30u);
    EXPECT_TRUE(WaitFor([&] { return rig.sim.protocol().PoweredOff() == wanted; }));
    ReleaseAccessJob(*job);
  }
  {
    sim::FlymasterConfig c;
    c.recordings = {{"flight", SmallFlight(30)}};
    FlymasterRig rig(std::move(c));
    UnattendedPresets presets;
    presets.trackNumbers[0] = 0;
    // In an unattended run the presets carry the wish to power off, and the setting is not touched
    // here.
    presets.powerOff = true;
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = kProtocolFlymaster;
    auto job = rig.state.jobs.NewJob(rig.state.settings, &presets, std::move(r));
    EXPECT_EQ(FlymasterReadTrack(*job), 0) << rig.Errors();
    EXPECT_TRUE(WaitFor([&] { return rig.sim.protocol().PoweredOff(); }));
    // The power-off command has to be the last request, since the instrument answers nothing after
    // it.
    EXPECT_EQ(rig.sim.Requests().back(), "$PFMOFF*14");
    ReleaseAccessJob(*job);
  }
}

TEST(FlymasterFlightList, TheListReachesTheTrackListDialog) {
  sim::FlymasterConfig c;
  // The second flight is on another day, at an odd second and of another length, so the two list
  // entries differ in each of their values.
  c.recordings = {{"a", SmallFlight(100, 9 * 3600)}, {"b", SmallFlight(60, 15 * 3600 + 5, 16)}};
  FlymasterRig rig(std::move(c));
  JobRequest r;
  r.accessType = kFlightList;
  // The job has no callback, so its effect shows in the status text and the requests: the list is
  // fetched and no track is asked for.
  ASSERT_TRUE(rig.Run(std::move(r)));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.StatusSeen("2 tracks in track list found"));
  // The list request goes out as instruments in the field know it, its
  // "*72" included, and the instrument answers it.
  EXPECT_EQ(rig.sim.Requests(), (std::vector<std::string>{"$PBRSNP,*21", "$PFMDNL,LST,*72"}));
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kx::flymaster_test
