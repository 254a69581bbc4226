/*
 * Downloads a track log into the job's points. The product query comes first, because it opens the
 * port and supplies the product number and version that decide whether the model is refused. In
 * competition mode the waypoints are read next, and then the track is requested. Each sentence
 * passes from the transfer loop to the track parser, and the stored points are appended in the
 * order they arrive.
 */
#include "devices/magellan/magellan_tracks.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/download_progress.h"
#include "devices/magellan/magellan_link.h"
#include "devices/magellan/magellan_waypoints.h"

namespace kx {

namespace {

constexpr char kCaption[] = "Read GPS track log";
constexpr std::size_t kFirstRoom = 200;

// The allocation message: the text and the system's reason.
void ReportAllocation(AccessJob& job, const char* text) {
  ReportError(job, std::string(text) + "\n" + std::strerror(ENOMEM), kCaption);
}

// Older software sends no time or no date with its track points.
bool RefusedModel(AccessJob& job) {
  const MagellanJobData& data = MagellanDataOf(job);
  // Versions are compared as hundredths: product 24 is refused at 3.13 (313) and accepted at 3.14
  // (314). This relies on the product query having filled both values.
  if (data.product == 24 && data.version100 < 314) {
    ReportError(job, "E200 Model does not support time in track log", kCaption);
    return true;
  }
  if (data.product == 30 && data.version100 < 201) {
    ReportError(job, "E200 Model does not support date in track log", kCaption);
    return true;
  }
  return false;
}

int ReadMagellanTrackLog(AccessJob& job) {
  if (RefusedModel(job)) return -1;
  try {
    job.points.clear();
    job.points.reserve(kFirstRoom);
  } catch (const std::bad_alloc&) {
    ReportAllocation(job, "E202 Track log memory allocation");
    return -1;
  }
  ReportStatus(job, "Requesting track log");
  if (WriteSerialText(job, kMagellanTrackRequest) != 0) {
    ReportError(job, "E203 COM port write error", kCaption);
    return -1;
  }
  DownloadProgress progress(job);
  progress.Begin(0);
  static constexpr MagellanTransferTexts kTexts{"E204 COM port read error", "E206 Format error %",
                                                "E205 Format error %", kCaption};
  const int result = ReceiveMagellanTransfer(job, kTexts, [&](std::string_view sentence) {
    MagellanTrackSentence s = ParseMagellanTrackSentence(sentence);
    // Covers the end of the transfer, sentences passed over and format errors alike; the parser's
    // code is already what the transfer loop expects.
    if (!s.stored) return s.code;
    // Only the first stored point starts a track, so the whole download becomes one piece. This
    // must be read before the push below.
    s.point.flags = job.points.empty() ? kTrackPointStart : 0;
    try {
      job.points.push_back(s.point);
    } catch (const std::bad_alloc&) {
      ReportAllocation(job, "E201 Track log memory allocation");
      return -22;
    }
    const std::int64_t count = progress.AddPoint(s.point);
    // Status and progress are updated only at every tenth point; the final count is reported after
    // the loop.
    if (count % 10 == 0) {
      ReportStatus(job, FillPlaceholders("% points received", count));
      progress.NotifyProgress();
    }
    return 1;
  });
  if (result != 0) return -1;
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(job.points.size())));
  // A transfer that ends normally but brought no points still fails the job.
  return job.points.empty() ? -1 : 0;
}

}  // namespace

int MagellanReadTrack(AccessJob& job) {
  job.SourceKind = kSourceMagellan;
  job.TimesAreUtc = 0;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  if (QueryMagellanProduct(job) != 0) return -1;
  if (job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
    // A failed waypoint read ends the job before the track is requested.
    if (ReadMagellanWaypoints(job, true) != 0) return -1;
  }
  return ReadMagellanTrackLog(job);
}

}  // namespace kx
