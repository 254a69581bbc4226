// kestrix-cli --contest: the results as text and as JSON, the claim file
// with the settings' pilot data, and every refusal with its message.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "automation/cli.h"
#include "automation/contest_command.h"
#include "contest_oracle.h"
#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"
#include "trip_support.h"
#include "ui/temp_folder.h"
#include "support/captured_streams.h"

namespace kx {
namespace {

using testing_trip::At;
using testing_trip::Polygon;
using testing_trip::StraightLine;

using Streams = test::CapturedStreams;

// Times from 2021-08-14 12:00 UTC, a second apart.
std::vector<TrackPoint> Dated(std::vector<TrackPoint> pts) {
  CalendarTime c;
  c.year = 2021;
  c.month = 8;
  c.day = 14;
  c.hour = 12;
  const TrackTime t0 = CalendarToTrackTime(c);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    // Point k is placed k * 4 seconds after t0, so point 10 stands at 12:00:40. Whatever times the
    // track builders set are overwritten.
    pts[k].time = t0 + static_cast<TrackTime>(k * 4);
    // The two altitudes use different units: this one is in tenths of a metre, the pressure
    // altitude in whole metres. 15000 is therefore 1500 m, beside 1480 m by pressure.
    pts[k].altitude = 15000;
    pts[k].pressureAltitude = 1480;
  }
  return pts;
}

// An equilateral triangle of 3 km sides flown back to its start and landed.
std::vector<TrackPoint> TriangleFlight() {
  std::vector<TrackPoint> v = Polygon({{0, 0}, {3000, 0}, {1500, 2598.1}, {0, 0}}, 20);
  // Copies of the last position stand for the landed glider. Dated runs after them, so they still
  // get times of their own.
  for (int k = 0; k < 3; ++k) v.push_back(v.back());
  return Dated(v);
}

// The text of a file as Kestrix writes it from a trusted download: signed.
std::string SignedIgc(const std::vector<TrackPoint>& pts) {
  IgcWriteOptions o;
  o.gRecordAllowed = 1;
  o.wantG = true;
  // The claim test finds this serial and the date from Dated again in the file name
  // 2021-08-14-XKT-7Q2-01.
  o.frSerial = "7Q2";
  // Differs on purpose from the Anna Muster of WritePilot, so a claim that took its pilot from the
  // IGC file instead of the settings would show.
  o.pilot = "Test Pilot";
  return WriteIgcText(pts, o);
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the command inside the test process with both streams captured. The arguments are those
// that follow --contest on the command line, without the program name.
Outcome Contest(std::vector<std::string> args, const ContestCommandEnv& env = {}) {
  Streams s;
  Outcome r;
  r.code = RunContestCommand(args, s.out(), s.err(), env);
  r.out = s.Out();
  r.err = s.Err();
  return r;
}

// GoogleTest builds a new fixture for each test, so a test may overwrite the flight file without
// disturbing the others. No settings file is written here: a test that expects a claim file must
// call WritePilot first.
class ContestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    flight = dir / "flight.igc";
    igcText = SignedIgc(TriangleFlight());
    // A failed ASSERT in SetUp keeps the test body from running, so no test searches a flight that
    // was not written.
    ASSERT_EQ(WriteFileNew(flight, igcText), 0);
    env.settings = SettingsPaths{dir / "config/kestrix/settings.ini", {}};
    env.threads = 2;
  }
  void WriteSettings(const std::string& lines) {
    test::WriteText(dir / "config/kestrix/settings.ini", "[settings]\n" + lines);
  }
  // The glider type holds a space so that the claim test can see it escaped, as Sigma%2010.
  void WritePilot() {
    WriteSettings(
        "OlcFirstName=Anna\nOlcLastName=Muster\nOlcBirthDate=05.03.81\nOlcGliderClass=Paraglider (sport)\n"
        "OlcGliderType=Sigma 10\nOlcStartPlace=Fiesch\nOlcRegion=CH\nOlcLongFileName=1\n");
  }

  test::TempFolder dir;
  std::string flight;
  std::string igcText;
  ContestCommandEnv env;
};

// The JSON object: fix numbers from 0, triangles as start, three turn
// points, finish, as the loops define them; null for what was not found.
TEST_F(ContestCommand, JsonHoldsTheFiveResultsAndTheClaim) {
  const Outcome r = Contest({flight, "--json"}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  OlcResults want;
  // The loops run on the points parsed back from the text, not on those of TriangleFlight. The IGC
  // format rounds positions, and the command sees only the rounded ones.
  oracle::RunOlc(ParseIgcText(igcText).points, nullptr, {}, &want, nullptr);
  // The expected text below has no branch for null, so both results must exist before it is built.
  ASSERT_TRUE(want.faiTriangle.found);
  ASSERT_TRUE(want.outAndReturn.found);
  const auto list = [](std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ", ") + std::to_string(x);
    return "[" + s + "]";
  };
  // Prints with fixed decimals, then drops trailing zeros and a bare point: 18.00 becomes 18 and
  // 17.50 becomes 17.5. It needs at least one decimal, since with none a 20 would shrink to 2.
  const auto num = [](double v, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    std::string s = b;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  };
  const auto tri = [&](const OlcTriangle& t) {
    return "{\"fixes\": " + list({t.start, t.a, t.b, t.c, t.end}) + ", \"points\": " + num(t.points, 2) + "}";
  };
  const OlcFreeDistance& f = want.freeDistance;
  // Distances are held in metres and divided by 1000 for three decimals of a kilometre; points get
  // two. The claim type is written out as a literal, which the check on want.claim.type below
  // backs up.
  const std::string expected =
      "{\"max_distance\": {\"fixes\": " + list({want.maxDistance.a, want.maxDistance.b}) +
      ", \"km\": " + num(want.maxDistance.ab / 1000, 3) + "}, \"free_distance\": {\"fixes\": " +
      list({f.at[0], f.at[1], f.at[2], f.at[3], f.at[4]}) + ", \"points\": " + num(f.points, 2) +
      "}, \"out_and_return\": {\"fixes\": " + list({want.outAndReturn.a, want.outAndReturn.b, want.outAndReturn.c}) +
      ", \"km\": " + num(want.outAndReturn.Sum() / 1000, 3) + "}, \"free_triangle\": " + tri(want.freeTriangle) +
      ", \"fai_triangle\": " + tri(want.faiTriangle) + ", \"claim\": {\"type\": \"fai_triangle\", \"points\": " +
      num(want.claim.points, 2) + "}}\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(want.claim.type, OlcClaimType::FaiTriangle);
  EXPECT_NEAR(want.claim.points, 18, 0.2);  // 9 km at 2 points a km
}

TEST_F(ContestCommand, WhatWasNotFoundIsNull) {
  // A straight glide: nothing returns within 400 m, nothing closes.
  const std::string glide = SignedIgc(Dated(StraightLine(40, 300)));
  // SetUp has already written this path, so the glide has to replace the triangle. With 300 m
  // steps even positions two apart are 600 m from each other, too far for the shortest
  // out-and-return.
  ASSERT_EQ(WriteFileReplacing(flight, glide), 0);
  OlcResults want;
  oracle::RunOlc(ParseIgcText(glide).points, nullptr, {}, &want, nullptr);
  // The literal texts below repeat these fix numbers. If the loops ever choose others, the test
  // stops here instead of blaming the command.
  ASSERT_EQ(want.freeDistance.at, (std::array<int, 5>{0, 12, 19, 33, 39}));
  // The option stands before the file here and after it in the other tests: both orders must work.
  // The 17.52 points are 11.683 km at 1.5 points a km.
  const Outcome r = Contest({"--json", flight}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"max_distance\": {\"fixes\": [0, 39], \"km\": 11.683}, \"free_distance\": {\"fixes\": [0, 12, 19, 33, 39],"
            " \"points\": 17.52}, \"out_and_return\": null, \"free_triangle\": null, \"fai_triangle\": null,"
            " \"claim\": {\"type\": \"free_distance\", \"points\": 17.52}}\n");
  const Outcome text = Contest({flight}, env);
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.out,
            "Max. distance: 11.68 km (fixes 0, 39)\n"
            "Free distance: 11.68 km, 17.52 points (fixes 0, 12, 19, 33, 39)\n"
            "Out-and-return: not found\n"
            "Free triangle: not found\n"
            "FAI triangle: not found\n"
            "Best result is free distance with 17.52 points\n");
}

// The file is the claim's IGC text: appended unchanged, its security record
// still verifies; the pilot's data comes from the settings.
TEST_F(ContestCommand, ClaimFileCarriesTheSettingsPilotAndTheFileUnchanged) {
  WritePilot();
  const std::string out = dir / "claim.olc";
  const Outcome r = Contest({flight, "--olc-file", out}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Save OLC data: File written\n");
  EXPECT_NE(r.out.find("Best result is FAI triangle with "), std::string::npos);
  const auto text = ReadWholeFile(out);
  ASSERT_TRUE(text.has_value());
  // The marker is 11 characters long, hence at + 11 below. Everything from there to the end of the
  // claim must be the IGC text, so nothing may be written after it.
  const std::size_t at = text->find("&IGCigcIGC=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text->substr(at + 11), igcText);
  EXPECT_EQ(VerifyIgcSecurity(text->substr(at + 11), BuiltInIgcSecurityKey()), IgcSecurityCheck::Passed);
  // rfind with position 0 tests only the start of the text. The comparison ends at the ft field,
  // and the values that follow it are left unchecked.
  EXPECT_EQ(text->rfind("OLCvnolc=Anna&na=Muster&geb=05.03.81&gty=Sigma%2010&sta=Fiesch&region=CH&gid=&klasse=4"
                        "&igcfn=2021-08-14-XKT-7Q2-01&flugzeug=1&ft=",
                        0),
            0u);

  // An existing claim is replaced only when asked to.
  const Outcome again = Contest({flight, "--olc-file", out}, env);
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "Save OLC file: File already exists: " + out + " (--overwrite replaces it)\n");
  EXPECT_EQ(again.out, "");
  // With other content in place, an --overwrite that did nothing would leave "old" behind and fail
  // the last comparison.
  ASSERT_EQ(WriteFileReplacing(out, "old"), 0);
  const Outcome replaced = Contest({flight, "--olc-file", out, "--overwrite"}, env);
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(ReadWholeFile(out), text);
}

TEST_F(ContestCommand, ThePilotsDataIsCheckedBeforeAnySearch) {
  const std::string out = dir / "claim.olc";
  struct Case {
    std::string settings;
    std::string message;
  };
  // Each case gets one check further than the one before. 29.02.01 is refused because 2001 is no
  // leap year, while 29.02.04 is a real date and lets the check reach the start place.
  const std::vector<Case> cases = {
      {"", "Missing first name"},
      {"OlcFirstName=Anna\nOlcLastName=Muster\nOlcBirthDate=29.02.01\n", "Bad birth date format"},
      {"OlcFirstName=Anna\nOlcLastName=Muster\nOlcBirthDate=29.02.04\nOlcGliderType=X\n", "Missing start place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteSettings(c.settings);
    const Outcome r = Contest({flight, "--json", "--olc-file", out}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "User information input: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(ContestCommand, RefusalsAndFailuresSayWhy) {
  const std::string missing = dir / "none.igc";
  const std::string kml = dir / "flight.kml";
  const std::string empty = dir / "empty.igc";
  const std::string noFixes = dir / "nofix.igc";
  // One position short of the five the search needs, in a file that is otherwise written like the
  // good one.
  const std::string four = dir / "four.igc";
  ASSERT_EQ(WriteFileNew(kml, "<kml/>"), 0);
  ASSERT_EQ(WriteFileNew(empty, ""), 0);
  ASSERT_EQ(WriteFileNew(noFixes, "AXKT000\r\nHFDTE140821\r\n"), 0);
  ASSERT_EQ(WriteFileNew(four, SignedIgc(Dated(StraightLine(4, 500)))), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // "" : only the start is checked
  };
  const std::string usage =
      "kestrix-cli: usage: kestrix-cli --contest FILE [--json] [--olc-file OUT [--overwrite]]\n";
  // Wrong arguments end with code 2 and the usage line, a file that cannot be used with code 1.
  // Note that --overwrite without --olc-file counts as wrong usage.
  const std::vector<Case> cases = {
      {{}, 2, usage},
      {{flight, flight}, 2, usage},
      {{flight, "--olc-file"}, 2, usage},
      {{flight, "--overwrite"}, 2, usage},
      {{flight, "--xml"}, 2, usage},
      {{kml}, 1, "OLC statistics: Unknown track file format: " + kml + "\n"},
      {{missing}, 1, "OLC statistics: Error opening file: " + missing + ": No such file or directory\n"},
      {{empty}, 1, "Reading IGC log file: File is empty\n"},
      {{noFixes}, 1, "Reading IGC log file: "},
      {{four}, 1, "Initialize OLC statistics: Number of positions must be 5 or more\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome r = Contest(c.args, env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // An expected text without a newline is only the beginning of the message. The message must
    // then go on by more than the newline: after the 22 characters of "Reading IGC log file: " at
    // least two more are required.
    if (c.err.back() != '\n') {
      EXPECT_GT(r.err.size(), c.err.size() + 1);
    }
    EXPECT_EQ(r.out, "");
  }
}

// The installed program: the option reaches the command and --help tells
// of it.
TEST_F(ContestCommand, KestrixCliRunsItAndDocumentsIt) {
  EXPECT_NE(CliHelpText().find("--contest FILE [--json] [--olc-file OUT [--overwrite]]"), std::string::npos);
  const std::string program = std::string(KESTRIX_BINARY_DIR) + "/src/app/kestrix-cli";
  // The skip comes after the help text check, so that part is tested even where the program was
  // not built.
  if (!FileExists(program)) GTEST_SKIP() << "kestrix-cli not built";
  // The quotes keep spaces in the paths from splitting them in the shell. Errors are merged into
  // the same pipe, so a stray message would spoil the comparison with the JSON.
  const std::string command = "'" + program + "' --contest '" + flight + "' --json 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string printed;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) printed += buf;
  // pclose waits for the program and returns a wait status, from which WEXITSTATUS takes the exit
  // code.
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The program does not receive env, so its thread count may differ from the 2 used here; the
  // output must be the same all the same.
  EXPECT_EQ(printed, Contest({flight, "--json"}, env).out);
}

}  // namespace
}  // namespace kx
