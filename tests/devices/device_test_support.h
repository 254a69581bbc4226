#pragma once
// What every instrument family's tests share, whatever the protocol: a
// program state whose jobs run on a fast clock, waiting for a job to end,
// its messages, and counts of the process's threads and open files (what a
// finished job must not leave behind). A family's own rig (its simulator,
// its fixtures) builds on this.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "access/job_clock.h"
#include "commands/access_jobs.h"
#include "core/clock.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"

namespace kx::device_test {

// Entries of a /proc folder: the process's threads or open descriptors.
inline int CountEntries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}
inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int OpenFileCount() { return CountEntries("/proc/self/fd"); }
// Descriptors of this process open on the device path.
inline int OpenFilesOn(const std::string& device) {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[512];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
      if (len > 0 && std::string(target, static_cast<std::size_t>(len)) == device) ++n;
    }
    closedir(d);
  }
  return n;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A program state talking to the port path, with job time running speedUp
// times faster than the wall clock.
class DeviceRig {
 public:
  explicit DeviceRig(const std::string& portPath, double speedUp) : clock(1700000000) {
    if (speedUp != 1) state.jobs.SetClock(std::make_shared<ScaledJobClock>(speedUp));
    state.settings.PortName = portPath;
  }
  ~DeviceRig() { EndAccessJobsAtExit(state); }

  // Waits until the job and its thread are gone.
  bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const bool ended = WaitFor([&] { return !state.jobs.HasCurrentJob() && state.BusyFlag.load() == 0; }, limit);
    return ended && WaitForAccessJobEnd(state);
  }

  // The error boxes shown, as "caption: text" joined by " | ".
  std::string Errors() const {
    std::string all;
    for (const auto& b : ui.Boxes()) {
      if (b.kind == "error") all += (all.empty() ? "" : " | ") + b.caption + ": " + b.text;
    }
    return all;
  }
  int ErrorCount() const {
    int n = 0;
    for (const auto& b : ui.Boxes()) n += b.kind == "error";
    return n;
  }
  bool StatusSeen(const std::string& text) const {
    for (const std::string& s : ui.StatusHistory()) {
      if (s == text) return true;
    }
    return false;
  }

  ScriptedUi ui;
  FixedClock clock;
  AppState state{ui, clock};
};

}  // namespace kx::device_test
