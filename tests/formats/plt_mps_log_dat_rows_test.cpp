// The registry rows of the OziExplorer, MapSource, Magellan and old logbook
// formats: what the dialogs and --convert learn from them, and that the
// functions they hold fit together.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

#include "formats/magellan_log_format.h"
#include "formats/mapsource_format.h"
#include "formats/old_logbook_format.h"
#include "formats/ozi_format.h"

namespace kx {
namespace {

TEST(OtherTrackFormatRows, NamesFiltersAndIndices) {
  struct Case {
    const FileFormat& row;
    std::string_view name, filter, extension;
    int importIndex, exportIndex;
    bool readsTrack, writesTrack, readsWaypoints, writesWaypoints, looksLike;
  } cases[] = {
      {OziFormat(), "plt", "Ozi", ".plt", 2, 1, true, true, false, false, false},
      {MapSourceFormat(), "mps", "MapSource", ".mps", 5, 2, true, true, true, true, true},
      {MagellanLogFormat(), "log", "Magellan", ".log", 6, 0, true, false, false, false, false},
      {OldLogbookFormat(), "dat", "Volmark (old)", ".dat", 3, 0, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.row.name, c.name);
    EXPECT_EQ(c.row.filterName, c.filter) << c.name;
    EXPECT_EQ(c.row.extension, c.extension) << c.name;
    EXPECT_EQ(c.row.importIndex, c.importIndex) << c.name;
    EXPECT_EQ(c.row.exportIndex, c.exportIndex) << c.name;
    EXPECT_EQ(c.row.readTrack != nullptr, c.readsTrack) << c.name;
    EXPECT_EQ(c.row.writeTrack != nullptr, c.writesTrack) << c.name;
    EXPECT_EQ(c.row.readWaypoints != nullptr, c.readsWaypoints) << c.name;
    EXPECT_EQ(c.row.writeWaypoints != nullptr, c.writesWaypoints) << c.name;
    EXPECT_EQ(c.row.looksLike != nullptr, c.looksLike) << c.name;
    EXPECT_EQ(c.row.notAvailable, nullptr) << c.name;
  }
}

std::vector<TrackPoint> ThreePoints() {
  std::vector<TrackPoint> pts(3);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    pts[i].flags = i == 0 ? kTrackPointStart : 0;
    pts[i].time = 555674400 + static_cast<TrackTime>(i);
    pts[i].latitude = 554000000 + static_cast<std::int32_t>(i) * 1000;
    pts[i].longitude = -98000000;
    pts[i].altitude = 12000;
  }
  return pts;
}

// What a row writes, its own reader reads, and the text looks like the
// format where an extension is shared.
TEST(OtherTrackFormatRows, WrittenTracksReadBackThroughTheRow) {
  for (const FileFormat* row : {&OziFormat(), &MapSourceFormat()}) {
    const std::string text = row->writeTrack(ThreePoints(), TrackWriteContext{});
    const TrackFileRead r = row->readTrack(text, TrackReadContext{});
    EXPECT_EQ(r.error, "") << row->name;
    EXPECT_EQ(r.points.size(), 3u) << row->name;
    if (row->looksLike) {
      EXPECT_TRUE(row->looksLike(text)) << row->name;
    }
  }
  Waypoint w;
  w.SetIdentifier("TAKEOF");
  const std::string mps = MapSourceFormat().writeWaypoints({w}, WaypointWriteContext{});
  EXPECT_TRUE(MapSourceFormat().looksLike(mps));
  EXPECT_EQ(MapSourceFormat().readWaypoints(mps, WaypointReadContext{}).waypoints.size(), 1u);
}

// ".dat" is also the WinPilot waypoint file, ".mps" holds tracks and
// waypoints alike: the content decides.
TEST(OtherTrackFormatRows, SharedExtensionsAreToldApartByContent) {
  const std::string winPilot = "1,46:30.000N,008:15.000E,1520,T,TAKEOF,Takeoff\r\n2,46:31.000N,008:16.000E,900,A,LZ,Landing\r\n";
  EXPECT_FALSE(OldLogbookFormat().looksLike(winPilot));
  EXPECT_FALSE(MapSourceFormat().looksLike(winPilot));
  EXPECT_FALSE(OldLogbookFormat().looksLike(MapSourceFormat().writeTrack(ThreePoints(), TrackWriteContext{})));
}

// Every start of a good file, cut anywhere, and good files with bytes
// changed are read or refused with the reader's message; none reads past
// the end of what it was given.
TEST(OtherTrackFormatRows, CutOrChangedFilesAreReadOrRefused) {
  const std::string dataDir = std::string(KESTRIX_SOURCE_DIR) + "/tests/data/";
  const struct {
    const FileFormat& row;
    std::string file;
  } cases[] = {
      {OziFormat(), dataDir + "ozi/night.plt"},
      {MapSourceFormat(), dataDir + "mapsource/night.mps"},
      {MapSourceFormat(), dataDir + "mapsource/waypoints.mps"},
      {MagellanLogFormat(), dataDir + "magellan/small.log"},
      {OldLogbookFormat(), dataDir + "dat/alpine.dat"},
      {OldLogbookFormat(), dataDir + "dat/south-three-words.dat"},
  };
  for (const auto& c : cases) {
    const auto whole = ReadWholeFile(c.file);
    ASSERT_TRUE(whole.has_value()) << c.file;
    // Bytes changed at random (a fixed sequence) as well.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int k = 0; k < 400; ++k) {
      std::string changed = *whole;
      for (int j = 0; j < 3; ++j) changed[next() % changed.size()] = static_cast<char>(next());
      const TrackFileRead r = c.row.readTrack(changed, TrackReadContext{});
      if (!r.error.empty()) {
        EXPECT_TRUE(r.points.empty()) << c.file << " change " << k;
      }
      if (c.row.readWaypoints) c.row.readWaypoints(changed, WaypointReadContext{});
    }
    for (std::size_t n = 0; n <= whole->size(); ++n) {
      // A copy of exactly n bytes, so a read past its end is caught by the
      // sanitizers rather than landing in the rest of the file.
      const std::string cut = whole->substr(0, n);
      const TrackFileRead r = c.row.readTrack(cut, TrackReadContext{});
      if (!r.error.empty()) {
        EXPECT_TRUE(r.points.empty()) << c.file << " cut at " << n;
        EXPECT_FALSE(r.caption.empty()) << c.file << " cut at " << n;
      }
      if (c.row.readWaypoints) {
        const WaypointFileRead w = c.row.readWaypoints(cut, WaypointReadContext{});
        if (!w.error.empty()) {
          EXPECT_TRUE(w.waypoints.empty()) << c.file << " cut at " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kx
