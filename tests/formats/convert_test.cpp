/*
 * Exercises ConvertTrackFile and ConvertFile on made-up inputs: round trips, overwriting, error
 * messages and the choice of formats. ConvertTrackFile takes two paths and an overwrite flag;
 * ConvertFile takes a request that can also name the formats, and optionally a registry of formats
 * to choose from. The fixture supplies a scratch folder and a fixed clock, whose time shows up in
 * written IGC text. Results are checked as raw text, as parsed points or both. Where a failed
 * conversion's target is checked, it must be as it was before: absent, or with its old content.
 */
#include "formats/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/clock.h"
#include "core/files.h"
#include "formats/format_rows.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

// The two fixes differ in what a writer could get wrong: north and east against south and west,
// mark V against A, and heights of 450 m against a pressure height of -12 m with a GPS height of
// 0. The G record at the end is there to be left out of the output.
constexpr char kFlight[] =
    "AFLY12X Instrument\r\nHFDTEDATE:020304,01\r\nHFPLTPILOT:Someone\r\n"
    "B0102034530500N00630500EV0045000450\r\nB0102044530501S00630501WA-001200000\r\nGDEADBEEF\r\n";

class ConvertTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  FixedClock clock{1700000000};  // 2023-11-14 22:13:20 UTC
};

TEST_F(ConvertTest, IgcToIgcKeepsTheFixesAndThePilotWithoutASecurityRecord) {
  const std::string in = dir.File("in.igc");
  const std::string out = dir.File("out.igc");
  testing::WriteText(in, kFlight);
  const ConvertOutcome r = ConvertTrackFile(in, out, false, clock);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.message, "2 positions written");
  const std::string text = testing::ReadText(out);
  // This fix went in marked V and comes out marked A, while its time, position and heights stay
  // the same. The line breaks in the search string tie the match to a whole line.
  EXPECT_NE(text.find("\r\nB0102034530500N00630500EA0045000450\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nB0102044530501S00630501WA-001200000\r\n"), std::string::npos);
  EXPECT_NE(text.find("AXKT \r\n"), std::string::npos) << "no instrument text, no serial";
  EXPECT_NE(text.find("HOPLTPILOT: Someone\r\n"), std::string::npos) << "the pilot goes across";
  EXPECT_NE(text.find("LXKT Downloaded 2023-11-14  22:13:20\r\n"), std::string::npos);
  // The input ended in a G record, so this shows both that the old one is not copied and that no
  // new one is made.
  EXPECT_EQ(VerifyIgcSecurity(text, BuiltInIgcSecurityKey()), IgcSecurityCheck::NoRecord);
  const IgcParse a = ParseIgcText(kFlight);
  const IgcParse b = ParseIgcText(text);
  ASSERT_EQ(b.points.size(), a.points.size());
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_EQ(b.points[i].time, a.points[i].time);
    EXPECT_EQ(b.points[i].latitude, a.points[i].latitude);
    EXPECT_EQ(b.points[i].longitude, a.points[i].longitude);
  }
}

TEST_F(ConvertTest, TracksOfSeveralMegabytesGoThereAndBackWhole) {
  // Inputs of 2 MiB and more are read another way than small ones; a long
  // flight across midnight must come back fix for fix from GPX.
  std::string flight = "AXYZ001\r\nHFDTE020304\r\n";
  // Each line is 37 bytes long, 35 characters and the line break, so 70000 of them make 2,590,000
  // bytes, above the 2,097,152 of 2 MiB.
  const int fixes = 70000;
  for (int i = 0; i < fixes; ++i) {
    char line[64];
    // Fixes are one second apart from 80000 s, which is 22:13:20. At i = 6400 the time wraps to 0,
    // and the last fix is at 17:39:59, so midnight is crossed exactly once.
    const int t = (80000 + i) % 86400;
    // The moduli keep each field within its width and range: degrees below 90 and 180, minutes
    // below 60.000. For i = 1 the record is B2213210100001N00100007EA0000100003.
    std::snprintf(line, sizeof line, "B%02d%02d%02d%02d%05d%c%03d%05d%cA%05d%05d\r\n", t / 3600, t / 60 % 60, t % 60,
                  i % 90, i % 60000, i % 3 ? 'N' : 'S', i % 180, (i * 7) % 60000, i % 2 ? 'E' : 'W', i % 5000,
                  (i * 3) % 9000);
    flight += line;
  }
  // Guards the test itself: with a shorter flight it would still pass, but without reaching the
  // reading path for large inputs.
  ASSERT_GE(flight.size(), std::size_t{2} << 20);
  const std::string igc = dir.File("long.igc");
  const std::string gpx = dir.File("long.gpx");
  const std::string back = dir.File("back.igc");
  testing::WriteText(igc, flight);
  ConvertOutcome r = ConvertTrackFile(igc, gpx, false, clock);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.message, std::to_string(fixes) + " positions written");
  // The GPX file is the input of the second leg, so it has to pass the same size for that leg to
  // count.
  ASSERT_GE(testing::ReadText(gpx).size(), std::size_t{2} << 20);
  r = ConvertTrackFile(gpx, back, false, clock);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  const IgcParse a = ParseIgcText(flight);
  const IgcParse b = ParseIgcText(testing::ReadText(back));
  ASSERT_EQ(a.points.size(), static_cast<std::size_t>(fixes));
  ASSERT_EQ(b.points.size(), a.points.size()) << b.error;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    // ASSERT stops at the first fix that differs; EXPECT could report up to 70000 of them.
    ASSERT_EQ(b.points[i].time, a.points[i].time) << i;
    ASSERT_EQ(b.points[i].latitude, a.points[i].latitude) << i;
    ASSERT_EQ(b.points[i].longitude, a.points[i].longitude) << i;
    ASSERT_EQ(b.points[i].altitude, a.points[i].altitude) << i;
  }
}

TEST_F(ConvertTest, AnExistingOutputIsReplacedOnlyWhenAsked) {
  // The capital extension is deliberate input: it must be recognised just as .igc is.
  const std::string in = dir.File("in.IGC");
  const std::string out = dir.File("out.igc");
  testing::WriteText(in, kFlight);
  testing::WriteText(out, "keep me");
  ConvertOutcome r = ConvertTrackFile(in, out, false, clock);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.message.find("File already exists"), std::string::npos) << r.message;
  EXPECT_EQ(testing::ReadText(out), "keep me");
  r = ConvertTrackFile(in, out, true, clock);
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(ParseIgcText(testing::ReadText(out)).points.size(), 2u);
  // Reading whole before writing makes converting a file into itself safe.
  r = ConvertTrackFile(out, out, true, clock);
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(ParseIgcText(testing::ReadText(out)).points.size(), 2u);
}

TEST_F(ConvertTest, FailuresCarryTheFailingStepsMessage) {
  // The B record on the third line breaks off long before its position is complete, which gives
  // the error its line number.
  testing::WriteText(dir.File("bad.igc"), "AXKT\r\nHFDTE010120\r\nB12000045\r\n");
  testing::WriteText(dir.File("empty.igc"), "");
  testing::WriteText(dir.File("good.igc"), kFlight);
  testing::WriteText(dir.File("keep.igc"), "keep");
  // good.txt is never written, yet its row expects the unknown format message and not an opening
  // error: the format is settled before the input is opened. The last row names a folder that does
  // not exist and that the conversion does not create.
  struct Case {
    std::string in, out;
    const char* message;  // a part of it
  } cases[] = {
      {dir.File("bad.igc"), dir.File("o1.igc"), "Pos. error 9 on line 3"},
      {dir.File("empty.igc"), dir.File("o2.igc"), "File is empty"},
      {dir.File("missing.igc"), dir.File("o3.igc"), "Error opening file"},
      {dir.File("good.txt"), dir.File("o4.igc"), "Unknown track file format"},
      {dir.File("good.igc"), dir.File("o5.xyz"), "Unknown track file format"},
      {dir.File("good.igc"), dir.File("o6"), "Unknown track file format"},
      {dir.File("good.igc"), dir.File("no/folder/o7.igc"), "File write error"},
  };
  for (const auto& c : cases) {
    const ConvertOutcome r = ConvertTrackFile(c.in, c.out, false, clock);
    EXPECT_EQ(r.exitCode, 1) << c.in;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_FALSE(FileExists(c.out));
  }
  // Overwriting is allowed here, so only the order of steps, reading before writing, keeps the old
  // content.
  EXPECT_EQ(ConvertTrackFile(dir.File("bad.igc"), dir.File("keep.igc"), true, clock).exitCode, 1);
  EXPECT_EQ(testing::ReadText(dir.File("keep.igc")), "keep") << "a failed read leaves the output alone";
}

TEST_F(ConvertTest, FormatNamesOverrideTheExtensions) {
  testing::WriteText(dir.File("flight.txt"), kFlight);
  ConvertRequest request;
  request.input = dir.File("flight.txt");
  request.output = dir.File("flight.out");
  // Format names match whatever their case, so IGC finds the igc format. Both paths have
  // extensions that would not give the formats wanted here.
  request.from = "IGC";
  request.to = "kml";
  ConvertOutcome r = ConvertFile(request, clock);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.message, "2 positions written");
  const std::string kml = testing::ReadText(request.output);
  EXPECT_NE(kml.find("Pilot: Someone"), std::string::npos) << "the pilot goes into the logbook";

  // And back, by extension, keeping the pilot.
  request = {};
  // The request was reset first because a leftover to of kml would win over the .igc extension of
  // the new output. The input still needs its name, since .out does not tell that it holds KML.
  request.input = dir.File("flight.out");
  request.output = dir.File("back.igc");
  request.from = "kml";
  r = ConvertFile(request, clock);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  const std::string igc = testing::ReadText(request.output);
  EXPECT_NE(igc.find("HOPLTPILOT: Someone\r\n"), std::string::npos) << igc;
  EXPECT_EQ(ParseIgcText(igc).points.size(), 2u);
}

TEST_F(ConvertTest, NamesAndKindsThatDoNotFitAreRefused) {
  testing::WriteText(dir.File("in.igc"), kFlight);
  testing::WriteText(dir.File("in.tnc"), "raw");
  // A bad name is refused even where the extension would have been enough, as in the first two
  // rows. The tnc rows show a format that can be read as a track but not written as one. In the
  // last row from wins over the .igc extension, so IGC text reaches the KML reader and fails
  // there.
  struct Case {
    std::string in, out, from, to;
    const char* message;
  } cases[] = {
      {"in.igc", "o1.igc", "", "nosuch", "Unknown file format name: nosuch (see --formats)"},
      {"in.igc", "o2.igc", "gpx2", "", "Unknown file format name: gpx2"},
      {"in.igc", "o3.tnc", "", "", "The format tnc does not write tracks"},
      {"in.tnc", "o4.igc", "", "", "Missing start record"},
      {"in.igc", "o5.igc", "kml", "", "Unknown BOM before opening tag"},
  };
  for (const auto& c : cases) {
    ConvertRequest request;
    request.input = dir.File(c.in);
    request.output = dir.File(c.out);
    request.from = c.from;
    request.to = c.to;
    const ConvertOutcome r = ConvertFile(request, clock);
    EXPECT_EQ(r.exitCode, 1) << c.out;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_FALSE(FileExists(request.output)) << c.out;
  }
}

// Made-up rows for a format that holds tracks and waypoints (".both": a
// line "W n" holds n waypoints, anything else no track) and one that
// writes waypoints only.
TrackFileRead NoTrack(std::string_view, const TrackReadContext&) {
  TrackFileRead r;
  // This error is what sends ConvertFile on to the waypoint reader of the same format.
  r.error = "No tracks found";
  return r;
}
WaypointFileRead SomeWaypoints(std::string_view text, const WaypointReadContext& context) {
  WaypointFileRead r;
  if (text.substr(0, 2) != "W ") {
    r.error = "No waypoints found";
    return r;
  }
  // The count is the single digit after "W ", so a text that starts that way must go on with a
  // digit. "W 3" gives WP0, WP1 and WP2; "W 12" would give one waypoint.
  for (int i = 0; i < text[2] - '0'; ++i) {
    Waypoint w;
    w.SetIdentifier("WP" + std::to_string(i));
    w.time = CalendarToTrackTime(context.now);
    r.waypoints.push_back(w);
  }
  return r;
}
std::string ListWaypoints(const WaypointList& list, const WaypointWriteContext&) {
  std::string s;
  // One identifier to a line lets the test check number and order of the waypoints with a single
  // text comparison.
  for (const auto& w : list) s += std::string(w.Identifier()) + "\n";
  return s;
}

TEST_F(ConvertTest, AFileWithoutATrackGoesAcrossAsWaypoints) {
  // Functions that are not set mark what a format cannot do: list can neither read nor write
  // tracks, and both can read but write nothing.
  FileFormat both, list;
  both.name = "both";
  both.extension = ".both";
  both.readTrack = NoTrack;
  both.readWaypoints = SomeWaypoints;
  list.name = "list";
  list.extension = ".list";
  list.writeWaypoints = ListWaypoints;
  // Only these three formats exist for the calls below. The real igc format joins the made-up ones
  // as a track reader that has no waypoint writer.
  const FormatRegistry registry({&both, &list, &IgcFormat()});
  testing::WriteText(dir.File("w.both"), "W 3");
  ConvertRequest request;
  request.input = dir.File("w.both");
  request.output = dir.File("w.list");
  ConvertOutcome r = ConvertFile(request, clock, registry);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.message, "3 waypoints written");
  EXPECT_EQ(testing::ReadText(request.output), "WP0\nWP1\nWP2\n");

  // The input is still read as waypoints, so the refusal comes from the target, which takes tracks
  // only.
  request.output = dir.File("w.igc");
  r = ConvertFile(request, clock, registry);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.message, "The format igc does not write waypoints");

  // Here both readers fail, and just one message can be returned.
  testing::WriteText(dir.File("empty.both"), "nothing");
  request.input = dir.File("empty.both");
  request.output = dir.File("e.list");
  r = ConvertFile(request, clock, registry);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.message, "No tracks found") << "the track reader's message comes first";

  // A track has no waypoints to give a format that writes only those.
  testing::WriteText(dir.File("in.igc"), kFlight);
  // The track is read successfully, so there is no turning to waypoints, and the target's missing
  // track writer ends the conversion.
  request.input = dir.File("in.igc");
  request.output = dir.File("in.list");
  r = ConvertFile(request, clock, registry);
  EXPECT_EQ(r.message, "The format list does not write tracks");
}

}  // namespace
}  // namespace kx
