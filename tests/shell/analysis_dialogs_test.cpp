// The loop flight gap and track rotation dialogs' logic: what OK does with
// the typed fields, and the rotation command's steps around its dialog.
#include "shell/analysis_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.h"
#include "core/coordinates.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

// Drives the two dialogs' logic with typed texts and a scripted user interface, so no window is
// needed. For the flight gap, a text is either stored in the settings or answered with a message.
// For the rotation, four coordinate texts become a RotationVector, and the command itself runs in
// two steps: BeginTrackRotation checks the state and copies the selected points, then
// FinishTrackRotation turns that copy and puts it in place of the track. The rotation tests share
// a fixture whose track, view mode and busy flag they change between calls.
TEST(LoopFlightGapTest, OkStoresAReadableValueAndNamesWhatIsWrongOtherwise) {
  struct Case {
    const char* typed;
    const char* message;
    std::int32_t stored;
  };
  const Case cases[] = {
      {"", "Missing input", 800},          {"abc", "Bad input", 800},      {"-5", "Bad input", 800},
      {"+5", "Bad input", 800},            {"12 m", "Bad input", 800},     {"2147483648", "Bad input", 800},
      {"1200", "", 1200},                  {"  400  ", "", 400},          {"0", "", 0},
      {"   ", "", 0},  // blanks alone read as 0, the value that turns the loop searches off
  };
  // Each case starts from fresh defaults, so a stored 800 proves that refused input left the
  // setting alone. 2147483648 is one more than a signed 32-bit value can hold and must be refused,
  // not wrapped.
  for (const Case& c : cases) {
    Settings s = Settings::Defaults();
    EXPECT_EQ(LoopFlightGapText(s), "800");
    EXPECT_EQ(ApplyLoopFlightGap(c.typed, s), c.message) << '"' << c.typed << '"';
    EXPECT_EQ(s.LoopFlightGap, c.stored) << '"' << c.typed << '"';
  }
}

TEST(RotationFieldsTest, TheFirstBadFieldInOrderNamesItself) {
  const RotationFields good{"N 46 30 00", "E 008 00 00", "N 46 40 00", "E 008 10 00"};
  struct Case {
    RotationFields fields;
    const char* message;
  };
  // Several rows hold a second bad field further on, such as "x" after an empty start latitude.
  // They show that checking stops at the first fault in the order start latitude, start longitude,
  // end latitude, end longitude.
  const Case cases[] = {
      {{"", "x", "", ""}, "Missing start latitude input"},
      {{"  ", good.startLon, good.endLat, good.endLon}, "Missing start latitude input"},
      {{"N 91", "x", good.endLat, good.endLon}, "Bad start latitude input"},
      {{good.startLat, "", "x", good.endLon}, "Missing start longitude input"},
      {{good.startLat, "bogus", "", good.endLon}, "Bad start longitude input"},
      {{good.startLat, good.startLon, "", "x"}, "Missing end latitude input"},
      {{good.startLat, good.startLon, "Q 12", ""}, "Bad end latitude input"},
      {{good.startLat, good.startLon, good.endLat, ""}, "Missing end longitude input"},
      {{good.startLat, good.startLon, good.endLat, "E 008 10 00 x"}, "Bad end longitude input"},
      // Within one arc second in both coordinates: no direction to turn.
      {{"N 46 30 00", "E 008 00 00", "N 46 30 00.5", "E 008 00 00.9"}, "Positions are too close"},
  };
  // A refused input must leave the vector as it was, so the dialog can stay open with its former
  // values. One coordinate of each end is compared as a sample.
  for (const Case& c : cases) {
    RotationVector v;
    const RotationVector before = v;
    EXPECT_EQ(ReadRotationFields(c.fields, &v), c.message);
    EXPECT_EQ(v.start.lat, before.start.lat);
    EXPECT_EQ(v.end.lon, before.end.lon);
  }
  RotationVector v;
  ASSERT_EQ(ReadRotationFields(good, &v), "");
  // The stored unit is the semicircle, 180 degrees / 2^31 or about 8.4e-8 degrees, so the
  // tolerance of 1e-7 allows for little more than one unit of rounding. 46 degrees 30 minutes is
  // 46.5.
  EXPECT_NEAR(v.start.lat * kSemicircleToRadian * kRadToDeg, 46.5, 1e-7);
  EXPECT_NEAR(v.end.lon * kSemicircleToRadian * kRadToDeg, 8.0 + 10.0 / 60, 1e-7);
  // One arc second apart in latitude alone is far enough.
  EXPECT_EQ(ReadRotationFields({"N 46 30 00", "E 008 00 00", "N 46 30 01.01", "E 008 00 00"}, &v), "");
}

TEST(RotationFieldsTest, TheShownVectorReadsBackToItself) {
  const RotationVector initial;
  RotationVector v;
  ASSERT_EQ(ReadRotationFields(RotationFieldTexts(initial), &v), "");
  // DMS text keeps hundredths of an arc second: 33 semicircles.
  EXPECT_NEAR(v.start.lat, initial.start.lat, 34);
  EXPECT_NEAR(v.start.lon, initial.start.lon, 34);
  EXPECT_NEAR(v.end.lat, initial.end.lat, 34);
  EXPECT_NEAR(v.end.lon, initial.end.lon, 34);
  // Only the first 79 characters of a field count.
  RotationFields f = RotationFieldTexts(initial);
  // The 79 blanks push "junk" beyond the limit however long the coordinate text is. Were it read,
  // the field would fail like "E 008 10 00 x" above.
  f.endLon += std::string(79, ' ') + "junk";
  EXPECT_EQ(ReadRotationFields(f, &v), "");
}

// Holds an application state with an empty track and a scripted user interface that records
// message boxes and gives queued answers.
class TrackRotationTest : public ::testing::Test {
 protected:
  // Point i gets time 1000 + 10 * i and altitude 12000 + i, so a test can tell from these values
  // which original point it holds after the rotation.
  void Track(int n) {
    for (int i = 0; i < n; ++i) {
      TrackPoint p;
      p.time = 1000 + i * 10;
      p.latitude = 555000000 + i * 10000;
      p.longitude = 95000000 + i * 20000;
      p.altitude = 12000 + i;
      p.flags = i == 0 ? 1u : 0u;
      state.track.points.push_back(p);
    }
  }
  // ui and clock must stay declared before state: members are built in this order, and state is
  // constructed from both.
  ScriptedUi ui;
  FixedClock clock{1186749296};
  AppState state{ui, clock};
  std::vector<TrackPoint> copy;
};

// Each step removes the cause of the previous refusal and sets up the next, so the order of the
// lines matters.
TEST_F(TrackRotationTest, RefusalsComeBeforeAnyCopyAndLeaveTheTrackAlone) {
  std::vector<int> rows{0, 1};
  EXPECT_FALSE(BeginTrackRotation(state, rows, &copy));
  EXPECT_TRUE(ui.Saw("No positions loaded"));
  Track(3);
  state.viewMode = kViewWaypoints;
  EXPECT_FALSE(BeginTrackRotation(state, rows, &copy));
  EXPECT_TRUE(ui.Saw("Incorrect view mode"));
  state.viewMode = kViewTracklog;
  state.BusyFlag.store(1);
  EXPECT_FALSE(BeginTrackRotation(state, rows, &copy));
  EXPECT_TRUE(ui.Saw("Busy GPS driver"));
  state.BusyFlag.store(0);
  EXPECT_FALSE(BeginTrackRotation(state, {}, &copy));
  EXPECT_TRUE(ui.Saw("No position(s) selected"));
  for (const auto& r : ui.Boxes()) EXPECT_EQ(r.caption, kRotateTrackCaption) << r.text;
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(state.track.count(), 3u);
}

TEST_F(TrackRotationTest, OnePositionGoesOnOnlyWhenConfirmed) {
  Track(3);
  const std::vector<int> one{1};
  // The answer is queued before the call because the question is asked and answered inside it.
  ui.QueueAnswer(kIdCancel);
  EXPECT_FALSE(BeginTrackRotation(state, one, &copy));
  EXPECT_TRUE(ui.Saw("Only one position selected, continue ?"));
  EXPECT_TRUE(copy.empty());
  ui.QueueAnswer(kIdOk);
  ASSERT_TRUE(BeginTrackRotation(state, one, &copy));
  ASSERT_EQ(copy.size(), 1u);
  RotationVector v;
  v.start = {copy[0].latitude, copy[0].longitude};
  v.end = {copy[0].latitude + 300000, copy[0].longitude};
  FinishTrackRotation(state, v, copy);
  ASSERT_EQ(state.track.count(), 1u);
  // The start of the vector lands on latitude 0, longitude 0. The tolerance of 2 semicircles
  // covers rounding in the rotation.
  EXPECT_NEAR(state.track.points[0].latitude, 0, 2);
  EXPECT_NEAR(state.track.points[0].longitude, 0, 2);
}

TEST_F(TrackRotationTest, TheSelectedPointsReplaceTheTrackMovedOntoTheEquator) {
  Track(5);
  state.source.SourceKind = kSourceFlytec;
  state.source.DeviceIdentity = "Flytec 6030 SN 1234";
  state.source.HasPressureAltitude = 1;
  const std::vector<int> rows{1, 2, 3};
  ASSERT_TRUE(BeginTrackRotation(state, rows, &copy));
  ASSERT_EQ(copy.size(), 3u);
  RotationVector v;
  v.start = {copy[0].latitude, copy[0].longitude};
  v.end = {copy[2].latitude, copy[2].longitude};
  FinishTrackRotation(state, v, copy);
  ASSERT_EQ(state.track.count(), 3u);
  const auto& p = state.track.points;
  EXPECT_NEAR(p[0].latitude, 0, 2);
  EXPECT_NEAR(p[0].longitude, 0, 2);
  // The end of the vector lies east of the start on the equator.
  EXPECT_NEAR(p[2].latitude, 0, 2);
  EXPECT_GT(p[2].longitude, 0);
  // Rows 1 to 3 were copied, so new point 1 is old point 2 with time 1000 + 2 * 10, and new point
  // 2 is old point 3 with altitude 12003. Rotation changes positions only.
  EXPECT_EQ(p[1].time, 1020u);
  EXPECT_EQ(p[2].altitude, 12003);
  // A rotated track no longer counts as the instrument's own record: the source becomes a file and
  // the device identity is cleared. The pressure altitude mark stays, as the altitudes are
  // unchanged.
  EXPECT_EQ(state.source.SourceKind, kSourceFile);
  EXPECT_TRUE(state.source.DeviceIdentity.empty());
  EXPECT_EQ(state.source.HasPressureAltitude, 1);
}

}  // namespace
}  // namespace kx
