/*
 * Checks the OpenAir reader from text to airspace list, both through ParseOpenAirText, which
 * reports errors in its result, and through ParseOpenAir, which shows them in a box and leaves the
 * caller's list alone. The cases cover error messages and their line numbers, the values of each
 * segment kind, class-first and name-first files, lenient reading, text encoding and randomly
 * damaged input. The last tests cover helpers that work on single texts or on a finished list:
 * altitude and class texts, and the numbering of equal names. A scripted user interface supplies
 * the answers and records the boxes, so no test waits for a person.
 */
#include "airspace/openair_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Drops the return value on purpose: callers look at p.error, which is empty on success, and many
// of them expect a failure.
OpenAirParse Parse(std::string_view text, bool lenient = false) {
  OpenAirParse p;
  OpenAirOptions o;
  o.lenient = lenient;
  ParseOpenAirText(text, o, p);
  return p;
}

// One table of the format errors: each text fails with its message naming
// the line, and nothing is kept.
TEST(OpenAirReader, EveryFormatErrorNamesItsLine) {
  const std::string ok = "AC D\nAN ONE\nDP 47:00:00 N 008:00:00 E\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // A fault that shows only when an airspace ends is reported at the line that ends it: a missing
  // name at the next AC, missing segments at the next start or at the last line of the text. The
  // limits are tested from just outside: 90 degrees of latitude, 180 of longitude, a bearing of
  // 361, a radius of 0 or 10001. A centre serves several DB or DA arcs in a row, but a DC after an
  // arc needs its own.
  const Case cases[] = {
      {"AC D\nAN ONE\nAY TMA\n", "Unknown record type on line 3"},
      {ok + "AC D\nDP 47:00:00 N 008:00:00 E\nAC C\n", "Missing airspace name (line 6)"},
      {"AC D\nAN\n", "Missing airspace name (line 2)"},
      {"AN ONE\nAC\n", "Missing airspace name (line 2)"},
      {"AC D\nAN ONE\nAC C\n", "No segments in airspace (line 3)"},
      {"AN ONE\nAL GND\nAN TWO\n", "No segments in airspace (line 3)"},
      {"AC D\nAN ONE\n", "No segments in airspace (line 2)"},
      {"AC D\nAN ONE\nTO\n", "No segments in airspace (line 3)"},
      {ok + "V Q=1\n", "Bad variable assignment format on line 4"},
      {ok + "V X\n", "Bad variable assignment format on line 4"},
      {ok + "V X=\n", "Bad variable assignment format on line 4"},
      {ok + "V D=*\n", "Bad direction format on line 4"},
      {ok + "V D=+1\n", "Bad direction format on line 4"},
      {ok + "V X=47:00:00 N\n", "Bad position format on line 4"},
      {ok + "V X=90:00:00 N 008:00:00 E\n", "Bad position format on line 4"},
      {ok + "DP 47:60:00 N 008:00:00 E\n", "Bad position format on line 4"},
      {ok + "DP 47:00:00 N 180:00:00 E\n", "Bad position format on line 4"},
      {ok + "DP 47:00:00 X 008:00:00 E\n", "Bad position format on line 4"},
      {ok + "DP 47:00 N 008:00:00 E\n", "Bad position format on line 4"},
      {ok + "DP 47:00:00 N 008:00:00 Ex\n", "Bad position format on line 4"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDB 47:01:00 N 008:00:00 E 47:00:00 N 008:01:00 E\n",
       "Bad arc position format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDA 5,0\n", "Bad arc position format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDA 5,0,361\n", "Bad arc position format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDA 5,0,90 x\n", "Bad arc position format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDC 5 Km\n", "Bad radius format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDC 0\n", "Bad radius format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDC 10001\n", "Bad radius format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDC\n", "Bad radius format on line 5"},
      {ok + "V X=47:00:00 N 008:00:00 E\nV X=47:00:00 N 008:00:00 E\n", "Multiple V record types (line 5)"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDP 47:00:00 N 008:00:00 E\n", "Expected a DB or DC record (line 5)"},
      {"AC D\nAN ONE\nDB 47:01:00 N 008:00:00 E, 47:00:00 N 008:01:00 E\n", "Missing centre for DB record (line 3)"},
      {"AC D\nAN ONE\nDA 5,0,90\n", "Missing centre for DB record (line 3)"},
      {"AC D\nAN ONE\nDC 5\n", "Missing centre for DC record (line 3)"},
      // Two arcs on one centre, then a DC: the centre must be set again.
      {ok + "V X=47:00:00 N 008:00:00 E\nDA 5,0,90\nDC 5\n", "Missing centre for DC record (line 6)"},
      {ok + "V X=47:00:00 N 008:00:00 E\n", "Missing DB or DC segment (line 4)"},
      {ok + "V X=47:00:00 N 008:00:00 E\nDB 47:01:00 N 008:00:00 E, 47:00:00 N 008:01:00 E\n"
            "DB 47:00:00 N 008:01:00 E, 46:59:00 N 008:00:00 E\nDP 47:00:00 N 008:00:00 E\n",
       "Expected a DB or DC record (line 7)"},
  };
  for (const Case& c : cases) {
    const OpenAirParse p = Parse(c.text);
    EXPECT_EQ(p.error, c.message) << c.text;
    EXPECT_TRUE(p.airspaces.empty()) << c.text;
  }
}

TEST(OpenAirReader, LinesCountLineFeedsOnlyAndTakeCrLf) {
  // CR LF and a lone CR both end a line; only the line feed counts.
  EXPECT_EQ(Parse("AC D\r\nAN ONE\r\n\r\nXX\r\n").error, "Unknown record type on line 4");
  EXPECT_EQ(Parse("AC D\rAN ONE\rXX\n").error, "Unknown record type on line 1");
  EXPECT_EQ(Parse("* comment\n\n   AC D\n  AN ONE\n   * indented comment\nQQ\n").error,
            "Unknown record type on line 6");
}

TEST(OpenAirReader, ReadsEveryRecordKindWithItsValues) {
  // AY would be an error inside an airspace, but before the first AC it is passed over. AT, SP and
  // SB are accepted and add no segment. The positions mix whole seconds, decimal minutes
  // (46:30.5), decimal degrees (8.25) and lower-case hemisphere letters.
  const char* text =
      "anything before the first airspace is ignored\nAY too\n"
      "AC  ctr\nAN   Alpha    Zone  \nAL   GND\nAH FL95\nAT 47:00:00 N 008:00:00 E\nSP 0,1,0,0,0\nSB 0,0,0\n"
      "DP 46:30:00 N 008:15:00 E\n"
      "V D=-\nV X=46:30.5 N 8.25 E\n"
      "DB 46:31:00N 008:15:00E , 46:30:00 n 008:16:30 e * comment\n"
      "DP 46:29:00 N 008:15:00 E\nV X=46:30.5 N 8.25 E\n"
      "DA 2.5km, 0, 90.5\n"
      "DP 46:29:59.5 S 008:15:00 W\n"
      "V X=46:30:00 N 008:15:00 E\nDC 5\n"
      "\n"
      "AC A\nAN Beta\nAH unlimited\nAL 1500ft AMSL\nV X=47:00:00 N 009:00:00 E\nDC 5km\n"
      "AC Q\nAN Gamma\nV X=47:00:00 N 009:00:00 E\nDC 5,5 km\n";
  const OpenAirParse p = Parse(text);
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.airspaces.size(), 3u);
  CtrRecord a = p.airspaces[0];
  // Runs of spaces inside the name shrink to one, and those at the end go.
  EXPECT_EQ(a.name, "Alpha Zone");
  EXPECT_EQ(a.classText, "ctr");
  EXPECT_EQ(a.classCode, kCtrClassCtr);
  EXPECT_EQ(a.floorText, "GND");
  EXPECT_EQ(a.floorNumber, 0);
  // A flight level counts hundreds of feet, so FL95 becomes 9500 and can be compared with plain
  // altitudes.
  EXPECT_EQ(a.ceilingNumber, 9500);
  EXPECT_EQ(a.startLine, 3);
  // The text gives no warning distance, so this is the value a new airspace starts with.
  EXPECT_EQ(a.warningDistance, 200);
  ASSERT_EQ(a.segments.size(), 6u);
  // Removes the 46:29:00 point, which is there to reset the direction between the two arcs. The
  // indexes below count without it.
  a.segments.erase(a.segments.begin() + 2);
  EXPECT_EQ(a.segments[0].kind, CtrSegmentKind::Point);
  EXPECT_NEAR(a.segments[0].position.lat, 46.5, 1e-12);
  EXPECT_NEAR(a.segments[0].position.lon, 8.25, 1e-12);
  const CtrSegment& db = a.segments[1];
  EXPECT_EQ(db.kind, CtrSegmentKind::ArcByPoints);
  EXPECT_EQ(db.direction, '-');
  // 46:30.5 is 46 degrees and 30.5 minutes, not 30 minutes and 5 seconds.
  EXPECT_NEAR(db.centre.lat, 46.0 + 30.5 / 60, 1e-12);
  EXPECT_NEAR(db.centre.lon, 8.25, 1e-12);
  EXPECT_NEAR(db.start.lat, 46.0 + 31.0 / 60, 1e-12);
  EXPECT_NEAR(db.end.lon, 8.275, 1e-12);
  const CtrSegment& da = a.segments[2];
  EXPECT_EQ(da.kind, CtrSegmentKind::ArcByAngles);
  EXPECT_EQ(da.direction, '+');  // a DP sets it back
  EXPECT_EQ(da.radius, 2500);
  EXPECT_DOUBLE_EQ(da.endBearing, 90.5);
  // South and west become negative, and the sign applies to the whole value: 46:29:59.5 S is half
  // a second short of -46.5.
  EXPECT_NEAR(a.segments[3].position.lat, -(46.5 - 0.5 / 3600), 1e-12);
  EXPECT_NEAR(a.segments[3].position.lon, -8.25, 1e-12);
  EXPECT_EQ(a.segments[4].kind, CtrSegmentKind::Circle);
  // A radius without a unit is in nautical miles of 1852.185 m: 9260.925 m, rounded to whole
  // metres.
  EXPECT_EQ(a.segments[4].radius, 9261);  // 5 NM
  // Unlimited becomes a number above any real ceiling, so comparing altitudes needs no special
  // case. This airspace also gives AH before AL, which the reader accepts.
  EXPECT_EQ(p.airspaces[1].ceilingNumber, 999999);
  EXPECT_EQ(p.airspaces[1].floorNumber, 1500);
  EXPECT_EQ(p.airspaces[1].segments[0].radius, 5000);
  EXPECT_EQ(p.airspaces[2].classCode, kCtrClassQ);
  // A decimal comma works like a point, so 5,5 km is 5500 m.
  EXPECT_EQ(p.airspaces[2].segments[0].radius, 5500);
}

TEST(OpenAirReader, NameFirstFilesStartAirspacesAtEachName) {
  // The first record is a name, so each AN starts an airspace and AC only sets the class. Read
  // class first, the AC after AN TWO would end TWO while it has no segments.
  const OpenAirParse p = Parse(
      "AN ONE\nDP 47:00:00 N 008:00:00 E\n"
      "AN TWO\nAC r\nDP 47:00:00 N 008:00:00 E\n");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.airspaces.size(), 2u);
  EXPECT_EQ(p.airspaces[0].classText, "");
  EXPECT_EQ(p.airspaces[0].classCode, 0);
  EXPECT_EQ(p.airspaces[1].classCode, kCtrClassR);
  EXPECT_EQ(p.airspaces[1].startLine, 3);
}

TEST(OpenAirReader, DyDropsItsAirspaceAndTellsOnce) {
  // The records after DY are broken on purpose: once an airspace is dropped, its remaining lines
  // are passed over unchecked until the next AC.
  const char* text =
      "AC D\nAN ONE\nDP 47:00:00 N 008:00:00 E\n"
      "AC D\nAN CURVE\nV X=47:00:00 N 008:00:00 E\nDY 47:00:00 N 008:00:00 E\nDP garbage\nXX\n"
      "AC D\nAN THREE\nDP 47:00:00 N 008:00:00 E\n";
  ScriptedUi ui;
  AirspaceList list;
  std::vector<std::string> notices;
  EXPECT_EQ(ParseOpenAir(ui, text, {}, list, [&](std::string_view n) {
              notices.emplace_back(n);
              return false;
            }),
            2);
  EXPECT_EQ(list[0].name, "ONE");
  EXPECT_EQ(list[1].name, "THREE");
  EXPECT_EQ(notices, std::vector<std::string>{"CTR at line 4:  DY record (not implemented)"});
}

TEST(OpenAirReader, LenientSkipsNewerRecordsWithOneCountingWarning) {
  const std::string text =
      "AC D\nAY CTR\nAN ONE\nAF 123.450\nAG Tower\nAA NONE\nDP 47:00:00 N 008:00:00 E\n"
      "AC C\nAI abc\nAN TWO\nAX 7000\nDP 47:00:00 N 008:00:00 E\n";
  EXPECT_EQ(Parse(text).error, "Unknown record type on line 2");
  ScriptedUi ui;
  AirspaceList list;
  // The braces set the lenient option. Six records are skipped across the two airspaces (AY, AF,
  // AG, AA, AI and AX), and one box reports the total.
  EXPECT_EQ(ParseOpenAir(ui, text, {true}, list), 2);
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "warning");
  EXPECT_NE(boxes[0].text.find("6 records"), std::string::npos) << boxes[0].text;
  // Lenient mode still refuses what it does not know and bad known records.
  EXPECT_EQ(Parse("AC D\nAN ONE\nZZ\n", true).error, "Unknown record type on line 3");
  EXPECT_EQ(Parse("AC D\nAN ONE\nAY X\nDP 47 N 8 E\n", true).error, "Bad position format on line 4");
}

TEST(OpenAirReader, Utf8StaysAsItIsAndOtherBytesAreWindows1252) {
  const std::string utf8Name = "Z\xC3\xBCrich \xE2\x82\xAC";  // Zürich €
  OpenAirParse p = Parse("AC D\nAN " + utf8Name + "\nDP 47:00:00 N 008:00:00 E\n");
  ASSERT_EQ(p.airspaces.size(), 1u);
  EXPECT_EQ(p.airspaces[0].name, utf8Name);
  // FC and 80 do not form valid UTF-8 here, so they are read as Windows-1252, where they are ü and
  // the euro sign, and the name is stored as UTF-8.
  p = Parse("AC D\nAN Z\xFCrich \x80\nDP 47:00:00 N 008:00:00 E\n");
  ASSERT_EQ(p.airspaces.size(), 1u);
  EXPECT_EQ(p.airspaces[0].name, utf8Name);
  // A cut at 50 bytes never splits a character.
  std::string longName(49, 'A');
  // The name is now 51 bytes. Cutting at 50 would leave the first byte of ü alone, so the whole
  // character goes and 49 bytes stay.
  longName += "\xC3\xBC";
  p = Parse("AC D\nAN " + longName + "\nDP 47:00:00 N 008:00:00 E\n");
  EXPECT_EQ(p.airspaces[0].name, std::string(49, 'A'));
}

TEST(OpenAirReader, ErrorsShowInABoxAndLeaveTheListAlone) {
  ScriptedUi ui;
  // The list starts with an entry so the test can tell an untouched list from one that was
  // emptied.
  AirspaceList list(1);
  list[0].name = "KEEP";
  EXPECT_EQ(ParseOpenAir(ui, "AC D\nAN X\nDC 5\n", {}, list), -1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "KEEP");
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Parsing CTR buffer");
  EXPECT_EQ(boxes[0].text, "Missing centre for DC record (line 3)");
}

// Damaged files of every sort end in a message or a list, never a crash.
TEST(OpenAirReader, DamagedTextNeverCrashes) {
  const std::string base =
      "AC D\nAN ONE\nAL GND\nAH FL95\nDP 47:00:00 N 008:00:00 E\nV D=-\nV X=47:00:00 N 008:00:00 E\n"
      "DB 47:01:00 N 008:00:00 E, 47:00:00 N 008:01:00 E\nV X=47:00:00 N 008:00:00 E\nDA 5,10.5,350\n"
      "V X=47:00:00.5 N 008:00:00,5 E\nDC 2.5 km\n";
  // Mostly characters that mean something to the format, so that damage often gives nearly valid
  // records; the last two bytes cannot stand alone in UTF-8.
  const char alphabet[] = "ACNDPXVBY0123456789:.,+-= *NSEWkm\n\r\x80\xff";
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  unsigned seed = 12345;
  // Unsigned overflow wraps, which this generator relies on. The comma operator returns the second
  // part, 15 bits from the upper half of the new seed, since the low bits of such a generator
  // repeat quickly.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
      const std::size_t at = next() % text.size();
      switch (next() % 3) {
        // The size includes the terminating zero, and the minus one keeps it from being picked.
        case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
        // Removes one to six bytes; erase stops at the end of the text by itself.
        case 1: text.erase(at, 1 + next() % 6); break;
        default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
      }
      // An empty text would make the remainder by text.size() above a division by zero.
      if (text.empty()) text = "A";
    }
    OpenAirParse p;
    const bool ok = ParseOpenAirText(text, {true}, p);
    // The return value and the message must agree, since callers may test either one.
    EXPECT_EQ(ok, p.error.empty());
    if (!ok) {
      EXPECT_GT(p.errorLine, 0) << text;
    }
    parsed += ok ? 1 : 0;
  }
  // Shows that some damaged texts still parse, so the rounds do not exercise the error path alone.
  EXPECT_GT(parsed, 0);
}

TEST(AirspaceTexts, AltitudeNumbersAndHeights) {
  struct Case {
    const char* text;
    std::int32_t number;
    double metres;
  };
  // The number ignores the unit and stops at a comma, so "1,5 km" gives 1, and it is capped at the
  // largest 32-bit value. The height in metres does use the unit: none means metres, ft multiplies
  // by 0.3048, and a flight level or an unknown unit such as "ftx" gives 0.
  const Case cases[] = {
      {"FL95", 9500, 0.0},       {"fl 65", 6500, 0.0},   {"GND", 0, 0.0},
      {"UNLIMITED", 999999, 0.0}, {"unlimited", 999999, 0.0}, {"  3500ft AMSL", 3500, 1066.8},
      {"2000 m", 2000, 2000.0},  {"2000", 2000, 2000.0}, {"1500 FT", 1500, 457.2},
      {"1000ftx", 1000, 0.0},    {"1000 MSL", 1000, 0.0}, {"1,5 km", 1, 1.5},
      {"99999999999", 2147483647, 99999999999.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CtrAltitudeNumber(c.text), c.number) << c.text;
    EXPECT_NEAR(CtrHeightMetres(c.text), c.metres, 1e-6) << c.text;
  }
  EXPECT_EQ(CtrClassCodeOf("ctr"), kCtrClassCtr);
  EXPECT_EQ(CtrClassCodeOf("Ctz"), kCtrClassCtz);
  EXPECT_EQ(CtrClassCodeOf("gp"), kCtrClassGp);
  // Class texts match in upper or lower case, and one that is not in the table gets the code for
  // other classes.
  EXPECT_EQ(CtrClassCodeOf("TMZ"), kCtrClassOther);
}

TEST(EqualCtrNames, NumbersLaterDuplicatesAfterYes) {
  AirspaceList list(5);
  const char* names[] = {"ALPHA", "BETA", "ALPHA", "ALPHA", "BETA"};
  for (int i = 0; i < 5; ++i) list[i].name = names[i];
  ScriptedUi ui;
  // The answer must be queued before the call, which asks while it runs.
  ui.QueueAnswer(kIdYes);
  // The result counts the renamed entries. The first of each name stays as it is, and each name
  // has its own count, so the second BETA becomes BETA(1) although two ALPHAs were numbered before
  // it.
  EXPECT_EQ(FixEqualCtrNames(ui, list), 3);
  EXPECT_EQ(list[2].name, "ALPHA(1)");
  EXPECT_EQ(list[3].name, "ALPHA(2)");
  EXPECT_EQ(list[4].name, "BETA(1)");
  EXPECT_EQ(ui.Records().size(), 1u);  // asked once

  // Both entries are plain ALPHA, because the first in the list was never renamed.
  AirspaceList keep = {list[0], list[0]};
  ScriptedUi no;
  no.QueueAnswer(kIdNo);
  EXPECT_EQ(FixEqualCtrNames(no, keep), 0);
  EXPECT_EQ(keep[1].name, "ALPHA");

  // A full-length name keeps 50 bytes: the number overwrites its end.
  AirspaceList full(2);
  full[0].name = full[1].name = std::string(50, 'N');
  ScriptedUi yes;
  yes.QueueAnswer(kIdYes);
  FixEqualCtrNames(yes, full);
  // The three characters of "(1)" replace the last three of the 50, leaving 47.
  EXPECT_EQ(full[1].name, std::string(47, 'N') + "(1)");
}

}  // namespace
}  // namespace kx
