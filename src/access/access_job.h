#pragma once
// One conversation with an instrument: the AccessJob a job routine works
// on, and the operations a routine uses to report, sleep and finish.
//
// A routine sees its job and nothing else: the port (a ByteLink), the
// job's clock, the trace, the notify sink, a snapshot of the settings and
// what an unattended run presets, taken when it started. Whatever lies outside the
// job (the user interface, BusyFlag, LastJobFailed, and through the
// completion callback the track log and the lists) is reached through the
// job's host, which the program cuts loose at exit; a job thread that
// outlives the program's state then finds every door shut instead of
// memory that has been freed.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/byte_link.h"
#include "access/debug_trace.h"
#include "access/job_clock.h"
#include "access/notify_sink.h"
#include "airspace/airspace.h"
#include "core/track_log.h"
#include "core/track_point.h"
#include "ui/settings.h"
#include "waypoints/waypoint.h"

namespace kx {

class Ui;
class UsbDeviceSource;
struct AccessJob;

// What a job does: the row of the JobTable.
enum AccessType : int {
  kReadWaypoints = 0,
  kReadTrack = 1,
  kReadDeviceData = 2,
  kWriteWaypoints = 3,
  kEraseTracks = 4,
  kWriteSettings = 5,
  kWriteWaypointsAsTrack = 6,
  kUploadCtr = 7,
  kReadCtr = 8,
  kFlightList = 9,
};
inline constexpr int kAccessTypeCount = 10;

// Which instrument protocol it speaks: the column of the JobTable.
enum ProtocolId : int {
  kProtocolGarminSerial = 0,
  kProtocolMlr = 1,
  kProtocolTopNavigator = 2,
  kProtocolLogIt = 3,
  kProtocolFlytec = 4,
  kProtocolGraviter = 5,
  kProtocolMagellan = 6,
  kProtocolXcTrainer = 7,
  kProtocolGarminUsb = 8,
  kProtocolTopNavigatorMxp = 9,
  kProtocolXcTrainerMxp = 10,
  kProtocolFlytecAllTracks = 11,
  kProtocolFlymaster = 12,
  kProtocolDsx = 13,
  kProtocolMlrFast = 14,
  kProtocolMtk = 15,
  kProtocolIqBasic = 16,
  kProtocolDigiflyAir = 17,
  kProtocolMlrTrack = 18,  // no command selects it; its cell holds the MLR track reader
  kProtocolAscent = 19,
};
inline constexpr int kProtocolIdCount = 20;

inline constexpr std::size_t kPortNameMax = 80;

// What an unattended run hands each of its jobs: the tracks its TRACK=
// option chose, in the order given, -1 where none. A job without it runs
// for a person.
inline constexpr int kPresetTrackSlots = 20;
struct UnattendedPresets {
  std::array<int, kPresetTrackSlots> trackNumbers = NoTracks();
  bool powerOff = false;  // PWROFF: switch the instrument off after the transfer

  static std::array<int, kPresetTrackSlots> NoTracks() {
    std::array<int, kPresetTrackSlots> a{};
    a.fill(-1);
    return a;
  }
};

// The menu options of this run that a routine needs (not stored with the
// settings: each run starts with these values).
struct RunOptions {
  bool garminPowerOff = false;           // power off after a waypoint upload or track read
  bool garminUsbCheckWaypoints = true;   // Garmin USB in competition mode reads the identity waypoints
};

// What a settings write puts into an instrument: the pilot data, the
// altitude alarm or the competition identities, as the person or the
// unattended run gave them. Empty texts are sent as empty fields.
struct InstrumentSettings {
  std::string pilotName;
  std::string competitionNumber;
  std::string gliderBrand;
  std::string gliderModel;
  int altitudeAlarm = 0;  // metres
  std::string competitionId;  // decimal digits, or empty
  std::string civlId;         // decimal digits, or empty
};

// What the framework keeps of a protocol's serial line. A routine opens
// the port at baud; XON/XOFF, when set, stays on across the speed changes
// a routine makes.
struct LineSettings {
  int baud = 0;  // 0: the routine chooses (several speeds, or no serial line)
  bool xonXoff = false;
};

// Called once on the worker thread after the routine's work, with the
// user interface and the state reachable (see JobHost).
using CompletionCallback = std::function<void(AccessJob& job)>;

// A network command session that owns a job: its reports go to the client
// instead of the main window, and its end closes the connection.
class JobSession {
 public:
  virtual ~JobSession() = default;
  // One message to the client ("$Kestrix Status ..."); any thread.
  virtual void Send(std::string_view message) = 0;
  // The job has been released: shut the connection down.
  virtual void JobEnded() = 0;
  // The slot the client chose while the job waits for a track choice, or
  // -1 while it has chosen none; polled from the job's thread.
  virtual int TrackChoice() const { return -1; }
};

// Working data a device Part keeps in its job (packet buffers, its parser).
struct JobData {
  virtual ~JobData() = default;
};

// The job's working data of type T, made on first use (and replacing what
// another family left there).
template <class T>
T& DeviceDataOf(AccessJob& job);

// A manual-reset event a routine may sleep on and another thread of the
// same job may set to end that sleep early.
class JobEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;

 private:
  friend int WaitForJobEvent(AccessJob& job, JobEvent& event, std::uint64_t ms);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Everything outside a job that its thread may touch: the user interface,
// BusyFlag and LastJobFailed (and, through completion callbacks, whatever
// they capture), plus the current-job reference under the job lock. Shared
// by the job framework and every job; CutLoose ends the sharing at exit.
class JobHost {
 public:
  JobHost(Ui& ui, std::atomic<int>& busyFlag, std::atomic<int>& lastJobFailed);
  JobHost(const JobHost&) = delete;
  JobHost& operator=(const JobHost&) = delete;

  // Runs fn while the host is attached and returns true; once cut loose,
  // returns false without running it. Calls may nest.
  bool Run(const std::function<void()>& fn);
  bool WithUi(const std::function<void(Ui&)>& fn);

  // No Run starts after this; waits up to wait for those in progress.
  // True when none is left.
  bool CutLoose(std::chrono::nanoseconds wait);
  bool Attached() const;

  // Valid only inside Run.
  Ui& ui() { return ui_; }
  std::atomic<int>& busyFlag() { return busyFlag_; }
  std::atomic<int>& lastJobFailed() { return lastJobFailed_; }

  // The one interactive job, guarded by jobLock (start, abort, release).
  std::mutex jobLock;
  std::shared_ptr<AccessJob> current;

 private:
  Ui& ui_;
  std::atomic<int>& busyFlag_;
  std::atomic<int>& lastJobFailed_;
  mutable std::mutex gateMutex_;
  std::condition_variable gateIdle_;
  bool attached_ = true;
  int inside_ = 0;
};

// What EstimateRemainingSeconds works from; a routine fills it when
// receiving begins.
struct ProgressEstimate {
  TrackTime firstTrackTime = 0;    // first track time of the download
  std::int64_t expectedSeconds = 0; // its expected duration
  std::int64_t expectedRecords = 0; // or the expected number of records (0: unknown)
  std::uint64_t receiveStartMs = 0; // job clock when receiving began
};

struct AccessJob {
  AccessJob() = default;
  AccessJob(const AccessJob&) = delete;
  AccessJob& operator=(const AccessJob&) = delete;

  // --- what to do ---
  int accessType = 0;
  int protocolId = 0;
  // Command-specific: a baud rate (LogIt, MTK, the MXP modes), the name mode
  // of a waypoint upload, the instrument variant of the Digifly protocol; 0
  // otherwise.
  int value = 0;
  LineSettings line;  // the protocol's, from its family's row

  // --- where things go ---
  std::shared_ptr<JobHost> host;        // null only in hand-built test jobs
  std::shared_ptr<JobSession> session;  // set: a network session owns the job
  std::shared_ptr<DebugTrace> trace;
  std::shared_ptr<JobClock> clock;
  std::shared_ptr<NotifySink> notify;   // null when no controlling program listens
  CompletionCallback callback;          // empty: none

  // --- taken when the job started ---
  Settings settings;                                // snapshot; CompMode and the like
  std::optional<UnattendedPresets> unattended;      // empty in an interactive run
  RunOptions options;
  int connectAttempts = 0;                          // TIMEOUT of the unattended job; 0: none

  // --- the port ---
  std::unique_ptr<ByteLink> port;  // closed until the routine opens it
  std::string portName;            // the PortName setting, at most 80 characters (empty for Garmin USB)
  std::shared_ptr<UsbDeviceSource> usbSource;  // where USB units come from; null: this machine's

  // --- results ---
  int result = 0;  // 0 success, negative failure (a few routines report a positive value)
  int TimesAreUtc = 0;
  int GRecordAllowed = 0;
  int HasPressureAltitude = 0;
  int SourceKind = 0;
  std::string DeviceModel;        // at most 16 characters
  std::string DeviceDescription;  // at most 80
  std::string DeviceIdentity;     // at most 50
  int competitionIdFound = -1;    // pilot numbers read from identity waypoints
  int civlIdFound = -1;

  // --- items: downloads fill them, uploads bring them; a completion that
  // installs them moves them out, the release drops what is left ---
  std::vector<TrackPoint> points;
  // A routine that failed in a step after its whole track had come down
  // (the instrument did not answer a closing command) leaves that track in
  // points and sets this: the flight is not lost with the job.
  bool trackCompleteOnFailure = false;
  WaypointList waypoints;
  AirspaceList airspaces;
  InstrumentSettings instrumentSettings;  // what a settings write sends
  // The raw texts of a download, handed to the track log by its completion
  // only when the job was not abandoned, so an abandoned download can never
  // replace the buffer the user interface is using.
  RawIgcBuffer rawIgc;
  std::string rawNative;

  // --- control ---
  std::atomic<int> abort{0};  // set by AbortAccessJob or the session; polled by the routine
  JobEvent waitEvent;
  JobEvent timeoutEvent;
  ProgressEstimate progress;

  // The device Part's own working data.
  std::unique_ptr<JobData> deviceData;

  bool released = false;  // ReleaseAccessJob has run
};

template <class T>
T& DeviceDataOf(AccessJob& job) {
  if (auto* data = dynamic_cast<T*>(job.deviceData.get())) return *data;
  auto data = std::make_unique<T>();
  T& ref = *data;
  job.deviceData = std::move(data);
  return ref;
}

// --- reporting (the network form when a session owns the job) ---
// An error box with caption ("$Kestrix Error caption\ntext" to a session).
void ReportError(AccessJob& job, std::string_view text, std::string_view caption);
// The status line ("$Kestrix Status text").
void ReportStatus(AccessJob& job, std::string_view text);
// The product line ("$Kestrix Product text"); routines clear it when they start.
void ReportProduct(AccessJob& job, std::string_view text);
// An error box with the operating system's text for errnum.
void ReportSystemError(AccessJob& job, std::string_view caption, int errnum);
// A message to the controlling program, when one listens.
void SendNotify(AccessJob& job, std::string_view text);
// Runs fn with the user interface (a question, the track list dialog);
// false when the program is ending and nobody can answer.
bool WithJobUi(AccessJob& job, const std::function<void(Ui&)>& fn);

// --- program-wide flags, reached through the job ---
void ClearBusyFlag(AccessJob& job);
// Clears BusyFlag and returns what it was: 0 means the job was abandoned.
int TakeBusyFlag(AccessJob& job);
void SetLastJobFailed(AccessJob& job);

// --- waiting ---
// Sleeps ms of job time; false (early) when the job is aborted.
bool JobSleep(AccessJob& job, std::uint64_t ms);
// Waits up to ms of job time for event: 1 set, 0 timed out, -1 aborted.
int WaitForJobEvent(AccessJob& job, JobEvent& event, std::uint64_t ms);
bool JobAborted(const AccessJob& job);

// --- texts and estimates ---
// Each "%" becomes the decimal digits of the next argument in the order a,
// b, c, d; a fifth and later "%" repeat d.
std::string FillPlaceholders(std::string_view text, long long a = 0, long long b = 0, long long c = 0,
                             long long d = 0);

inline constexpr int kEstimateMaxSeconds = 5999;  // 99 minutes 59 seconds, what the status texts can show

// Whole seconds left, 0 to 5999: by records when the expected number is
// known, otherwise by how much of the expected duration the track time
// covers. count is the number of items received, lastTime the time of the
// last one.
int EstimateRemainingSeconds(const ProgressEstimate& progress, std::int64_t count, TrackTime lastTime,
                             std::uint64_t nowMs);
// The same for a track download: the job's points and clock.
int EstimateRemainingSeconds(const AccessJob& job);

}  // namespace kx
