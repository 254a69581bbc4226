#pragma once
// The waypoint and airspace steps of an unattended run: downloading the
// instrument's waypoints into a file (RD_WPT, RD_GEO_WPT), sending a
// waypoint file (WR_WPT, WR_WPT2) and an OpenAir file (WR_CTR) to it.
//
// Each start returns 0 when the device job runs (its job-finished message
// follows), -1 after its message otherwise.
#include <string>
#include <vector>

#include "waypoints/waypoint.h"

namespace kx {

struct AppState;
struct UnattendedRun;

// Jobs 5 and 15: the waypoint download of the GPS type's protocol.
int StartWaypointDownloadJob(UnattendedRun& run);

// The waypoints a WR_WPT or WR_WPT2 job sends: the file's, adjusted for the
// instruments that show only the comment (identifier into an empty
// comment for WR_WPT, identifier and comment for WR_WPT2), then the
// identity waypoints of COMPID and CIVLID. The count, or -1 after the
// message of a file that cannot be read or decoded.
int ReadWaypointsForUpload(AppState& state, WaypointList& out);

// Jobs 6 and 7: the waypoint file read, the list replaced unless EXIT, and
// the write-waypoints job started owning the waypoints.
int StartWaypointUploadJob(UnattendedRun& run);

// Job 13: the OpenAir file read, every airspace selected, the list
// replaced unless EXIT, and the upload-airspace job started.
int StartCtrUploadJob(UnattendedRun& run);

// The saver of jobs 5 (OziExplorer waypoint file) and 15 ("$FormatGEO"
// file), caption "Download waypoints": the rules of the track savers for
// an existing file. 0 when written, -1 otherwise (the message also in
// *failure when given).
int SaveWaypointsForJob(AppState& state, std::string* failure = nullptr);

// The end of jobs 5 and 15 after a successful download: the save, and
// when it fails the waypoints kept as GPX in the first of folders that
// takes them. true when the waypoints are in the job's file.
bool FinishWaypointDownload(UnattendedRun& run, const std::vector<std::string>& folders);

}  // namespace kx
