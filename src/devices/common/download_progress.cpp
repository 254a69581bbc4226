/*
 * Counts the points of one arriving track and turns the count into status lines and notifications.
 * The count and the last point's time sit in this object, while the announced totals and the start
 * of the estimate sit in the job. Begin therefore has to run before a track's first AddPoint:
 * without it the old count goes on and the clock is not restarted.
 */
#include "devices/common/download_progress.h"

#include "access/receive.h"
#include "devices/common/notify_messages.h"

namespace kx {

void DownloadProgress::Begin(std::int64_t expectedSeconds, std::int64_t expectedRecords) {
  job_.progress = ProgressEstimate{};
  job_.progress.expectedSeconds = expectedSeconds;
  job_.progress.expectedRecords = expectedRecords;
  count_ = 0;
  lastTime_ = 0;
}

std::int64_t DownloadProgress::AddPoint(const TrackPoint& point) {
  if (++count_ == 1) {
    job_.progress.firstTrackTime = point.time;
    job_.progress.receiveStartMs = static_cast<std::uint64_t>(JobNow(job_).count());
  }
  lastTime_ = point.time;
  NotifyPosition(job_, point);
  return count_;
}

int DownloadProgress::RemainingSeconds() const {
  // With no point yet there is no last time, so the first track time stands in for it.
  const TrackTime last = count_ > 0 ? lastTime_ : job_.progress.firstTrackTime;
  return EstimateRemainingSeconds(job_.progress, count_, last, static_cast<std::uint64_t>(JobNow(job_).count()));
}

void DownloadProgress::ReportPosition(std::string_view text) const {
  const int left = RemainingSeconds();
  // 125 seconds left show as 2 and 5.
  ReportStatus(job_, FillPlaceholders(text, count_, left / 60, left % 60));
}

void DownloadProgress::ReportPositionOfTotal(std::string_view text) const {
  const int left = RemainingSeconds();
  ReportStatus(job_, FillPlaceholders(text, count_, job_.progress.expectedRecords, left / 60, left % 60));
}

void DownloadProgress::NotifyProgress() const {
  if (job_.progress.expectedRecords != 0) {
    NotifyText(job_, FillPlaceholders("Progress %/%", count_, job_.progress.expectedRecords));
  } else {
    NotifyText(job_, FillPlaceholders("Progress %/?", count_));
  }
}

void DownloadProgress::NotifyBytes(int count) const { NotifyByteCount(job_, count); }

}  // namespace kx
