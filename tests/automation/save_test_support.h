#pragma once
// Fixtures of the save tests: a state holding a flight as a download left
// it, a sink that records report lines, and a look at a folder's files.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "access/notify_sink.h"
#include "automation/command_line.h"
#include "core/clock.h"
#include "state/app_state.h"
#include "support/recording_sink.h"
#include "track_files/kml_test_support.h"
#include "ui/scripted_ui.h"

namespace kx::automation_test {

// 2007-08-10 12:34:56 UTC, in seconds since 1970.
inline constexpr std::int64_t kSaveMoment = 1186749296;
inline constexpr const char* kDescription = "COMPEO+, SN1234567, SW1.25";

using test_support::RecordingSink;

// A flight in the track log as a Flytec download leaves it: signed, UTC,
// with pressure altitudes.
struct SaveRun {
  explicit SaveRun(int points = 300) {
    state.track.points = kmltest::LineFlight(points);
    state.source.SourceKind = kSourceFlytec;
    state.source.GRecordAllowed = 1;
    state.source.TimesAreUtc = 1;
    state.source.HasPressureAltitude = 1;
    state.source.DeviceModel = "COMPEO+";
    state.source.DeviceDescription = kDescription;
    state.source.DownloadTime = clock.UtcCalendar();
    state.competition.folder = folder.Path();
    state.competition.timeStart = 0;
    state.competition.pilot = SelectedPilot{"Anna Berg", 12, 1234};
  }
  // Makes the run unattended, as a command line job of the given kind.
  CommandLineJob& Unattended(int jobKind = kJobCompLog) {
    state.commandLineJob = std::make_unique<CommandLineJob>();
    state.commandLineJob->JobKind = jobKind;
    state.commandLineJob->GpsType = kGpsIqCompeo;
    return *state.commandLineJob;
  }
  std::string File(const std::string& name) const { return folder.File(name); }
  std::vector<std::string> Names() const {
    auto names = folder.Names();
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Errors() const {
    std::string all;
    for (const auto& b : ui.Boxes()) {
      if (b.kind == "error") all += (all.empty() ? "" : " | ") + b.caption + ": " + b.text;
    }
    return all;
  }

  kmltest::TempDir folder;
  ScriptedUi ui;
  FixedClock clock{kSaveMoment};
  AppState state{ui, clock};
  RecordingSink report;
};

// The rules every unattended saver keeps for a file that exists: written
// over only with OVERWRITE or after the question, never in a hidden run.
struct ExistingFileCase {
  const char* name;
  bool exists;
  bool overwrite;
  bool hidden;
  int answer;  // to the overwrite question; 0: none is asked
  bool written;
};
inline const ExistingFileCase kExistingFileCases[] = {
    {"new file", false, false, false, 0, true},
    {"exists, hidden run", true, false, true, 0, false},
    {"exists, question declined", true, false, false, kIdCancel, false},
    {"exists, question accepted", true, false, false, kIdOk, true},
    {"exists, OVERWRITE", true, true, true, 0, true},
};

}  // namespace kx::automation_test
