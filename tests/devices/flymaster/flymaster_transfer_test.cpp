// The waypoint and settings jobs end to end against the simulated
// instrument: what the instrument holds comes into the list, what the
// program uploads comes back out of the simulator's --received file, and
// the two answers of the instrument's software versions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/waypoint_install.h"
#include "core/files.h"
#include "devices/flymaster/flymaster_settings.h"
#include "devices/flymaster/flymaster_test_support.h"
#include "devices/flymaster/flymaster_waypoints.h"
#include "sim/sim_text.h"

namespace kx::flymaster_test {
namespace {

// A sentence framed by the simulator's own code, without CR LF.
std::string Sentence(const std::string& body) {
  const std::string framed = sim::FrameSentence(body);
  return framed.substr(0, framed.size() - 2);
}

// A full half circle of 180 degrees is 2^31 semicircles, so one semicircle is about 8.4e-8
// degrees, far finer than the tolerance of 1e-5 used below.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// The name meant for the instrument goes into the comment, because that is the text an upload
// sends; the identifier is the same "X" for each. Longitude must stay below 180, as 180 degrees
// would be 2^31 and does not fit into 32 bits.
Waypoint MakeWaypoint(const char* comment, double lat, double lon, int altitude, int type = kWaypointPoint) {
  Waypoint w;
  w.SetIdentifier("X");
  w.SetComment(comment);
  w.latitude = static_cast<std::int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  w.altitude = altitude;
  w.type = type;
  return w;
}

struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-flymaster-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place and so needs the string's own buffer.
    // If it fails, path stays empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not throw when the removal fails, which matters in a
    // destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// Covers both hemispheres, both waypoint types and names that need trimming. The identifier is the
// first word of the name in capitals, while the comment keeps the name's own spelling without the
// blanks in front.
TEST(FlymasterWaypoints, TheDownloadReadsEveryField) {
  sim::FlymasterConfig c;
  c.waypoints = {{{"", "Launch site", 46.557722, 7.902517, 1580}, false},
                 {{"", "low field", -33.5, -70.25, 570}, true},
                 {{"", "  Very long waypoint name that goes on", 0.0, 0.0, 0}, false}};
  FlymasterRig rig(std::move(c));
  // An entry already in the list shows that a download replaces the list: three waypoints are
  // expected afterwards, not four.
  rig.state.waypoints = {MakeWaypoint("OLD", 1, 1, 1)};
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlymaster, 0, "Read Flymaster"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  const WaypointList& list = rig.state.waypoints;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Identifier(), "LAUNCH");
  EXPECT_EQ(list[0].Comment(), "Launch site");
  EXPECT_NEAR(Degrees(list[0].latitude), 46.557722, 1e-5);
  EXPECT_NEAR(Degrees(list[0].longitude), 7.902517, 1e-5);
  EXPECT_EQ(list[0].altitude, 1580);
  EXPECT_EQ(list[0].type, kWaypointPoint);
  EXPECT_EQ(list[1].Identifier(), "LOW");
  EXPECT_NEAR(Degrees(list[1].latitude), -33.5, 1e-5);
  EXPECT_NEAR(Degrees(list[1].longitude), -70.25, 1e-5);
  EXPECT_EQ(list[1].type, kWaypointAirfield);
  EXPECT_EQ(list[2].Identifier(), "VERY");
  EXPECT_EQ(list[2].Comment(), "Very long waypoint name that goes on");
  EXPECT_TRUE(rig.StatusSeen("3 waypoints received"));
}

// The parser reports the first thing wrong with a sentence as a number. Codes 1 to 4 concern the
// framing, 5 a missing field, and 6 to 11 the fields from latitude to name in their order.
TEST(FlymasterWaypoints, BadSentencesGiveTheirFormatCodes) {
  const struct {
    const char* body;  // after "$", before "*"
    int code;
  } cases[] = {
      {"PFMWPL,46.5,N,7.5,E,1580", 5},   {"PFMWPL,46x5,N,7.5,E,1580,A", 6}, {"PFMWPL,46.5,X,7.5,E,1580,A", 7},
      {"PFMWPL,46.5,N,,E,1580,A", 8},    {"PFMWPL,46.5,N,7.5,Q,1580,A", 9}, {"PFMWPL,46.5,N,7.5,E,-3,A", 10},
      {"PFMWPL,46.5,N,7.5,E,1580,  ", 11},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    Waypoint w;
    // Sentence() adds the right checksum, so each body gets past the framing checks and only its
    // contents can be refused.
    EXPECT_EQ(ParseFlymasterWaypoint(Sentence(k.body), w), k.code);
  }
  Waypoint w;
  // The framing codes need sentences written by hand: no asterisk, a digit that is not
  // hexadecimal, three digits instead of two, and two proper digits with the wrong value.
  EXPECT_EQ(ParseFlymasterWaypoint("$PFMWPL,1,N,2,E,3,A", w), 4);
  EXPECT_EQ(ParseFlymasterWaypoint("$PFMWPL,1,N,2,E,3,A*G0", w), 1);
  EXPECT_EQ(ParseFlymasterWaypoint("$PFMWPL,1,N,2,E,3,A*000", w), 2);
  EXPECT_EQ(ParseFlymasterWaypoint("$PFMWPL,1,N,2,E,3,A*00", w), 3);
  // Half a metre rounds up; the eighth field marks an airfield only with 1.
  EXPECT_EQ(ParseFlymasterWaypoint(Sentence("PFMWPL, 1.5 ,S,2,W,12.5,Field,1"), w), 0);
  EXPECT_EQ(w.altitude, 13);
  EXPECT_EQ(w.type, kWaypointAirfield);
  EXPECT_LT(w.latitude, 0);
  EXPECT_LT(w.longitude, 0);
}

// A blank name is code 11 in the parser. Here the same code has to travel through the whole job
// and come out in the message.
TEST(FlymasterWaypoints, AFormatErrorEndsTheDownloadWithItsMessage) {
  sim::FlymasterConfig c;
  c.waypoints = {{{"", "", 1, 2, 3}, false}};  // an empty name
  FlymasterRig rig(std::move(c));
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlymaster, 0, "Read Flymaster"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Read GPS waypoints: E302 Format error 11");
  EXPECT_EQ(rig.state.LastJobFailed, 1);
}

TEST(FlymasterWaypoints, AListThatFallsSilentInsideASentenceIsNotTakenAsComplete) {
  // Silent longer than the list's second, half way through the second
  // sentence: the first must not come in as the instrument's whole list.
  sim::FlymasterConfig probe;
  probe.waypoints = {{{"", "Launch", 46.5, 7.9, 1580}, false}, {{"", "Summit", 46.6, 7.8, 2340}, false}};
  const sim::FlymasterProtocol instrument(probe);
  const std::string list = instrument.WaypointText();
  // The stall begins after the product sentence, the first waypoint with its CR LF and 15 bytes of
  // the second, so one complete waypoint has already been received.
  const std::size_t cut = instrument.ProductSentence().size() + list.find("\r\n") + 2 + 15;
  for (bool identification : {false, true}) {
    SCOPED_TRACE(identification);
    sim::FlymasterConfig c = probe;
    c.stalls = {{{sim::OutputPosition::kAll, cut}, 2.0}};
    FlymasterRig rig(std::move(c));
    if (identification) {
      // A competition download reads the identities first.
      rig.state.settings.CompMode = 1;
      rig.PresetTracks({0});
      ASSERT_TRUE(rig.Download());
    } else {
      ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlymaster, 0, "Read Flymaster"), 0);
      ASSERT_TRUE(rig.WaitForEnd());
      EXPECT_TRUE(rig.state.waypoints.empty());
    }
    // Both ways in read the waypoints with the same outcome, so a track download that only wanted
    // the identities fails with the waypoint caption.
    EXPECT_EQ(rig.Errors(), "Read GPS waypoints: The instrument fell silent in the middle of a waypoint");
    EXPECT_EQ(rig.state.LastJobFailed, 1);
  }
}

TEST(FlymasterWaypoints, UploadsComeBackFromTheInstrumentWithEitherSoftwaresAnswer) {
  for (const char* software : {"1.14", "1.22"}) {
    SCOPED_TRACE(software);
    // Declared before the rig and therefore destroyed after it, so the simulator has stopped by
    // the time the folder holding its file is removed.
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    sim::FlymasterConfig c;
    c.software = software;
    c.receivedFile = folder.path + "/received.gpx";
    FlymasterRig rig(std::move(c));
    // Lower case and an apostrophe: the newer software echoes them as
    // upper case and a blank; a comma must not split the field.
    WaypointList list = {MakeWaypoint("Col d'Izoard, top of it", 44.820, 6.735, 2360),
                         MakeWaypoint("LZ", -0.5, -170.125, -20, kWaypointAirfield),
                         MakeWaypoint("HIGH", 1, 2, 12000)};
    ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolFlymaster, 0, std::nullopt), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
    EXPECT_TRUE(rig.StatusSeen("3 waypoints sent"));
    EXPECT_EQ(rig.state.LastJobFailed, 0);
    const auto gpx = ReadWholeFile(folder.path + "/received.gpx");
    ASSERT_TRUE(gpx.has_value());
    EXPECT_NE(gpx->find("<wpt lat=\"44.820000\" lon=\"6.735000\">"), std::string::npos) << *gpx;
    // The comma is sent as a blank and the name is cut to 16 characters: "Col d'Izoard" has 12,
    // two blanks and "to" make 16. The instrument keeps the apostrophe and lower case, so the
    // difference in its echo must not count as an error.
    EXPECT_NE(gpx->find("<name>Col d'Izoard  to</name>"), std::string::npos) << *gpx;
    // An altitude of -20 is sent as 0 and one of 12000 as 9999; neither is refused.
    EXPECT_NE(gpx->find("<wpt lat=\"-0.500000\" lon=\"-170.125000\">\n    <ele>0</ele>\n    <name>LZ</name>\n"
                        "    <type>Airfield</type>"),
              std::string::npos)
        << *gpx;
    EXPECT_NE(gpx->find("<ele>9999</ele>"), std::string::npos) << *gpx;
  }
}

// A wrong answer does not stop the upload: both waypoints go out, both are counted as errors, and
// the type of the first is reported. Without any answer it stops at the first waypoint, so none
// counts as sent.
TEST(FlymasterWaypoints, WrongAnswersAreCountedAndSilenceStopsTheUpload) {
  using Answer = sim::FlymasterInstrument::UploadAnswer;
  const struct {
    const char* software;
    Answer answer;
    const char* error;
  } cases[] = {
      {"1.22", Answer::kEcho, "Waypoint upload response error: 2 waypoints sent, 2 errors, first error was type 5"},
      {"1.14", Answer::kAck, "Waypoint upload response error: 2 waypoints sent, 2 errors, first error was type 7"},
      {"1.22", Answer::kNone, "Waypoint upload error: 0 waypoints sent, 0 errors, response timeout"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    sim::FlymasterConfig c;
    // The simulated answer is set against the one the program expects from that software version,
    // which is what makes it wrong.
    c.software = k.software;
    c.uploadAnswer = k.answer;
    FlymasterRig rig(std::move(c));
    WaypointList list = {MakeWaypoint("ONE", 1, 2, 3), MakeWaypoint("TWO", 1, 2, 3)};
    ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolFlymaster, 0, std::nullopt), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), k.error);
    EXPECT_EQ(rig.state.LastJobFailed, 1);
  }
}

TEST(FlymasterWaypoints, NormalisedNames) {
  // Each character that is neither a letter nor a digit becomes one blank, and blanks at the end
  // remain, so the result is as long as the name and can be compared with an echo place by place.
  EXPECT_EQ(FlymasterNormalisedName("Col d'Izoard 2  "), "COL D IZOARD 2  ");
  EXPECT_EQ(FlymasterNormalisedName("a-b_c.9"), "A B C 9");
}

InstrumentSettings Pilot() {
  InstrumentSettings s;
  s.pilotName = "Jane Doe";
  s.competitionNumber = "123";
  s.gliderBrand = "Brand";
  // The model and the CIVL id are left empty on purpose: an empty value must still keep its
  // commas, or the fields after it would move up.
  s.gliderModel = "";
  s.altitudeAlarm = 3500;
  s.competitionId = "1234";
  s.civlId = "";
  return s;
}

TEST(FlymasterSettings, EachCommandSendsItsSentenceToTheModelsThatTakeIt) {
  const struct {
    const char* product;
    int command;
    const char* body;
  } cases[] = {
      {"F1", kFlymasterPilotData, "PFMPLT,Jane Doe,123,Brand,,"},
      {"F1", kFlymasterAltitudeAlarm, "PFMALT,3500,"},
      {"B1NAV", kFlymasterIds, "PFMIDS,1234,,Jane Doe"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    TempFolder folder;
    sim::FlymasterConfig c;
    c.product = k.product;
    c.receivedFile = folder.path + "/received.gpx";
    FlymasterRig rig(std::move(c));
    JobRequest r;
    r.accessType = kWriteSettings;
    // The access type is the same for all settings jobs; this value selects which sentence is
    // sent.
    r.value = k.command;
    r.instrumentSettings = Pilot();
    ASSERT_TRUE(rig.Run(std::move(r)));
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
    EXPECT_EQ(rig.sim.protocol().SettingsReceived(), std::vector<std::string>{k.body});
    // The simulator writes settings to a second file, named after the received file with
    // ".settings" added, one sentence to a line.
    EXPECT_EQ(ReadWholeFile(folder.path + "/received.gpx.settings").value_or(""), std::string(k.body) + "\n");
    EXPECT_EQ(rig.ui.StatusHistory().back(), "Data sent");
    EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  }
}

// Commas, asterisks, dollar signs and line ends shape a sentence, so they are left out of the
// values: "1,2" is sent as "12". Waypoint names differ here, as their commas become blanks.
TEST(FlymasterSettings, NamesAndIdsCannotEndTheSentenceOrStartAnother) {
  InstrumentSettings s;
  s.pilotName = "Doe, J*$\r\nX";
  s.competitionNumber = "1,2";
  s.gliderBrand = "Br*and";
  s.gliderModel = "M$\n";
  // Sent unchanged, this id would end its own sentence and start a power-off command. With the
  // line end and the dollar sign gone it is plain text, "12PFMOFF", and the instrument stays on.
  s.competitionId = "12\r\n$PFMOFF";
  s.civlId = "3*4";
  const struct {
    const char* product;
    int command;
    const char* body;
  } cases[] = {
      {"F1", kFlymasterPilotData, "PFMPLT,Doe JX,12,Brand,M,"},
      {"B1NAV", kFlymasterIds, "PFMIDS,12PFMOFF,34,Doe JX"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    sim::FlymasterConfig c;
    c.product = k.product;
    FlymasterRig rig(std::move(c));
    JobRequest r;
    r.accessType = kWriteSettings;
    r.value = k.command;
    r.instrumentSettings = s;
    ASSERT_TRUE(rig.Run(std::move(r)));
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
    EXPECT_EQ(rig.sim.protocol().SettingsReceived(), std::vector<std::string>{k.body});
    EXPECT_FALSE(rig.sim.protocol().PoweredOff());
  }
}

// The model is known from the product reply, so the refusal comes before any settings sentence is
// sent. The ids command uses the pilot data caption in its message.
TEST(FlymasterSettings, TheWrongModelIsRefusedWithItsCaption) {
  const struct {
    const char* product;
    int command;
    const char* error;
  } cases[] = {
      {"B1NAV", kFlymasterPilotData, "Set pilot data: Command not available for B1 NAV"},
      {"B1NAV", kFlymasterAltitudeAlarm, "Set altitude alarm: Command not available for B1 NAV"},
      {"F1", kFlymasterIds, "Set pilot data: Command available for B1 NAV only"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    sim::FlymasterConfig c;
    c.product = k.product;
    FlymasterRig rig(std::move(c));
    JobRequest r;
    r.accessType = kWriteSettings;
    r.value = k.command;
    r.instrumentSettings = Pilot();
    ASSERT_TRUE(rig.Run(std::move(r)));
    EXPECT_EQ(rig.Errors(), k.error);
    EXPECT_TRUE(rig.sim.protocol().SettingsReceived().empty());
  }
}

TEST(FlymasterSettings, SentenceChecksumsAreLowerCase) {
  InstrumentSettings s;
  s.pilotName = "Zz";
  std::string expected = Sentence("PFMIDS,,,Zz") + "\r\n";
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lowering the whole sentence also changed its header and the name's capital. The first 11
  // characters, "$PFMIDS,,,Z", are put back, which leaves the checksum as the only part whose case
  // can differ from the simulator's framing.
  expected.replace(0, 11, "$PFMIDS,,,Z");
  EXPECT_EQ(FlymasterSettingsSentence(kFlymasterIds, s), expected);
}

}  // namespace
}  // namespace kx::flymaster_test
