/*
 * Checks how IGC flight logs are decoded, from a single B record up to a whole file on disk.
 * ParseIgcBRecord and ParseIgcDate come first, because the numbered messages of ParseIgcText
 * repeat their negative codes without the sign and add a line number. ReadIgcTrack puts the raw
 * text and some flags beside the parsed points, while its overload with a ui and ReadIgcFileForJob
 * turn an error into a message box. The record tests cut or overwrite parts of one valid fix, and
 * a round trip through the writer shows that points survive both directions.
 */
#include "track_files/igc_reader.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/files.h"
#include "track_files/igc_writer.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using testing::Cal;
using testing::SemiOfMilliMinutes;

// The record without its leading B, 34 characters: time at 0 to 5, latitude at 6 to 12 with N at
// 13, longitude at 14 to 21 with E at 22, the validity letter at 23, then two altitudes of five
// characters in metres, pressure first. The indexes used by the tests below count from here, so
// they are one less than in a full line.
constexpr char kFix[] = "1200004530500N00630500EA0045000450";

// Works on its own copy, so the base record stays intact for the next case. The index must lie
// inside the string.
std::string WithChar(std::string s, std::size_t i, char c) {
  s[i] = c;
  return s;
}

TEST(IgcBRecordParse, DecodesTheFields) {
  TrackPoint p;
  // Filled with other values first, so the zeros expected below prove that the parser resets both
  // fields instead of leaving them alone.
  p.flags = 7;
  p.depth = 3.0f;
  ASSERT_EQ(ParseIgcBRecord(kFix, p), 0);
  // The record carries no date, so its time is seconds since midnight. Pressure altitude stays in
  // metres, but the GNSS altitude is stored in decimetres: 00450 becomes 4500.
  EXPECT_EQ(p.time, 12u * 3600);
  EXPECT_EQ(p.latitude, SemiOfMilliMinutes(45 * 60000 + 30500));
  EXPECT_EQ(p.longitude, SemiOfMilliMinutes(6 * 60000 + 30500));
  EXPECT_EQ(p.pressureAltitude, 450);
  EXPECT_EQ(p.altitude, 4500);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.depth, 0.0f);

  TrackPoint q;
  // The southern and western letters only flip the sign. A minus takes one of the five altitude
  // characters, so -0012 is -12, and the text after character 33 is ignored.
  ASSERT_EQ(ParseIgcBRecord("2359594530500S00630500WV-001200000123EXT", q), 0);
  EXPECT_EQ(q.time, 86399u);
  EXPECT_EQ(q.latitude, -p.latitude);
  EXPECT_EQ(q.longitude, -p.longitude);
  EXPECT_EQ(q.pressureAltitude, -12);
  EXPECT_EQ(q.altitude, 0);

  // The validity letter is not judged.
  TrackPoint v;
  ASSERT_EQ(ParseIgcBRecord(WithChar(kFix, 23, 'V'), v), 0);
  EXPECT_EQ(v.latitude, p.latitude);
  EXPECT_EQ(v.altitude, p.altitude);
}

// The codes rise along the record: a field has one code for a wrong character and, where a limit
// applies, the next one for a value beyond it. Hour 24 gives -2, minute 60 gives -4. Cut to 23
// characters the record lacks its validity letter and gives -17; with 24 it has the letter but no
// altitudes and gives -18.
TEST(IgcBRecordParse, FirstFailingCheckGivesItsCode) {
  const std::string f = kFix;
  struct Case {
    std::string line;
    int code;
  } cases[] = {
      {WithChar(f, 1, 'x'), -1},
      {"24" + f.substr(2), -2},
      {WithChar(f, 2, ' '), -3},
      {f.substr(0, 2) + "60" + f.substr(4), -4},
      {WithChar(f, 5, '-'), -5},
      {f.substr(0, 4) + "60" + f.substr(6), -6},
      {WithChar(f, 6, 'N'), -7},
      {f.substr(0, 6) + "90" + f.substr(8), -8},
      {WithChar(f, 12, '.'), -9},
      {f.substr(0, 8) + "60001" + f.substr(13), -10},
      {WithChar(f, 13, 'n'), -11},
      {WithChar(f, 16, 'E'), -12},
      {f.substr(0, 14) + "180" + f.substr(17), -13},
      {WithChar(f, 17, '+'), -14},
      {f.substr(0, 17) + "60001" + f.substr(22), -15},
      {WithChar(f, 22, 'X'), -16},
      {f.substr(0, 23), -17},
      {WithChar(f, 25, 'a'), -18},
      {WithChar(f, 33, 'a'), -18},
      {f.substr(0, 24) + "--0010045000450", -18},
      {f.substr(0, 33), -18},
      {f.substr(0, 24), -18},
      {"", -1},
      // The first failing check wins.
      {"99" + std::string(f.substr(2, 4)) + "99" + f.substr(8), -2},
  };
  for (const auto& c : cases) {
    TrackPoint p;
    EXPECT_EQ(ParseIgcBRecord(c.line, p), c.code) << c.line;
  }
}

TEST(IgcBRecordParse, SixtyMinutesAndTheLimitsAreAccepted) {
  const std::string f = kFix;
  TrackPoint a, b;
  // Characters 6 to 22 become 89 degrees 60.000 minutes and 179 degrees 60.000 minutes. The
  // degrees stay under their limits and 60000 is still taken where 60001 is refused, so the sums
  // reach 90 and 180 degrees. With 2^31 semicircles to 180 degrees, the latitude is 2^30.
  ASSERT_EQ(ParseIgcBRecord(f.substr(0, 6) + "8960000N17960000E" + f.substr(23), a), 0);
  EXPECT_EQ(a.latitude, 1 << 30);
  EXPECT_EQ(a.longitude, INT32_MAX);  // 180 degrees east saturates
  // On the western side -2^31 is itself an int32_t value, so it is reached exactly.
  ASSERT_EQ(ParseIgcBRecord(f.substr(0, 6) + "8960000S17960000W" + f.substr(23), b), 0);
  EXPECT_EQ(b.latitude, -(1 << 30));
  EXPECT_EQ(b.longitude, INT32_MIN);
}

// Dates are day, month, year, and the two year digits count from 2000, so 99 means 2099. A flight
// number of one or two digits may follow a comma, but only in the form that starts with the label
// DATE: in capitals.
TEST(IgcDate, ShortAndLabelledForms) {
  const std::int64_t d170607 = CalendarToTrackTime(Cal(2007, 6, 17));
  struct Case {
    const char* text;
    // -1 stands for a refused text. Anything left over after the date is refused too, even one
    // space.
    std::int64_t expected;
  } cases[] = {
      {"170607", d170607},
      {"DATE:170607", d170607},
      {"DATE:170607,01", d170607},
      {"DATE:170607,1", d170607},
      {"010100", CalendarToTrackTime(Cal(2000, 1, 1))},
      {"311299", CalendarToTrackTime(Cal(2099, 12, 31))},
      {"170607,01", -1},
      {"170607 ", -1},
      {"170607X", -1},
      {"DATE:170607,", -1},
      {"DATE:170607,123", -1},
      {"DATE:170607,0a", -1},
      {"DATE:170607;01", -1},
      {"DATE 170607", -1},
      {"date:170607", -1},
      {"17067", -1},
      {"", -1},
      {"000607", -1},
      {"320607", -1},
      {"170007", -1},
      {"171307", -1},
      {"1706O7", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIgcDate(c.text), c.expected) << c.text;
}

// Puts the line end after the last line as well. Tests that need an unfinished last line trim the
// result.
std::string Igc(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string s;
  for (const char* l : lines) (s += l) += end;
  return s;
}

TEST(IgcText, ErrorsNameTheProblemAndTheLine) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {Igc({"AXKT", "HFDTE010120", "HFDTE020120", "B1200004530500N00630500EA0045000450"}), "Multiple date lines"},
      {Igc({"AXKT", "HFDTEDATE:170607X", "B1200004530500N00630500EA0045000450"}), "Date error 1 on line 2"},
      {Igc({"AXKT", "HPXXX", "HFDTE170607 x"}), "Date error 1 on line 3"},
      {Igc({"AXKT", "AXKT", "HFDTE010120"}), "Multiple A-records"},
      {Igc({"AXK", "HFDTE010120"}), "Too short A-record"},
      {Igc({"AX-T", "HFDTE010120"}), "Bad IGC manufacturer found in the A-record"},
      {Igc({"AXKTAB", "HFDTE010120"}), "Bad serial number found in the A-record"},
      {Igc({"AXKTA-B", "HFDTE010120"}), "Bad serial number found in the A-record"},
      {Igc({"AXKT", "B1200004530500N00630500EA0045000450", "HFDTE010120"}), "Missing date line"},
      {Igc({"AXKT", "HFDTE010120", "B1200004530500N00630500EA0045000450", "", "B1200004560001N00630500EA0045000450"}),
       "Pos. error 10 on line 5"},
      {Igc({"HFDTE010120", "B1200004530500N00630500EA0045000450"}), "No A-record found"},
      {Igc({"AXKT", "HFDTE010120", "LXKT no fixes"}), "No positions found"},
      {"", "No A-record found"},
  };
  for (const auto& c : cases) {
    const IgcParse r = ParseIgcText(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    // A failed parse hands out no points, even when a good fix came before the bad one.
    EXPECT_TRUE(r.points.empty());
    EXPECT_LE(r.error.size(), 80u);
  }
}

// The serial is the three characters after the manufacturer, and the rest of the line is ignored.
// When the line ends there or a space follows, the serial becomes 000. Letter case is kept.
TEST(IgcText, ARecordCodes) {
  struct Case {
    const char* a;
    const char* manufacturer;
    const char* serial;
  } cases[] = {
      {"AXKT", "XKT", "000"},
      {"AXKT Vario", "XKT", "000"},
      {"AXKTAB1 Vario", "XKT", "AB1"},
      {"AXCT58f4fc6b8adc6cd1", "XCT", "58f"},
      {"AXFH000,FLIGHT:2", "XFH", "000"},
  };
  for (const auto& c : cases) {
    const IgcParse r = ParseIgcText(Igc({c.a, "HFDTE010120", "B1200004530500N00630500EA0045000450"}));
    ASSERT_TRUE(r.error.empty()) << c.a << ": " << r.error;
    EXPECT_EQ(r.manufacturer, c.manufacturer);
    EXPECT_EQ(r.serial, c.serial);
  }
}

// Fixes carry only a time of day, so the reader has to decide when a new day starts. From 23:59:50
// to 00:00:10 the clock falls by 86380 seconds, which counts as midnight.
TEST(IgcText, TimesCrossMidnightButNotSmallStepsBack) {
  const TrackTime dec31 = CalendarToTrackTime(Cal(2019, 12, 31));
  const IgcParse night = ParseIgcText(Igc({"AXKT", "HFDTE311219",
                                           "B2359504530500N00630500EA0045000450",
                                           "B0000104530500N00630500EA0045000450",
                                           "B0000204530500N00630500EA0045000450"}));
  ASSERT_EQ(night.points.size(), 3u) << night.error;
  EXPECT_EQ(night.points[0].time, dec31 + 86390);
  EXPECT_EQ(night.points[1].time, dec31 + 86400 + 10);
  EXPECT_EQ(night.points[2].time, dec31 + 86400 + 20);
  // Only the first fix is marked as a start; passing midnight does not begin a new one.
  EXPECT_EQ(night.points[0].flags, kTrackPointStart);
  EXPECT_EQ(night.points[1].flags, 0u);

  // Here the clock falls by 1740 seconds, from 23:59 to 23:30. That must stay on the same day, or
  // the rest of the track would move 24 hours ahead.
  const IgcParse back = ParseIgcText(Igc({"AXKT", "HFDTE311219",
                                          "B2359004530500N00630500EA0045000450",
                                          "B2330004530500N00630500EA0045000450",
                                          "B2331004530500N00630500EA0045000450"}));
  ASSERT_EQ(back.points.size(), 3u) << back.error;
  EXPECT_EQ(back.points[0].time, dec31 + 86340);
  EXPECT_EQ(back.points[1].time, dec31 + 84600);
  EXPECT_EQ(back.points[2].time, dec31 + 84660);
}

TEST(IgcText, EveryLineEndReadsTheSame) {
  const std::initializer_list<const char*> lines = {
      "AXKTAB1", "HFDTEDATE:010120,02", "HOPLTPILOT: X", "B1200004530500N00630500EA0045000450",
      "B1200014530501N00630501EA0045100451", "B1200024530502N00630502EA0045200452"};
  const IgcParse crlf = ParseIgcText(Igc(lines));
  ASSERT_EQ(crlf.points.size(), 3u) << crlf.error;
  std::string noFinalLf = Igc(lines);
  // Removes both CR and LF, so the last fix ends with the text itself. The next variant drops only
  // the LF and leaves a lone CR.
  noFinalLf.resize(noFinalLf.size() - 2);
  std::string noFinalLfButCr = Igc(lines);
  noFinalLfButCr.pop_back();
  for (const std::string& text : {Igc(lines, "\n"), Igc(lines, "\r\r\n"), noFinalLf, noFinalLfButCr}) {
    const IgcParse r = ParseIgcText(text);
    ASSERT_EQ(r.points.size(), crlf.points.size()) << r.error;
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      EXPECT_EQ(r.points[i].time, crlf.points[i].time);
      EXPECT_EQ(r.points[i].latitude, crlf.points[i].latitude);
      EXPECT_EQ(r.points[i].altitude, crlf.points[i].altitude);
    }
    EXPECT_EQ(r.serial, "AB1");
  }
  // Line numbers in messages count the same with every line end.
  for (const char* end : {"\r\n", "\n", "\r\r\n"}) {
    // With CR CR LF, a reader that took each CR as a line end would report a higher number than 3.
    EXPECT_EQ(ParseIgcText(Igc({"AXKT", "HFDTE010120", "Bxx"}, end)).error, "Pos. error 1 on line 3");
  }
}

// Neither an A line of some 100000 characters nor 300 digits behind a fix may change the result.
// Had the altitude field run on into the sevens, it would not be 4500.
TEST(IgcText, LongLinesDecodeFromTheirFirstCharacters) {
  const std::string fix = std::string("B1200004530500N00630500EA0045000450") + std::string(300, '7');
  const std::string text = "AXKT" + std::string(100000, 'x') + "\r\nHFDTE010120\r\n" + fix + "\r\n";
  const IgcParse r = ParseIgcText(text);
  ASSERT_EQ(r.points.size(), 1u) << r.error;
  EXPECT_EQ(r.points[0].altitude, 4500);
  EXPECT_EQ(r.serial, "xxx");
}

// Exact equality is possible only because the test points already lie on the grid of the format,
// thousandths of a minute and whole metres; otherwise the writer's rounding would show up here.
TEST(IgcText, WrittenPointsReadBackUnchanged) {
  // Starts at 23:50 so the track crosses midnight.
  const std::vector<TrackPoint> pts = testing::GridTrack(500, CalendarToTrackTime(Cal(2021, 7, 31, 23, 50)));
  for (const bool enl : {false, true}) {
    IgcWriteOptions o;
    o.addEnl = enl;
    o.gRecordAllowed = 1;
    o.wantG = true;
    o.frSerial = "Q7z";
    const IgcParse back = ParseIgcText(WriteIgcText(pts, o));
    ASSERT_EQ(back.points.size(), pts.size()) << back.error;
    EXPECT_EQ(back.manufacturer, "XKT");
    EXPECT_EQ(back.serial, "Q7z");
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const TrackPoint& a = pts[i];
      const TrackPoint& b = back.points[i];
      ASSERT_EQ(b.flags, a.flags) << i;
      ASSERT_EQ(b.time, a.time) << i;
      ASSERT_EQ(b.latitude, a.latitude) << i;
      ASSERT_EQ(b.longitude, a.longitude) << i;
      ASSERT_EQ(b.pressureAltitude, a.pressureAltitude) << i;
      ASSERT_EQ(b.altitude, a.altitude) << i;
      // The noise digits are written from depth but never read back into it.
      ASSERT_EQ(b.depth, 0.0f) << i;
    }
  }
}

// The raw text is the whole input, G line included, while the codes come from the A record. A G
// line alone does not set signatureVerified.
TEST(IgcTrackRead, KeepsTheTextAsRawBufferAndReportsFlags) {
  const std::string text = Igc({"AFLY12X Vario", "HFDTE020304", "B0102034530500N00630500EA0045000450",
                                "B0102044530500N00630500EA0045000450", "GABCDEF"});
  const IgcTrackRead r = ReadIgcTrack(text);
  ASSERT_EQ(r.points.size(), 2u) << r.error;
  EXPECT_FALSE(r.signatureVerified);
  EXPECT_FALSE(r.timesAreUtc);
  EXPECT_TRUE(r.hasPressureAltitude);
  EXPECT_EQ(r.raw.text, text);
  EXPECT_EQ(r.raw.firstFixTime, r.points[0].time);
  EXPECT_EQ(r.raw.manufacturer, "FLY");
  EXPECT_EQ(r.raw.identifier, "12X");

  const IgcTrackRead bad = ReadIgcTrack("AXKT\r\n");
  EXPECT_EQ(bad.error, "No positions found");
  // A failed read leaves no raw buffer either, so text without points is not kept.
  EXPECT_TRUE(bad.raw.empty());

  ScriptedUi ui;
  EXPECT_FALSE(ReadIgcTrack("junk", ui).has_value());
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "No A-record found");
  EXPECT_EQ(ui.Boxes()[0].caption, "Reading IGC log file");
}

// Names are passed without an extension and .igc is added to them. Each failure shows exactly one
// box and returns nothing; a success shows none.
TEST(IgcTrackRead, FileOfAnUnattendedJob) {
  testing::ScratchDir dir;
  testing::WriteText(dir.File("flight.igc"), Igc({"AXKT", "HFDTE010120", "B1200004530500N00630500EA0045000450"}));
  testing::WriteText(dir.File("empty.igc"), "");
  testing::WriteText(dir.File("bad.igc"), "AXKT\r\n");
  struct Case {
    std::string name;
    bool ok;
    // Without a value the text of the box is not compared, only its caption.
    std::optional<std::string> text;
    const char* caption;
  } cases[] = {
      {dir.File("flight"), true, "", ""},
      {dir.File("missing"), false, std::nullopt, "Error opening file"},
      // Messages about a file name it.
      {dir.File("empty"), false, "File is empty: " + dir.File("empty") + ".igc", "Reading IGC log file"},
      {dir.File("bad"), false, "No positions found", "Reading IGC log file"},
      {dir.File(std::string(5000, 'x')), false, "File name too long", "Reading IGC log file"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const auto r = ReadIgcFileForJob(c.name, ui);
    // Cut to 80 characters so the name of 5000 does not flood the test output.
    EXPECT_EQ(r.has_value(), c.ok) << c.name.substr(0, 80);
    if (c.ok) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->points.size(), 1u);
      EXPECT_TRUE(ui.Boxes().empty());
      continue;
    }
    ASSERT_EQ(ui.Boxes().size(), 1u);
    if (c.text) {
      EXPECT_EQ(ui.Boxes()[0].text, *c.text);
    }
    EXPECT_EQ(ui.Boxes()[0].caption, c.caption);
  }
}

// Each line that starts with B must give one point, so no fix is dropped or merged.
TEST(IgcText, RealFlightsReadWhole) {
  const auto files = testing::TestDataIgcFiles();
  // Without this, an empty folder would let the loop run zero times and the test pass.
  ASSERT_FALSE(files.empty()) << testing::TestDataIgc();
  for (const std::string& f : files) {
    const auto text = ReadWholeFile(f);
    ASSERT_TRUE(text.has_value()) << f;
    // The search below needs a line feed before the B, so a B at the very start is counted here.
    // On an empty string index 0 reads as a null character, which counts as zero.
    std::size_t bLines = (*text)[0] == 'B';
    for (std::size_t i = text->find("\nB"); i != std::string::npos; i = text->find("\nB", i + 1)) ++bLines;
    const IgcParse r = ParseIgcText(*text);
    EXPECT_TRUE(r.error.empty()) << f << ": " << r.error;
    EXPECT_EQ(r.points.size(), bLines) << f;
  }
}

}  // namespace
}  // namespace kx
