/*
 * Checks the format registry, the lists that the open and save dialogs take from it, the clean-up
 * of text values, and the KML and IGC rows. The list tests turn a table of made-up rows into
 * FileFormat values, build a registry over pointers to them and compare the resulting labels, so
 * no real reader or writer runs there. Because the registry hands back the very pointers it was
 * given, the rows have to outlive it and must not move. The later tests use the program's own
 * rows, and the KML one also needs a data file on disk.
 */
#include "formats/file_formats.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "formats/format_rows.h"
#include "formats/format_text.h"
#include "support/golden.h"
#include "track_files/kml_hash.h"

namespace kx {
namespace {

// The list tests need function pointers that are not null, not results, so these two stubs ignore
// their input and return empty values.
TrackFileRead ReadNothing(std::string_view, const TrackReadContext&) { return {}; }
std::string WriteNothing(std::span<const TrackPoint>, const TrackWriteContext&) { return {}; }
// The check for empty text comes first because reading text[0] of an empty string_view is
// undefined.
bool StartsWithHash(std::string_view text) { return !text.empty() && text[0] == '#'; }

// The full tables of the two dialogs, with made-up rows.
struct FakeRow {
  const char* name;
  const char* filterName;
  const char* extension;
  // Zero in an index column means that the dialog does not offer the format. Here kml has import 1
  // and export 0, so it can be opened but is absent from the save list.
  int import;
  int exportIndex;
};
constexpr FakeRow kFullTable[] = {
    {"kml", "Volmark", ".kml", 1, 0},     {"plt", "Ozi", ".plt", 2, 1},
    {"dat", "Volmark (old)", ".dat", 3, 0}, {"tnc", "TopNavigator", ".tnc", 4, 3},
    {"mps", "MapSource", ".mps", 5, 2},   {"log", "Magellan", ".log", 6, 0},
    {"igc", "IGC", ".igc", 7, 0},         {"gpx", "GPX", ".gpx", 8, 4},
    {"csv", "CSV", ".csv", 9, 5},
};

// Builds one row for each table entry whose name is not in leaveOut. The default empty list keeps
// all nine.
std::vector<FileFormat> FakeFormats(const std::vector<std::string>& leaveOut = {}) {
  std::vector<FileFormat> rows;
  // Listed in another order than their indices: the lists follow the indices.
  for (auto it = std::rbegin(kFullTable); it != std::rend(kFullTable); ++it) {
    if (std::find(leaveOut.begin(), leaveOut.end(), it->name) != leaveOut.end()) continue;
    FileFormat f;
    f.name = it->name;
    f.filterName = it->filterName;
    f.extension = it->extension;
    f.importIndex = it->import;
    f.exportIndex = it->exportIndex;
    f.readTrack = ReadNothing;
    // Keeps writer and export index in step: plt with index 1 gets the stub, while igc with index
    // 0 gets a null writer.
    f.writeTrack = it->exportIndex ? WriteNothing : nullptr;
    rows.push_back(f);
  }
  return rows;
}

// Takes the addresses of the elements in rows, so the caller keeps that vector alive and unchanged
// while the registry is in use. The tests therefore hold the rows in a named variable first.
FormatRegistry RegistryOf(const std::vector<FileFormat>& rows) {
  std::vector<const FileFormat*> p;
  for (const auto& r : rows) p.push_back(&r);
  return FormatRegistry(p);
}

// Joins label and pattern into one string, so a single comparison covers both and a failure prints
// the whole list.
std::vector<std::string> Labels(const FormatFilters& f) {
  std::vector<std::string> out;
  for (const auto& x : f.filters) out.push_back(x.label + "|" + x.pattern);
  return out;
}

TEST(FormatFilters, TheFullTablesListEveryFormatTwiceInIndexOrder) {
  const auto rows = FakeFormats();
  const FormatRegistry registry = RegistryOf(rows);
  const FormatFilters open = ImportFilters(registry);
  const std::vector<std::string> expected = {
      "Volmark files (*.kml)|*.kml", "Ozi files (*.plt)|*.plt",
      "Volmark (old) files (*.dat)|*.dat", "TopNavigator files (*.tnc)|*.tnc",
      "MapSource files (*.mps)|*.mps", "Magellan files (*.log)|*.log",
      "IGC files (*.igc)|*.igc", "GPX files (*.gpx)|*.gpx",
      "CSV files (*.csv)|*.csv", "Volmark files (*.*)|*.*",
      "Ozi files (*.*)|*.*", "Volmark (old) files (*.*)|*.*",
      "TopNavigator files (*.*)|*.*", "MapSource files (*.*)|*.*",
      "Magellan files (*.*)|*.*", "IGC files (*.*)|*.*",
      "GPX files (*.*)|*.*", "CSV files (*.*)|*.*"};
  EXPECT_EQ(Labels(open), expected);
  // The IGC entry of the second group reads with the IGC reader and is
  // remembered as index 7.
  EXPECT_STREQ(open.FormatAt(16)->name, "igc");
  // Positions count from 1. Nine formats fill positions 1 to 9 with their own pattern and 10 to 18
  // with *.*, so position 16 is 9 + 7, the second entry of the format with import index 7.
  EXPECT_FALSE(open.FirstGroup(16));
  EXPECT_TRUE(open.FirstGroup(7));
  EXPECT_EQ(open.PositionOf(7, true), 7);

  const FormatFilters save = ExportFilters(registry);
  // Five of the nine rows have an export index other than zero, and each is listed twice, which
  // gives ten entries.
  ASSERT_EQ(save.filters.size(), 10u);
  EXPECT_EQ(save.filters[0].label, "Ozi files (*.plt)");
  EXPECT_EQ(save.filters[2].label, "TopNavigator files (*.tnc)");
  EXPECT_EQ(save.filters[4].label, "CSV files (*.csv)");
  EXPECT_EQ(save.filters[9].label, "CSV files (*.*)");
  // Position 8 is 5 + 3, the second entry of the row with export index 3.
  EXPECT_STREQ(save.FormatAt(8)->name, "tnc");
  // The csv row stands at positions 5 and 10 of the save list; looking up its export index gives
  // the one in the first group.
  EXPECT_EQ(save.PositionOf(5, false), 5);
}

TEST(FormatFilters, AMissingRowLeavesItsEntriesOut) {
  const auto rows = FakeFormats({"plt", "dat", "gpx"});
  const FormatRegistry registry = RegistryOf(rows);
  const FormatFilters open = ImportFilters(registry);
  // Nine rows less three leave six, each listed twice. The gaps close up: tnc keeps import index 4
  // but moves to the second entry, and the second group now begins at offset 6.
  ASSERT_EQ(open.filters.size(), 12u);
  EXPECT_EQ(open.filters[1].label, "TopNavigator files (*.tnc)");
  EXPECT_EQ(open.filters[6].label, "Volmark files (*.*)");
  EXPECT_STREQ(open.FormatAt(6)->name, "csv");
  EXPECT_STREQ(open.FormatAt(11)->name, "igc");
  // A stored index whose row is missing starts on the first entry.
  EXPECT_EQ(open.PositionOf(8, true), 1);
  // Index and position differ once rows are missing: csv still has import index 9 but is the sixth
  // entry. What is remembered between runs must therefore be the index.
  EXPECT_EQ(open.PositionOf(9, true), 6);
  const FormatFilters save = ExportFilters(registry);
  // The save list follows the export indices, so mps (2) comes before tnc (3), although their
  // import indices 5 and 4 would put them the other way round.
  EXPECT_EQ(Labels(save), (std::vector<std::string>{"MapSource files (*.mps)|*.mps", "TopNavigator files (*.tnc)|*.tnc",
                                                    "CSV files (*.csv)|*.csv", "MapSource files (*.*)|*.*",
                                                    "TopNavigator files (*.*)|*.*", "CSV files (*.*)|*.*"}));
  EXPECT_TRUE(ImportFilters(FormatRegistry()).filters.empty());
}

TEST(FormatRegistry, LooksUpByNameAndExtension) {
  FileFormat plain, sniffed;
  plain.name = "dat";
  plain.extension = ".dat";
  plain.readTrack = ReadNothing;
  sniffed.name = "hashdat";
  sniffed.extension = ".dat";
  sniffed.readWaypoints = nullptr;
  sniffed.looksLike = StartsWithHash;
  // Both rows claim .dat, and the one with a content test is listed first. The order matters for
  // ForWriting below, which falls back to the first row.
  const FormatRegistry registry({&sniffed, &plain});

  EXPECT_EQ(registry.ByName("DAT"), &plain);
  EXPECT_EQ(registry.ByName("gpx"), nullptr);
  // The comparison ignores case, and both rows that share the extension are returned.
  EXPECT_EQ(registry.ForExtension("/x/y/Flight.DAT").size(), 2u);
  EXPECT_TRUE(registry.ForExtension("/x.dat/flight").empty()) << "a dot in a folder name is no extension";
  EXPECT_TRUE(registry.ForExtension(".dat").empty()) << "a hidden file's name is no extension";
  EXPECT_EQ(registry.ForReading("a.dat", "# text"), &sniffed);
  EXPECT_EQ(registry.ForReading("a.dat", "binary"), &plain) << "the row without a test takes the rest";
  EXPECT_EQ(registry.ForReading("a.gpx", "# text"), nullptr);
  EXPECT_EQ(registry.ForWriting("a.dat", FormatKind::Track), &sniffed) << "nothing writes: the first row";

  EXPECT_EQ(LowerExtension("dir/Name.TAR.GZ"), ".gz");
  // A trailing dot gives "." and a name without a dot gives an empty string, so the two cases stay
  // distinct.
  EXPECT_EQ(LowerExtension("name."), ".");
  EXPECT_EQ(LowerExtension("name"), "");
}

TEST(FormatRegistry, TheProgramsRowsAndTheirLists) {
  const FormatRegistry& r = ProgramFormats();
  // Addresses are compared, not contents: the registry must hold the same object that the row's
  // own function returns.
  EXPECT_EQ(r.ByName("igc"), &IgcFormat());
  EXPECT_EQ(r.ByName("kml"), &KmlFormat());
  EXPECT_EQ(r.ForReading("f.IGC", "AXXX"), &IgcFormat());
  for (const FileFormat* f : r.Rows()) {
    // The extension must already be in the form LowerExtension returns: a leading dot, lower case
    // and no second dot. A row with ".tar.gz" would fail, since "x.tar.gz" gives ".gz".
    EXPECT_EQ(std::string(f->extension), LowerExtension(std::string("x") + f->extension)) << f->name;
    EXPECT_TRUE(f->readTrack || f->readWaypoints || f->notAvailable) << f->name << " does nothing";
    // Zero is skipped because several rows may have it. For other values a lookup gives one row,
    // so if two rows shared an index, at least one of them would not get itself back.
    if (f->importIndex) {
      EXPECT_EQ(r.ByImportIndex(f->importIndex), f) << "two rows share an index";
    }
    if (f->exportIndex) {
      EXPECT_EQ(r.ByExportIndex(f->exportIndex), f) << "two rows share an index";
    }
  }
  const std::string listed = DescribeFormats(r);
  // The columns are padded with spaces, so a change of column width in DescribeFormats breaks
  // these two strings.
  EXPECT_NE(listed.find("igc       .igc  reads tracks                writes tracks\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("tnc       .tnc  reads tracks                writes nothing\n"), std::string::npos) << listed;
}

TEST(FormatText, InvalidBytesAreWindows1252) {
  // The literals are split after some escapes because a hex escape takes in every hex digit that
  // follows; without the split, the letter e would become part of the byte.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Ren\xC3\xA9" "e", "Ren\xC3\xA9" "e"},          // valid UTF-8 stays
      {"Ren\xE9" "e", "Ren\xC3\xA9" "e"},              // Latin-1 letter
      {"\x80 5", "\xE2\x82\xAC 5"},                    // the euro sign of 1252
      {"a\x81z", "a\xEF\xBF\xBDz"},                    // unassigned in 1252
      {"\xC3", "\xC3\x83"},                            // a sequence cut short
      {"\xE2\x82\xAC\x9C", "\xE2\x82\xAC\xC5\x93"},    // both in one text
  };
  // The last case shows that the choice is made within the text and not for the whole of it: the
  // valid three-byte euro sign stays, while the lone byte 9C after it is converted.
  for (const auto& c : cases) EXPECT_EQ(Utf8OrWindows1252(c.in), c.out) << c.in;
  // Besides trimming both ends, an inner run of blanks and tabs shrinks to one space.
  EXPECT_EQ(TrimmedValue("  a \t b\r\n"), "a b");
}

TEST(KmlRow, SeveralTracksAskOrTakeTheFirstAndSaySo) {
  const auto text = ReadWholeFile(golden::DataPath("igc/two_flights.kml"));
  ASSERT_TRUE(text.has_value());
  TrackReadContext context;
  context.kmlSalt = DefaultKmlHashSalt();
  // The context has no chooseTrack yet, so the reader cannot ask; it takes the first track and
  // reports that in the note.
  const TrackFileRead first = KmlFormat().readTrack(*text, context);
  ASSERT_EQ(first.points.size(), 12u);
  EXPECT_EQ(first.note, "The first of 2 tracks was read");
  EXPECT_EQ(first.header.pilot, "Ren\xC3\xA9" "e M\xC3\xBCller <Team A&B>");
  EXPECT_EQ(first.header.site, "Fiesch");

  std::vector<std::string> offered;
  context.chooseTrack = [&](const std::vector<std::string>& lines) {
    offered = lines;
    // The answer is an index from zero into the offered lines, so 1 picks the track of 14:05.
    return 1;
  };
  const TrackFileRead second = KmlFormat().readTrack(*text, context);
  ASSERT_EQ(second.points.size(), 12u);
  EXPECT_EQ(offered, (std::vector<std::string>{"2023-07-17   10:05:00", "2023-07-17   14:05:00"}));
  // Times count seconds: 10:05 to 14:05 is 4 * 3600 = 14400.
  EXPECT_EQ(second.points.front().time, first.points.front().time + 4 * 3600);
  EXPECT_TRUE(second.note.empty());
  EXPECT_EQ(second.header.gliderId, "D-1234");

  // A negative answer means that the user backed out. It is reported through cancelled, with no
  // error text, so a caller must look at both.
  context.chooseTrack = [](const std::vector<std::string>&) { return -1; };
  const TrackFileRead none = KmlFormat().readTrack(*text, context);
  EXPECT_TRUE(none.cancelled);
  EXPECT_TRUE(none.points.empty());
  EXPECT_TRUE(none.error.empty());

  const TrackFileRead bad = KmlFormat().readTrack("<Document><Folder></Folder></Document>", {});
  EXPECT_EQ(bad.error, "No track log found");
  EXPECT_EQ(bad.caption, "Parsing track log file");
}

TEST(IgcRow, ReadsTheHeaderValuesAndWritesThemBack) {
  const std::string text =
      "AXYZ001\r\nHFDTE170723\r\nHFPLTPILOTINCHARGE:  Anna   Berg \r\nHFCM2CREW2:Other\r\n"
      "HPGTYGLIDERTYPE:Type\r\nHFGIDGLIDERID:ID\r\nHFCIDCOMPETITIONID:7\r\nHFCCLCOMPETITIONCLASS:Open\r\n"
      "B1005004624500N00808300EA0210002150\r\nHFSITSITE:late\r\n";
  const TrackFileRead r = IgcFormat().readTrack(text, {});
  ASSERT_EQ(r.points.size(), 1u);
  // In an IGC fix the pressure altitude precedes the GNSS altitude: the line above ends in 02100
  // and 02150.
  EXPECT_TRUE(r.hasPressureAltitude);
  // The blanks around and inside the name are reduced, and the crew line that follows does not
  // replace the pilot.
  EXPECT_EQ(r.header.pilot, "Anna Berg");
  EXPECT_EQ(r.header.gliderType, "Type");
  EXPECT_EQ(r.header.gliderId, "ID");
  EXPECT_EQ(r.header.competitionId, "7");
  EXPECT_EQ(r.header.competitionClass, "Open");
  EXPECT_EQ(r.header.site, "") << "a header after the first fix is not read";
  TrackWriteContext w;
  w.header = r.header;
  const std::string out = IgcFormat().writeTrack(r.points, w);
  // The writer has its own spelling of the header lines: the pilot was read from an HFPLT line and
  // goes out as HOPLT with a blank after the colon.
  EXPECT_NE(out.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("HOCCLCOMPETITION CLASS: Open\r\n"), std::string::npos) << out;
  const TrackFileRead bad = IgcFormat().readTrack("AXYZ\r\nB12\r\n", {});
  EXPECT_FALSE(bad.error.empty());
  EXPECT_EQ(bad.caption, "Reading IGC log file");
}

}  // namespace
}  // namespace kx
