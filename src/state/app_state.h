#pragma once
// The one state object: the track log with its source, the waypoint,
// airspace and pilot lists, the settings, the unattended job and the job
// flags. It is passed to whatever needs it; nothing lives in globals.
//
// The user interface thread owns it. While BusyFlag is set a job thread may
// write the track log or a list in its completion; the user interface refuses
// every command that touches them ("Busy GPS driver") until it is cleared.
#include <atomic>
#include <functional>
#include <memory>

#include "access/job_control.h"
#include "airspace/airspace.h"
#include "competition/competition_names.h"
#include "competition/pilot_list.h"
#include "core/clock.h"
#include "core/track_log.h"
#include "devices/register.h"
#include "state/command_line_job.h"
#include "ui/main_loop.h"
#include "ui/settings.h"
#include "ui/ui.h"
#include "waypoints/waypoint.h"

namespace kx {

enum ViewMode : int { kViewWaypoints = 0, kViewTracklog = 1, kViewCtr = 2, kViewPilotList = 3 };

struct AppState {
  AppState(Ui& ui, Clock& clock, MainLoop* loop = nullptr) : ui(ui), clock(clock), loop(loop) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Ui& ui;
  Clock& clock;
  MainLoop* loop;

  TrackLog track;
  TrackSource source;
  WaypointList waypoints;
  AirspaceList airspaces;
  PilotList pilots;
  Settings settings = Settings::Defaults();
  // The working values of competition mode and the pilot the next
  // competition save is named after; loaded from the settings at start.
  CompetitionState competition = LoadCompetitionState(settings);

  std::unique_ptr<CommandLineJob> commandLineJob;  // set: an unattended run

  std::atomic<int> BusyFlag{0};
  std::atomic<int> LastJobFailed{0};

  int viewMode = kViewTracklog;
  bool closing = false;

  // The two Garmin options of the Misc menu, which the settings do not keep:
  // the identity read of a USB download in competition mode, and the power
  // off after a waypoint upload or a track download.
  bool garminUsbCheckWaypoints = true;
  bool garminPowerOff = false;

  // The job-finished message (code 1: an unattended step, code 2: a
  // competition-mode download), run on the main loop's thread.
  std::function<void(int code, bool success)> jobFinished;

  // The device job framework: the current job under its lock, the trace.
  // Last, so it is torn down first and a job thread still running is cut
  // loose before anything it could reach goes away.
  JobControl jobs{ui, BusyFlag, LastJobFailed, &ProgramJobTable(), &ProgramProtocolTraits()};
};

}  // namespace kx
