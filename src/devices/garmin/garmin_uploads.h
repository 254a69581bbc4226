#pragma once
// The Garmin serial uploads: waypoints, waypoints as a track log, and the
// selected airspaces' outlines as track logs. Each runs the product step
// first; a failed step sends the unit the abort command.
#include <functional>
#include <string_view>

#include "access/access_job.h"

namespace kx {

// Whether the unit is switched off after a transfer: an unattended run
// asks with PWROFF; otherwise the menu option counts where menuCounts.
bool GarminPowerOffWanted(const AccessJob& job, bool menuCounts);

// The name of a track upload as the units take it: the character rules of
// identifiers, at most 50 characters.
std::string GarminTrackName(std::string_view name);

// What sends one outline: the points, the airspace's number among the
// selected ones (from 1) and its name. 0 or -1 (reported).
using CtrSender = std::function<int(const WaypointList& points, int number, std::string_view name)>;

// Every selected airspace of job.airspaces in list order, outlined with the
// CtrSegError setting and sent. An airspace without an outline is passed
// over and named afterwards ("No points for CTR %", the first such);
// a failed upload ends the walk. 0, or -1 after its message.
int SendCtrOutlines(AccessJob& job, const CtrSender& send);

// The jobs.
int GarminWriteWaypoints(AccessJob& job);
// Named by the first waypoint's identifier.
int GarminWriteWaypointsAsTrack(AccessJob& job);
int GarminUploadCtr(AccessJob& job);

}  // namespace kx
