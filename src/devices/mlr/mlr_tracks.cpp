/*
 * Downloads the track log after identifying the receiver and, in competition mode, first fetches
 * the pilot's identity.
 */
#include "devices/mlr/mlr_tracks.h"

#include <string_view>

#include "core/track_log.h"
#include "devices/mlr/mlr_dump.h"
#include "devices/mlr/mlr_link.h"

namespace kx {

int MlrReadTrack(AccessJob& job) {
  job.SourceKind = kSourceMlr;
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  if (IdentifyMlr(job) != 0) return -1;
  if (job.settings.CompMode) {
    const std::string_view product = MlrDataOf(job).identity.fields[0];
    // These two keep no identity waypoints.
    if (product.substr(0, 6) == "DGIFLY" || product.substr(0, 4) == "COMO") {
      job.competitionIdFound = -1;
      job.civlIdFound = -1;
    } else if (RunMlrDump(job, MlrDumpKind::kWaypoints, true) != 0) {
      return -1;
    }
  }
  return RunMlrDump(job, MlrDumpKind::kTrack);
}

}  // namespace kx
