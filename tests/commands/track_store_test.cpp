/*
 * Checks how a track read from a file enters the application state: installed directly when none
 * is held, otherwise after the user chooses to overwrite, append or cancel. Tests that need a held
 * track install one first, then queue the answer and install a second, and look at points, source
 * data and status text. A refused or cancelled install must leave the earlier track in place.
 */
#include "commands/track_store.h"

#include <gtest/gtest.h>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Points lie one second apart, so n points span n - 1 seconds and the last time is start + n - 1.
// The first point carries the start flag as a reader would deliver it; the check on n protects the
// empty vector.
std::vector<TrackPoint> Track(TrackTime start, int n) {
  std::vector<TrackPoint> pts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pts[static_cast<std::size_t>(i)].time = start + static_cast<TrackTime>(i);
    pts[static_cast<std::size_t>(i)].latitude = 1000 * i;
  }
  if (n > 0) pts[0].flags = kTrackPointStart;
  return pts;
}

RawIgcBuffer Raw(const char* text) {
  RawIgcBuffer r;
  r.text = text;
  r.manufacturer = "XKT";
  r.identifier = "001";
  return r;
}

struct TrackStoreTest : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1186740000};
  AppState state{ui, clock};
};

TEST_F(TrackStoreTest, FirstInstallTakesReaderFlagsAndResetsPilot) {
  // Values left by an earlier source are planted here, so the checks below prove a reset and not
  // just defaults.
  state.source.competitionId = 12;
  state.source.pilotName = "Anna";
  state.source.DeviceDescription = "old";
  state.source.GRecordAllowed = 1;
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 5), {true, true, true, false}, Raw("A...")), 0);
  EXPECT_EQ(state.track.count(), 5u);
  EXPECT_EQ(state.source.competitionId, -1);
  EXPECT_EQ(state.source.civlId, -1);
  EXPECT_TRUE(state.source.pilotName.empty());
  EXPECT_TRUE(state.source.DeviceDescription.empty());
  EXPECT_EQ(state.source.GRecordAllowed, 0);
  EXPECT_EQ(state.source.TimesAreUtc, 1);
  EXPECT_EQ(state.source.HasPressureAltitude, 1);
  EXPECT_EQ(state.source.rawIgc.text, "A...");
  EXPECT_EQ(state.source.DownloadTime, clock.UtcCalendar());
  EXPECT_EQ(ui.Status(), "5 positions read (Signature ok)");
  EXPECT_TRUE(ui.Records().empty()) << "no question without a held track";
}

TEST_F(TrackStoreTest, SignatureOkOnlyWhenNothingRemoved) {
  // The third flag reports a good signature and the fourth that points were removed. With both
  // set, the status must not vouch for the shortened track.
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 3), {false, false, true, true}), 0);
  EXPECT_EQ(ui.Status(), "3 positions read");
}

TEST_F(TrackStoreTest, CancelKeepsCurrentTrack) {
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 3), {}, Raw("first")), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Cancel);
  EXPECT_EQ(InstallFileTrack(state, Track(5000, 7), {}, Raw("second")), -1);
  EXPECT_EQ(state.track.count(), 3u);
  EXPECT_EQ(state.source.rawIgc.text, "first");
}

TEST_F(TrackStoreTest, OverwriteReplacesTrackAndRawText) {
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 3), {}, Raw("first")), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Overwrite);
  ASSERT_EQ(InstallFileTrack(state, Track(5000, 7), {}, Raw("second")), 0);
  EXPECT_EQ(state.track.count(), 7u);
  EXPECT_EQ(state.track.points[0].time, 5000u);
  EXPECT_EQ(state.source.rawIgc.text, "second");
}

TEST_F(TrackStoreTest, AppendJoinsWithoutStartAtSeamAndDropsRawText) {
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 3), {true, false, true, false}, Raw("first")), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  ASSERT_EQ(InstallFileTrack(state, Track(2000, 4), {true, false, true, false}, Raw("second")), 0);
  ASSERT_EQ(state.track.count(), 7u);
  EXPECT_EQ(state.track.points[0].flags & kTrackPointStart, kTrackPointStart);
  EXPECT_EQ(state.track.points[3].time, 2000u);
  // Index 3 is the first appended point. It arrived with the start flag, which has to be cleared
  // or the joined track would appear to begin again there.
  EXPECT_EQ(state.track.points[3].flags & kTrackPointStart, 0u);
  EXPECT_EQ(state.source.TimesAreUtc, 0);
  EXPECT_TRUE(state.source.rawIgc.empty()) << "a raw buffer of only the appended half must not survive";
  EXPECT_EQ(ui.Status(), "7 positions read");
}

TEST_F(TrackStoreTest, AppendRefusesOverlapIncludingEqualTimes) {
  ASSERT_EQ(InstallFileTrack(state, Track(1000, 3), {}), 0);  // last time 1002
  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  // The held track ends at 1002, so a new one starting at 1002 already counts as overlapping; it
  // has to start later.
  EXPECT_EQ(InstallFileTrack(state, Track(1002, 4), {}), -1);
  EXPECT_TRUE(ui.Saw("New track overlaps current one"));
  EXPECT_EQ(state.track.count(), 3u);
}

TEST(TrackStoreText, DescribesBothTracks) {
  // 3601 points cover 3600 seconds, shown as 01:00:00. The second start is 86400 higher, the same
  // time on the next day.
  const std::string d = DescribeTrackPair(Track(555674400, 3601), Track(555760800, 2));
  EXPECT_NE(d.find("2007-08-10  10:00:00 - 2007-08-10  11:00:00  (01:00:00)"), std::string::npos) << d;
  EXPECT_NE(d.find("2007-08-11  10:00:00"), std::string::npos) << d;
}

}  // namespace
}  // namespace kx
