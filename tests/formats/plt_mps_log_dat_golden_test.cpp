// Golden files of the OziExplorer, MapSource, Magellan and old logbook
// formats: every tests/data/<folder>/<case>.<in> goes through the reader
// its extension names and the writer of <out>, and the result must equal
// <case>.<out> beside it byte for byte. A new case is a new pair of files.
// Set KESTRIX_UPDATE_GOLDEN=1 to write the outputs anew after a deliberate
// change (and read the difference before committing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "formats/magellan_log_format.h"
#include "formats/mapsource_format.h"
#include "formats/old_logbook_format.h"
#include "formats/ozi_format.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

std::string DataDir(const std::string& folder) { return std::string(KESTRIX_SOURCE_DIR) + "/tests/data/" + folder; }

// Handed to readers and writers as the current time, so that output which depends on it is the
// same on every run.
CalendarTime FixedNow() {
  CalendarTime c;
  c.year = 2024;
  c.month = 5;
  c.day = 1;
  c.hour = 12;
  c.minute = 34;
  c.second = 56;
  return c;
}

// In update mode the file is written first and then read back and compared like any other. The
// ASSERT macros leave only this function, so the calling loop goes on to the next input after a
// failure.
void ExpectGolden(const std::string& path, const std::string& written) {
  if (std::getenv("KESTRIX_UPDATE_GOLDEN") != nullptr) {
    ASSERT_EQ(WriteFileReplacing(path, written), 0) << path;
  }
  const auto golden = ReadWholeFile(path);
  ASSERT_TRUE(golden.has_value()) << "missing " << path;
  if (*golden == written) return;
  // Finds the first byte that differs. If one text is the start of the other, this stops at the
  // shorter length, which is still a valid start for substr.
  std::size_t at = 0;
  while (at < written.size() && at < golden->size() && written[at] == (*golden)[at]) ++at;
  // Shows up to 60 bytes of context before the difference: for byte 200 the excerpt covers 140 to
  // 259, and below 60 it starts at zero.
  const std::size_t from = at < 60 ? 0 : at - 60;
  ADD_FAILURE() << path << " differs at byte " << at << "\n--- golden:\n"
                << golden->substr(from, 120) << "\n--- written:\n"
                << written.substr(from, 120);
}

// Fits ReadIgcTrack to the TrackReader signature. Only points and error are carried over, so the
// writers here get no header values from the IGC file.
TrackFileRead ReadIgc(std::string_view text, const TrackReadContext&) {
  IgcTrackRead igc = ReadIgcTrack(text);
  TrackFileRead r;
  r.points = std::move(igc.points);
  r.error = std::move(igc.error);
  return r;
}

// Returns null for an unknown extension, and the test asserts on that before it calls anything.
// The comparison with f->extension is by content because one side is a std::string.
TrackReader ReaderOf(const std::string& extension) {
  if (extension == ".igc") return ReadIgc;
  for (const FileFormat* f : {&OziFormat(), &MapSourceFormat(), &MagellanLogFormat(), &OldLogbookFormat()})
    if (extension == f->extension) return f->readTrack;
  return nullptr;
}

TrackWriter WriterOf(const std::string& extension) {
  // Only the rows that have a track writer are listed.
  for (const FileFormat* f : {&OziFormat(), &MapSourceFormat()})
    if (extension == f->extension) return f->writeTrack;
  return nullptr;
}

struct Folder {
  const char* name;
  const char* in;
  const char* out;
};

class OtherFormatsGolden : public ::testing::TestWithParam<Folder> {};

TEST_P(OtherFormatsGolden, EveryCaseGivesItsFile) {
  const Folder f = GetParam();
  std::vector<std::filesystem::path> inputs;
  // All inputs are collected before the first output is written, because update mode creates files
  // in this same folder while the loop below runs.
  for (const auto& e : std::filesystem::directory_iterator(DataDir(f.name)))
    if (e.path().extension() == f.in) inputs.push_back(e.path());
  std::sort(inputs.begin(), inputs.end());
  // Without this check, an empty folder or a mistyped extension would pass with nothing tested.
  ASSERT_FALSE(inputs.empty()) << DataDir(f.name);
  const TrackReader read = ReaderOf(f.in);
  const TrackWriter write = WriterOf(f.out);
  ASSERT_TRUE(read && write);
  for (const auto& input : inputs) {
    const auto text = ReadWholeFile(input.string());
    ASSERT_TRUE(text.has_value()) << input;
    TrackReadContext rc;
    rc.now = FixedNow();
    const TrackFileRead r = read(*text, rc);
    ASSERT_EQ(r.error, "") << input;
    ASSERT_FALSE(r.points.empty()) << input;
    TrackWriteContext wc;
    wc.now = FixedNow();
    std::filesystem::path output = input;
    // The expected file lies beside its input and differs only in the extension, as night.igc and
    // night.plt do.
    output.replace_extension(f.out);
    ExpectGolden(output.string(), write(r.points, wc));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, OtherFormatsGolden,
                         ::testing::Values(Folder{"ozi", ".igc", ".plt"}, Folder{"mapsource", ".igc", ".mps"},
                                           Folder{"magellan", ".log", ".plt"}, Folder{"dat", ".dat", ".plt"}),
                         [](const ::testing::TestParamInfo<Folder>& info) { return std::string(info.param.name); });

// Waypoints have no second format in this folder to come from; the list is
// the case.
TEST(OtherFormatsGoldenWaypoints, MapSourceWaypointFile) {
  const auto wpt = [](const char* id, const char* comment, std::int32_t lat, std::int32_t lon, std::int32_t alt) {
    Waypoint w;
    w.SetIdentifier(id);
    w.SetComment(comment);
    w.latitude = lat;
    w.longitude = lon;
    w.altitude = alt;
    return w;
  };
  // Covers both signs of latitude and longitude, an altitude below zero, a comment with characters
  // outside ASCII, and an entry with an empty comment and zeros throughout.
  const WaypointList list = {wpt("TAKEOF", "Takeoff north", 554631741, 98350000, 1520),
                             wpt("LZ-1", "Landing \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", -542900000, -8947849, -3),
                             wpt("X", "", 0, 0, 0)};
  WaypointWriteContext wc;
  wc.now = FixedNow();
  ExpectGolden(DataDir("mapsource") + "/waypoints.mps", MapSourceFormat().writeWaypoints(list, wc));
}

}  // namespace
}  // namespace kx
