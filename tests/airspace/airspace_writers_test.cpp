/*
 * Reads small OpenAir texts and checks what the writers make of the resulting airspace list:
 * OpenAir text with arcs, OpenAir text with plain points, GPX tracks and a map script. Output is
 * compared as literal text, or parsed again and compared with the list it came from. The arc form
 * is written from the segments as read, while the point, GPX and script forms need curves turned
 * into chords first. That step can fail, and those writers then return -1 instead of 0.
 */
#include "airspace/airspace_writers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "airspace/openair_reader.h"

namespace kx {
namespace {

// A parse error fails the calling test with the reader's message, but the helper still returns, so
// the caller goes on with the list it gets.
AirspaceList Read(std::string_view text) {
  OpenAirParse p;
  EXPECT_TRUE(ParseOpenAirText(text, {}, p)) << p.error;
  return p.airspaces;
}

// The first airspace has a point, an arc by points, an arc by angles and a second point; the other
// is a single circle. V D=- stands once but also governs the DA, because no DP comes between to
// set the direction back.
const char* kSample =
    "AC CTR\nAN Alpha\nAL GND\nAH FL95\n"
    "DP 46:30:00 N 008:15:00 E\n"
    "V D=-\nV X=46:20:00 N 008:15:00 E\nDB 46:30:00 N 008:15:00 E, 46:20:00 N 008:29:30 E\n"
    "V X=46:20:00 N 008:15:00 E\nDA 3.5, 100, 200.25\n"
    "DP 46:10:00 S 008:15:00 W\n"
    "\n"
    "AC r\nAN Beta\nAL 1000 m\nAH 3500ft AMSL\nV X=46:30:00 N 008:15:00 E\nDC 5\n";

TEST(OpenAirWriter, WritesEachSegmentKindInItsForm) {
  AirspaceList list = Read(kSample);
  for (CtrRecord& r : list) r.selected = true;
  // Radii are kept in whole metres, which shows in the DA line: at 1852.185 m to the mile, 3.5
  // becomes 6482.65 m, is held as 6483 and comes out as 3.5002. The direction is written again
  // before each of the two arcs.
  EXPECT_EQ(WriteOpenAirText(list, true),
            "AC CTR\r\nAN Alpha\r\nAL GND\r\nAH FL95\r\n"
            "DP 46:30:00 N  8:15:00 E\r\n"
            "V D=-\r\nV X=46:20:00 N  8:15:00 E\r\nDB 46:30:00 N  8:15:00 E,  46:20:00 N  8:29:30 E\r\n"
            "V D=-\r\nV X=46:20:00 N  8:15:00 E\r\nDA 3.5002, 100.00, 200.25\r\n"
            "DP 46:10:00 S  8:15:00 W\r\n"
            "\r\n"
            "AC r\r\nAN Beta\r\nAL 1000 m\r\nAH 3500ft AMSL\r\nV X=46:30:00 N  8:15:00 E\r\nDC 5.0000\r\n");
  // The second argument limits the output to selected airspaces, so with Alpha deselected the text
  // starts at Beta.
  list[0].selected = false;
  EXPECT_EQ(WriteOpenAirText(list, true).substr(0, 9), "AC r\r\nAN ");
}

TEST(OpenAirWriter, WhatItWritesReadsBackTheSame) {
  const AirspaceList list = Read(kSample);
  // With false the selection does not matter. Exact equality below holds because the sample's
  // positions are whole seconds and four decimals bring a radius back to the same metre: 3.5002
  // reads as 6483 again.
  const AirspaceList again = Read(WriteOpenAirText(list, false));
  EXPECT_EQ(again.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(again[i].name, list[i].name);
    ASSERT_EQ(again[i].segments.size(), list[i].segments.size());
    for (std::size_t j = 0; j < list[i].segments.size(); ++j) {
      const CtrSegment &a = list[i].segments[j], &b = again[i].segments[j];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.direction, b.direction);
      EXPECT_EQ(a.radius, b.radius);
      EXPECT_EQ(a.position, b.position);
      EXPECT_EQ(a.centre, b.centre);
      EXPECT_EQ(a.end, b.end);
    }
  }
  // An airspace without a class cannot start with an empty AC line: the
  // file then starts each airspace with its name.
  const AirspaceList noClass = Read("AN One\nDP 46:30:00 N 008:15:00 E\nAN Two\nAC D\nDP 46:30:00 N 008:15:00 E\n");
  const AirspaceList back = Read(WriteOpenAirText(noClass, false));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].classText, "");
  // The AC after AN Two has to fill in that airspace's class, not start a third airspace.
  EXPECT_EQ(back[1].classText, "D");
}

TEST(OpenAirWriter, PositionsRoundToWholeSeconds) {
  EXPECT_EQ(FormatCtrPosition({46.5, 8.25}), "46:30:00 N  8:15:00 E");
  EXPECT_EQ(FormatCtrPosition({-0.5 / 3600, -179.9998}), "0:00:01 S  179:59:59 W");  // half a second rounds up
  // 59.96 seconds round to 60, which must carry into the minutes and not print as 47:00:60. A zero
  // longitude counts as east.
  EXPECT_EQ(FormatCtrPosition({47.0 + 59.96 / 3600, 0}), "47:01:00 N  0:00:00 E");
}

TEST(OpenAirWriter, EditFormAndTemplateReadBack) {
  const AirspaceList list = Read(kSample);
  // The edit form puts a line starting with an asterisk before its records; the reader takes such
  // lines as comments, so the form parses unchanged.
  const std::string edit = WriteOpenAirEditText(list[1]);
  EXPECT_EQ(edit.rfind("*Airspace category\r\nAC r\r\n*Airspace name\r\nAN Beta\r\n", 0), 0u);
  EXPECT_EQ(Read(edit)[0].segments, list[1].segments);
  const AirspaceList fresh = [] {
    OpenAirParse p;
    // The reader refuses an airspace without segments, so a point is added to the template's text.
    ParseOpenAirText(NewCtrTemplate() + "DP 46:30:00 N 008:15:00 E\r\n", {}, p);
    return p.airspaces;
  }();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].name, "Put airspace name here");
}

TEST(OpenAirWriter, OutlineFormHasOnlyPoints) {
  AirspaceList list = Read(kSample);
  list[1].selected = true;
  std::string text;
  ASSERT_EQ(WriteOpenAirOutline(list, 10, text), 0);
  const AirspaceList back = Read(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "Beta");
  // A chord that strays at most 10 m from a 9261 m circle spans about 0.093 radians, and a full
  // turn holds about 67.6 of them, hence 68. The extra point repeats the first to close the ring.
  EXPECT_EQ(back[0].segments.size(), 69u);  // 68 chords for 9261 m
  for (const CtrSegment& s : back[0].segments) EXPECT_EQ(s.kind, CtrSegmentKind::Point);
  // A failing outline writes nothing.
  list[0].selected = true;
  // Alpha keeps one point, too few for an outline. Beta could still be written, but one failure
  // empties the whole text, including what the earlier call left in it.
  list[0].segments.resize(1);
  EXPECT_EQ(WriteOpenAirOutline(list, 10, text), -1);
  EXPECT_TRUE(text.empty());
}

// The fuzzer's find: an arc from Geneva to the far south Pacific. Its
// outline is refused by every writer instead of written as positions of
// 10^18 degrees.
TEST(OpenAirWriter, AnArcRoundTheGlobeHasNoOutlineToWrite) {
  const std::string text =
      "AC CTR\r\nAN Z\xC3\xBCrich CTR <1>\r\nAL GND\r\nAH 3500ft AMSL\r\nV X=47:27:30 N  8:33:00 E\r\n"
      "DC 5.0000\r\n\r\n"
      "AC r\r\nAN Gen\xC3\xA8ve \"West\"\r\nAL 1000 m\r\nAH FL95\r\nDP 46:15:00 N  6:00:00 E\r\n"
      "DP 46:20:00 N  6:05:00 E\r\nV D=-\r\nV X=46:15:00 N  6:05:00 E\r\n"
      "DB 46:20:00 N  6:05:00 E,  46:15:00 S  170:00:00 W\r\nV X=45:05:00 S  170:05:00 W\r\nDC 1.9998\r\n";
  OpenAirParse parse;
  ASSERT_TRUE(ParseOpenAirText(text, {}, parse)) << parse.error;
  ASSERT_EQ(parse.airspaces.size(), 2u);
  std::string out;
  // Nothing is selected here, so the last argument must be false for the airspaces to be tried at
  // all.
  EXPECT_EQ(WriteOpenAirOutline(parse.airspaces, 10, out, false), -1);
  EXPECT_TRUE(out.empty());
  const int rows[] = {0, 1};
  EXPECT_EQ(ExportCtrGpx(parse.airspaces, rows, 10, {}, out), -1);
  EXPECT_EQ(ExportCtrMapScript(parse.airspaces, rows, 10, out), -1);
  // Rows are indexes into the list, and an airspace that is not among them cannot make the export
  // fail.
  const int first[] = {0};
  EXPECT_EQ(ExportCtrGpx(parse.airspaces, first, 10, {}, out), 0) << "the other airspace still has its outline";
}

TEST(GpxExport, TracksCarryNamesHeightsAndEscapedText) {
  AirspaceList list = Read(kSample);
  list[1].name = "B<&\"eta Z\xC3\xBCrich";
  std::string gpx;
  const int rows[] = {1};
  // The time stamp takes the year, the month and then the fourth to seventh values; the third does
  // not appear in it.
  ASSERT_EQ(ExportCtrGpx(list, rows, 10, CalendarTime{2024, 5, 0, 17, 9, 8, 7, 0}, gpx), 0);
  EXPECT_NE(gpx.find("    <name>B&lt;&amp;&quot;eta Z\xC3\xBCrich</name>\r\n"), std::string::npos);
  EXPECT_NE(gpx.find("<time>2024-05-17T09:08:07Z</time>"), std::string::npos);
  // The elevation is the ceiling in metres, 3500 ft times 0.3048, and the depth below is the
  // floor, 1000 m.
  EXPECT_NE(gpx.find("        <ele>1066.800000</ele>\r\n"), std::string::npos);
  EXPECT_NE(gpx.find("            <gpxx:Depth>1000.000000</gpxx:Depth>\r\n"), std::string::npos);
  EXPECT_NE(gpx.find("<gpxx:DisplayColor>Transparent</gpxx:DisplayColor>"), std::string::npos);
  std::size_t points = 0;
  for (std::size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) ++points;
  EXPECT_EQ(points, 69u);
  EXPECT_NE(gpx.find("    <bounds maxlat=\""), std::string::npos);
  EXPECT_EQ(gpx.substr(gpx.size() - 10), "\r\n</gpx>\r\n");
}

TEST(MapScript, OrdersColoursAndEscapesForTheScript) {
  AirspaceList list = Read(kSample);
  list[0].name = "It's a \\ <test>";
  std::string js;
  const int rows[] = {0, 1};
  ASSERT_EQ(ExportCtrMapScript(list, rows, 10, js), 0);
  EXPECT_EQ(js.substr(0, 29), "function addAirspace(map) {\r\n");
  // The class's step goes into the low byte of both colours and adds a hundredth to an opacity of
  // 0.10: step 9 for CTR gives 09 and 0.19, step 12 for the unknown class gives 0C and 0.22.
  EXPECT_NE(js.find("// Airspace A:   Fillcolor #00FF00, strokeColor #FF0000, fillOpacity: 0.10\r\n"), std::string::npos);
  EXPECT_NE(js.find("// Airspace CTR: Fillcolor #00FF09, strokeColor #FF0009, fillOpacity: 0.19\r\n"), std::string::npos);
  EXPECT_NE(js.find("// Airspace ?:   Fillcolor #00FF0C, strokeColor #FF000C, fillOpacity: 0.22\r\n\r\n"), std::string::npos);
  // Beta has the higher floor (1000 against GND), so it comes first.
  EXPECT_LT(js.find("// Beta"), js.find("// It"));
  EXPECT_NE(js.find("strokeColor: \"#FF0009\", strokeOpacity: 0.5, strokeWeight: 1, fillColor: \"#00FF09\", "
                    "fillOpacity: 0.19});"),
            std::string::npos);
  // These are the plain numbers from the altitude texts, without unit conversion: 1000 from "1000
  // m" and 3500 from "3500ft AMSL".
  EXPECT_NE(js.find("polygon.altLow  = 1000;\r\npolygon.altHigh = 3500;\r\n"), std::string::npos);
  // The name is escaped twice, for HTML (the angle brackets) and for the quoted script string (the
  // apostrophe and backslash).
  EXPECT_NE(js.find("attachPolygonInfoBox(polygon, infoBox, 'It\\'s a \\\\ &lt;test&gt;<br />FL95 - GND');"),
            std::string::npos);
  EXPECT_EQ(js.substr(js.size() - 3), "}\r\n");
}

TEST(MapScript, PolylineEncodingAndEscapes) {
  // The format's own published example.
  EXPECT_EQ(EncodePolyline({{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}), "_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  // A final group of 29 is a backslash, which the script string doubles.
  const std::string enc = EncodePolyline({{0.00015, 0}});
  // 0.00015 degrees is 15 steps of 0.00001; doubled to 30 and raised by 63 it is character 93, the
  // closing bracket. For -15 the doubled value is inverted to 29, giving 92, the backslash.
  EXPECT_EQ(enc, "]?");
  EXPECT_EQ(EncodePolyline({{-0.00015, 0}}), "\\?");
  EXPECT_EQ(JsEscaped(EncodePolyline({{-0.00015, 0}})), "\\\\?");
  // A raw line feed would break the script's string literal, and U+2028 counts as a line end in
  // JavaScript too, so both are written as escapes.
  EXPECT_EQ(JsEscaped("a'b\"c\\d\ne\xE2\x80\xA8"), "a\\'b\\\"c\\\\d\\x0Ae\\u2028");
}

}  // namespace
}  // namespace kx
