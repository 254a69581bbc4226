/*
 * Checks that KML files are read back correctly: whole tracks, single coordinate items, the hash
 * of a file on disk, and waypoint imports. Signed documents from the writer are read, edited as
 * text and read again, which tests writer, hash and reader against each other. Error and list
 * cases use small hand-built documents instead. Questions and message boxes go to a ScriptedUi,
 * whose answers must be queued before the call that asks and whose records are inspected
 * afterwards. Writer and reader have to be given the same salt, or a signed track does not check
 * as valid.
 */
#include "track_files/kml_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kml_test_support.h"
#include "track_files/google_earth.h"
#include "track_files/kml_format.h"
#include "track_files/kml_logbook.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using kmltest::FillStats;
using kmltest::kAugust10;
using kmltest::LineFlight;

constexpr const char* kSalt = "reader-test-salt!";

// Builds a complete document with one signed folder, marked as UTC and as having pressure
// altitudes. The download time is 86400 seconds after kAugust10, so it appears as
// 2007-08-11T10:00:00. With competition set, the ids 4711 and 12 are written too, and the pilot id
// cases below search for exactly these texts.
std::string SignedDocument(const std::vector<TrackPoint>& points, bool competition = false) {
  FlightStats s;
  FillStats(s, points);
  s.isSigned = 1;
  s.utcTimes = 1;
  s.pressureAltitude = 1;
  s.downloadStamp = static_cast<std::int32_t>(kAugust10 + 86400);
  if (competition) {
    s.competition = 1;
    s.civlPilotId = 4711;
    s.competitionPilotId = 12;
  }
  std::string doc;
  EXPECT_EQ(BuildKmlDocument(doc, s, std::string_view("flight"), std::string_view("Flytec 6030 v2.1"),
                             KmlFolderOptions{kSalt, 800}),
            0);
  return doc;
}

// Reads silently and without a UI, so the returned struct is the sole evidence of what happened.
// The salt is the one SignedDocument signs with.
KmlTrackRead Read(const std::string& text) { return ReadKmlTrack(nullptr, text, true, kSalt); }

TEST(KmlTrackReader, ReadsBackWhatTheWriterWrote) {
  auto points = LineFlight(37);
  // Puts a zero height and a negative pressure altitude among the ordinary values, so the round
  // trip covers them too.
  points[3].altitude = 0;
  points[9].pressureAltitude = -12;
  const KmlTrackRead r = Read(SignedDocument(points));
  ASSERT_EQ(r.error, "");
  // A signature of 2 means the stored hash matches. It is 0 both for a hash that does not match
  // and for a track without one.
  EXPECT_EQ(r.signature, 2);
  EXPECT_EQ(r.utc, 1);
  EXPECT_EQ(r.pressureAltitude, 1);
  ASSERT_EQ(r.points.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(r.points[i].time, points[i].time) << i;
    // Six decimals of a degree are about 24 semicircles.
    EXPECT_LE(std::abs(r.points[i].latitude - points[i].latitude), 13) << i;
    EXPECT_LE(std::abs(r.points[i].longitude - points[i].longitude), 13) << i;
    // Points hold heights in decimetres while the coordinates carry whole metres. The expected
    // value therefore goes through the writer's own rounding and back; comparing with the raw
    // height would fail for any that is not a multiple of 10.
    EXPECT_EQ(r.points[i].altitude, KmlCoordinateHeight(points[i].altitude) * 10) << i;
    EXPECT_EQ(r.points[i].pressureAltitude, points[i].pressureAltitude) << i;
    EXPECT_EQ(r.points[i].flags, i == 0 ? kTrackPointStart : 0u) << i;
  }
}

TEST(KmlTrackReader, NegativeHeightsKeepTheirHashAndSurviveRoundTrips) {
  auto points = LineFlight(10);
  // In decimetres: values around half a metre, whole metres and larger depths, nearly all below
  // zero. The loop takes one height per point, so the list must stay as long as the flight.
  const std::int32_t heights[] = {-4, -5, -6, -10, -15, -16, -25, -1234, -9999, 5};
  for (std::size_t i = 0; i < points.size(); ++i) points[i].altitude = heights[i];
  const std::string first = SignedDocument(points);
  const KmlTrackRead once = Read(first);
  ASSERT_EQ(once.error, "");
  EXPECT_EQ(once.signature, 2);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(once.points[i].altitude, KmlCoordinateHeight(heights[i]) * 10) << heights[i];
  }
  // Saving what was read and reading it again changes nothing.
  const std::string second = SignedDocument(once.points);
  const KmlTrackRead twice = Read(second);
  EXPECT_EQ(twice.signature, 2);
  // Cuts out the text from the altitude mode to the end of the position list, so the comparison is
  // exact there and ignores the rest of the document.
  const auto coordinates = [](const std::string& doc) {
    const std::size_t a = doc.find("<altitudeMode>");
    return doc.substr(a, doc.find("</coordinates>", a) - a);
  };
  EXPECT_EQ(coordinates(second), coordinates(first));
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(twice.points[i].altitude, once.points[i].altitude);
}

// Replaces the digit at the given offset from marker by another digit.
std::string ChangeDigit(std::string doc, const std::string& marker, std::size_t offset) {
  // The offset counts from the start of the marker, not its end. An offset equal to the marker's
  // length hits the first character after it.
  const std::size_t at = doc.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  char& c = doc[at + offset];
  EXPECT_TRUE(c >= '0' && c <= '9') << marker << " +" << offset << " is '" << c << "'";
  // A 9 steps down because the character after it is no digit. The result is another digit in
  // every case, so the document keeps its length and stays well formed.
  c = c == '9' ? '8' : static_cast<char>(c + 1);
  return doc;
}

// Changes the first occurrence alone. If the text is not found, the test fails here and the
// document comes back unchanged.
std::string Replace(std::string doc, const std::string& from, const std::string& to) {
  const std::size_t at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) doc.replace(at, from.size(), to);
  return doc;
}

// Continues the search behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, as it would match at every position and
// the loop would not end.
std::string ReplaceAll(std::string doc, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = doc.find(from, at)) != std::string::npos; at += to.size()) doc.replace(at, from.size(), to);
  return doc;
}

TEST(KmlTrackReader, EditedValuesBreakTheHashButTheTrackStillLoads) {
  const std::string doc = SignedDocument(LineFlight(30), true);
  // The untouched document has to be valid first, otherwise the edits below would prove nothing
  // about the hash.
  ASSERT_EQ(Read(doc).signature, 2);
  const std::string coordinates = "<coordinates>\r\n8.";
  // Offsets into the edited texts are counted by hand. The seconds tag and its line break take 31
  // characters, so offset 36 is the 2 of 20, which turns into 30. The pressure tag and line break
  // take 20, so offset 26 turns 1192 into 1292. A change in the writer's layout moves these
  // positions.
  const struct {
    const char* what;
    std::string edited;
  } cases[] = {
      {"longitude digit", ChangeDigit(doc, coordinates, 19)},
      {"latitude digit", ChangeDigit(doc, "8.405200,46.904", 14)},
      {"height digit", ChangeDigit(doc, "8.405200,46.904000,", 19)},
      {"seconds digit", ChangeDigit(doc, "<SecondsFromTimeOfFirstPoint>\r\n0 10 20", 36)},
      {"pressure digit", ChangeDigit(doc, "<PressureAltitude>\r\n1190 1192", 26)},
      {"first point time", ChangeDigit(doc, "time_of_first_point=\"2007-08-10T10:00:0", 39)},
      {"instrument", Replace(doc, "Flytec 6030 v2.1", "Flytec 6030 v2.2")},
      {"downloaded", ChangeDigit(doc, "downloaded=\"2007-08-11T10:00:0", 29)},
      {"hash", Replace(doc, "hash=\"", "hash=\"0")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.edited != doc) << c.what;
    const KmlTrackRead r = Read(c.edited);
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_EQ(r.signature, 0) << c.what;
    // The writer marked the times as UTC, but with a broken hash the reader reports 0. The points
    // themselves are all still delivered.
    EXPECT_EQ(r.utc, 0) << c.what;
    EXPECT_EQ(r.points.size(), 30u) << c.what;
  }
}

TEST(KmlTrackReader, PilotIdsLineBreaksAndBlanksAreNotPartOfTheHash) {
  const std::string doc = SignedDocument(LineFlight(30), true);
  // White space may change in form or amount between values, but these edits do not join two
  // values or split one. The id edits alter one pilot id and remove the other entirely.
  const struct {
    const char* what;
    std::string edited;
  } cases[] = {
      {"civl id", Replace(doc, "civl_pilot_id=\"4711\"", "civl_pilot_id=\"4712\"")},
      {"comp id removed", Replace(doc, " comp_pilot_id=\"12\"", "")},
      {"line break removed", Replace(doc, "1207 \r\n8.", "1207 8.")},
      {"line break added", Replace(doc, "0 10 20 30", "0 10\r\n20 30")},
      {"LF line ends", ReplaceAll(doc, "\r\n", "\n")},
      {"doubled blanks", ReplaceAll(doc, ",1200 8.", ",1200  \t 8.")},
      {"indentation", ReplaceAll(doc, "\r\n                ", " ")},
  };
  for (const auto& c : cases) {
    // Guards against an edit that found nothing to change: the original document would pass the
    // checks below without testing anything.
    ASSERT_TRUE(c.edited != doc) << c.what;
    const KmlTrackRead r = Read(c.edited);
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_EQ(r.signature, 2) << c.what;
    EXPECT_EQ(r.utc, 1) << c.what;
  }
}

TEST(KmlTrackReader, AnotherSaltDoesNotMatch) {
  const std::string doc = SignedDocument(LineFlight(6));
  // Both salts are 17 characters long, so it is their content and not their length that makes the
  // hash differ.
  EXPECT_EQ(ReadKmlTrack(nullptr, doc, true, "another salt 17ch").signature, 0);
}

TEST(KmlTrackReader, ByteOrderMarkIsAccepted) {
  // The three bytes are the UTF-8 byte order mark. The signature stays valid, so they do not count
  // towards the hash.
  const KmlTrackRead r = Read("\xEF\xBB\xBF" + SignedDocument(LineFlight(6)));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.signature, 2);
}

// Builds the smallest document with one track, without hash, folder name or XML declaration. The
// arguments are inserted as they are, which lets a case pass malformed attributes or lists. A null
// pressure leaves out the whole element, which differs from passing an empty list.
std::string TrackKml(const std::string& fsInfo, const std::string& seconds, const char* pressure,
                     const std::string& coordinates) {
  std::string s = "<Document><Folder><Placemark><Metadata type=\"track\"><FsInfo " + fsInfo + ">";
  s += "<SecondsFromTimeOfFirstPoint>" + seconds + "</SecondsFromTimeOfFirstPoint>";
  if (pressure) s += std::string("<PressureAltitude>") + pressure + "</PressureAltitude>";
  s += "</FsInfo></Metadata><LineString><coordinates>" + coordinates + "</coordinates></LineString>";
  s += "</Placemark></Folder></Document>";
  return s;
}

const std::string kTime = "time_of_first_point=\"2007-08-10T10:00:00Z\"";

TEST(KmlTrackReader, UnsignedMinimalTrack) {
  // Offsets and positions are separated by uneven blanks and a line break, which the reader has to
  // accept. The last position has no height, and the reader gives it 0.
  const KmlTrackRead r = Read(TrackKml(kTime, " 0  5\r\n 7 ", nullptr, "8.5,47.2,500  8.6,47.3,-1.5 8.7,47.4"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.signature, 0);
  EXPECT_EQ(r.pressureAltitude, 0);
  ASSERT_EQ(r.points.size(), 3u);
  // Each time is the first point's time plus its offset, here 7 seconds.
  EXPECT_EQ(r.points[2].time, kAugust10 + 7);
  EXPECT_EQ(r.points[0].altitude, 5000);
  // -1.5 m rounds to -2 m, which is -20 decimetres.
  EXPECT_EQ(r.points[1].altitude, -20);  // halves away from zero
  EXPECT_EQ(r.points[2].altitude, 0);
  EXPECT_EQ(r.points[1].latitude, kmltest::DegToSemi(47.3));
}

TEST(KmlTrackReader, Errors) {
  const std::string ok3 = "8.5,47.2,1 8.6,47.3,2 8.7,47.4,3";
  // The time offsets set the number of points that the other lists must match: three offsets fail
  // with two positions, and two offsets fail with three. A track outside a folder is not found at
  // all. The type \" track \" with blanks still counts as a track, which is why that case reports
  // two in one placemark.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"<Document><Folder><Placemark/></Folder></Document>", "No track log found"},
      {"<Document><Placemark><Metadata type=\"track\"/></Placemark></Document>", "No track log found"},
      {"<Document><Folder><Placemark><Metadata type=\"track\"/></Placemark></Folder></Document>",
       "No track log information found"},
      {TrackKml(kTime, " ", nullptr, ok3), "No track log time offsets found"},
      {TrackKml(kTime, "0 1 2", nullptr, "\r\n"), "No track log positions found"},
      {TrackKml("time_of_first_point=\"2007-08-10 10:00:00\"", "0 1 2", nullptr, ok3), "Bad time_of_first_point"},
      {TrackKml(kTime, "0 1x 2", nullptr, ok3), "Bad <SecondsFromTimeOfFirstPoint> data"},
      {TrackKml(kTime, "0 1 2", "5 6", ok3), "Bad number of positions in <PressureAltitude>"},
      {TrackKml(kTime, "0 1 2", "5 6 7 8", ok3), "Bad number of positions in <PressureAltitude>"},
      {TrackKml(kTime, "0 1 2", "5 6.5 7", ok3), "Bad <PressureAltitude> data"},
      {TrackKml(kTime, "0 1 2", nullptr, "8.5,47.2,1 8.6,47.3,2"), "Bad number of positions in <coordinates>"},
      {TrackKml(kTime, "0 1", nullptr, ok3), "Bad number of positions in <coordinates>"},
      {TrackKml(kTime, "0 1 2", nullptr, "8.5,47.2 8.6,47.3,2 8.7,47.4,3"), "Bad <coordinates> data"},
      {TrackKml(kTime, "0 1 2", nullptr, "8.5,97.2,1 8.6,47.3,2 8.7,47.4,3"), "Bad <coordinates> data"},
      {"<Document><Folder><Placemark><Metadata type=\"track\"/><Metadata type=\" track \"/></Placemark></Folder></Document>",
       "Multiple tracks in one <Placemark> element"},
      {"<Document><Folder><Placemark><Metadata type=\"track\"/></Placemark><Placemark><Metadata type=\"track\"/>"
       "</Placemark></Folder></Document>",
       "Multiple tracks in one <Folder> element"},
      {"x<Document/>", "Unknown BOM before opening tag"},
      {"<Document><Folder></Document>", "Tag <Folder> is terminated by </Document>"},
  };
  for (const auto& c : cases) {
    const KmlTrackRead r = Read(c.text);
    EXPECT_EQ(r.error, c.message) << c.text;
    // An error leaves no points behind, even when part of the lists was readable.
    EXPECT_TRUE(r.points.empty()) << c.text;
  }
}

TEST(KmlTrackReader, MessagesAreShownUnlessSilent) {
  ScriptedUi ui;
  ReadKmlTrack(&ui, "<Document/>", false, kSalt);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "No track log found");
  EXPECT_EQ(ui.Boxes()[0].caption, "Parsing track log file");
  // Without clearing, the box from the first call would still be on record and the check for
  // silence would fail.
  ui.ClearRecords();
  ReadKmlTrack(&ui, "<Document/>", true, kSalt);
  EXPECT_TRUE(ui.Records().empty());
}

// Chains three flights of 5, 6 and 7 points in one document, so the number of points read tells
// which track was taken. The first is signed; the other two are appended folders without isSigned
// being set here.
std::string ThreeFlights() {
  std::string doc = SignedDocument(LineFlight(5));
  for (int n : {6, 7}) {
    auto points = LineFlight(n);
    // Moves the appended flights by one and two hours, which gives each its own start time in the
    // track list.
    for (auto& p : points) p.time += 3600 * (n - 5);
    FlightStats s;
    FillStats(s, points);
    std::string folder;
    EXPECT_EQ(WriteKmlTrackFolder(folder, s, std::nullopt, std::nullopt, KmlFolderOptions{kSalt, 800}), 0);
    std::string appended;
    EXPECT_EQ(BuildAppendedKmlDocument(doc, folder, appended), 0);
    doc = appended;
  }
  return doc;
}

TEST(KmlTrackReader, APersonPicksOneOfSeveralTracks) {
  const std::string doc = ThreeFlights();
  ScriptedUi ui;
  // Choices are zero-based indexes, so 1 picks the second track, the one with 6 points.
  ui.QueueChoice({1});
  KmlTrackRead r = ReadKmlTrack(&ui, doc, false, kSalt);
  EXPECT_EQ(r.points.size(), 6u);
  const ChoiceRequest asked = ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List");
  EXPECT_EQ(asked.prompt, "Select one of these tracks");
  EXPECT_EQ(asked.items, (std::vector<std::string>{"2007-08-10   10:00:00", "2007-08-10   11:00:00",
                                                   "2007-08-10   12:00:00"}));
  // An empty choice is a cancelled dialog. It sets cancelled and returns no points.
  ui.QueueChoice({});
  r = ReadKmlTrack(&ui, doc, false, kSalt);
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(r.points.empty());
  ui.ClearRecords();
  // Silent reading asks nothing and takes the first track: 5 points and the valid signature that
  // only this flight was given.
  r = ReadKmlTrack(&ui, doc, true, kSalt);
  EXPECT_EQ(r.points.size(), 5u);
  EXPECT_EQ(r.signature, 2);
  EXPECT_TRUE(ui.Records().empty());
}

TEST(KmlTrackReader, TrackListNamesMissingAndBadTimes) {
  const std::string ok = "8.5,47.2,1";
  std::string text = "<Document>";
  // One track each with a proper time, without the time attribute and with an unreadable one. All
  // three must be listed so that the indexes still fit the tracks.
  for (const std::string& attrs : {kTime, std::string("x=\"1\""), std::string("time_of_first_point=\"soon\"")}) {
    const std::string one = TrackKml(attrs, "0", nullptr, ok);
    text += one.substr(10, one.size() - 10 - 11);  // without the Document tags
  }
  text += "</Document>";
  ScriptedUi ui;
  ui.QueueChoice({1});
  const KmlTrackRead r = ReadKmlTrack(&ui, text, false, kSalt);
  EXPECT_EQ(ui.LastChoice().items,
            (std::vector<std::string>{"2007-08-10   10:00:00", "Missing track time", "Bad track time"}));
  // The chosen track has no start time and loads all the same, while an unreadable time is an
  // error in the Errors test.
  EXPECT_EQ(r.points.size(), 1u);
}

TEST(KmlTrackReader, AtMostFiftyTracks) {
  std::string text = "<Document>";
  // One track more than the limit, each with a single point.
  for (int i = 0; i < 51; ++i) {
    const std::string one = TrackKml(kTime, "0", nullptr, "8.5,47.2,1");
    text += one.substr(10, one.size() - 10 - 11);
  }
  text += "</Document>";
  ScriptedUi ui;
  // Index 49 is the last one offered and must still be readable.
  ui.QueueChoice({49});
  const KmlTrackRead r = ReadKmlTrack(&ui, text, false, kSalt);
  // Exceeding the limit is a warning and not an error, so the chosen track is still delivered.
  EXPECT_EQ(r.warning, "Number of tracks limited to 50");
  EXPECT_TRUE(ui.Saw("Number of tracks limited to 50"));
  EXPECT_EQ(ui.LastChoice().items.size(), 50u);
  EXPECT_EQ(r.points.size(), 1u);
}

TEST(KmlCoordinate, Items) {
  // Heights are whole metres here, with halves rounded away from zero: -0.5 gives -1, 2.5 gives 3
  // and 1.49 gives 1. Longitude 180 and latitude 90 are themselves out of range, on both sides.
  // Items are separated by one blank, optionally after a comma; double or trailing blanks fail
  // here, although the reader accepts a whole document that contains them.
  const struct {
    const char* list;
    bool ok;
    double lon, lat;
    std::int32_t altitude;
    bool last;
  } cases[] = {
      {"8.5,47.2,500", true, 8.5, 47.2, 500, true},
      {"8.5,47.2", true, 8.5, 47.2, 0, true},
      {"-8.5,-47.2,-0.5", true, -8.5, -47.2, -1, true},
      {"8,47,1.49 x", true, 8, 47, 1, false},
      {"8.5,47.2,500, 9,47,1", true, 8.5, 47.2, 500, false},
      {"+8.5,47.2,2.5", true, 8.5, 47.2, 3, true},
      {"8.5,47.2 9,47,1", false, 0, 0, 0, false},  // no altitude before more items
      {"180,47,1", false, 0, 0, 0, false},
      {"-180.0,47,1", false, 0, 0, 0, false},
      {"8,90,1", false, 0, 0, 0, false},
      {"8,-90.0,1", false, 0, 0, 0, false},
      {"8;47;1", false, 0, 0, 0, false},
      {".5,47,1", false, 0, 0, 0, false},
      {"8,47,1  9,47,1", false, 0, 0, 0, false},
      {"8,47,1 ", false, 0, 0, 0, false},
      {"8,47,1x", false, 0, 0, 0, false},
      {"8,47,", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Parsing starts at the beginning for each case, so just the first item of a list is tested.
    // The last flag tells whether more items follow it.
    std::size_t pos = 0;
    KmlCoordinate k;
    ASSERT_EQ(ParseKmlCoordinate(c.list, pos, k), c.ok) << c.list;
    // After a failure the parsed values are not compared, so the zeros in those rows carry no
    // meaning.
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(k.longitude, c.lon) << c.list;
    EXPECT_DOUBLE_EQ(k.latitude, c.lat) << c.list;
    EXPECT_EQ(k.altitude, c.altitude) << c.list;
    EXPECT_EQ(k.last, c.last) << c.list;
  }
}

TEST(KmlHashCheck, ValidEditedAndBrokenFiles) {
  kmltest::TempDir dir;
  const std::string doc = SignedDocument(LineFlight(12));
  const std::string good = dir.File("good.kml"), edited = dir.File("edited.kml"), empty = dir.File("empty.kml"),
                    broken = dir.File("broken.kml");
  ASSERT_EQ(WriteFileNew(good, doc), 0);
  ASSERT_EQ(WriteFileNew(edited, ChangeDigit(doc, "<coordinates>\r\n8.", 19)), 0);
  ASSERT_EQ(WriteFileNew(empty, ""), 0);
  // Half a document ends with its elements still open, so parsing fails before any hash can be
  // compared.
  ASSERT_EQ(WriteFileNew(broken, doc.substr(0, doc.size() / 2)), 0);

  KmlHashCheck c = CheckKmlFileHash(good, kSalt);
  EXPECT_EQ(c.status, KmlHashStatus::Valid);
  EXPECT_EQ(c.points, 12u);
  // The exit code is 1 for a valid hash and 0 for both a wrong hash and an error. Telling those
  // two apart needs the status.
  EXPECT_EQ(KmlHashCheckExitCode(c), 1);
  c = CheckKmlFileHash(edited, kSalt);
  EXPECT_EQ(c.status, KmlHashStatus::Invalid);
  EXPECT_EQ(KmlHashCheckExitCode(c), 0);
  c = CheckKmlFileHash(empty, kSalt);
  EXPECT_EQ(c.status, KmlHashStatus::Error);
  EXPECT_EQ(c.message, "File is empty");
  EXPECT_EQ(KmlHashCheckExitCode(c), 0);
  c = CheckKmlFileHash(broken, kSalt);
  EXPECT_EQ(c.status, KmlHashStatus::Error);
  EXPECT_EQ(c.caption, "Parsing track log file");
  c = CheckKmlFileHash(dir.File("missing.kml"), kSalt);
  EXPECT_EQ(c.status, KmlHashStatus::Error);
  EXPECT_EQ(c.caption, "Error opening track log file");
  EXPECT_FALSE(c.message.empty());
}

constexpr TrackTime kNow = 1000000000;

// The second waypoint lies south and west and below sea level, so all three signs are tested in
// the round trip.
std::vector<KmlWaypoint> SampleWaypoints() {
  return {
      {"TAKEOF", "Takeoff north", kmltest::DegToSemi(46.5), kmltest::DegToSemi(8.25), 1520, 0, 0},
      {"LZ-1", "Landing", kmltest::DegToSemi(-45.5), kmltest::DegToSemi(-0.75), -3, 0, 1},
  };
}

TEST(KmlWaypointReader, ReadsTheGoogleEarthWaypointFile) {
  ScriptedUi ui;
  // The true argument lets the reader offer to modify bad IDs. These IDs are acceptable as they
  // stand, so nothing may be asked.
  const KmlWaypointRead r = ReadKmlWaypoints(ui, BuildGoogleEarthWaypointsText(SampleWaypoints()), true, kNow);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.count, 2);
  const auto expected = SampleWaypoints();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.waypoints[i].identifier, expected[i].identifier);
    EXPECT_EQ(r.waypoints[i].comment, expected[i].comment);
    EXPECT_LE(std::abs(r.waypoints[i].latitude - expected[i].latitude), 13);
    EXPECT_LE(std::abs(r.waypoints[i].longitude - expected[i].longitude), 13);
    EXPECT_EQ(r.waypoints[i].altitude, expected[i].altitude);
    // Time and airfield are compared with fixed values and not with the samples: the time is the
    // one passed to the reader, and the airfield mark is 0 for both.
    EXPECT_EQ(r.waypoints[i].time, kNow);
    EXPECT_EQ(r.waypoints[i].airfield, 0);
  }
  EXPECT_TRUE(ui.Records().empty());
}

std::string WaypointKml(const std::string& placemarks, const char* folderName = "Waypoints") {
  return std::string("<?xml version=\"1.0\"?><kml><Document><Folder><name>") + folderName + "</name>" + placemarks +
         "</Folder></Document></kml>";
}

// Inserts its arguments without escaping, so a case can pass entities such as &amp;amp; or leave a
// field blank.
std::string Placemark(const std::string& name, const std::string& description, const std::string& coordinates) {
  return "<Placemark><name>" + name + "</name><description>" + description + "</description><Point><coordinates>" +
         coordinates + "</coordinates></Point></Placemark>";
}

TEST(KmlWaypointReader, NamesAndCommentsFollowTheWaypointRules) {
  ScriptedUi ui;
  const KmlWaypointRead r = ReadKmlWaypoints(
      ui, WaypointKml(Placemark("  AB12  ", "  caf\xC3\xA9 &amp; bar 1234567890123456789012345678901234567890  ", "8,47,1")),
      false, kNow);
  ASSERT_EQ(r.count, 1) << r.error;
  EXPECT_EQ(r.waypoints[0].identifier, "AB12");
  // Outer blanks go first. The two-byte é becomes one dash and the decoded ampersand another, so
  // replacement works by character and not by byte. The 11 characters up to the digits leave room
  // for 29 of them.
  EXPECT_EQ(r.waypoints[0].comment, "caf- - bar 12345678901234567890123456789");  // 40 characters
}

TEST(KmlWaypointReader, OnlyTheWaypointsFolderCounts) {
  ScriptedUi ui;
  const std::string text = "<kml><Document><Folder><name>Routes</name>" + Placemark("R1", "", "8,47,1") +
                           "</Folder><Folder><name>Waypoints</name>" + Placemark("W1", "", "8,47,1") +
                           "</Folder></Document></kml>";
  const KmlWaypointRead r = ReadKmlWaypoints(ui, text, false, kNow);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.waypoints[0].identifier, "W1");
}

TEST(KmlWaypointReader, Errors) {
  // Waypoints are numbered from 1 in the messages, and a bad position names the ID instead. IDs
  // may have at most 6 characters, no lower case and no inner blank. An empty description is
  // allowed, but a point element must exist and hold one single position.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {WaypointKml("<Placemark><name>A</name></Placemark>"), "Missing tag(s) for waypoint 1"},
      {WaypointKml(Placemark("A", "", "8,47,1") + Placemark(" ", "", "8,47,1")), "Missing data for waypoint 2"},
      {WaypointKml(Placemark("A", "", "  ")), "Missing data for waypoint 1"},
      {WaypointKml(Placemark("abc", "", "8,47,1")), "Bad ID for waypoint 1"},
      {WaypointKml(Placemark("TOOLONG", "", "8,47,1")), "Bad ID for waypoint 1"},
      {WaypointKml(Placemark("AB CD", "", "8,47,1")), "Bad ID for waypoint 1"},
      {WaypointKml(Placemark("A", "", "8,95,1")), "Bad <coordinates> in waypoint A"},
      {WaypointKml(Placemark("A", "", "8,47,1 9,47,1")), "Bad <coordinates> in waypoint A"},
      {WaypointKml("<Placemark>"), "Tag <Placemark> is terminated by </Folder>"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const KmlWaypointRead r = ReadKmlWaypoints(ui, c.text, false, kNow);
    // One bad waypoint rejects the whole file: the count is -1 even where a good waypoint came
    // before it.
    EXPECT_EQ(r.count, -1) << c.text;
    EXPECT_EQ(r.error, c.message) << c.text;
    ASSERT_EQ(ui.Boxes().size(), 1u) << c.text;
    EXPECT_EQ(ui.Boxes()[0].caption, "Parsing waypoint file");
  }
}

TEST(KmlWaypointReader, TheModifyIdQuestion) {
  // All three IDs break the rules in different ways: lower case, an inner blank and seven
  // characters. The answers are indexes: 0 is Yes, 1 Yes to All, 2 No and 3 Cancel.
  const std::string text =
      WaypointKml(Placemark("abc", "", "8,47,1") + Placemark("x y", "", "8,47,1") + Placemark("TOOLONG", "", "8,47,1"));
  const auto ids = [](const KmlWaypointRead& r) {
    std::vector<std::string> v;
    for (const auto& w : r.waypoints) v.push_back(w.identifier);
    return v;
  };
  {
    ScriptedUi ui;  // Yes, No (skip), Yes
    ui.QueueChoice({0});
    ui.QueueChoice({2});
    ui.QueueChoice({0});
    const KmlWaypointRead r = ReadKmlWaypoints(ui, text, true, kNow);
    EXPECT_EQ(ids(r), (std::vector<std::string>{"ABC", "TOOLON"}));
    EXPECT_EQ(ui.LastChoice().caption, "Modify waypoint ID");
    EXPECT_EQ(ui.LastChoice().prompt, "Modify (-> uppercase or truncate) this ID ?\nTOOLONG");
  }
  {
    ScriptedUi ui;  // Yes to All: asked once
    ui.QueueChoice({1});
    const KmlWaypointRead r = ReadKmlWaypoints(ui, text, true, kNow);
    // The ID \"x y\" is put in upper case and cut at its blank, leaving X. TOOLONG loses its
    // seventh character.
    EXPECT_EQ(ids(r), (std::vector<std::string>{"ABC", "X", "TOOLON"}));
    EXPECT_EQ(ui.Records().size(), 1u);
  }
  {
    ScriptedUi ui;  // Cancel: nothing, and no message
    ui.QueueChoice({0});
    ui.QueueChoice({3});
    const KmlWaypointRead r = ReadKmlWaypoints(ui, text, true, kNow);
    // Cancelling at the second ID also discards the first, which had already been accepted.
    EXPECT_EQ(r.count, -1);
    EXPECT_TRUE(r.waypoints.empty());
    EXPECT_TRUE(ui.Boxes().empty());
  }
}

}  // namespace
}  // namespace kx
