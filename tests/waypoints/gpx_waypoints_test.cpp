// The GPX waypoint file: the writer's lines, the reader's rules for names,
// comments, types, times and heights, the "Modify waypoint ID" question,
// and the round trip.
#include <gtest/gtest.h>

#include "track_files/gpx_test_support.h"
#include "track_files/kml_reader.h"
#include "ui/scripted_ui.h"
#include "waypoints/gpx_waypoints.h"

namespace kx {
namespace {

using gpxtest::FixedNow;

// 2007-08-10 10:00:00, as the writer's time lines below show it.
constexpr TrackTime kAugust10 = kmltest::kAugust10;

// Takes degrees and stores semicircles, the integer unit of a waypoint's position. Every waypoint
// gets the same fixed time, so the expected texts do not depend on the clock.
Waypoint Make(const char* id, const char* comment, double lat, double lon, std::int32_t altitude,
              std::int32_t type = kWaypointPoint) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = kmltest::DegToSemi(lat);
  w.longitude = kmltest::DegToSemi(lon);
  w.altitude = altitude;
  w.time = kAugust10;
  w.type = type;
  return w;
}

// Writes the list with a fixed "now" and, where xmllint is installed, has it check the result, so
// each test that writes also checks the XML. The check is an EXPECT because the fatal ASSERT
// macros do not compile in a function that returns a value.
std::string Written(const WaypointList& list) {
  WaypointWriteContext c;
  c.now = FixedNow();
  std::string text = WriteGpxWaypoints(list, c);
  if (kmltest::HaveTool("xmllint")) {
    const std::string problems = gpxtest::XmllintProblems(text);
    EXPECT_TRUE(problems.empty()) << problems << "\n" << text;
  }
  return text;
}

// Reads with the same fixed "now" as Written, which is the time a waypoint without one receives.
// With a null ui nobody can be asked, and names that break the rules are modified without a
// question.
WaypointFileRead Read(const std::string& text, Ui* ui = nullptr) {
  WaypointReadContext c;
  c.ui = ui;
  c.now = FixedNow();
  return ReadGpxWaypoints(text, c);
}

// A GPX text holding the given wpt elements.
std::string GpxWith(std::initializer_list<const char*> waypoints) {
  // The elements go directly under the root, the only place where the reader counts a wpt. Callers
  // can pass broken or nested elements, as nothing here looks at them.
  std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">\n";
  for (const char* w : waypoints) s += std::string(w) + "\n";
  return s + "</gpx>\n";
}

TEST(GpxWaypointWriter, WritesEachWaypointAndMarksOnlyAirports) {
  const std::string text =
      Written({Make("TAKEOF", "Takeoff north", 46.5, 8.25, 1520), Make("LZ-1", "Landing", -45.5, -0.75, -3,
                                                                        kWaypointAirfield)});
  // The bounds combine both waypoints: the minimum of each axis comes from LZ-1 and the maximum
  // from TAKEOF.
  EXPECT_NE(text.find("    <bounds minlat=\"-45.500000\" minlon=\"-0.750000\" maxlat=\"46.500000\" "
                      "maxlon=\"8.250000\"/>\r\n"),
            std::string::npos);
  // 15 is the length of the searched text: two blanks, the 11 characters of </metadata> and the
  // line end. What is left starts at the first wpt.
  const std::string body = text.substr(text.find("  </metadata>\r\n") + 15);
  // The comment is written twice, as cmt and as desc. An airfield differs from a point only by its
  // type line, as both carry the same symbol.
  EXPECT_EQ(body, gpxtest::Lines({"  <wpt lat=\"46.500000\" lon=\"8.250000\">", "    <ele>1520.0</ele>",
                                  "    <time>2007-08-10T10:00:00</time>", "    <name>TAKEOF</name>",
                                  "    <cmt>Takeoff north</cmt>", "    <desc>Takeoff north</desc>",
                                  "    <sym>Dot</sym>", "  </wpt>", "  <wpt lat=\"-45.500000\" lon=\"-0.750000\">",
                                  "    <ele>-3.0</ele>", "    <time>2007-08-10T10:00:00</time>",
                                  "    <name>LZ-1</name>", "    <cmt>Landing</cmt>", "    <desc>Landing</desc>",
                                  "    <sym>Dot</sym>", "    <type>Airport</type>", "  </wpt>", "</gpx>"}));
}

TEST(GpxWaypointWriter, EscapesTextsFromInstrumentsAndOtherFiles) {
  // Records from an instrument are not bound to the identifier rules.
  const std::string text = Written({Make("A&<\"'", "x > y & \xE9t\xE9 \x02", 1, 2, 3)});
  EXPECT_NE(text.find("<name>A&amp;&lt;&quot;&apos;</name>"), std::string::npos) << text;
  // The single byte E9 comes out as the two UTF-8 bytes of the same letter. The control character
  // 02, which XML 1.0 does not allow, becomes a blank, hence the two blanks before the closing
  // tag.
  EXPECT_NE(text.find("<cmt>x &gt; y &amp; \xC3\xA9t\xC3\xA9  </cmt>"), std::string::npos) << text;
}

TEST(GpxWaypoints, RoundTripKeepsEveryField) {
  // Covers a southern and western position just short of the 180 degree line, a negative height,
  // and a waypoint with an empty comment at zero position and height.
  WaypointList list = {Make("TAKEOF", "Takeoff north", 46.5, 8.25, 1520),
                       Make("LZ-1", "Landing field 2", -45.5, -179.999999, -3, kWaypointAirfield),
                       Make("X", "", 0, 0, 0)};
  // One second less than a day later, 09:59:59 on the next date, so that both the date and the
  // time of day must survive.
  list[1].time = kAugust10 + 86399;
  const WaypointFileRead r = Read(Written(list));
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.waypoints.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Waypoint& a = list[i];
    const Waypoint& b = r.waypoints[i];
    EXPECT_EQ(b.Identifier(), a.Identifier()) << i;
    EXPECT_EQ(b.Comment(), a.Comment()) << i;
    // A semicircle is 180/2^31 degrees, so half of the sixth decimal, 0.5e-6 degrees, is about 6
    // units. The limit of 12 is twice that.
    EXPECT_NEAR(b.latitude, a.latitude, 12) << i;
    EXPECT_NEAR(b.longitude, a.longitude, 12) << i;
    EXPECT_EQ(b.altitude, a.altitude) << i;
    EXPECT_EQ(b.time, a.time) << i;
    EXPECT_EQ(b.type, a.type) << i;
  }
}

TEST(GpxWaypointReader, FieldRules) {
  // Each element is read on its own and all its fields are compared. In the first, 12:00 at +02:00
  // is 10:00, the value of kAugust10. In the second, the blank desc gives way to cmt, the name
  // loses its outer blanks, and a type other than airport leaves a plain point. In the last, "Caf-
  // -Z- d-j- vu " takes 17 characters, so 23 of the 25 digits fit into 40.
  const struct {
    const char* wpt;
    const char* id;
    const char* comment;
    std::int32_t altitude;
    std::int32_t type;
    TrackTime time;
  } cases[] = {
      // desc before cmt; type in any case; zone applied; no time: the moment of reading.
      {R"(<wpt lat="1" lon="2"><name>AB1</name><cmt>from cmt</cmt><desc>from desc</desc><type>airport</type>)"
       R"(<time>2007-08-10T12:00:00+02:00</time></wpt>)",
       "AB1", "from desc", 0, kWaypointAirfield, kAugust10},
      {R"(<wpt lat="1" lon="2"><name> AB1  </name><cmt>only &amp; cmt</cmt><desc> </desc><type>Field</type></wpt>)",
       "AB1", "only - cmt", 0, kWaypointPoint, CalendarToTrackTime(FixedNow())},
      // Heights: whole metres, halves away from zero.
      {R"(<wpt lat="1" lon="2"><name>H</name><ele>12.5</ele></wpt>)", "H", "", 13, kWaypointPoint,
       CalendarToTrackTime(FixedNow())},
      {R"(<wpt lat="1" lon="2"><name>H</name><ele>-3.7</ele></wpt>)", "H", "", -4, kWaypointPoint,
       CalendarToTrackTime(FixedNow())},
      {R"(<wpt lat="1" lon="2"><name>H</name><ele>-3.0</ele></wpt>)", "H", "", -3, kWaypointPoint,
       CalendarToTrackTime(FixedNow())},
      // Every character the comment does not keep is one '-', a character
      // of several bytes too, and the cut at 40 counts characters.
      {R"(<wpt lat="1" lon="2"><name>C</name>)"
       R"(<desc>Caf&#233; &lt;Z&gt; d&#xE9;j&#xE0; vu 1234567890123456789012345</desc></wpt>)",
       "C", "Caf- -Z- d-j- vu 12345678901234567890123", 0, kWaypointPoint, CalendarToTrackTime(FixedNow())},
  };
  for (const auto& c : cases) {
    const WaypointFileRead r = Read(GpxWith({c.wpt}));
    ASSERT_EQ(r.waypoints.size(), 1u) << c.wpt << ": " << r.error;
    const Waypoint& w = r.waypoints[0];
    EXPECT_EQ(w.Identifier(), c.id) << c.wpt;
    EXPECT_EQ(w.Comment(), c.comment) << c.wpt;
    EXPECT_EQ(w.altitude, c.altitude) << c.wpt;
    EXPECT_EQ(w.type, c.type) << c.wpt;
    EXPECT_EQ(w.time, c.time) << c.wpt;
    // Computed by the same conversion from radians, so the integers can be compared without a
    // tolerance.
    EXPECT_EQ(w.latitude, RadiansToSemicircles({1 * kDegToRad, 2 * kDegToRad}).lat) << c.wpt;
  }
}

TEST(GpxWaypointReader, WindowsBytesInANameAreOneCharacterEach) {
  // Not valid UTF-8: the bytes are Windows-1252, one character each.
  ScriptedUi ui;
  // The name holds a blank and a lower case letter, so the reader asks once; 0 answers Yes.
  ui.QueueChoice({0});
  const WaypointFileRead r =
      Read(GpxWith({"<wpt lat=\"1\" lon=\"2\"><name>\xE9t\x80 b</name><desc>\xE9t\x80</desc></wpt>"}), &ui);
  ASSERT_EQ(r.waypoints.size(), 1u) << r.error;
  // The first and third characters become '-', the t turns into upper case, and the name ends at
  // the blank. The comment below keeps its lower case t.
  EXPECT_EQ(r.waypoints[0].Identifier(), "-T-");
  EXPECT_EQ(r.waypoints[0].Comment(), "-t-");
  // The question shows the name as it was before the repair, blank and b included, with the
  // Windows bytes converted to UTF-8.
  EXPECT_NE(ui.LastChoice().prompt.find("\xC3\xA9t\xE2\x82\xAC b"), std::string::npos) << ui.LastChoice().prompt;
}

TEST(GpxWaypointReader, ModifyIdQuestion) {
  // Three names need a repair, each for its own reason: "lake one" ends at its blank, TOOLONGID is
  // cut to six characters, and b&d becomes B-D. OK is valid and sits between them to show that it
  // passes without a question.
  const std::string text = GpxWith({R"(<wpt lat="1" lon="2"><name>lake one</name></wpt>)",
                                    R"(<wpt lat="1" lon="2"><name>TOOLONGID</name></wpt>)",
                                    R"(<wpt lat="1" lon="2"><name>OK</name></wpt>)",
                                    R"(<wpt lat="1" lon="2"><name>b&amp;d</name></wpt>)"});
  auto ids = [](const WaypointFileRead& r) {
    std::vector<std::string> v;
    for (const auto& w : r.waypoints) v.emplace_back(w.Identifier());
    return v;
  };
  {
    // Yes, No (skip), Yes: a valid name is not asked about.
    ScriptedUi ui;
    // The queued numbers are positions in the button list checked below: 0 Yes, 1 Yes to All, 2 No
    // (skip), 3 Cancel. They are used in the order of the questions.
    ui.QueueChoice({0});
    ui.QueueChoice({2});
    ui.QueueChoice({0});
    const WaypointFileRead r = Read(text, &ui);
    EXPECT_EQ(ids(r), (std::vector<std::string>{"LAKE", "OK", "B-D"}));
    // The last question is the third one, about b&d. The entity is already decoded in the prompt.
    const ChoiceRequest q = ui.LastChoice();
    EXPECT_EQ(q.caption, "Modify waypoint ID");
    EXPECT_EQ(q.prompt, "Modify (-> uppercase or truncate) this ID ?\nb&d");
    EXPECT_EQ(q.items, (std::vector<std::string>{"Yes", "Yes to All", "No (skip)", "Cancel"}));
  }
  {
    ScriptedUi ui;
    // A single answer is queued for three faulty names, because Yes to All also settles the later
    // ones. The count of "choice" records below confirms that one question was put.
    ui.QueueChoice({1});
    const WaypointFileRead r = Read(text, &ui);
    EXPECT_EQ(ids(r), (std::vector<std::string>{"LAKE", "TOOLON", "OK", "B-D"}));
    int asked = 0;
    for (const auto& rec : ui.Records()) asked += rec.kind == "choice";
    EXPECT_EQ(asked, 1);
  }
  {
    ScriptedUi ui;
    ui.QueueChoice({0});
    // Cancelling at the second name also discards LAKE, which had been accepted. It is reported by
    // the cancelled flag alone, with no error text.
    ui.QueueChoice({3});
    const WaypointFileRead r = Read(text, &ui);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(r.waypoints.empty());
  }
  // Nobody to ask: every name is modified.
  EXPECT_EQ(ids(Read(text)), (std::vector<std::string>{"LAKE", "TOOLON", "OK", "B-D"}));
}

TEST(GpxWaypointReader, RefusesWithTheMessageOfTheFirstFault) {
  // The messages tell similar faults apart: with lat and lon both absent the position is missing,
  // while a lone lon gives a latitude error. An out-of-range -90.1 and a number with a trailing
  // letter, 2x, count as bad too. Waypoints are numbered from 1, and a name of blanks is a missing
  // name.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "No tags found"},
      {"junk<?xml version=\"1.0\"?><gpx/>", "Unknown BOM before opening tag '<?xml>'"},
      {"<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt></gpx>", "Missing opening tag '<?xml>'"},
      {"<?xml version=\"1.0\"?><gpx><wpt></gpx>", "Tag <wpt> is terminated by </gpx>"},
      {GpxWith({"<wpt><name>A</name></wpt>"}), "Missing position data for waypoint 1"},
      {GpxWith({R"(<wpt lat="1" lon="2"><name>A</name></wpt>)", R"(<wpt lat="1" lon="2"/>)"}),
       "Missing name data for waypoint 2"},
      {GpxWith({R"(<wpt lat="1" lon="2"><name>  </name></wpt>)"}), "Missing name data for waypoint 1"},
      {GpxWith({R"(<wpt lat="1" lon="2"><name>A</name><time>noon</time></wpt>)"}), "Bad time data for waypoint 1"},
      {GpxWith({R"(<wpt lat="1" lon="2"><name>A</name><ele>high</ele></wpt>)"}), "Bad height data for waypoint 1"},
      {GpxWith({R"(<wpt lon="2"><name>A</name></wpt>)"}), "Missing/bad latitude data in waypoint 1"},
      {GpxWith({R"(<wpt lat="-90.1" lon="2"><name>A</name></wpt>)"}), "Missing/bad latitude data in waypoint 1"},
      {GpxWith({R"(<wpt lat="1" lon="2x"><name>A</name></wpt>)"}), "Missing/bad longitude data in waypoint 1"},
  };
  for (const auto& c : cases) {
    const WaypointFileRead r = Read(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.caption, "Parsing waypoint file") << c.text;
    // A fault in a later waypoint also drops the good ones before it, as in the case that fails at
    // waypoint 2.
    EXPECT_TRUE(r.waypoints.empty()) << c.text;
  }
  // A file without waypoints is no error: an empty list.
  const WaypointFileRead empty = Read(GpxWith({}));
  EXPECT_TRUE(empty.error.empty());
  EXPECT_TRUE(empty.waypoints.empty());
}

// A route point and a wpt nested in extensions must not show up in the list, although both have a
// position and a name.
TEST(GpxWaypointReader, OnlyWaypointsDirectlyUnderTheRootCount) {
  const WaypointFileRead r =
      Read(GpxWith({R"(<wpt lat="1" lon="2"><name>TOP</name></wpt>)",
                    R"(<rte><rtept lat="3" lon="4"><name>RTE</name></rtept></rte>)",
                    R"(<extensions><wpt lat="5" lon="6"><name>DEEP</name></wpt></extensions>)"}));
  ASSERT_EQ(r.waypoints.size(), 1u) << r.error;
  EXPECT_EQ(r.waypoints[0].Identifier(), "TOP");
}

TEST(GpxWaypoints, GoldenFiles) {
  const auto inputs = gpxtest::GoldenInputs("gpx/waypoints", ".kml");
  // An empty set of inputs would let the loop pass without checking anything.
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    const auto kml = ReadWholeFile(input.string());
    ASSERT_TRUE(kml.has_value()) << input;
    ScriptedUi ui;
    // The fixed moment is handed in here as well, so the golden files do not change with the day
    // of the run.
    const KmlWaypointRead read = ReadKmlWaypoints(ui, *kml, false, CalendarToTrackTime(FixedNow()));
    ASSERT_GT(read.count, 0) << input << ": " << read.error;
    WaypointList list;
    // The KML reader has a waypoint type of its own, so each is copied field by field, and its
    // airfield flag becomes the type that decides whether the writer adds the Airport line.
    for (const KmlWaypoint& k : read.waypoints) {
      Waypoint w;
      w.SetIdentifier(k.identifier);
      w.SetComment(k.comment);
      w.latitude = k.latitude;
      w.longitude = k.longitude;
      w.altitude = k.altitude;
      w.time = k.time;
      w.type = k.airfield ? kWaypointAirfield : kWaypointPoint;
      list.push_back(w);
    }
    // replace_extension changes the path in place, so it works on a copy. The expected GPX file
    // lies beside the KML under the same name.
    auto golden = input;
    gpxtest::ExpectGolden(golden.replace_extension(".gpx"), Written(list));
  }
}

}  // namespace
}  // namespace kx
