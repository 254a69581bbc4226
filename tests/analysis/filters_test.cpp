/*
 * Checks the code that cuts points out of a recorded track: the speed, climb and timestamp
 * filters, the split into parts at pauses, the competition window, and the readers for typed
 * numbers and times. Nearly every test builds synthetic points whose original index travels along
 * as a tag, runs one function, and compares the surviving tags with a list. The single filters
 * compact the vector in place and return how many points they kept, while the download chain
 * shrinks the vector and returns how many it removed. Tests that involve a dialog queue their
 * answer in a scripted UI before the call and inspect what was asked afterwards.
 */
#include "analysis/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

// Points near 46 N 8 E. The pressure altitude is never looked at by the
// filters, so it carries each point's original index as a tag.
TrackPoint Pt(int tag, TrackTime t, double northMetres, int altitudeDm = 0, std::uint32_t flags = 0) {
  // Metres are turned into degrees at 111132 m per degree of latitude, so a 10 m step is about
  // 0.00009 degrees. The longitude stays at 8 E, which makes every generated track run due north.
  const double lat = 46.0 + northMetres / 111132.0;
  const LatLonSemi s = RadiansToSemicircles({lat * kDegToRad, 8.0 * kDegToRad});
  TrackPoint p;
  p.flags = flags;
  p.time = t;
  p.latitude = s.lat;
  p.longitude = s.lon;
  p.altitude = altitudeDm;
  p.pressureAltitude = tag;
  return p;
}

// n points one second apart flying north at 10 m/s from time 1000.
std::vector<TrackPoint> Smooth(int n) {
  std::vector<TrackPoint> v;
  // Altitudes are in decimetres, so 10 more per second is a climb of 1 m/s. That stays well under
  // the limit of 5 used with these tracks, and 10 m/s is slow enough for the speed filter, so a
  // point lost from an unedited track means the filter is wrong.
  for (int k = 0; k < n; ++k) v.push_back(Pt(k, 1000 + k, 10.0 * k, 10000 + 10 * k, k == 0 ? kTrackPointStart : 0));
  return v;
}

// The vector is taken by value, so the edit works on a private copy and calls can be nested to
// apply several edits in turn.
std::vector<TrackPoint> With(std::vector<TrackPoint> v, const std::function<void(std::vector<TrackPoint>&)>& edit) {
  edit(v);
  return v;
}

std::vector<int> AllTags(int n) {
  std::vector<int> t;
  for (int k = 0; k < n; ++k) t.push_back(k);
  return t;
}
std::vector<int> AllTagsBut(int n, std::initializer_list<int> removed) {
  std::vector<int> t;
  for (int k = 0; k < n; ++k)
    if (std::find(removed.begin(), removed.end(), k) == removed.end()) t.push_back(k);
  return t;
}

// The points share one place and one altitude, so time is the only thing that can make the tested
// code treat them differently. The tag is the position in the list.
std::vector<TrackPoint> Times(std::initializer_list<TrackTime> times) {
  std::vector<TrackPoint> v;
  int k = 0;
  for (TrackTime t : times) v.push_back(Pt(k++, t, 0));
  return v;
}

enum class Filter { Speed, Vario, Timestamps };

// The kept list holds tags in their expected order, so a filter that keeps the right points but
// shuffles them fails as well.
struct FilterCase {
  const char* name;
  std::vector<TrackPoint> input;
  Filter filter;
  int limit;  // vario limit
  std::vector<int> kept;
};

// Moves one point 5 km east of the line (a bad fix).
auto Jump(int k) {
  // Dividing metres by 4431000, the radius of the parallel near 46 N, gives the longitude offset
  // in radians. With fixes one second apart, 5 km sideways means roughly 5000 m/s into the point
  // and again out of it. The index is captured by value because the lambda outlives this call.
  return [k](std::vector<TrackPoint>& v) { v[k].longitude += RadiansToSemicircles({0, 5000.0 / 4431000.0}).lon; };
}

TEST(Filters, EdgeCasesThatMatter) {
  // Climb is compared in m/s while altitudes are decimetres: 1000 to 1050 in one second is exactly
  // 5 m/s and goes, 1049 is 4.9 and stays. In the spike case point 1 goes, so point 2 is measured
  // from point 0, 10 dm in 2 s or 0.5 m/s, and stays; point 3 then rises 3990 dm in one second and
  // goes. Two points at equal times have no usable rate, and the vario filter drops the later one
  // even at the same height, whereas the speed filter keeps it.
  const FilterCase cases[] = {
      // Speed analysis
      {"19 points are never changed", With(Smooth(19), Jump(9)), Filter::Speed, 0, AllTags(19)},
      {"20 points are analysed", With(Smooth(20), Jump(15)), Filter::Speed, 0, AllTagsBut(20, {15})},
      {"a smooth track keeps every point", Smooth(60), Filter::Speed, 0, AllTags(60)},
      {"one bad fix goes, the next point is judged against the last good one", With(Smooth(60), Jump(30)),
       Filter::Speed, 0, AllTagsBut(60, {30})},
      {"two bad fixes in a row both go", With(With(Smooth(60), Jump(30)), Jump(31)), Filter::Speed, 0,
       AllTagsBut(60, {30, 31})},
      {"a bad fix before the anchor goes in the backward sweep", With(Smooth(40), Jump(2)), Filter::Speed, 0,
       AllTagsBut(40, {2})},
      {"a bad first fix goes", With(Smooth(40), Jump(0)), Filter::Speed, 0, AllTagsBut(40, {0})},
      {"every step fast: no clean stretch, nothing survives",
       With(Smooth(30), [](auto& v) { for (std::size_t k = 0; k < v.size(); ++k) v[k] = Pt(int(k), 1000 + TrackTime(k), 400.0 * double(k)); }),
       Filter::Speed, 0, {}},
      {"equal times are kept (speed 0)", With(Smooth(40), [](auto& v) { v[20].time = v[19].time; }), Filter::Speed,
       0, AllTags(40)},
      {"a step back in time is a slow step", With(Smooth(40), [](auto& v) { v[20].time = 10; }), Filter::Speed, 0,
       AllTags(40)},
      // Height analysis
      {"exactly the limit removes", {Pt(0, 100, 0, 1000), Pt(1, 101, 0, 1050)}, Filter::Vario, 5, {0}},
      {"just under the limit keeps", {Pt(0, 100, 0, 1000), Pt(1, 101, 0, 1049)}, Filter::Vario, 5, {0, 1}},
      {"sinking counts the same", {Pt(0, 100, 0, 1000), Pt(1, 102, 0, 900)}, Filter::Vario, 5, {0}},
      {"4.9 m/s over ten seconds keeps", {Pt(0, 100, 0, 0), Pt(1, 110, 0, 490)}, Filter::Vario, 5, {0, 1}},
      {"equal times remove the second point", {Pt(0, 100, 0, 0), Pt(1, 100, 0, 0), Pt(2, 101, 0, 0)},
       Filter::Vario, 5, {0, 2}},
      {"after a spike the next point is compared with the last kept one",
       {Pt(0, 100, 0, 1000), Pt(1, 101, 0, 5000), Pt(2, 102, 0, 1010), Pt(3, 103, 0, 5000)}, Filter::Vario, 5,
       {0, 2}},
      {"limit 0 is off", {Pt(0, 100, 0, 0), Pt(1, 100, 0, 90000)}, Filter::Vario, 0, {0, 1}},
      {"a negative limit is off too", {Pt(0, 100, 0, 0), Pt(1, 101, 0, 0)}, Filter::Vario, -3, {0, 1}},
      {"one point is left alone", {Pt(0, 100, 0, 0)}, Filter::Vario, 5, {0}},
      {"a step back in time is a slow climb", {Pt(0, 100, 0, 0), Pt(1, 50, 0, 100)}, Filter::Vario, 5, {0, 1}},
      // Time analysis
      {"100 200 150 300", Times({100, 200, 150, 300}), Filter::Timestamps, 0, {0, 1, 3}},
      {"everything before the running maximum goes", Times({100, 200, 150, 160, 200, 300}), Filter::Timestamps, 0,
       {0, 1, 4, 5}},
      {"equal times are kept", Times({100, 100, 100}), Filter::Timestamps, 0, {0, 1, 2}},
      {"point 0 is always kept", Times({500, 100, 200}), Filter::Timestamps, 0, {0}},
  };
  for (const auto& c : cases) {
    // The filters rewrite the vector, so each run gets a copy and the untouched input remains
    // available for the record comparison below.
    std::vector<TrackPoint> v = c.input;
    std::size_t n = 0;
    switch (c.filter) {
      case Filter::Speed: n = ApplyTrackSpeedFilter(v); break;
      case Filter::Vario: n = ApplyVarioFilter(v, c.limit); break;
      case Filter::Timestamps: n = RemoveBackwardTimestamps(v); break;
    }
    std::vector<int> tags;
    // Only the first n entries are the result. The filter moves survivors to the front, and
    // whatever lies behind them is not part of the track.
    for (std::size_t k = 0; k < n; ++k) tags.push_back(v[k].pressureAltitude);
    EXPECT_EQ(tags, c.kept) << c.name;
    // The survivors are the same records, flags included; the temporary
    // mark never leaks, on kept points or on the rest of the array.
    for (std::size_t k = 0; k < n; ++k) {
      // The tag leads back to the source record. This works only while each tag equals the point's
      // index in the input, so an edit that rebuilds points must number them the same way.
      const TrackPoint& orig = c.input[static_cast<std::size_t>(v[k].pressureAltitude)];
      EXPECT_EQ(v[k].flags, orig.flags) << c.name;
      EXPECT_EQ(v[k].latitude, orig.latitude) << c.name;
      EXPECT_EQ(v[k].time, orig.time) << c.name;
    }
    for (const auto& p : v) EXPECT_EQ(p.flags & 0x80000000u, 0u) << c.name;
  }
}

// A point counts as backward when it lies below the highest time seen so far, not merely below its
// neighbour. For 300 100 200 400 399 the maximum is 300 at first, so 100 and 200 count, then 400,
// so 399 counts: three in total, the first at index 1.
TEST(Filters, CountBackwardTimestamps) {
  struct Case {
    std::vector<TrackPoint> points;
    std::size_t count;
    std::ptrdiff_t first;
  } cases[] = {
      {Times({100, 200, 150, 300}), 1, 2},
      {Times({100, 200, 150, 160, 300}), 2, 2},  // 160 is still below 200
      {Times({100, 100, 200}), 0, -1},
      {Times({300, 100, 200, 400, 399}), 3, 1},
      {Times({100}), 0, -1},
      {{}, 0, -1},
  };
  for (const auto& c : cases) {
    // Starting from 99, a value no case expects, proves that the function writes -1 itself when
    // nothing runs backwards.
    std::ptrdiff_t first = 99;
    EXPECT_EQ(CountBackwardTimestamps(c.points, &first), c.count);
    EXPECT_EQ(first, c.first);
  }
}

// --- Parts -------------------------------------------------------------------

struct PartsCase {
  const char* name;
  std::vector<TrackPoint> points;
  // Both ends are inclusive indices, so a part of a single point is written as {k, k}.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
};

// The flag is or-ed in, so any other flags the point carries stay set.
std::vector<TrackPoint> WithStartAt(std::vector<TrackPoint> v, std::size_t k) {
  v[k].flags |= kTrackPointStart;
  return v;
}

TEST(TrackParts, FindsPartsAtGapsAndSegmentStarts) {
  std::vector<TrackPoint> gaps150;
  TrackTime t = 1000;
  for (int k = 0; k < 151 * 2; ++k) {
    gaps150.push_back(Pt(k, t, 0));
    // The 302 points form 151 pairs, one second apart inside a pair and 5000 s between pairs,
    // which gives 150 gaps and would give 151 parts if the table had no upper bound.
    t += (k % 2) ? 5000 : 1;  // a gap after every second point
  }
  // Gaps are measured from the latest time reached. For 0 5000 100 6201 the first step splits, 100
  // lies behind 5000 and joins its part, and 6201 - 5000 = 1201 exceeds 1200 and splits again. For
  // 1000 2000 500 3150 the last step counts as 1150, not 2650, so the track stays whole.
  const PartsCase cases[] = {
      {"a 1201 s pause splits", Times({0, 10, 1211, 1220}), {{0, 1}, {2, 3}}},
      {"a 1200 s pause does not", Times({0, 10, 1210, 1220}), {{0, 3}}},
      {"a segment start splits after 1 s", WithStartAt(Times({0, 1, 2, 3}), 2), {{0, 1}, {2, 3}}},
      {"the first point's start flag changes nothing", WithStartAt(Times({0, 1}), 0), {{0, 1}}},
      {"a step back never splits", Times({5000, 100, 200}), {{0, 2}}},
      {"nor moves the reference time", Times({1000, 2000, 500, 3150}), {{0, 3}}},
      {"a start flag on a point that does not move on is ignored", WithStartAt(Times({0, 10, 10, 20}), 2),
       {{0, 3}}},
      {"a pause measured from the latest time", Times({0, 5000, 100, 6201}), {{0, 0}, {1, 2}, {3, 3}}},
      {"one point", Times({5}), {{0, 0}}},
  };
  for (const auto& c : cases) {
    const TrackPartTable t = FindTrackParts(c.points, 1200);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (int i = 0; i < t.count; ++i) got.emplace_back(t.parts[i].first, t.parts[i].last);
    EXPECT_EQ(got, c.parts) << c.name;
  }
  // 150 gaps: exactly 100 parts, the last running to the end of the log.
  const TrackPartTable many = FindTrackParts(gaps150, 1200);
  // Part i covers points 2i and 2i + 1 until the table is full, so part 98 is 196 to 197. Part 99
  // starts at 198 and takes in the remaining 52 pairs. The assertion stops the test before the
  // entries below are read from a shorter table.
  ASSERT_EQ(many.count, 100);
  EXPECT_EQ(many.parts[98].first, 196u);
  EXPECT_EQ(many.parts[98].last, 197u);
  EXPECT_EQ(many.parts[99].first, 198u);
  EXPECT_EQ(many.parts[99].last, gaps150.size() - 1);
}

TEST(TrackParts, RowTextAndCaption) {
  // 2007-08-10 10:00:00 and a part of 1:30:05.
  const std::vector<TrackPoint> v = Times({555674400, 555674400 + 5405});
  EXPECT_EQ(FormatTrackPartRow(v, {0, 1, false}), "10-08-2007   10:00:00   1:30:05");
  const std::vector<TrackPoint> longPart = Times({555674400, 555674400 + 36 * 3600 + 61});
  // The duration is 36 h plus 61 s. Hours keep counting past 24 instead of rolling over into days,
  // and they are not padded to two digits.
  EXPECT_EQ(FormatTrackPartRow(longPart, {0, 1, false}), "10-08-2007   10:00:00   36:01:01");
  EXPECT_EQ(SplitDialogCaption("COM1", ""), "Split track (COM1)");
  EXPECT_EQ(SplitDialogCaption("COM1", "Flytec"), "Split track (COM1, Flytec)");
}

// Three parts of 3, 2 and 4 points, an hour apart.
std::vector<TrackPoint> ThreeParts() {
  // The parts start at 10:00, 11:00 and 12:00 and hold tags 0-2, 3-4 and 5-8. The pauses run from
  // the last point of one part to the first of the next, so they are 3598 and 3599 s, slightly
  // under an hour.
  return Times({555674400, 555674401, 555674402, 555678000, 555678001, 555681600, 555681601, 555681602, 555681603});
}

std::vector<int> Tags(const std::vector<TrackPoint>& v, std::size_t n) {
  std::vector<int> t;
  for (std::size_t k = 0; k < n; ++k) t.push_back(v[k].pressureAltitude);
  return t;
}

TEST(SplitTrackParts, AsksOnlyWhenThereAreSeveralParts) {
  ScriptedUi ui;
  Settings s = Settings::Defaults();
  std::vector<TrackPoint> one = Smooth(50);
  // The return value is the number of points left at the front of the vector, so 50 means that
  // nothing was cut.
  EXPECT_EQ(SplitTrackParts(ui, s, "", false, one), 50u);
  std::vector<TrackPoint> three = ThreeParts();
  EXPECT_EQ(SplitTrackParts(ui, s, "", true, three), 9u);  // NOSPLIT
  std::vector<TrackPoint> single = Times({1});
  EXPECT_EQ(SplitTrackParts(ui, s, "", false, single), 1u);
  // The same UI object served all three calls, so one empty record list shows that none of them
  // opened a dialog.
  EXPECT_TRUE(ui.Records().empty());
}

// Rows are listed latest first, so with three parts row r stands for part 2 - r. Picking rows 0
// and 2 selects parts 2 and 0, and the result still comes out as tags 0-2 followed by 5-8, because
// the order of picking has no influence.
TEST(SplitTrackParts, KeepsThePickedPartsInTimeOrder) {
  struct Case {
    const char* name;
    // An empty vector and no value mean opposite things: the first is a cancelled dialog and
    // leaves nothing, the second is a dialog nobody answers and leaves the whole track.
    std::optional<std::vector<int>> answer;  // nothing: no one answers
    std::vector<int> kept;
  } cases[] = {
      {"the latest part is the first row", std::vector<int>{0}, {5, 6, 7, 8}},
      {"the earliest is the last row", std::vector<int>{2}, {0, 1, 2}},
      {"picked out of order, kept in time order", std::vector<int>{0, 2}, {0, 1, 2, 5, 6, 7, 8}},
      {"the middle one", std::vector<int>{1}, {3, 4}},
      {"cancel leaves no positions", std::vector<int>{}, {}},
      {"rows that do not exist are no choice", std::vector<int>{7, -1}, {}},
      {"without an answer every part is kept", std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    Settings s = Settings::Defaults();
    s.PortName = "COM3";
    if (c.answer) {
      ui.QueueChoice(*c.answer);
    } else {
      ui.SetHiddenUnattended(true);  // the run that must not hang
    }
    std::vector<TrackPoint> v = ThreeParts();
    const std::size_t n = SplitTrackParts(ui, s, "Flytec", false, v);
    EXPECT_EQ(Tags(v, n), c.kept) << c.name;
    // The request is checked in every case, including the unattended one, so the question must be
    // put to the UI even when no reply will come.
    const ChoiceRequest asked = ui.LastChoice();
    EXPECT_EQ(asked.caption, "Split track (COM3, Flytec)");
    EXPECT_TRUE(asked.multiple);
    EXPECT_TRUE(asked.preselected.empty());  // every row starts unselected
    ASSERT_EQ(asked.items.size(), 3u);
    EXPECT_EQ(asked.items[0], "10-08-2007   12:00:00   0:00:03");
    EXPECT_EQ(asked.items[2], "10-08-2007   10:00:00   0:00:02");
  }
}

TEST(SplitTrackParts, UsesTheGapSetting) {
  ScriptedUi ui;
  Settings s = Settings::Defaults();
  // The longest pause in this track is 3599 s, which is below 4000, so the track counts as one
  // part and no question is due.
  s.TrackGapTime = 4000;  // the hour-long pauses no longer split
  std::vector<TrackPoint> v = ThreeParts();
  EXPECT_EQ(SplitTrackParts(ui, s, "", false, v), 9u);
  EXPECT_TRUE(ui.Records().empty());
}

// --- Download chain ----------------------------------------------------------

TEST(DownloadFilters, RunsTheChosenFiltersInOrder) {
  // A 60-point track with one backward time, one altitude spike and one
  // position jump.
  const std::vector<TrackPoint> dirty = With(Smooth(60), [](auto& v) {
    // Each edit is meant for one filter. Time 900 lies below the 1009 already reached at point 9,
    // 3000 dm more is a climb of about 300 m/s within one second, and the sideways jump leaves
    // time and altitude alone.
    v[10].time = 900;
    v[20].altitude += 3000;
    Jump(40)(v);
  });
  struct Case {
    const char* name;
    // The first number gates the whole chain, so the first case keeps all points although the
    // other three are set. The vario number is a limit in m/s rather than a switch, and 0 turns
    // that filter off.
    int download, timestamp, vario, speed;
    std::vector<int> kept;
  } cases[] = {
      {"chain off", 0, 1, 5, 1, AllTags(60)},
      {"all three", 1, 1, 5, 1, AllTagsBut(60, {10, 20, 40})},
      {"timestamps only", 1, 1, 0, 0, AllTagsBut(60, {10})},
      {"vario only", 1, 0, 5, 0, AllTagsBut(60, {20})},  // the step back is a huge interval: kept
      {"speed only", 1, 0, 0, 1, AllTagsBut(60, {40})},
      {"nothing chosen", 1, 0, 0, 0, AllTags(60)},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    Settings s = Settings::Defaults();
    s.DownloadFilter = c.download;
    s.TimestampFilter = c.timestamp;
    s.VarioFilter = c.vario;
    s.LogFilter = c.speed;
    std::vector<TrackPoint> v = dirty;
    const std::size_t removed = ApplyDownloadFilters(v, s, ui);
    // Unlike the single filters, the chain cuts the vector to the surviving points, so its size is
    // the kept count and the return value is the removed count.
    EXPECT_EQ(Tags(v, v.size()), c.kept) << c.name;
    EXPECT_EQ(removed, 60 - c.kept.size()) << c.name;
    if (removed == 0) {
      EXPECT_TRUE(ui.Boxes().empty()) << c.name;
    } else {
      // All active filters share one message with the summed count. The assertion guards the index
      // 0 reads that follow.
      ASSERT_EQ(ui.Boxes().size(), 1u) << c.name;
      EXPECT_EQ(ui.Boxes()[0].kind, "warning");
      EXPECT_EQ(ui.Boxes()[0].text, std::to_string(removed) + " points removed by filter(s)");
      EXPECT_EQ(ui.Boxes()[0].caption, "Analyze track");
    }
  }
}

TEST(DownloadFilters, NeverEmptiesADownload) {
  ScriptedUi ui;
  Settings s = Settings::Defaults();
  s.DownloadFilter = 1;
  s.LogFilter = 1;
  std::vector<TrackPoint> v;
  for (int k = 0; k < 30; ++k) v.push_back(Pt(k, 1000 + k, 400.0 * k));  // 400 m/s throughout
  std::vector<TrackPoint> copy = v;
  // The two zeros here have opposite meanings: this one says no point was kept, the next one says
  // no point was removed. When the filters would leave nothing, the chain hands back the full
  // track and shows no warning.
  ASSERT_EQ(ApplyTrackSpeedFilter(copy), 0u);  // the filter alone keeps nothing
  EXPECT_EQ(ApplyDownloadFilters(v, s, ui), 0u);
  EXPECT_EQ(v.size(), 30u);
  EXPECT_TRUE(ui.Boxes().empty());
}

// --- Competition window and working copies -----------------------------------

TEST(CompetitionWindow, WhichTimesPass) {
  // A bound of 0 is open and the others are inclusive, so a window from nine to ten admits both
  // ends and rejects ten + 1. A window whose start equals or follows its stop lets every time
  // through rather than none.
  const TrackTime ten = 555674400, nine = ten - 3600;
  struct Case {
    CompetitionWindow w;
    TrackTime t;
    bool in;
  } cases[] = {
      {{0, 0}, 5, true},
      {{ten, 0}, ten, true},      {{ten, 0}, ten - 1, false},
      {{0, ten}, ten, true},      {{0, ten}, ten + 1, false},
      {{nine, ten}, nine, true},  {{nine, ten}, ten, true},    {{nine, ten}, ten + 1, false},
      {{ten, nine}, 1, true},     {{ten, nine}, ten + 99, true},  // start after stop: all pass
      {{ten, ten}, 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(InCompetitionWindow(c.t, c.w), c.in) << c.w.start << ' ' << c.w.stop << ' ' << c.t;

  Settings s = Settings::Defaults();
  EXPECT_EQ(CompetitionWindowFromSettings(s).start, 555674400u);
  EXPECT_EQ(CompetitionWindowFromSettings(s).stop, 0u);
  // The value is above 2147483647, the largest signed 32-bit number, so a settings field that
  // treated it as signed without converting back would not return it.
  StoreCompetitionWindow({3000000000u, 0}, s);  // past 2058: all 32 bits survive
  EXPECT_EQ(CompetitionWindowFromSettings(s).start, 3000000000u);
}

TEST(CompetitionPositions, WindowBadTimesAndStatus) {
  TrackLog log;
  // Indices 0, 3 and 5 hold the times treated as bad: zero and the two extreme values. The usable
  // points are 1, 2, 4 and 6, with point 1 one second before 10:00:00, so a window starting there
  // drops it alone.
  log.points = Times({0, 555674400 - 1, 555674400, 0x7FFFFFFF, 555674500, 0xFFFFFFFF, 555674600});
  TrackSource src;
  Settings s = Settings::Defaults();
  struct Case {
    const char* name;
    bool all;
    // Rows matter only when all is false, and they may hold indices past the end of the log. From
    // 4, 3, 6 and 99, row 3 goes for its bad time and 99 does not exist, which leaves 4 and 6.
    std::vector<int> rows;
    CompetitionWindow w;
    std::vector<int> kept;
    // Reasons are reported only when the result is empty. The first case drops three bad times and
    // still expects 0, because positions remain.
    int status;
  } cases[] = {
      {"all positions, no window", true, {}, {0, 0}, {1, 2, 4, 6}, 0},
      {"window from 10:00", true, {}, {555674400, 0}, {2, 4, 6}, 0},
      {"window to 10:01:40", true, {}, {0, 555674500}, {1, 2, 4}, 0},
      {"selected rows only", false, {4, 3, 6, 99}, {0, 0}, {4, 6}, 0},
      {"nothing left: both reasons", true, {}, {555674700, 0}, {}, kCompDroppedBadTimestamp | kCompDroppedByWindow},
      {"nothing left: bad times only", false, {0, 3, 5}, {0, 0}, {}, kCompDroppedBadTimestamp},
      {"nothing left: window only", false, {1}, {555674400, 0}, {}, kCompDroppedByWindow},
      {"no rows", false, {}, {0, 0}, {}, 0},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    // The output starts with a leftover point, so the test also shows that the function replaces
    // the contents instead of appending. In the same way, the -1 below shows that the status is
    // written even when it is 0.
    std::vector<TrackPoint> out{Pt(0, 1, 0)};
    int status = -1;
    const int n = CollectCompetitionPositions(ui, s, log, src, c.all, c.rows, c.w, false, &out, &status);
    EXPECT_EQ(n, static_cast<int>(c.kept.size())) << c.name;
    EXPECT_EQ(Tags(out, out.size()), c.kept) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
  // The status is a set of bits, each adding its own line to the text: 1 for bad timestamps, 2 for
  // the window, 3 for both.
  EXPECT_EQ(NoCompetitionPositionsText(0), "No positions found");
  EXPECT_EQ(NoCompetitionPositionsText(3),
            "No positions found\r\nSome removed due to bad timestamp\r\nSome removed due to time filtering");
  EXPECT_EQ(NoCompetitionPositionsText(2), "No positions found\r\nSome removed due to time filtering");
}

TEST(SelectedPositions, CopiesTheRowsThenSplits) {
  TrackLog log;
  log.points = ThreeParts();
  TrackSource src;
  src.DeviceModel = "DSX";
  Settings s = Settings::Defaults();
  s.PortName = "USB";
  {
    // Every block has its own UI, so a queued answer or a recorded dialog cannot carry over into
    // the next situation.
    ScriptedUi ui;
    std::vector<TrackPoint> out;
    // Rows of one part: no question. Unknown rows are skipped.
    EXPECT_EQ(CollectSelectedPositions(ui, s, log, src, std::vector<int>{5, 6, 8, 42, -1}, false, &out), 3);
    EXPECT_EQ(Tags(out, out.size()), (std::vector<int>{5, 6, 8}));
    EXPECT_TRUE(ui.Records().empty());
  }
  {
    ScriptedUi ui;
    ui.QueueChoice({2});  // rows of three parts: keep the earliest (last row)
    std::vector<TrackPoint> out;
    // The split looks at the copied rows, not at the whole log. Rows 1, 2, 3 and 5 form the parts
    // {1, 2}, {3} and {5}, and the last row of the dialog is the earliest, so tags 1 and 2 remain.
    EXPECT_EQ(CollectSelectedPositions(ui, s, log, src, std::vector<int>{1, 2, 3, 5}, false, &out), 2);
    EXPECT_EQ(Tags(out, out.size()), (std::vector<int>{1, 2}));
    EXPECT_EQ(ui.LastChoice().caption, "Split track (USB, DSX)");
  }
  {
    ScriptedUi ui;
    ui.QueueChoice({});  // cancelled
    std::vector<TrackPoint> out;
    EXPECT_EQ(CollectSelectedPositions(ui, s, log, src, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}, false, &out), 0);
    EXPECT_TRUE(out.empty());
  }
  {
    ScriptedUi ui;
    // With no rows selected the leftover point must still disappear, so a caller never mistakes
    // old contents for a new selection.
    std::vector<TrackPoint> out{Pt(0, 1, 0)};
    EXPECT_EQ(CollectSelectedPositions(ui, s, log, src, {}, false, &out), 0);
    EXPECT_TRUE(out.empty());
  }
}

// --- Readers -----------------------------------------------------------------

TEST(ReadInteger, AcceptedAndRefused) {
  // Blank text reads as 0 and is not an error, so a caller cannot tell an empty field from a typed
  // zero. Signs are refused, even a plus, which keeps results between 0 and 2147483647; one more
  // than that is refused rather than wrapped.
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},          {"  42  ", 42}, {"", 0},
      {"   ", 0},        {"007", 7},     {"2147483647", 2147483647},
      {"2147483648", std::nullopt},    {"99999999999", std::nullopt},
      {"-1", std::nullopt},            {"+1", std::nullopt},
      {"4 2", std::nullopt},           {"12a", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    std::int32_t v = -99;
    const int rc = ReadInteger(c.text, &v);
    if (c.value) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_EQ(v, *c.value) << c.text;
    } else {
      // A refusal is judged by the negative return code alone. Nothing is promised about the
      // output value in that case.
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

TEST(ReadDateTime, AcceptedAndRefused) {
  struct Case {
    const char* text;
    bool ok;
    // The zero defaults let refused rows leave out their fields, which are not compared for them.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  } cases[] = {
      {"2007-08-10  10:00:00", true, 2007, 8, 10, 10, 0, 0},
      {"  2007-8-1 9:5:7  ", true, 2007, 8, 1, 9, 5, 7},
      {"2007-02-31 00:00:00", true, 2007, 2, 31, 0, 0, 0},  // the day is not checked against the month
      {"2999-12-31 23:59:59", true, 2999, 12, 31, 23, 59, 59},
      {"0002007-08-10 10:00:00", true, 2007, 8, 10, 10, 0, 0},
      {"3000-01-01 00:00:00", false},
      {"2007-13-01 00:00:00", false},
      {"2007-00-01 00:00:00", false},
      {"2007-01-00 00:00:00", false},
      {"2007-01-32 00:00:00", false},
      {"2007-01-01 24:00:00", false},
      {"2007-01-01 00:60:00", false},
      {"2007-01-01 00:00:60", false},
      {"2007-01-0100:00:00", false},  // a blank is required
      {"2007-01-01", false},
      {"2007/01/01 00:00:00", false},
      {"2007-01-01 00:00:00 x", false},
      {"2007-01-01 00:00", false},
      {"", false},
  };
  for (const auto& c : cases) {
    CalendarTime t;
    const int rc = ReadDateTime(c.text, &t);
    if (!c.ok) {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
      // After a refusal the fields of t are not looked at, so callers should test the return code
      // before using them.
      continue;
    }
    ASSERT_EQ(rc, 0) << '"' << c.text << '"';
    EXPECT_EQ(t.year, c.y);
    EXPECT_EQ(t.month, c.mo);
    EXPECT_EQ(t.day, c.d);
    EXPECT_EQ(t.hour, c.h);
    EXPECT_EQ(t.minute, c.mi);
    EXPECT_EQ(t.second, c.s);
  }
  // The two blanks between date and time are accepted by ReadDateTime, so formatted text can be
  // read back. Zero, the open bound of a window, becomes an empty string, which the reader
  // refuses, so a caller has to handle an empty field itself.
  EXPECT_EQ(FormatCompetitionTime(555674400), "2007-08-10  10:00:00");
  EXPECT_EQ(FormatCompetitionTime(0), "");
}

}  // namespace
}  // namespace kx
