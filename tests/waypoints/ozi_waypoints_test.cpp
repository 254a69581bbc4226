#include "waypoints/ozi_waypoints.h"

#include <gtest/gtest.h>

#include "ui/scripted_ui.h"
#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

constexpr const char* kHeader = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";

WaypointFileRead Read(const std::string& body, Ui* ui = nullptr) {
  return ReadOziWaypoints(std::string(kHeader) + body, ReadContext(ui));
}

TEST(OziWaypoints, GoldenFiles) { wpttest::ExpectGoldenCases("ozi", ReadOziWaypoints, WriteOziWaypoints); }

TEST(OziWaypoints, WriterLineLayout) {
  const WaypointList list = {wpttest::Wpt("TOP", "Summit", 46.5, -8.25, 1000, kWaypointAirfield, 86400)};
  EXPECT_EQ(WriteOziWaypoints(list, WriteContext()),
            "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
            "   1,TOP           ,  46.500000,  -8.250000,32874.0000000,0, 1, 3, 0, 65535,"
            "Summit                                  , 0, 0, 0, 3281\r\n");
}

// Feet to metres, -777 for none, negative heights and the date rules.
TEST(OziWaypoints, AltitudesAndDates) {
  struct Case {
    const char* tail;     // fields 5 onwards
    std::int32_t altitude;
    TrackTime time;       // 1 stands for "now"
  };
  const TrackTime now = CalendarToTrackTime(wpttest::FixedNow());
  const Case cases[] = {
      {"32874.5,0,1,3,0,65535,C,0,0,0,3281", 1000, 86400 + 43200},
      {"32874,0,1,3,0,65535,C,0,0,0,-777", 0, 86400},
      {"32874,0,1,3,0,65535,C,0,0,0,-800", 0, 86400},
      {"32874,0,1,3,0,65535,C,0,0,0,1.6404", 0, 86400},  // 0.49999 m rounds down
      {"32874,0,1,3,0,65535,C,0,0,0,1.6405", 1, 86400},
      {"32874,0,1,3,0,65535,C,0,0,0,1.64", 0, 86400},
      {"32874,0,1,3,0,65535,C", 0, 86400},                // no field 15
      {"32874,0,1,3,0,65535", 0, 86400},                  // no comment either
      {"0,0,1,3,0,65535,C,0,0,0,0", 0, 1},
      {",0,1,3,0,65535,C,0,0,0,0", 0, 1},                  // an empty date is none
      {"100,0,1,3,0,65535,C,0,0,0,0", 0, 0},              // before track time: its first day
      {"32873,5,1,3,0,65535,C,0,0,0,0", 0, 0},
      {"32874\xc2\xa0,0,1,3,0,65535,C", -1, 0},           // not a number
  };
  for (const Case& c : cases) {
    const WaypointFileRead r = Read(std::string("1,A,46.5,8.5,") + c.tail + "\r\n");
    if (c.altitude < 0) {
      EXPECT_EQ(r.error, "Bad line 5") << c.tail;
      continue;
    }
    ASSERT_EQ(r.error, "") << c.tail;
    ASSERT_EQ(r.waypoints.size(), 1u) << c.tail;
    EXPECT_EQ(r.waypoints[0].altitude, c.altitude) << c.tail;
    EXPECT_EQ(r.waypoints[0].time, c.time == 1 ? now : c.time) << c.tail;
  }
}

TEST(OziWaypoints, BadLinesCountOnlyNonEmptyLines) {
  const char* bad[] = {
      "1,A,90,8.5,0,0,1,3,0,65535,C",        // latitude must lie strictly inside
      "1,A,-90,8.5,0,0,1,3,0,65535,C",
      "1,A,46,180,0,0,1,3,0,65535,C",
      "1,A,46,8,-1,0,1,3,0,65535,C",         // an unsigned date
      "1,A,46,8,0,-1,1,3,0,65535,C",         // an unsigned symbol
      "1,A,46,8,0,0,1,3,0",                  // field 10 missing
      "1,,46,8,0,0,1,3,0,65535,C",           // no identifier
      "1,A,4x6,8,0,0,1,3,0,65535,C",
      "1,A,46,8,0,0,1,3,0,65535,C,0,0,0,high",
  };
  for (const char* line : bad) {
    // Two data lines, two blank lines between them: the bad one is line 6.
    const WaypointFileRead r = Read(std::string("1,OK,46,8,0,0,1,3,0,65535,C\r\n\r\n\n") + line + "\r\n");
    EXPECT_EQ(r.error, "Bad line 6") << line;
    EXPECT_EQ(r.caption, "Decoding waypoint file") << line;
    EXPECT_TRUE(r.waypoints.empty()) << line;
  }
}

TEST(OziWaypoints, CommentsAreCleaned) {
  const WaypointFileRead r = Read("1,A,46,8,0,0,1,3,0,65535,   Caf\xc3\xa9 & Bar 12345678901234567890123456789  ,0\r\n");
  ASSERT_EQ(r.waypoints.size(), 1u);
  EXPECT_EQ(r.waypoints[0].Comment(), "Caf-- - Bar 1234567890123456789012345678");
}

// The "Modify waypoint ID" question: Yes repairs one, Yes to All repairs
// the rest without asking, No leaves the waypoint out, Cancel fails the
// line.
TEST(OziWaypoints, InvalidIdentifiersAreOfferedForRepair) {
  const std::string body =
      "1,lake1,46,8,0,0,1,3,0,65535,C\r\n2,top.of,46,8,0,0,1,3,0,65535,C\r\n"
      "3,GOOD,46,8,0,0,1,3,0,65535,C\r\n4,a b,46,8,0,0,1,3,0,65535,C\r\n";
  {
    ScriptedUi ui;
    ui.QueueChoice({0});
    ui.QueueChoice({2});
    ui.QueueChoice({1});
    const WaypointFileRead r = Read(body, &ui);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.waypoints.size(), 3u);
    EXPECT_EQ(r.waypoints[0].Identifier(), "LAKE1");
    EXPECT_EQ(r.waypoints[1].Identifier(), "GOOD");
    EXPECT_EQ(r.waypoints[2].Identifier(), "A");
    EXPECT_EQ(ui.LastChoice().caption, "Modify waypoint ID");
    EXPECT_EQ(ui.LastChoice().prompt, "Modify (-> uppercase or truncate) this ID ?\na b");
    // A Ui without buttons lists them without their mnemonic marks.
    EXPECT_EQ(ui.LastChoice().items, (std::vector<std::string>{"Yes", "Yes to All", "No (skip)", "Cancel"}));
  }
  {
    ScriptedUi ui;
    ui.QueueChoice({1});
    const WaypointFileRead r = Read(body, &ui);
    ASSERT_EQ(r.waypoints.size(), 4u);
    EXPECT_EQ(r.waypoints[1].Identifier(), "TOP-OF");
    int asked = 0;
    for (const auto& rec : ui.Records()) asked += rec.kind == "choice";
    EXPECT_EQ(asked, 1);
  }
  {
    ScriptedUi ui;
    ui.QueueChoice({0});
    ui.QueueChoice({3});
    const WaypointFileRead r = Read(body, &ui);
    EXPECT_EQ(r.error, "Bad line 6");
    EXPECT_TRUE(r.waypoints.empty());
  }
  // Nobody to ask: every repair is taken.
  EXPECT_EQ(Read(body).waypoints.size(), 4u);
}

TEST(OziWaypoints, NumbersIgnoreTheProcessLocale) {
  wpttest::InDecimalCommaLocale([] {
    const std::string text = WriteOziWaypoints(wpttest::SampleList(), WriteContext());
    EXPECT_NE(text.find("  46.543211,   8.123457,"), std::string::npos) << text;
    const WaypointFileRead r = ReadOziWaypoints(text, ReadContext());
    ASSERT_EQ(r.waypoints.size(), 4u);
    EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].latitude), 46.543211, 1e-6);
  });
}

}  // namespace
}  // namespace kx
