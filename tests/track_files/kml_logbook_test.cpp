/*
 * Writes track folders for small made-up flights and compares pieces of their text, then checks
 * how a finished document is searched for its folders and takes further ones. A folder test
 * typically fills a FlightStats, passes it through Folder to WriteKmlTrackFolder with the shared
 * options, and cuts out the part of interest with Between or FsInfoTag. The document tests start
 * from Document, locate the folders with FindKmlFolderSpan and join new ones with
 * BuildAppendedKmlDocument. Expected texts hold exact line breaks and indentation, so a change of
 * layout fails here even when the values stay right.
 */
#include "track_files/kml_logbook.h"

#include <gtest/gtest.h>

#include <string>

#include "track_files/kml_format.h"
#include "track_files/kml_hash.h"
#include "kml_test_support.h"

namespace kx {
namespace {

using kmltest::FillStats;
using kmltest::kAugust10;
using kmltest::LineFlight;

// The hash test builds its expected digest from this same salt, so writer and test cannot drift
// apart when it is changed.
const KmlFolderOptions kOptions{"test-salt-17chars", 800};

// Uses EXPECT_EQ because the ASSERT macros of GoogleTest return without a value and so do not
// compile in a function that returns a string. After a failed write the caller still gets whatever
// text is left in out.
std::string Folder(const FlightStats& s, std::optional<std::string_view> description = std::nullopt,
                   std::optional<std::string_view> instrument = std::nullopt) {
  std::string out;
  EXPECT_EQ(WriteKmlTrackFolder(out, s, description, instrument, kOptions), 0);
  return out;
}

// The text between the end of open and the start of close.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  // A missing marker comes back as text that names it, so the failed comparison in the caller says
  // which one was not found.
  const std::size_t a = text.find(open);
  if (a == std::string::npos) return "<missing " + open + ">";
  // The search starts after the opening text, so an earlier occurrence of close cannot match and
  // the length below cannot underflow.
  const std::size_t b = text.find(close, a + open.size());
  if (b == std::string::npos) return "<missing " + close + ">";
  return text.substr(a + open.size(), b - a - open.size());
}

// The trip results have FsInfo tags of their own, which begin with track_idx; asking for time_of
// picks the one of the track. The result starts in the middle of the first attribute name and
// lacks the final '>'.
std::string FsInfoTag(const std::string& folder) { return Between(folder, "<FsInfo time_of", ">\r\n"); }

TEST(KmlTrackFolder, ValuesBreakAfterEvery25SecondsAndEvery5Positions) {
  // One point short of a full line of 25 values, exactly full, one over, and two full lines.
  for (int n : {24, 25, 26, 50}) {
    FlightStats s;
    FillStats(s, LineFlight(n));
    s.pressureAltitude = 1;
    const std::string folder = Folder(s);
    std::string seconds = "\r\n", pressure = "\r\n";
    for (int i = 0; i < n; ++i) {
      // A blank follows each value except the last of the flight, so a full line in the middle
      // ends with a blank before its line break.
      seconds += std::to_string(10 * i) + (i + 1 < n ? " " : "");
      pressure += std::to_string(1190 + 2 * i) + (i + 1 < n ? " " : "");
      if ((i + 1) % 25 == 0) {
        seconds += "\r\n";
        pressure += "\r\n";
      }
    }
    // A count that is a multiple of 25 has had its last line ended in the loop; another break here
    // would expect an empty line.
    if (n % 25 != 0) {
      seconds += "\r\n";
      pressure += "\r\n";
    }
    EXPECT_EQ(Between(folder, "<SecondsFromTimeOfFirstPoint>", "          </Seconds"), seconds) << n;
    EXPECT_EQ(Between(folder, "<PressureAltitude>", "          </PressureAltitude>"), pressure) << n;
    const std::string coordinates = Between(folder, "<altitudeMode>absolute</altitudeMode>\r\n        <coordinates>\r\n",
                                            "        </coordinates>");
    int lines = 0;
    for (std::size_t p = 0; (p = coordinates.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    // Five positions go on a line and the division rounds up: 24 and 25 points give 5 lines, 26
    // give 6 and 50 give 10.
    EXPECT_EQ(lines, (n + 4) / 5) << n;
    // The last item has no blank after it.
    EXPECT_EQ(coordinates.substr(coordinates.size() - 6),
              std::to_string(KmlCoordinateHeight(12000 + 17 * (n - 1))) + "\r\n")
        << n;
  }
}

// Spells out in full what the test above computes, so a mistake in its loop cannot hide one in the
// writer. Note the blank after 240, which is there only when a 26th value follows.
TEST(KmlTrackFolder, TwentyFivePointsGiveOneLineOfSecondsTwentySixGiveTwo) {
  FlightStats s;
  FillStats(s, LineFlight(25));
  EXPECT_EQ(Between(Folder(s), "<SecondsFromTimeOfFirstPoint>\r\n", "          </Seconds"),
            "0 10 20 30 40 50 60 70 80 90 100 110 120 130 140 150 160 170 180 190 200 210 220 230 240\r\n");
  FillStats(s, LineFlight(26));
  EXPECT_EQ(Between(Folder(s), "<SecondsFromTimeOfFirstPoint>\r\n", "          </Seconds"),
            "0 10 20 30 40 50 60 70 80 90 100 110 120 130 140 150 160 170 180 190 200 210 220 230 240 \r\n250\r\n");
}

TEST(KmlTrackFolder, AltitudeModeFollowsTheGpsHeights) {
  auto points = LineFlight(6);
  for (auto& p : points) p.altitude = 0;
  FlightStats s;
  FillStats(s, points);
  EXPECT_NE(Folder(s).find("<altitudeMode>clampedToGround</altitudeMode>"), std::string::npos);
  // A single height other than zero switches the whole track to absolute. The height as recorded
  // decides: -1 dm counts although it rounds to 0 m.
  points[4].altitude = -1;
  FillStats(s, points);
  const std::string folder = Folder(s);
  EXPECT_NE(folder.find("<altitudeMode>absolute</altitudeMode>"), std::string::npos);
  EXPECT_EQ(folder.find("clampedToGround"), std::string::npos);
}

TEST(KmlTrackFolder, ImpossibleTimesAreReplacedByFiveSecondSteps) {
  for (TrackTime bad : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    auto points = LineFlight(4);
    // Only the third time is bad, yet all are replaced: the offsets become 0 5 10 15 instead of
    // the 0 10 20 30 of the flight. The start moves to the end of 1989 and loses its 'Z' despite
    // utcTimes.
    points[2].time = bad;
    FlightStats s;
    FillStats(s, points);
    s.utcTimes = 1;
    const std::string folder = Folder(s);
    EXPECT_NE(folder.find("time_of_first_point=\"1989-12-31T00:00:00\""), std::string::npos) << bad;
    EXPECT_EQ(Between(folder, "<SecondsFromTimeOfFirstPoint>\r\n", "          </Seconds"), "0 5 10 15\r\n") << bad;
  }
  // Good times keep their 'Z' when they are UTC, and lose it when not.
  FlightStats s;
  FillStats(s, LineFlight(4));
  s.utcTimes = 1;
  EXPECT_NE(Folder(s).find("time_of_first_point=\"2007-08-10T10:00:00Z\""), std::string::npos);
  s.utcTimes = 0;
  EXPECT_NE(Folder(s).find("time_of_first_point=\"2007-08-10T10:00:00\""), std::string::npos);
}

TEST(KmlTrackFolder, DescriptionStaysInsideItsCdataSection) {
  FlightStats s;
  FillStats(s, LineFlight(5));
  EXPECT_NE(Folder(s, "a<b").find("<description><![CDATA[a&ltb\r\n<pre>\r\nFlight statistics"), std::string::npos);
  // A "]]>" typed by the pilot must not end the section before the statistics.
  const std::string folder = Folder(s, "x ]]> <y> z");
  // Between stops at the first "]]>". Had the typed one survived, the section would end there and
  // the check for "</pre>" at its end would fail.
  const std::string section = Between(folder, "<description><![CDATA[", "]]>");
  EXPECT_EQ(section.substr(0, 21), "x ]]&gt &lty&gt z\r\n<p");
  EXPECT_EQ(section.substr(section.size() - 6), "</pre>");
  // Text that is not UTF-8 cannot be written; the buffer is released.
  std::string out = "kept?";
  EXPECT_EQ(WriteKmlTrackFolder(out, s, std::string_view("caf\xE9"), std::nullopt, kOptions),
            kKmlFolderBadDescription);
  EXPECT_TRUE(out.empty());
}

TEST(KmlTrackFolder, InstrumentIsNormalisedCutAndEscaped) {
  FlightStats s;
  FillStats(s, LineFlight(5));
  // Runs of blanks shrink to one, which leaves 82 characters. The expected name ends at the 79th,
  // so the cut must leave no blank at the end.
  const std::string longName = std::string(79, 'x') + "  yz";
  const struct {
    std::optional<std::string_view> instrument;
    std::string expected;  // the attribute line, or "" for none
  } cases[] = {
      {std::nullopt, "instrument=\"unknown\""},
      {std::string_view(""), ""},
      {std::string_view(" \t\r\n "), ""},
      {std::string_view("  Flytec\t6030 \r\n v2 "), "instrument=\"Flytec 6030 v2\""},
      {std::string_view("A&B <\"x\">"), "instrument=\"A&amp;B &lt;&quot;x&quot;&gt;\""},
      {std::string_view("Gr\xE4" "t"), "instrument=\"Gr\xC3\xA4t\""},  // Latin-1 from a device
      {std::string_view(longName), "instrument=\"" + std::string(79, 'x') + "\""},
  };
  for (const auto& c : cases) {
    // No instrument at all is written as "unknown", while an empty or blank one leaves the
    // attribute out.
    const std::string tag = FsInfoTag(Folder(s, std::nullopt, c.instrument));
    const std::size_t at = tag.find("instrument=");
    if (c.expected.empty()) {
      EXPECT_EQ(at, std::string::npos) << tag;
    } else {
      ASSERT_NE(at, std::string::npos) << c.expected;
      // Compares up to the end of the tag, so nothing may follow the instrument in these folders.
      EXPECT_EQ(tag.substr(at), c.expected);
    }
  }
}

TEST(KmlTrackFolder, PilotIdentitiesOnlyInCompetitionSaves) {
  FlightStats s;
  FillStats(s, LineFlight(5));
  // An id of -1 means that there is none, while 0 is a real id and is printed. Without the
  // competition flag neither id appears, even when both are set.
  const struct {
    int competition, civl, comp;
    const char* expected;  // the identity line, or nullptr for none
  } cases[] = {
      {0, 12, 34, nullptr},
      {1, -1, -1, nullptr},
      {1, 12, 34, "civl_pilot_id=\"12\" comp_pilot_id=\"34\""},
      {1, 12, -1, "civl_pilot_id=\"12\""},
      {1, -1, 34, "comp_pilot_id=\"34\""},
      {1, 0, -1, "civl_pilot_id=\"0\""},
  };
  for (const auto& c : cases) {
    s.competition = c.competition;
    s.civlPilotId = c.civl;
    s.competitionPilotId = c.comp;
    const std::string tag = FsInfoTag(Folder(s));
    if (c.expected == nullptr) {
      EXPECT_EQ(tag.find("pilot_id"), std::string::npos) << tag;
    } else {
      // The leading 00 and quote end the time of the first point, so this also checks that the
      // identities come on the very next line, both on one line when both are set.
      EXPECT_NE(tag.find(std::string("00\"\r\n                ") + c.expected + "\r\n"), std::string::npos) << tag;
    }
  }
}

TEST(KmlTrackFolder, HashAndDownloadStampOnlyForSignedTracks) {
  FlightStats s;
  FillStats(s, LineFlight(5));
  s.downloadStamp = -1;
  s.isSigned = 0;
  std::string tag = FsInfoTag(Folder(s));
  EXPECT_EQ(tag.find("hash="), std::string::npos);
  EXPECT_EQ(tag.find("downloaded="), std::string::npos);
  s.isSigned = 1;
  // The flight starts at 10:00:00 and 7200 seconds later is 12:00:00.
  s.downloadStamp = static_cast<std::int32_t>(kAugust10 + 7200);
  tag = FsInfoTag(Folder(s));
  EXPECT_NE(tag.find("downloaded=\"2007-08-10T12:00:00Z\""), std::string::npos);
  const std::size_t at = tag.find("hash=\"");
  ASSERT_NE(at, std::string::npos);
  // A SHA-1 digest has 20 bytes and so 40 hex digits; the 6 skips over hash=" itself.
  const std::string hash = tag.substr(at + 6, 40);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Forty zeros would pass the digit check above, so they are ruled out separately.
  EXPECT_NE(hash, std::string(40, '0'));
}

TEST(KmlTrackFolder, HashDigestsTheSaltAndThePrintedValuesOnly) {
  auto points = LineFlight(3);
  points[1].altitude = -16;  // printed as -2
  FlightStats s;
  FillStats(s, points);
  s.isSigned = 1;
  s.utcTimes = 1;
  s.pressureAltitude = 1;
  s.competition = 1;
  s.civlPilotId = 77;
  s.downloadStamp = static_cast<std::int32_t>(kAugust10 + 60);
  const std::string folder = Folder(s, "desc", std::string_view("Dev  1"));
  // Three positions fit on one line, so the first line break ends the list and the digest below
  // needs no rule for breaks between lines.
  const std::string coordinates =
      Between(folder, "<altitudeMode>absolute</altitudeMode>\r\n        <coordinates>\r\n", "\r\n");
  EXPECT_EQ(coordinates, "8.400000,46.900000,1200 8.401300,46.901000,-2 8.402600,46.902000,1203");
  // The pieces are joined in this order with nothing between them: salt, start time, instrument,
  // download time, seconds, pressure altitudes, positions. The instrument enters as printed, with
  // its two blanks made one. The description and the pilot id 77 are in the folder but not in the
  // digest, so changing them leaves the hash as it is.
  const std::string expected = KmlHashHex(std::string(kOptions.salt) + "2007-08-10T10:00:00Z" + "Dev 1" +
                                          "2007-08-10T10:01:00Z" + "0 10 20" + "1190 1192 1194" + coordinates);
  EXPECT_NE(folder.find("hash=\"" + expected + "\">"), std::string::npos);
}

// Decimetres round to the nearest metre and halves go up, towards the larger number: 5 gives 1 and
// 15 gives 2, but -5 gives 0 and -15 gives -1. Plain integer division would cut towards zero and
// turn -16 into -1 instead of -2.
TEST(KmlTrackFolder, NegativeHeightsPrintAsRoundedMetres) {
  const struct {
    std::int32_t dm;
    std::int32_t m;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {14, 1}, {15, 2}, {-4, 0}, {-5, 0}, {-6, -1},
               {-10, -1}, {-15, -1}, {-16, -2}, {-25, -2}, {-26, -3}, {-1234, -123}};
  for (const auto& c : cases) EXPECT_EQ(KmlCoordinateHeight(c.dm), c.m) << c.dm;
}

TEST(KmlTrackFolder, TripPartWithoutLoopResults) {
  FlightStats s;
  FillStats(s, LineFlight(8));
  const std::string folder = Folder(s);
  // A result that was not computed leaves a comment in its place instead of a placemark, which is
  // why the count below stays at five.
  for (const char* comment : {"\r\n    <!--Out-and-return not computed-->\r\n", "\r\n    <!--Flat triangle not computed-->\r\n",
                              "\r\n    <!--FAI triangle not computed-->\r\n"}) {
    EXPECT_NE(folder.find(comment), std::string::npos) << comment;
  }
  int placemarks = 0;
  for (std::size_t p = 0; (p = folder.find("<Placemark>", p)) != std::string::npos; ++p) ++placemarks;
  EXPECT_EQ(placemarks, 5);  // four distances and the track
  // The five points of the 5-point result, 0-based.
  EXPECT_NE(folder.find("<FsInfo track_idx=\"0 2 4 6 7\" />"), std::string::npos);
}

TEST(KmlTrackFolder, ResultIndicesOutsideTheFlightAreLeftOut) {
  FlightStats s;
  FillStats(s, LineFlight(6));
  // Six points have the indices 0 to 5, so 6 is the first one outside. In the FAI triangle only
  // the 9 is wrong, and that one index drops the whole result.
  s.trip.open.b = 6;
  s.trip.fai = {0, 1, 2, 9, 5, 1, 1, 1, 0, 3};
  const std::string folder = Folder(s);
  EXPECT_NE(folder.find("<!--Open distance not computed-->"), std::string::npos);
  EXPECT_NE(folder.find("<!--FAI triangle not computed-->"), std::string::npos);
}

TEST(KmlTrackFolder, NoPointsNoFolder) {
  FlightStats s;
  std::string out = "x";
  // As with a bad description, a failed write leaves the output empty rather than as it was.
  EXPECT_EQ(WriteKmlTrackFolder(out, s, std::nullopt, std::nullopt, kOptions), kKmlFolderNoPoints);
  EXPECT_TRUE(out.empty());
}

std::string Document(int n, const char* description) {
  FlightStats s;
  FillStats(s, LineFlight(n));
  std::string doc;
  EXPECT_EQ(BuildKmlDocument(doc, s, std::string_view(description), std::nullopt, kOptions), 0);
  return doc;
}

TEST(KmlFolderSpan, FindsTheFoldersOfAWrittenFile) {
  const std::string doc = Document(5, "one");
  KmlFolderSpan span;
  ASSERT_EQ(FindKmlFolderSpan(doc, span), 0);
  // The span begins at the tag itself; the two blanks that indent it belong to neither the head
  // nor the span.
  EXPECT_EQ(span.begin, kKmlDocumentHead.size() + 2);
  EXPECT_EQ(doc.substr(span.begin, 8), "<Folder>");
  // The end is one past the closing tag, whose nine characters are compared here, so the line
  // break after it lies outside.
  EXPECT_EQ(doc.substr(span.end - 9, 9), "</Folder>");
  EXPECT_EQ(doc.substr(span.end), "\r\n</Document>\r\n");
}

TEST(KmlFolderSpan, Cases) {
  // The span runs from the first child Folder with a closing tag to the end of the last one, with
  // whatever stands between them. A byte order mark and an XML declaration may come first, the
  // root may have another name, and a kml element may enclose the Document. A self-closed Folder
  // does not count, so alone it gives kKmlSpanNoFolder. The last text passes its length, 38 + 1 +
  // 17 = 56, because a plain literal would end at the zero byte.
  const struct {
    std::string text;
    int result;
    std::string span;  // the text of the span when found
  } cases[] = {
      {"<Document><Folder>a</Folder></Document>", 0, "<Folder>a</Folder>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><D><Folder/><Folder><Folder></Folder></Folder><!-- c --><x/><Folder></Folder></D>",
       0, "<Folder><Folder></Folder></Folder><!-- c --><x/><Folder></Folder>"},
      {"<kml><Document><Folder></Folder><Folder></Folder></Document></kml>", 0, "<Folder></Folder><Folder></Folder>"},
      {"<Document><Folder></Document>", kKmlSpanBadStructure, ""},       // unclosed Folder
      {"<Document><Folder></Folder>", kKmlSpanBadStructure, ""},         // unclosed Document
      {"junk<Document><Folder></Folder></Document>", kKmlSpanBadStructure, ""},
      {"<Document><Folder></Folder></Document>junk", kKmlSpanBadStructure, ""},
      {"<Document>text<Folder></Folder></Document>", kKmlSpanBadStructure, ""},
      {"<Document><Folder/></Document>", kKmlSpanNoFolder, ""},
      {"<Document></Document>", kKmlSpanNoFolder, ""},
      {std::string("<Document><Folder></Folder></Document>\0<Folder></Folder>", 56), kKmlSpanZeroByte, ""},
  };
  for (const auto& c : cases) {
    KmlFolderSpan span;
    // A wrong result ends the test, because the offsets in the span would then mean nothing.
    ASSERT_EQ(FindKmlFolderSpan(c.text, span), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(c.text.substr(span.begin, span.end - span.begin), c.span) << c.text;
    }
  }
}

TEST(KmlAppend, AFileWrittenTwiceGetsItsThirdFolderLast) {
  const std::string first = Document(5, "first");
  FlightStats s;
  FillStats(s, LineFlight(6));
  std::string second;
  ASSERT_EQ(WriteKmlTrackFolder(second, s, std::string_view("second"), std::nullopt, kOptions), 0);
  std::string twice;
  // The output of one append is the input of the next, so an appended file must keep the structure
  // that the span search accepts.
  ASSERT_EQ(BuildAppendedKmlDocument(first, second, twice), 0);
  FillStats(s, LineFlight(7));
  std::string third;
  ASSERT_EQ(WriteKmlTrackFolder(third, s, std::string_view("third"), std::nullopt, kOptions), 0);
  std::string thrice;
  ASSERT_EQ(BuildAppendedKmlDocument(twice, third, thrice), 0);

  // One document, three folders in file order, laid out like a file written at once.
  const std::string folderOne = first.substr(kKmlDocumentHead.size(), first.size() - kKmlDocumentHead.size() -
                                                                             kKmlDocumentTail.size());
  // A folder from WriteKmlTrackFolder brings its own indentation and final line break. Plain
  // joining between head and tail must therefore give the same bytes as the two appends.
  EXPECT_EQ(thrice, std::string(kKmlDocumentHead) + folderOne + second + third + std::string(kKmlDocumentTail));
  // A text that is not found gives npos, the largest value, so testing the last position against
  // it covers all three.
  const std::size_t a = thrice.find("CDATA[first"), b = thrice.find("CDATA[second"), c = thrice.find("CDATA[third");
  EXPECT_TRUE(a < b && b < c && c != std::string::npos);
}

TEST(KmlAppend, AnUnclosedFolderIsRefused) {
  std::string doc = Document(5, "x");
  // Takes out the last closing tag with its indentation and line break, 2 + 9 + 2 = 13 characters,
  // which leaves the track's folder open when the Document ends.
  doc.erase(doc.rfind("  </Folder>\r\n"), 13);
  std::string out = "untouched";
  EXPECT_EQ(BuildAppendedKmlDocument(doc, "  <Folder>\r\n  </Folder>\r\n", out), kKmlSpanBadStructure);
  // A refused append leaves the output as it was, unlike WriteKmlTrackFolder, which empties it on
  // failure.
  EXPECT_EQ(out, "untouched");
}

}  // namespace
}  // namespace kx
