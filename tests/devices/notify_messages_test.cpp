/*
 * Runs the reporting of transfer texts against a sink that records them, so each test compares
 * exact strings in the order they were sent. Time comes in as data, with the track points or as
 * the second argument of SendWaypointCount, and so the throttles are exercised without any
 * waiting. The last tests go through an AccessJob, whose notify sink is what the free Notify
 * functions use to find the throttled messages object.
 */
#include "devices/common/notify_messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "devices/common/track_directory.h"

namespace kx {
namespace {

class RecordingSink final : public NotifySink {
 public:
  void Send(std::string_view text) override {
    // The lock covers the append alone. The tests read texts without it, which holds because they
    // read on the thread that sent, after Send has returned.
    std::lock_guard lock(mutex_);
    texts.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> texts;
};

// Angles are stored in semicircles, 2^31 of them to 180 degrees: 46.5 degrees becomes 554766609. A
// longitude of exactly 180 would not fit the signed 32 bits. Altitude is in decimetres.
TrackPoint Point(TrackTime t, double latDeg = 46.5, double lonDeg = 8.25, int altDm = 12345) {
  TrackPoint p;
  p.time = t;
  p.latitude = static_cast<std::int32_t>(std::llround(latDeg * 2147483648.0 / 180.0));
  p.longitude = static_cast<std::int32_t>(std::llround(lonDeg * 2147483648.0 / 180.0));
  p.altitude = altDm;
  return p;
}

TEST(NotifyMessages, PositionsAreThrottledBySendLogIntervalForTheWholeRun) {
  auto sink = std::make_shared<RecordingSink>();
  NotifyMessages m(sink, 60);
  const TrackTime t0 = 900000000;
  // At 60 s, t0 + 30 and t0 + 59 are too near to t0, t0 + 61 is 1 s after the second report, and
  // t0 + 200 is 140 s after it.
  for (TrackTime t : {t0, t0 + 30, t0 + 59, t0 + 60, t0 + 61, t0 + 200}) m.SendPosition(Point(t));
  ASSERT_EQ(sink->texts.size(), 3u);  // t0, t0 + 60, t0 + 200
  // A second job of the same run goes on from the last report.
  m.SendPosition(Point(t0 + 230));
  // t0 + 230 was only 30 s after the last report; this one is exactly 60 s after it, and the limit
  // itself counts as far enough.
  m.SendPosition(Point(t0 + 260));
  EXPECT_EQ(sink->texts.size(), 4u);
  // A track that starts before the last report is far from it.
  m.SendPosition(Point(t0 - 1000));
  EXPECT_EQ(sink->texts.size(), 5u);

  auto off = std::make_shared<RecordingSink>();
  // An interval of 0 turns position reports off; it does not mean that every position is sent.
  NotifyMessages none(off, 0);
  none.SendPosition(Point(t0));
  EXPECT_TRUE(off->texts.empty());
}

TEST(NotifyMessages, PositionTextsAreDegreesAndWholeMetresInAnyLocale) {
  // The third point tests the stored rounding: 0.0000005 degrees becomes 6 semicircles, about
  // 0.000000503 degrees, which prints as 0.000001. Its 5 decimetres give (5 + 5) / 10 = 1, where 4
  // give 9 / 10 = 0.
  const struct {
    TrackPoint point;
    const char* text;
  } cases[] = {
      {Point(1, 46.5, 8.25, 12345), "Pos=46.500000,8.250000,1235"},
      {Point(1, -33.125, -151.0625, 4), "Pos=-33.125000,-151.062500,0"},
      {Point(1, 0.0000005, 179.9999994, 5), "Pos=0.000001,179.999999,1"},
      {Point(1, 1, 2, -15), "Pos=1.000000,2.000000,-1"},  // (decimetres + 5) / 10
  };
  // A locale that writes decimal commas must not change the texts.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string behind the returned pointer.
  const std::string saved = before ? before : "C";
  // On a system without this locale the call changes nothing, and the cases run in the locale
  // already set.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const auto& c : cases) EXPECT_EQ(PositionReportText(c.point), c.text);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NotifyMessages, WaypointCountsAtMostOncePerSecondCatchingUpAfterAPause) {
  auto sink = std::make_shared<RecordingSink>();
  NotifyMessages m(sink, 0);
  m.RestartWaypointClock(10000);
  // More than 1000 must have passed, so 11000 is silent and 11001 is sent. The clock then stands
  // at 11000, not 11001, or 12001 would be silent too. At 20000 it moves from 12000 to 13000,
  // which leaves the next calls overdue.
  const struct {
    std::uint64_t now;
    bool sent;
  } steps[] = {
      {10500, false}, {11000, false}, {11001, true},  {11500, false}, {12001, true},
      // After a pause the clock moves a second at a time, not to now.
      {20000, true},  {20001, true},  {20002, true},
  };
  std::size_t expected = 0;
  int count = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.now);
    // The count also rises on silent steps, so a text carries the current number: the first one
    // sent says 3.
    m.SendWaypointCount(++count, s.now);
    if (s.sent) ++expected;
    ASSERT_EQ(sink->texts.size(), expected);
    if (s.sent) {
      EXPECT_EQ(sink->texts.back(), "Waypoint count " + std::to_string(count));
    }
  }
}

TEST(NotifyMessages, FlightListAndOtherTexts) {
  auto sink = std::make_shared<RecordingSink>();
  NotifyMessages m(sink, 0);
  TrackDirectory directory;
  // A directory without flights is reported by the return value alone; no bare heading is sent.
  EXPECT_EQ(m.SendFlightList(directory), -1);
  EXPECT_TRUE(sink->texts.empty());
  CalendarTime c;
  c.year = 2019;
  c.month = 6;
  c.day = 15;
  c.hour = 11;
  c.minute = 57;
  c.second = 27;
  // 4516 s is 1:15:16. The slots are filled out of order on purpose: the list follows slot
  // numbers, so slot 0 comes first.
  directory.slots[3] = {CalendarToTrackTime(c), 4516};
  directory.slots[0] = {CalendarToTrackTime(c) - 86400 * 30, 59};
  EXPECT_EQ(m.SendFlightList(directory), 0);
  m.SendByteCount(1234);
  m.Send("Transfer started");
  EXPECT_EQ(sink->texts, (std::vector<std::string>{
                             "Flightlist:\n2019.05.16,11:57:27,0:00:59\n2019.06.15,11:57:27,1:15:16\n",
                             "Byte count 1234", "Transfer started"}));
}

TEST(NotifyMessages, NobodyListeningSendsNothingAndNothingFails) {
  NotifyMessages m(nullptr, 60);
  EXPECT_FALSE(m.Listening());
  m.Send("Transfer started");
  m.SendPosition(Point(1000));
  m.SendWaypointCount(5, 100000);
  m.SendByteCount(5);
  TrackDirectory directory;
  directory.slots[0] = {1000, 10};
  // The result tells whether the directory held a flight, not whether anybody received the list.
  EXPECT_EQ(m.SendFlightList(directory), 0);

  AccessJob job;  // no sink at all
  NotifyText(job, "x");
  NotifyPosition(job, Point(1000));
  NotifyWaypointCount(job, 1);
  NotifyByteCount(job, 1);
  EXPECT_EQ(NotifyFlightList(job, directory), 0);
}

TEST(NotifyMessages, JobsReachTheRunsMessagesThroughTheirSink) {
  auto sink = std::make_shared<RecordingSink>();
  AccessJob job;
  job.notify = std::make_shared<NotifyMessages>(sink, 10);
  NotifyText(job, "Progress 101/?");
  NotifyPosition(job, Point(5000));
  // 5 s after the last report with an interval of 10, so the sink must not see it.
  NotifyPosition(job, Point(5005));
  NotifyByteCount(job, 7);
  EXPECT_EQ(sink->texts, (std::vector<std::string>{"Progress 101/?", PositionReportText(Point(5000)), "Byte count 7"}));

  // A plain sink takes the texts but has no throttle for positions.
  auto plain = std::make_shared<RecordingSink>();
  AccessJob other;
  other.notify = plain;
  NotifyPosition(other, Point(5000));
  NotifyText(other, "Progress 1/?");
  EXPECT_EQ(plain->texts, (std::vector<std::string>{"Progress 1/?"}));
}

}  // namespace
}  // namespace kx
