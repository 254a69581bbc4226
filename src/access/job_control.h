#pragma once
// Starting, aborting and ending device jobs. One interactive job runs at a
// time, on a thread of its own; JobControl (a member of AppState) holds
// what the program shares with it.
//
// A job's life: StartAccessJob picks the routine from the JobTable, builds
// the AccessJob, sets BusyFlag and starts the thread. The thread runs the
// routine, stores its result, runs the completion callback (which clears
// BusyFlag), and releases the job: the port is closed, leftover items are
// dropped and the current-job reference is cleared. A job without a
// callback gets BusyFlag cleared after its release. Routines therefore
// neither release their job nor touch BusyFlag at the end.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "access/access_job.h"
#include "access/job_table.h"

namespace kx {

// Makes the (closed) port of a new job; the default gives a serial link for
// every protocol but Garmin USB. Tests and simulators put their own.
using LinkFactory = std::function<std::unique_ptr<ByteLink>(const AccessJob& job)>;

// What a starter asks for. The items pass to the job when it starts.
struct JobRequest {
  int accessType = 0;
  int protocolId = 0;
  int value = 0;
  CompletionCallback callback;  // empty: none
  RunOptions options;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  AirspaceList airspaces;
  InstrumentSettings instrumentSettings;
};

class JobControl {
 public:
  // programTable and traits: what the instrument families give (the
  // program passes devices/register.h's); without them every cell is empty.
  JobControl(Ui& ui, std::atomic<int>& busyFlag, std::atomic<int>& lastJobFailed,
             const JobTable* programTable = nullptr, const ProtocolTraitsTable* traits = nullptr);
  // Ends a running job as EndAccessJobsAtExit does.
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // The byte trace of the last job (Help: dump and clear debug data).
  DebugTrace& trace() { return *trace_; }

  // Null gives back the program's table.
  void SetJobTable(const JobTable* table);
  void SetClock(std::shared_ptr<JobClock> clock);
  const std::shared_ptr<JobClock>& clock() const { return clock_; }
  void SetLinkFactory(LinkFactory factory);
  // Where jobs send notify messages; null when no controlling program listens.
  void SetNotifySink(std::shared_ptr<NotifySink> sink);
  // Where USB jobs find their units; null: this machine's (tests put a
  // simulated unit).
  void SetUsbDeviceSource(std::shared_ptr<UsbDeviceSource> source) { usbSource_ = std::move(source); }
  // The TIMEOUT of the unattended job (connection attempts); 0: none.
  void SetConnectAttempts(int attempts) { connectAttempts_ = attempts; }

  bool HasCurrentJob() const;
  const std::shared_ptr<JobHost>& host() const { return host_; }

  // A job filled as StartAccessJob fills it, not started and not current:
  // for the command server's session jobs and for tests that drive a
  // routine directly.
  std::shared_ptr<AccessJob> NewJob(const Settings& settings, const UnattendedPresets* unattended,
                                    JobRequest request) const;

  // The routine of a cell of the table in use; null when the cell is empty
  // or outside the table.
  JobRoutine Routine(int accessType, int protocolId) const;

  // Runs routine on job on a thread of its own, as an interactive job runs
  // (an exception fails the job with a message instead of ending the
  // program), then completes and releases it and calls ended. For jobs
  // from NewJob that never become the current job: the command server's.
  static std::thread RunDetachedJob(std::shared_ptr<AccessJob> job, JobRoutine routine,
                                    std::function<void()> ended);

  // The members behind the free functions below.
  int Start(const Settings& settings, const UnattendedPresets* unattended, JobRequest request);
  int Abort();
  bool WaitForEnd();
  bool EndAtExit();

 private:
  struct ThreadEnd;

  std::shared_ptr<JobHost> host_;
  std::shared_ptr<DebugTrace> trace_;
  std::shared_ptr<JobClock> clock_;
  std::shared_ptr<NotifySink> notify_;
  std::shared_ptr<UsbDeviceSource> usbSource_;
  LinkFactory linkFactory_;
  const JobTable* programTable_;
  const JobTable* table_;
  const ProtocolTraitsTable* traits_;
  int connectAttempts_ = 0;
  bool ended_ = false;
  // The thread of the last interactive job; only the user interface thread
  // touches these.
  std::thread worker_;
  std::shared_ptr<ThreadEnd> workerEnd_;
};

// Closes the port, drops the items still held and clears the current job
// (for a session job: tells the session). The framework calls it when the
// routine and its callback are done; calling it again does nothing.
void ReleaseAccessJob(AccessJob& job);

// The routine has returned: store result, run the callback, release. The
// interactive job's thread ends with this; a session's thread does the same.
void CompleteAccessJob(AccessJob& job, int result);

// --- completion callbacks that need nothing outside this folder ---

// UploadCtr and WriteWaypointsAsTrack started interactively.
void BusyClearCompletion(AccessJob& job);

// The flight-list job: a negative result sets LastJobFailed; when
// postFinished is set (an unattended run) it is called with the success of
// the job: BusyFlag still set and a result that is not negative.
CompletionCallback FlightListCompletion(std::function<void(bool success)> postFinished);

}  // namespace kx
