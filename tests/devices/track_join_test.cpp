/*
 * Checks that JoinTracks merges two tracks by time, whichever comes first, into one segment, and
 * refuses tracks that share any time.
 */
#include "devices/common/track_join.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

// One point every 10 s with both ends included, so 100 to 200 gives 11 points. Only the first has
// the start flag.
std::vector<TrackPoint> Track(TrackTime from, TrackTime to) {
  std::vector<TrackPoint> t;
  for (TrackTime s = from; s <= to; s += 10) {
    TrackPoint p;
    p.time = s;
    p.flags = s == from ? kTrackPointStart : 0;
    t.push_back(p);
  }
  return t;
}

std::vector<TrackTime> Times(const std::vector<TrackPoint>& t) {
  std::vector<TrackTime> out;
  for (const TrackPoint& p : t) out.push_back(p.time);
  return out;
}

TEST(JoinTracks, JoinsInTimeOrderAsOneSegment) {
  for (bool laterFirst : {false, true}) {
    std::vector<TrackPoint> joined = laterFirst ? Track(1000, 1020) : Track(100, 120);
    // Each part brings its own start flag. After joining, the one in the middle must be gone, or
    // the result would count as two segments.
    ASSERT_EQ(JoinTracks(joined, laterFirst ? Track(100, 120) : Track(1000, 1020)), 0);
    EXPECT_EQ(Times(joined), (std::vector<TrackTime>{100, 110, 120, 1000, 1010, 1020}));
    int starts = 0;
    for (const TrackPoint& p : joined) starts += (p.flags & kTrackPointStart) ? 1 : 0;
    EXPECT_EQ(starts, 1) << laterFirst;
    EXPECT_TRUE(joined.front().flags & kTrackPointStart);
  }
  std::vector<TrackPoint> joined;
  ASSERT_EQ(JoinTracks(joined, Track(5, 15)), 0);
  EXPECT_EQ(Times(joined), (std::vector<TrackTime>{5, 15}));
}

TEST(JoinTracks, OverlapsFailAndKeepWhatWasJoined) {
  struct Case {
    TrackTime b0, b1;
  };
  // Joined so far: 100 .. 200.
  const Case cases[] = {{150, 300}, {50, 150}, {200, 300}, {50, 100}, {120, 180}, {50, 300}};
  for (const Case& c : cases) {
    std::vector<TrackPoint> joined = Track(100, 200);
    EXPECT_EQ(JoinTracks(joined, Track(c.b0, c.b1)), -1) << c.b0 << ".." << c.b1;
    EXPECT_EQ(joined.size(), 11u);
    EXPECT_EQ(joined.front().time, 100u);
  }
}

}  // namespace
}  // namespace kx
