#pragma once
// What a track download shows while its points arrive: the status line
// with the point count and the time still to wait, the progress and
// position reports to the controlling program. Every family that receives
// a track keeps one per track and says only when it reports what; the
// estimate lives in the job (AccessJob::progress), where
// EstimateRemainingSeconds reads it.
#include <cstdint>
#include <string_view>

#include "access/access_job.h"

namespace kx {

class DownloadProgress {
 public:
  explicit DownloadProgress(AccessJob& job) : job_(job) {}

  // A track starts arriving: what the instrument announced of it, its
  // duration in seconds (from its list) and its number of records (0 for
  // either when it gave none). The count starts again at 0.
  void Begin(std::int64_t expectedSeconds, std::int64_t expectedRecords = 0);

  // One point stored. The first starts the clock of the estimate; every
  // one goes to the position report (NotifyPosition). Returns the count so
  // far, this point included.
  std::int64_t AddPoint(const TrackPoint& point);
  std::int64_t Count() const { return count_; }

  // Whole seconds still to wait, 0 to 5999.
  int RemainingSeconds() const;

  // The status line: each "%" of text takes, in turn, the count, the
  // minutes and the seconds still to wait ("Track position % (%m %s)").
  void ReportPosition(std::string_view text) const;
  // The same with the announced number of records after the count
  // ("Track position % of % (%m %s)").
  void ReportPositionOfTotal(std::string_view text) const;
  // "Progress count/?" to the controlling program, or "Progress
  // count/records" when the number of records was announced.
  void NotifyProgress() const;
  // "Byte count n", for the families that count bytes rather than points.
  void NotifyBytes(int count) const;

 private:
  AccessJob& job_;
  std::int64_t count_ = 0;
  TrackTime lastTime_ = 0;
};

}  // namespace kx
