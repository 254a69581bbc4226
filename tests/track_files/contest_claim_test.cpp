// The claim file: the pilot's data checks, the value encoding, the IGC file
// name, the query line, the appended IGC text and the save of the window,
// up to a flight downloaded from the demo instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "core/files.h"
#include "devices/flytec/flytec_test_support.h"
#include "track_files/contest_claim.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

// The baseline form, which passes every check with an empty call sign; tests spoil one field or a
// few of it. The last name holds an apostrophe and a blank so that the encoding shows in the query
// line, and class 3 is the row "Paraglider (open)".
OlcUserData ValidUser() {
  OlcUserData d;
  d.firstName = "Anna";
  d.lastName = "O'Brien Smith";
  d.birthDate = "05.03.81";
  d.classNumber = 3;
  d.gliderType = "Advance Sigma 10";
  d.callSign = "";
  d.startPlace = "Fiesch";
  d.regionCode = "CH";
  d.flightNumber = "1";
  return d;
}

// Proves the order of the checks as well as their texts: many rows spoil a later field too, and
// the message must still name the earlier one. The "last name" row also clears the birth date, yet
// expects "Missing last name". A new check needs a row of this kind to pin its place.
TEST(OlcUserData, ChecksInOrderWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(OlcUserData&)> edit;
    const char* message;
  };
  // An empty message means the form is accepted. Flight numbers run from 1 to 35: 0, 36 and -1 are
  // numbers out of range, while "1a" and blanks alone are not numbers at all and get the other
  // message.
  const std::vector<Case> cases = {
      {"valid", [](OlcUserData&) {}, ""},
      {"no call sign needed", [](OlcUserData& d) { d.callSign.clear(); }, ""},
      {"first name", [](OlcUserData& d) { d.firstName.clear(); d.lastName.clear(); }, "Missing first name"},
      {"last name", [](OlcUserData& d) { d.lastName.clear(); d.birthDate.clear(); }, "Missing last name"},
      {"birth date", [](OlcUserData& d) { d.birthDate.clear(); d.classNumber = 0; }, "Missing birth date"},
      {"birth date form", [](OlcUserData& d) { d.birthDate = "5.3.81"; }, "Bad birth date format"},
      {"class", [](OlcUserData& d) { d.classNumber = 6; d.gliderType.clear(); }, "Combo box read error"},
      {"glider type", [](OlcUserData& d) { d.gliderType.clear(); d.startPlace.clear(); }, "Missing glider type"},
      {"start place", [](OlcUserData& d) { d.startPlace.clear(); d.regionCode = "XX"; }, "Missing start place"},
      {"region", [](OlcUserData& d) { d.regionCode = "XX"; d.flightNumber.clear(); }, "Combo box read error"},
      {"no region", [](OlcUserData& d) { d.regionCode.clear(); }, ""},
      {"flight number", [](OlcUserData& d) { d.flightNumber.clear(); }, "Missing flight number"},
      {"flight number form", [](OlcUserData& d) { d.flightNumber = "1a"; }, "Bad flight number input"},
      {"flight number blanks", [](OlcUserData& d) { d.flightNumber = "  "; }, "Bad flight number input"},
      {"flight number 0", [](OlcUserData& d) { d.flightNumber = "0"; }, "Flight number out of range"},
      {"flight number 36", [](OlcUserData& d) { d.flightNumber = "36"; }, "Flight number out of range"},
      {"flight number -1", [](OlcUserData& d) { d.flightNumber = "-1"; }, "Flight number out of range"},
      {"flight number 35", [](OlcUserData& d) { d.flightNumber = "35"; }, ""},
  };
  // Each case starts from a fresh valid form, so an edit can't leak into the next row.
  for (const Case& c : cases) {
    OlcUserData d = ValidUser();
    c.edit(d);
    EXPECT_EQ(CheckOlcUserData(d), c.message) << c.what;
  }
  OlcUserData d = ValidUser();
  // Blanks around the sign and the digits are allowed, and the parsed number comes back through
  // the optional pointer, which the calls above leave out.
  d.flightNumber = " + 7 ";
  int number = 0;
  EXPECT_EQ(CheckOlcUserData(d, &number), "");
  EXPECT_EQ(number, 7);
}

// Covers the length of the months, leap years and the strict form of eight characters with dots.
// Year 00 counts as a leap year, so 29.02.00 passes while 29.02.01 fails; a leading blank or a
// missing zero is refused, not repaired.
TEST(OlcUserData, BirthDateIsTwoDigitDayMonthYearThatExists) {
  const std::pair<const char*, bool> cases[] = {
      {"29.02.04", true},  {"29.02.01", false}, {"29.02.00", true},  {"28.02.01", true},  {"30.02.04", false},
      {"31.04.99", false}, {"31.06.99", false}, {"31.09.99", false}, {"31.11.99", false}, {"30.11.99", true},
      {"31.12.99", true},  {"31.01.99", true},  {"00.01.80", false}, {"32.01.80", false}, {"15.00.80", false},
      {"15.13.80", false}, {"01-02-03", false}, {"1.02.03", false},  {"01.02.003", false}, {"01.02.0", false},
      {"a1.02.03", false}, {" 1.02.03", false},
  };
  for (const auto& [text, ok] : cases) {
    OlcUserData d = ValidUser();
    d.birthDate = text;
    EXPECT_EQ(CheckOlcUserData(d), ok ? "" : "Bad birth date format") << text;
    // An accepted date must stay as it was typed, since the claim writes the same text.
    if (ok) {
      EXPECT_EQ(d.birthDate, text);
    }
  }
}

// Class numbers count the rows from 1 and the settings keep the row's text, so "Paraglider
// (sport)" becomes 4 and class 3 goes back as "Paraglider (open)". A region is kept by its code.
TEST(OlcUserData, FilledFromAndStoredToTheSettings) {
  Settings s = Settings::Defaults();
  s.OlcFirstName = "Jo";
  s.OlcGliderClass = "Paraglider (sport)";
  s.OlcRegion = "FR";
  s.OlcLongFileName = 1;
  s.IgcAddEnl = 1;
  OlcUserData d = OlcUserDataFromSettings(s);
  EXPECT_EQ(d.firstName, "Jo");
  EXPECT_EQ(d.classNumber, 4);
  EXPECT_EQ(d.regionCode, "FR");
  EXPECT_EQ(d.flightNumber, "1");
  EXPECT_TRUE(d.longFileName);
  EXPECT_TRUE(d.addEnl);
  // What no row shows selects the first row.
  s.OlcGliderClass = "paraglider (sport)";
  s.OlcRegion = "XX";
  // The comparison minds upper and lower case: "paraglider (sport)" matches no row and gives class
  // 1, and the unknown code XX gives the empty region of the first row.
  d = OlcUserDataFromSettings(s);
  EXPECT_EQ(d.classNumber, 1);
  EXPECT_EQ(d.regionCode, "");

  d = ValidUser();
  d.longFileName = true;
  // Storing overwrites flags that are off as well: IgcAddEnl was 1 above and must now be 0.
  StoreOlcUserData(d, s);
  EXPECT_EQ(s.OlcLastName, "O'Brien Smith");
  EXPECT_EQ(s.OlcGliderClass, "Paraglider (open)");
  EXPECT_EQ(s.OlcRegion, "CH");
  EXPECT_EQ(s.OlcLongFileName, 1);
  EXPECT_EQ(s.IgcAddEnl, 0);

  // Index 4 holds class 5. The order and number of rows matter, because the class is kept as a row
  // number in the form and goes into the claim as klasse.
  ASSERT_EQ(OlcClasses().size(), 5u);
  EXPECT_STREQ(OlcClasses()[4].text, "Paraglider (tandem)");
  ASSERT_EQ(OlcRegions().size(), 38u);
  EXPECT_STREQ(OlcRegions()[0].code, "");
  EXPECT_STREQ(OlcRegions()[0].text, "   Unknown");
  EXPECT_STREQ(OlcRegions()[37].text, "ZA South Africa / RSA");
}

// Works on bytes, not characters: the two UTF-8 bytes of one letter become two escapes, with hex
// digits in upper case. The apostrophe is encoded although other punctuation, such as the brackets
// and '+', stays as it is.
TEST(OlcEncoding, KeepsTheSafeCharactersAndEncodesEveryOtherByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"O'Brien Smith", "O%27Brien%20Smith"},
      {"Az09!$()*+,-._", "Az09!$()*+,-._"},
      {"23:40:00", "23%3A40%3A00"},
      {"a=b&c", "a%3Db%26c"},  // '&' and '=' would start fields of their own
      {"M\xC3\xBCller", "M%C3%BCller"},
      {"%/?#\"\t", "%25%2F%3F%23%22%09"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeOlcValue(in), out) << in;
}

// Builds a track time from plain integers; the casts narrow to the 16-bit calendar fields without
// a range check, so callers must pass a real date.
TrackTime At(int year, int month, int day, int hour, int minute, int second) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  c.hour = static_cast<std::uint16_t>(hour);
  c.minute = static_cast<std::uint16_t>(minute);
  c.second = static_cast<std::uint16_t>(second);
  return CalendarToTrackTime(c);
}

// The short name packs year, month, day and flight number into one character each, with A for 10
// up to Z for 35. 2021-12-31 with flight 35 gives 1, C, V, then X000, then Z. That is why a flight
// number above 35 can't be written. The long name spells all of it out.
TEST(OlcFileName, SourceAndLengthDecideTheForm) {
  OlcSource track;
  // Only a source with an IGC buffer brings its own codes. The long name uses both FLY and 567,
  // while the short name takes the serial and still has X before it.
  OlcSource buffer;
  buffer.igcBuffer = true;
  buffer.manufacturer = "FLY";
  buffer.serial = "567";
  const TrackTime june = At(2019, 6, 5, 10, 0, 0);
  const TrackTime december = At(2021, 12, 31, 10, 0, 0);
  EXPECT_EQ(OlcIgcFileName(track, june, 1, true), "2019-06-05-XKT-000-01");
  EXPECT_EQ(OlcIgcFileName(track, june, 1, false), "965X0001");
  EXPECT_EQ(OlcIgcFileName(track, december, 35, true), "2021-12-31-XKT-000-35");
  EXPECT_EQ(OlcIgcFileName(track, december, 35, false), "1CVX000Z");
  EXPECT_EQ(OlcIgcFileName(buffer, june, 12, true), "2019-06-05-FLY-567-12");
  EXPECT_EQ(OlcIgcFileName(buffer, december, 10, false), "1CVX567A");
  // Codes read from a file never name a folder.
  buffer.manufacturer = "../";
  // Each of the three characters of "../" turns into an underscore, so no path separator reaches
  // the file name.
  EXPECT_EQ(OlcIgcFileName(buffer, june, 2, true), "2019-06-05-___-567-02");
}

// A half circle is 2^31 units, so 90 degrees give 1073741824. The argument must stay below +180,
// which would be one more than 32 bits can hold; -180 still fits.
std::int32_t Semicircles(double degrees) {
  return static_cast<std::int32_t>(std::llround(degrees * 2147483648.0 / 180.0));
}

// A track point with a fixed GPS height of 12000 decimetres, 1200 m, for tests where only time and
// position matter.
TrackPoint Fix(TrackTime t, double lat, double lon) {
  TrackPoint p;
  p.time = t;
  p.latitude = Semicircles(lat);
  p.longitude = Semicircles(lon);
  p.altitude = 12000;
  return p;
}

// Five fixes, each chosen for an edge of the output: minutes that need a leading zero, a southern
// and western position whose 5.9996 minutes round up to 6.000, and a longitude just short of 180
// degrees. The times pass midnight between the second and third fix.
std::vector<TrackPoint> ClaimFixes() {
  return {Fix(At(2019, 6, 15, 23, 50, 0), 46 + 30.123 / 60, 8 + 5.007 / 60),
          Fix(At(2019, 6, 15, 23, 55, 0), 46 + 45.5 / 60, 8 + 20.0 / 60),
          Fix(At(2019, 6, 16, 0, 10, 0), -(33 + 52.5 / 60), -(70 + 5.9996 / 60)),
          Fix(At(2019, 6, 16, 0, 20, 0), 46 + 59.999 / 60, 179 + 59.999 / 60),
          Fix(At(2019, 6, 16, 0, 40, 0), 46 + 30.2 / 60, 8 + 5.1 / 60)};
}

// The program name as the claim ends with it. The two-digit field keeps a zero in the hundredths:
// a version value of 205 gives "Kestrix205", not "Kestrix25".
std::string Software() {
  const int v = KestrixVersionHundredths();
  char s[32];
  std::snprintf(s, sizeof s, "Kestrix%d%02d", v / 100, v % 100);
  return s;
}

// The five entries are indexes into the track: start, three turn points and finish, here simply
// the five fixes in order.
OlcClaim ClaimOfAll() {
  OlcClaim c;
  c.type = OlcClaimType::FreeDistance;
  c.at = {0, 1, 2, 3, 4};
  return c;
}

// Start at 23:50 and finish at 00:40: the finish is written on the start's
// clock, 24:40:00; angles in thousandths of a minute, rounded, with their
// hemispheres; every value encoded.
TEST(OlcFileText, TheQueryLine) {
  const std::vector<TrackPoint> pts = ClaimFixes();
  const OlcFileText f = MakeOlcFileText(pts, ClaimOfAll(), ValidUser(), 1, OlcSource{}, false, nullptr);
  // The empty call sign still writes "gid=", unlike an empty region, which drops its field. The
  // file name 96FX0001 takes its date, 15 June, from the start although the finish falls on the
  // 16th. In the third position 5.9996 minutes must carry into the minutes, giving 06 and 000,
  // never 05 and 1000.
  const std::string want =
      "OLCvnolc=Anna&na=O%27Brien%20Smith&geb=05.03.81&gty=Advance%20Sigma%2010&sta=Fiesch&region=CH&gid="
      "&klasse=3&igcfn=96FX0001&flugzeug=1&ft=152836&s0=23%3A50%3A00"
      "&w0bh=N&w0bg=46&w0bm=30&w0bmd=123&w0lh=E&w0lg=8&w0lm=05&w0lmd=007"
      "&w1bh=N&w1bg=46&w1bm=45&w1bmd=500&w1lh=E&w1lg=8&w1lm=20&w1lmd=000"
      "&w2bh=S&w2bg=33&w2bm=52&w2bmd=500&w2lh=W&w2lg=70&w2lm=06&w2lmd=000"
      "&w3bh=N&w3bg=46&w3bm=59&w3bmd=999&w3lh=E&w3lg=179&w3lm=59&w3lmd=999"
      "&w4bh=N&w4bg=46&w4bm=30&w4bmd=200&w4lh=E&w4lg=8&w4lm=05&w4lmd=100"
      "&s4=24%3A40%3A00&software=" + Software();
  EXPECT_EQ(f.text, want);
  // No IGC text was asked for, so there is nothing that could carry a security record.
  EXPECT_FALSE(f.securityRecord);
  EXPECT_EQ(f.text.find('\n'), std::string::npos);
}

TEST(OlcFileText, RegionOnlyWhenGivenAndTheClaimsOwnPoints) {
  std::vector<TrackPoint> pts = ClaimFixes();
  // The same day: the finish stays on its own clock.
  pts[4].time = At(2019, 6, 15, 23, 59, 30);
  OlcUserData d = ValidUser();
  d.regionCode.clear();
  d.longFileName = true;
  d.classNumber = 5;
  OlcClaim claim = ClaimOfAll();
  claim.type = OlcClaimType::FaiTriangle;
  claim.at = {1, 1, 2, 3, 4};  // start on the first turn point
  // The start time must come from the claim's first index, not from the track's first fix: index 1
  // gives 23:55:00 instead of 23:50:00, and w0 and w1 then hold the same position.
  const std::string t = MakeOlcFileText(pts, claim, d, 12, OlcSource{}, false, nullptr).text;
  EXPECT_EQ(t.find("&region="), std::string::npos);
  // The expected piece runs across several fields on purpose: "sta" followed directly by "gid"
  // shows that the region left nothing behind.
  EXPECT_NE(t.find("&sta=Fiesch&gid=&klasse=5&igcfn=2019-06-15-XKT-000-12&flugzeug=1&ft=152836&s0=23%3A55%3A00"
                   "&w0bh=N&w0bg=46&w0bm=45&w0bmd=500"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("&w1bh=N&w1bg=46&w1bm=45&w1bmd=500"), std::string::npos);
  EXPECT_NE(t.find("&s4=23%3A59%3A30&software="), std::string::npos);
}

TEST(OlcFileText, IgcBufferIsAppendedUnchanged) {
  // Ends without a line break and holds an invalid G line, so any tidying, parsing or signing of
  // the text on the way would show as a difference.
  const std::string raw = "AFLY567\r\nHFDTE150619\r\nB1200004630123N00805007EA0100001000\r\nGAB12\r\nodd tail";
  OlcSource source;
  source.igcBuffer = true;
  source.rawIgc = raw;
  source.manufacturer = "FLY";
  source.serial = "567";
  const std::vector<TrackPoint> pts = ClaimFixes();
  // The key is null because text from the instrument's buffer is copied, not signed here.
  const OlcFileText f = MakeOlcFileText(pts, ClaimOfAll(), ValidUser(), 3, source, true, nullptr);
  const std::size_t at = f.text.find("&IGCigcIGC=");
  ASSERT_NE(at, std::string::npos);
  // The marker "&IGCigcIGC=" is 11 characters long; everything after it is the IGC text, up to the
  // end of the file.
  EXPECT_EQ(f.text.substr(at + 11), raw);
  EXPECT_NE(f.text.find("&igcfn=96FX5673&"), std::string::npos);
  EXPECT_EQ(OlcWrittenText(source, true, f.securityRecord), "File written");
  // Without IGC nothing follows the software.
  EXPECT_EQ(MakeOlcFileText(pts, ClaimOfAll(), ValidUser(), 3, source, false, nullptr).text, f.text.substr(0, at));
}

// The same track, form and key are used twice, so gRecordAllowed alone decides whether the text is
// signed. The message must warn in the unsigned case.
TEST(OlcFileText, PositionsAreWrittenByTheIgcWriterSignedOnlyFromATrustedDownload) {
  const std::vector<TrackPoint> pts = ClaimFixes();
  OlcUserData d = ValidUser();
  d.callSign = "HB-123";
  OlcSource source;
  source.instrument = "COMPEO+ 1234567 1.25";
  source.downloadTime.year = 2019;
  source.downloadTime.month = 6;
  source.downloadTime.day = 16;
  for (int allowed : {1, 0}) {
    SCOPED_TRACE(allowed);
    source.gRecordAllowed = allowed;
    const OlcFileText f = MakeOlcFileText(pts, ClaimOfAll(), d, 1, source, true, &BuiltInIgcSecurityKey());
    const std::size_t at = f.text.find("&IGCigcIGC=");
    ASSERT_NE(at, std::string::npos);
    const std::string igc = f.text.substr(at + 11);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(igc.rfind("AXKT", 0), 0u);
    for (const char* line : {"HOPLTPILOT: O'Brien Smith\r\n", "HOGTYGLIDERTYPE: Advance Sigma 10\r\n",
                             "HOGIDGLIDERID: HB-123\r\n", "HOCCLCOMPETITION CLASS: Paraglider (open)\r\n",
                             "HOSITSite: Fiesch\r\n", "COMPEO+ 1234567 1.25"}) {
      EXPECT_NE(igc.find(line), std::string::npos) << line;
    }
    // The IGC text is read back with the reader, which guards against fixes that get lost or
    // written in a form it refuses.
    EXPECT_EQ(ParseIgcText(igc).points.size(), pts.size());
    EXPECT_EQ(f.securityRecord, allowed == 1);
    EXPECT_EQ(VerifyIgcSecurity(igc, BuiltInIgcSecurityKey()),
              allowed == 1 ? IgcSecurityCheck::Passed : IgcSecurityCheck::NoRecord);
    EXPECT_EQ(OlcWrittenText(source, true, f.securityRecord),
              allowed == 1 ? "File written" : "File written. NO security record");
  }
  // gRecordAllowed is still 0 after the loop, but without IGC text in the claim there is no reason
  // to warn.
  EXPECT_EQ(OlcWrittenText(source, false, false), "File written");
}

// A finished session of the given positions, as the window holds it.
void Finish(OlcSession& session) {
  OlcResults r;
  // Runs the search in the calling thread, without a worker. A failed ASSERT leaves only this
  // helper, so the session then stays unfinished and the caller goes on.
  ASSERT_EQ(RunOlcSearch(session.points, {}, r), kOlcSearchDone);
  session.results = r;
  session.finished = r.finished ? 1 : 0;
}

// A closed flight of 93 fixes, 10 s apart: three legs of 30 and three more at the start point.
// Each leg stops at 29/30 of its length, because the corner itself is the first fix of the next
// leg. k counts on over all legs, so the times keep rising, up to 11:15:20.
std::vector<TrackPoint> SmallTriangle() {
  std::vector<TrackPoint> v;
  const TrackTime t0 = At(2020, 7, 4, 11, 0, 0);
  const double corners[4][2] = {{46.50, 8.00}, {46.55, 8.00}, {46.525, 8.05}, {46.50, 8.00}};
  int k = 0;
  for (int leg = 0; leg < 3; ++leg) {
    for (int s = 0; s < 30; ++s, ++k) {
      const double f = s / 30.0;
      v.push_back(Fix(t0 + static_cast<TrackTime>(k * 10), corners[leg][0] + f * (corners[leg + 1][0] - corners[leg][0]),
                      corners[leg][1] + f * (corners[leg + 1][1] - corners[leg][1])));
    }
  }
  for (int s = 0; s < 3; ++s, ++k) v.push_back(Fix(t0 + static_cast<TrackTime>(k * 10), 46.50, 8.00));
  return v;
}

// Two refusals in turn: first the search has no result yet, then it has one but the session is
// halted. Both must be silent, so the script records neither a message box nor a file dialog.
TEST(WriteOlcFile, NothingWhileHaltedOrUnfinished) {
  test::TempFolder dir;
  ScriptedUi ui;
  Settings settings = Settings::Defaults();
  settings.OlcDir = dir.Path();
  OlcSession session;
  session.points = SmallTriangle();
  EXPECT_FALSE(WriteOlcFile(ui, settings, session, ValidUser(), true));
  Finish(session);
  session.halt = 1;
  EXPECT_FALSE(WriteOlcFile(ui, settings, session, ValidUser(), true));
  EXPECT_TRUE(ui.Records().empty());
}

TEST(WriteOlcFile, ChecksFirstThenAsksForTheFileAndSavesTheSettings) {
  test::TempFolder dir;
  ScriptedUi ui;
  Settings settings = Settings::Defaults();
  settings.OlcDir = dir.Path();
  OlcSession session;
  session.points = SmallTriangle();
  // Leads to the message without a security record further down.
  session.source.gRecordAllowed = 0;
  Finish(session);

  OlcUserData bad = ValidUser();
  bad.birthDate = "29.02.01";
  // No file answer is queued here: a refused form must end with its message box, before the file
  // dialog.
  EXPECT_FALSE(WriteOlcFile(ui, settings, session, bad, false));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Bad birth date format");
  EXPECT_EQ(ui.Boxes()[0].caption, "User information input");
  EXPECT_EQ(settings.OlcLastName, "");  // nothing stored from a refused form
  ui.ClearRecords();

  // Answers have to be queued before the call that consumes them. The chosen name has no
  // extension, and the file must appear as claim.olc.
  ui.QueueFile(FileDialogResult{dir / "claim", true});
  EXPECT_TRUE(WriteOlcFile(ui, settings, session, ValidUser(), true));
  const FileDialogRequest asked = ui.LastFileRequest();
  EXPECT_EQ(asked.title, "Save OLC file");
  EXPECT_EQ(asked.filterName, "OLC files");
  EXPECT_EQ(asked.extension, ".olc");
  // The suggested short name for 4 July 2020: 0, 7, 4, then X000 and flight 1.
  EXPECT_EQ(asked.fileName, "074X0001");
  EXPECT_EQ(asked.folder, dir.Path());
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "File written. NO security record");
  EXPECT_EQ(ui.Boxes()[0].caption, "Save OLC data");
  const auto written = ReadWholeFile(dir / "claim.olc");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->rfind("OLCvnolc=Anna&na=O%27Brien%20Smith&", 0), 0u);
  EXPECT_NE(written->find("&IGCigcIGC=AXKT"), std::string::npos);
  EXPECT_EQ(settings.OlcLastName, "O'Brien Smith");
  EXPECT_EQ(settings.OlcGliderClass, "Paraglider (open)");
  EXPECT_EQ(settings.OlcDir, dir.Path());

  // The same name again: replaced only after the question.
  ui.ClearRecords();
  ui.QueueFile(FileDialogResult{dir / "claim.olc", true});
  ui.QueueAnswer(kIdCancel);
  // Cancelling the question makes the save fail, and the old file must keep its contents.
  EXPECT_FALSE(WriteOlcFile(ui, settings, session, ValidUser(), false));
  EXPECT_EQ(ReadWholeFile(dir / "claim.olc"), written);
  ui.QueueFile(FileDialogResult{dir / "claim.olc", true});
  ui.QueueAnswer(kIdOk);
  // This time the claim is saved without IGC text, so its absence afterwards proves that the old
  // file was really replaced.
  EXPECT_TRUE(WriteOlcFile(ui, settings, session, ValidUser(), false));
  const auto replaced = ReadWholeFile(dir / "claim.olc");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->find("&IGCigcIGC="), std::string::npos);
  EXPECT_TRUE(ui.Saw("File written"));
}

// The whole road: a signed flight downloaded from the demo instrument, its
// contest search on the worker, and the claim with the IGC text, whose
// security record verifies.
TEST(WriteOlcFile, ClaimOfADownloadFromTheDemoInstrumentCarriesAVerifiedLog) {
  sim::FlytecConfig config;
  config.recordings.push_back(flytec_test::Recording("tri.igc"));
  flytec_test::FlytecRig rig(config);
  ASSERT_TRUE(rig.Download());
  ASSERT_EQ(rig.state.source.GRecordAllowed, 1);

  OlcSession session;
  session.points = rig.state.track.points;
  session.source = OlcSourceOfTrackLog(rig.state.source);
  ASSERT_EQ(PrepareOlcSession(session), "");
  ASSERT_EQ(StartOlcWorker(session), "");
  // The worker runs on its own thread; the results are read only once finished has become 1.
  ASSERT_TRUE(flytec_test::WaitFor([&] { return session.finished.load() == 1; }));
  EXPECT_EQ(session.results.claim.type, OlcClaimType::FreeTriangle);

  test::TempFolder dir;
  ScriptedUi ui;
  Settings settings = Settings::Defaults();
  settings.OlcDir = dir.Path();
  OlcUserData user = ValidUser();
  user.longFileName = true;
  ui.QueueFile(FileDialogResult{dir / "tri", true});
  ASSERT_TRUE(WriteOlcFile(ui, settings, session, user, true));
  EXPECT_TRUE(ui.Saw("File written"));
  // The longer message starts with the same words as the one above, so it has to be ruled out by a
  // check of its own.
  EXPECT_FALSE(ui.Saw("File written. NO security record"));
  // Points and results are still read below, so ending the session must leave both in place.
  EndOlcSession(session);

  const auto text = ReadWholeFile(dir / "tri.olc");
  ASSERT_TRUE(text.has_value());
  const std::size_t at = text->find("&IGCigcIGC=");
  ASSERT_NE(at, std::string::npos);
  const std::string query = text->substr(0, at);
  const std::string igc = text->substr(at + 11);
  EXPECT_EQ(VerifyIgcSecurity(igc, BuiltInIgcSecurityKey()), IgcSecurityCheck::Passed);
  EXPECT_EQ(ParseIgcText(igc).points.size(), session.points.size());
  EXPECT_NE(igc.find("COMPEO+ 1234567 1.25"), std::string::npos);

  // Every field, in order, once.
  std::size_t from = 0;
  // The fields are searched only in the part before the IGC text, whose content could otherwise
  // match by chance.
  for (const char* field : {"OLCvnolc=", "&na=", "&geb=", "&gty=", "&sta=", "&region=", "&gid=", "&klasse=",
                            "&igcfn=2019-06-15-XKT-000-01&", "&flugzeug=1", "&ft=", "&s0=", "&w0bh=", "&w0lmd=",
                            "&w1bh=", "&w2bh=", "&w3bh=", "&w4bh=", "&w4lmd=", "&s4=", "&software=Kestrix"}) {
    const std::size_t p = query.find(field, from);
    ASSERT_NE(p, std::string::npos) << field;
    // Going on one character past the start of the match enforces the order. Going on past its end
    // would skip the '&' that closes the igcfn entry and opens flugzeug.
    from = p + 1;
  }
  // The claim's start and finish as the fixes of the file say.
  const OlcClaim& claim = session.results.claim;
  const TrackPoint& start = session.points[static_cast<std::size_t>(claim.at[0])];
  char s0[40];
  // The remainder by 86400 is the second of the day: 36930 gives 10, 15 and 30. The doubled
  // percent signs print one each, which makes "%3A", the encoded colon.
  std::snprintf(s0, sizeof s0, "&s0=%02u%%3A%02u%%3A%02u&", start.time % 86400 / 3600, start.time % 3600 / 60,
                start.time % 60);
  EXPECT_NE(query.find(s0), std::string::npos) << s0;
}

}  // namespace
}  // namespace kx
