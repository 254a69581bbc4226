// The MLR jobs end to end: the program's routines against the simulated
// receiver on a pseudo-terminal, started as the commands start them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/waypoint_install.h"
#include "devices/mlr/mlr_dump.h"
#include "devices/mlr/mlr_link.h"
#include "devices/mlr/mlr_test_support.h"
#include "devices/mlr/mlr_waypoints.h"

namespace kx::pmlr_test {
namespace {

// The caption that comes before each error of a track download in the collected error text.
constexpr char kTrackCaption[] = "Read GPS track log";

// True means that the job started and came to an end, not that it succeeded: the fault tests below
// expect true and then look at the errors.
bool Download(MlrRig& rig, int protocol = kProtocolMlr) {
  return StartTrackDownload(rig.state, protocol, 0, "Read &MLR") == 0 && rig.WaitForEnd();
}

TEST(MlrDownload, TheFlightArrivesFixByFixOnEachProtocol) {
  // The protocols differ in line speed, not in content, so each must give the same points and the
  // same source data.
  for (int protocol : {kProtocolMlr, kProtocolMlrFast, kProtocolMlrTrack}) {
    SCOPED_TRACE(protocol);
    sim::MlrConfig config = Mlr({"tri.igc"});
    // With a fixed speed the line is at the dump speed from the first command on, so the simulator
    // has to be told to expect that speed. On the other two the commands go out at the slower
    // command speed.
    config.fixedSpeed = protocol == kProtocolMlrTrack;
    if (config.fixedSpeed) config.expectBaud = sim::kMlrDumpLineBaud;
    MlrRig rig(config);
    ASSERT_TRUE(Download(rig, protocol));
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    ExpectPmlrPoints(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.SourceKind, kSourceMlr);
    EXPECT_EQ(source.TimesAreUtc, 1);
    // A G record may be written for this source, and the times need no shift to UTC.
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.HasPressureAltitude, 0);
    EXPECT_EQ(source.DeviceModel, "MLR");
    // The description is the product text as the receiver gave it, whereas the model is the short
    // name derived from it and also leads the identity.
    EXPECT_EQ(source.DeviceDescription, "SP24 XC");
    EXPECT_EQ(source.DeviceIdentity, "MLR: 24017");
    EXPECT_EQ(rig.ui.Product(), "MLR GPS SW2.72");
    EXPECT_TRUE(rig.StatusSeen("Product data read"));
    EXPECT_TRUE(rig.StatusSeen(std::to_string(rig.state.track.points.size()) + " points received"));
    // The command that asks for the track; the waypoint tests look for the one with 0301 in its
    // place.
    EXPECT_TRUE(rig.Requested("$PMLR,24,02,0101,0399"));
    // Identification, dump, each followed by the stop; every command at the
    // command speed of the protocol.
    EXPECT_TRUE(rig.Received("$PMLR,06,00,02A9", 2));
    EXPECT_EQ(rig.FirstProtocolError(), "");
  }
}

// For the SP24 XC the software number decides whether the times are read as GPS time and brought
// to UTC, and the product text decides the model name. The simulator can send either kind of time,
// so a wrong choice shows up as a constant shift of the points.
TEST(MlrDownload, TheSp24TimeRuleAndTheModelFollowProductAndSoftware) {
  const struct {
    const char* product;
    const char* software;
    bool gpsTime;    // the simulator sends GPS time
    int late;        // seconds the points come out late
    const char* model;
    const char* line;
  } cases[] = {
      {"SP24 XC", "2.71", true, 0, "MLR", "MLR GPS SW2.71"},
      {"SP24 XC", "2.72", false, 0, "MLR", "MLR GPS SW2.72"},
      {"SP24 XC", "2.72", true, 14, "MLR", "MLR GPS SW2.72"},  // not taken for GPS time
      {"SP24 XC", "1.5", true, 0, "MLR", "MLR GPS SW1.50"},
      {"SP24 XC", "9.90", true, 0, "MLR", "MLR GPS SW9.90"},
      {"DGIFLY LEO", "2.50", false, 0, "Digifly", "Digifly GPS SW2.50"},
      {"CPILOT EVO", "2.00", false, 0, "CPilot", "CPilot GPS SW2.00"},
      {"COMO", "3.10", false, 0, "CoMo", "CoMo GPS SW3.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.software);
    sim::MlrConfig config = Mlr({"flat-ffvl-26.37.igc"});
    config.product = c.product;
    config.software = c.software;
    config.gpsTime = c.gpsTime;
    MlrRig rig(config);
    ASSERT_TRUE(Download(rig));
    EXPECT_EQ(rig.Errors(), "");
    // The expected times are moved by the late value, so the third row passes only if no
    // correction was made.
    ExpectPmlrPoints(rig.state.track.points, FixesOf(ReadIgc("flat-ffvl-26.37.igc")), c.product, c.late);
    EXPECT_EQ(rig.state.source.DeviceModel, c.model);
    EXPECT_EQ(rig.ui.Product(), c.line);
  }
}

TEST(MlrDownload, SequenceNumbersWrapAndFrameFaultsGiveTheirMessages) {
  sim::MlrConfig wrap = Mlr({"flat-ffvl-26.37.igc"});
  // The number after 255 is 0. The reader must take that step as consecutive, or a long dump would
  // end with a sequence error.
  wrap.firstSequence = 255;
  MlrRig wrapped(wrap);
  ASSERT_TRUE(Download(wrapped));
  EXPECT_EQ(wrapped.Errors(), "");
  EXPECT_TRUE(wrapped.StatusSeen("Sentence number 0 received"));

  const struct {
    const char* what;
    // A lambda without captures converts to a plain function pointer, so each row can carry its
    // own change to the configuration.
    void (*set)(sim::MlrConfig&);
    const char* error;
  } cases[] = {
      {"count 28", [](sim::MlrConfig& c) { c.claimCount = 28; }, "E208 Format error 1"},
      // The identification is sentence 1, the start frame 2, the first data frame 3.
      {"bad check", [](sim::MlrConfig& c) { c.badChecksumSentences = {3}; }, "E208 Format error 2"},
      {"skipped sequence", [](sim::MlrConfig& c) { c.skipSequenceAt = 2; }, "E204 Bad sentence sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MlrConfig config = Mlr({"flat-ffvl-26.37.igc"});
    c.set(config);
    MlrRig rig(config);
    // The job still runs to its end after a frame fault; the failure is found in LastJobFailed and
    // in the error text.
    ASSERT_TRUE(Download(rig));
    EXPECT_EQ(rig.Errors(), std::string(kTrackCaption) + ": " + c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // Points decoded before the fault must not be left behind as if they were a complete flight.
    EXPECT_TRUE(rig.state.track.points.empty());
    // Back at 4800 for the stop: the simulator checks the speed of every command.
    EXPECT_TRUE(rig.Received("$PMLR,06,00,02A9", 2));
    EXPECT_EQ(rig.FirstProtocolError(), "");
  }
}

TEST(MlrDownload, AReceiverWhoseIdentificationNeverChecksOutIsNotAnswering) {
  sim::MlrConfig config = Mlr();
  // Three spoiled answers are more than the two requests the job makes, so it never sees a valid
  // one.
  config.badChecksumSentences = {1, 2, 3};
  MlrRig rig(config);
  // With the attempts set to 4 the job asks twice, and its status line counts down from 2 to 1.
  rig.state.jobs.SetConnectAttempts(4);
  ASSERT_TRUE(Download(rig));
  EXPECT_EQ(rig.Errors(), "Get GPS product data: No valid response from GPS");
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (2)"));
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (1)"));
  EXPECT_EQ(rig.RequestCount("$PMLR,26,01,01,0339"), 2);
}

// The identity is looked for in the waypoints, so they must be dumped ahead of the track; Digifly
// and CoMo go straight to the track. The extra dump also brings a stop command of its own, hence
// three stops instead of two.
TEST(MlrDownload, CompetitionModeReadsTheIdentityWaypointsFirstExceptOnDigiflyAndCoMo) {
  const struct {
    const char* product;
    bool dumped;  // the waypoint dump runs before the track
  } cases[] = {{"SP24 XC", true}, {"DGIFLY LEO", false}, {"COMO", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    sim::MlrConfig config = Mlr({"flat-ffvl-26.37.igc"});
    config.product = c.product;
    config.waypoints = SomeWaypoints(3);
    MlrRig rig(config);
    rig.state.settings.CompMode = true;
    ASSERT_TRUE(Download(rig));
    EXPECT_EQ(rig.Errors(), "");
    // The waypoint dump must leave the track that follows it complete.
    EXPECT_EQ(rig.state.track.points.size(), FixesOf(ReadIgc("flat-ffvl-26.37.igc")).size());
    EXPECT_EQ(rig.Requested("$PMLR,24,02,0301,039B"), c.dumped);
    // Identification, the waypoint dump where it runs, the track dump.
    EXPECT_TRUE(rig.Received("$PMLR,06,00,02A9", c.dumped ? 3 : 2));
  }
}

// --- waypoints ---

TEST(MlrWaypoints, TheBinaryDumpGivesEveryWaypointWithItsAltitudeRounded) {
  sim::MlrConfig config = Mlr();
  config.waypoints = SomeWaypoints(50);
  // A negative altitude checks that the sign survives the binary form and its rounding.
  config.waypoints[0].altitude = -3;
  MlrRig rig(config);
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolMlrFast, 0, "Read &MLR (Fast)"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  ASSERT_EQ(rig.state.waypoints.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    const Waypoint& w = rig.state.waypoints[i];
    EXPECT_EQ(std::string(w.Identifier()), config.waypoints[i].id);
    EXPECT_EQ(w.altitude, config.waypoints[i].altitude);
    // The binary form delivers no comment, whereas the sentences in the listening test below do.
    EXPECT_EQ(std::string(w.Comment()), "");
    EXPECT_NEAR(w.latitude * 180.0 / 2147483648.0, config.waypoints[i].latitude, 1e-6);
  }
  EXPECT_TRUE(rig.Requested("$PMLR,24,02,0301,039B"));
  EXPECT_EQ(rig.FirstProtocolError(), "");
  // Tenths become whole units with halves going away from zero: 15 gives 2 and -15 gives -2.
  // Adding 5 before dividing would be right only for positive values, as -15 would then give -1.
  EXPECT_EQ(MlrWaypointAltitude(15), 2);
  EXPECT_EQ(MlrWaypointAltitude(-15), -2);
  EXPECT_EQ(MlrWaypointAltitude(14), 1);
}

// Both jobs pass identification and fail in the dump. The first stops at a refused count; the
// second gets its waypoints but no end frame, and without that frame the list can't be known to be
// complete, so the wait runs out as an error.
TEST(MlrWaypoints, BinaryFaultsAndAMissingEndFrameEndTheJobWithAMessage) {
  sim::MlrConfig count = Mlr();
  count.waypoints = SomeWaypoints(30);
  count.claimCount = 24;
  MlrRig refused(count);
  ASSERT_EQ(StartWaypointDownload(refused.state, kProtocolMlrFast, 0, "Read &MLR (Fast)"), 0);
  ASSERT_TRUE(refused.WaitForEnd());
  EXPECT_EQ(refused.Errors(), "Read GPS waypoints: E303 Format error 1");

  sim::MlrConfig endless = Mlr();
  endless.waypoints = SomeWaypoints(30);
  endless.noEndFrame = true;
  MlrRig waiting(endless);
  ASSERT_EQ(StartWaypointDownload(waiting.state, kProtocolMlrFast, 0, "Read &MLR (Fast)"), 0);
  ASSERT_TRUE(waiting.WaitForEnd());
  EXPECT_EQ(waiting.Errors(), "Read GPS waypoints: E310 Waypoint data timeout");
  EXPECT_EQ(waiting.state.LastJobFailed.load(), 1);
  // The stop follows the dump even after a timeout; otherwise the receiver could go on sending
  // into the next job.
  EXPECT_TRUE(waiting.Received("$PMLR,06,00,02A9", 2));
}

// In this mode the receiver sends its list over and over with no mark at the end. An identifier
// seen before means the round is complete, so the job ends there and keeps 12 waypoints, with the
// repeated one left out.
TEST(MlrWaypoints, ListeningStopsAtTheFirstRepeatedIdentifier) {
  sim::MlrConfig config = Mlr();
  config.waypoints = SomeWaypoints(12);
  config.cyclicWaypoints = true;
  MlrRig rig(config);
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolMlr, 0, "Read &MLR (NMEA)"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  ASSERT_EQ(rig.state.waypoints.size(), 12u);
  EXPECT_EQ(std::string(rig.state.waypoints[3].Identifier()), "W3");
  EXPECT_EQ(std::string(rig.state.waypoints[3].Comment()), "POINT 3");
  EXPECT_NEAR(rig.state.waypoints[3].longitude * 180.0 / 2147483648.0, -7.28, 1e-5);
  EXPECT_TRUE(rig.StatusSeen("Searching for sentences"));
  EXPECT_TRUE(rig.StatusSeen("Waypoint 12 read"));
  EXPECT_TRUE(rig.StatusSeen("Waypoints read (12)"));
}

TEST(MlrWaypoints, TheSentenceReaderSplitsNamesAndGivesItsCodes) {
  // Stops at the first non-zero answer, so a result is that of the earliest fault and not of the
  // bytes that follow it.
  const auto feed = [](const std::string& text, GpwplReader& r) {
    int code = 0;
    for (char c : text) {
      code = r.Push(static_cast<std::uint8_t>(c));
      if (code != 0) break;
    }
    return code;
  };
  // Adds a correct checksum, so that a bad field is reported under its own code and not hidden by
  // a checksum error.
  const auto sentence = [](const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    // Room for the star, two digits, CR, LF and the closing zero. An XOR of bytes stays below 256,
    // so the two digits are never exceeded.
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X\r\n", x);
    return "$" + body + cs;
  };
  // The codes name the field that failed: 3 a bad latitude digit, 4 its hemisphere, 6 the
  // longitude's range, 9 its hemisphere. The last two rows have their trailers written out: 14 is
  // a second digit that isn't hex, 16 a readable checksum that doesn't match.
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {sentence("GPWPL,4730.500,N,00715.250,W,ABCDEF0Comment"), 1},
      {sentence("GPWPL,8970.000,N,00715.250,W,ABC"), 1},
      {sentence("GPWPL,4730.5x0,N,00715.250,W,ABC"), 3},
      {sentence("GPWPL,4730.500,Q,00715.250,W,ABC"), 4},
      {sentence("GPWPL,4730.500,N,17960.000,W,ABC"), 6},
      {sentence("GPWPL,4730.500,N,00715.250,X,ABC"), 9},
      {"$GPWPL,4730.500,N,00715.250,W,ABC*1g\r\n", 14},
      {"$GPWPL,4730.500,N,00715.250,W,ABC*00\r\n", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GpwplReader r;
    EXPECT_EQ(feed(c.text, r), c.code);
  }
  GpwplReader r;
  ASSERT_EQ(feed(sentence("GPWPL,4730.500,S,00715.250,W,ABCDEF0Comment here   "), r), 1);
  // The reader answers in signed degrees: 4730.500 S is 47 degrees 30.5 minutes, thus -47.508333.
  EXPECT_NEAR(r.Latitude(), -47.508333, 1e-6);
  EXPECT_NEAR(r.Longitude(), -7.254167, 1e-6);
  std::string id, comment;
  // The name is split by position: six characters of identifier, one separator that is dropped
  // whatever it is, then the comment without its trailing blanks.
  EXPECT_EQ(SplitGpwplName(r.Name(), id, comment), 0);
  EXPECT_EQ(id, "ABCDEF");
  EXPECT_EQ(comment, "Comment here");
  // A short identifier is filled with blanks to six characters, so the separator is still the
  // seventh character, here the x.
  EXPECT_EQ(SplitGpwplName("AB    xThe comment", id, comment), 0);
  EXPECT_EQ(id, "AB");
  EXPECT_EQ(comment, "The comment");
  // A lower case letter in the identifier gives 5, and a name that begins with blanks gives 6.
  EXPECT_EQ(SplitGpwplName("Ab", id, comment), 5);
  EXPECT_EQ(SplitGpwplName("  x", id, comment), 6);
}

// Leaves the altitude at its default. The longitude must stay below 180, since 180 degrees would
// be 2 to the power 31, one more than the 32-bit field can hold.
Waypoint MakeWaypoint(const std::string& id, const std::string& comment, double lat, double lon) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = static_cast<std::int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  return w;
}

TEST(MlrWaypoints, AnUploadSendsEachWaypointAsAGpwplSentence) {
  MlrRig rig(Mlr());
  WaypointList list;
  list.push_back(MakeWaypoint("TAKEOF", "Takeoff, the high one*", 46.5, 7.75));
  list.push_back(MakeWaypoint("ld", "Landing", -33.25, -151.5));
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolMlr, 0, std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  // The job is finished once its bytes are written, which may be before the simulator has parsed
  // them, so the count is awaited before the list is read.
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.sim.Instrument_().Received().size() == 2; }));
  const auto got = rig.sim.Instrument_().Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, "TAKEOF");
  // The comma and the star would break the sentence.
  EXPECT_EQ(got[0].name, "Takeoff  the high one");
  EXPECT_NEAR(got[0].latitude, 46.5, 1e-4);
  // The identifier was given in lower case and goes out in upper case.
  EXPECT_EQ(got[1].id, "LD");
  EXPECT_NEAR(got[1].longitude, -151.5, 1e-4);
  EXPECT_TRUE(rig.StatusSeen("Waypoint 2 sent"));
  EXPECT_EQ(rig.FirstProtocolError(), "");
}

}  // namespace
}  // namespace kx::pmlr_test
