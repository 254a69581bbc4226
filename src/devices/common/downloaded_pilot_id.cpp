/*
 * Turns a waypoint that spells a pilot's identity into the job's two numbers and a status text;
 * other waypoints leave the job untouched.
 */
#include "devices/common/downloaded_pilot_id.h"

#include "access/access_job.h"
#include "waypoints/waypoint.h"

namespace kx {

void NoteDownloadedPilotId(AccessJob& job, std::string_view name, LatLonSemi position) {
  const auto found = RecognisePilotId(name, position, job.settings.CompSpecial != 0);
  if (!found) return;
  job.competitionIdFound = found->competitionId;
  job.civlIdFound = found->civlId;
  ReportStatus(job, PilotIdStatusText(*found));
}

}  // namespace kx
