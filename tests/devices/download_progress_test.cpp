#include "devices/common/download_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "devices/common/notify_messages.h"

namespace kx {
namespace {

// Job time that moves only when the test moves it.
class ManualClock final : public JobClock {
 public:
  std::uint64_t NowMs() const override { return now.load(); }
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override { return std::chrono::milliseconds(ms); }
  std::atomic<std::uint64_t> now{0};
};

class Recorder final : public NotifySink, public JobSession {
 public:
  void Send(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  void JobEnded() override {}
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::move(texts_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TrackPoint At(TrackTime t) {
  TrackPoint p;
  p.time = t;
  p.latitude = 0x20000000;  // 45 degrees
  p.longitude = 0x08000000;
  p.altitude = 10000;
  return p;
}

// A job whose status lines go to a session and whose notify sink reports
// positions every 60 s of track time.
struct Rig {
  Rig() {
    job.clock = clock;
    job.session = status;
    job.notify = std::make_shared<NotifyMessages>(notify, 60);
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Recorder> status = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> notify = std::make_shared<Recorder>();
  AccessJob job;
};

TEST(DownloadProgress, AListedTrackEstimatesByItsDurationAndReportsEveryPoint) {
  Rig rig;
  DownloadProgress progress(rig.job);
  progress.Begin(3600);
  rig.clock->now = 50000;
  EXPECT_EQ(progress.AddPoint(At(10000)), 1);
  // Nothing covered yet: the most the texts can show.
  progress.ReportPosition("Track position % (%m %s)");
  for (TrackTime t = 10001; t <= 10600; ++t) progress.AddPoint(At(t));
  EXPECT_EQ(progress.Count(), 601);
  // 600 s of the hour in 20 s: 3000 s of track left take 100 s.
  rig.clock->now = 70000;
  EXPECT_EQ(progress.RemainingSeconds(), 100);
  progress.ReportPosition("Track position % (%m %s)");
  progress.ReportPosition("Track position %");
  progress.NotifyProgress();
  EXPECT_EQ(rig.status->Take(),
            (std::vector<std::string>{"$Kestrix Status Track position 1 (99m 59s)",
                                      "$Kestrix Status Track position 601 (1m 40s)",
                                      "$Kestrix Status Track position 601"}));
  std::vector<std::string> notified = rig.notify->Take();
  ASSERT_EQ(notified.size(), 12u);  // 10000, 10060, ... 10600, then the progress
  EXPECT_EQ(notified.front(), PositionReportText(At(10000)));
  EXPECT_EQ(notified[10], PositionReportText(At(10600)));
  EXPECT_EQ(notified.back(), "Progress 601/?");

  // The next track starts its count and its clock again.
  progress.Begin(100);
  EXPECT_EQ(progress.Count(), 0);
  rig.clock->now = 90000;
  progress.AddPoint(At(20000));
  progress.AddPoint(At(20050));
  rig.clock->now = 91000;
  EXPECT_EQ(progress.RemainingSeconds(), 1);  // half of 100 s in one second
  EXPECT_EQ(rig.job.progress.firstTrackTime, 20000u);
  EXPECT_EQ(rig.job.progress.receiveStartMs, 90000u);
}

TEST(DownloadProgress, AnAnnouncedCountEstimatesByRecordsAndShowsTheTotal) {
  Rig rig;
  DownloadProgress progress(rig.job);
  progress.Begin(0, 1000);
  rig.clock->now = 5000;
  for (TrackTime t = 0; t < 250; ++t) progress.AddPoint(At(1000 + t));
  rig.notify->Take();
  rig.clock->now = 15000;  // 250 of 1000 in 10 s
  progress.ReportPositionOfTotal("Track position % of % (%m %s)");
  progress.NotifyProgress();
  progress.NotifyBytes(4096);
  EXPECT_EQ(rig.status->Take(), std::vector<std::string>{"$Kestrix Status Track position 250 of 1000 (0m 30s)"});
  EXPECT_EQ(rig.notify->Take(), (std::vector<std::string>{"Progress 250/1000", "Byte count 4096"}));
}

}  // namespace
}  // namespace kx
