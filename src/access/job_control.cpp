#include "access/job_control.h"

#include <cerrno>
#include <condition_variable>
#include <new>
#include <system_error>

#include "access/serial_link.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kAccessCaption[] = "GPS access";
// How long the program's end waits for a job thread, in job time.
constexpr std::uint64_t kEndWaitMs = 2000;

std::unique_ptr<ByteLink> DefaultLink(const AccessJob& job) {
  if (job.protocolId == kProtocolGarminUsb) return nullptr;
  return std::make_unique<SerialLink>(PortMapOf(job.settings));
}

}  // namespace

struct JobControl::ThreadEnd {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;

  void Signal() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    cv.notify_all();
  }
  bool WaitFor(std::chrono::nanoseconds wait) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, wait, [this] { return ended; });
  }
};

namespace {
const JobTable kNoRoutines{};
const ProtocolTraitsTable kNoTraits{};
}  // namespace

JobControl::JobControl(Ui& ui, std::atomic<int>& busyFlag, std::atomic<int>& lastJobFailed,
                       const JobTable* programTable, const ProtocolTraitsTable* traits)
    : host_(std::make_shared<JobHost>(ui, busyFlag, lastJobFailed)),
      trace_(std::make_shared<DebugTrace>()),
      clock_(std::make_shared<SteadyJobClock>()),
      programTable_(programTable ? programTable : &kNoRoutines),
      table_(programTable_),
      traits_(traits ? traits : &kNoTraits) {}

JobControl::~JobControl() { EndAtExit(); }

void JobControl::SetJobTable(const JobTable* table) { table_ = table ? table : programTable_; }

void JobControl::SetClock(std::shared_ptr<JobClock> clock) {
  clock_ = clock ? std::move(clock) : std::make_shared<SteadyJobClock>();
}

void JobControl::SetLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }

void JobControl::SetNotifySink(std::shared_ptr<NotifySink> sink) { notify_ = std::move(sink); }

bool JobControl::HasCurrentJob() const {
  std::lock_guard lock(host_->jobLock);
  return host_->current != nullptr;
}

std::shared_ptr<AccessJob> JobControl::NewJob(const Settings& settings, const UnattendedPresets* unattended,
                                              JobRequest request) const {
  auto job = std::make_shared<AccessJob>();
  job->accessType = request.accessType;
  job->protocolId = request.protocolId;
  job->value = request.value;
  if (job->protocolId >= 0 && job->protocolId < kProtocolIdCount) {
    const ProtocolTraits& traits = (*traits_)[static_cast<std::size_t>(job->protocolId)];
    job->line = traits.line;
    job->SourceKind = traits.sourceKind;
  }
  job->callback = std::move(request.callback);
  job->options = request.options;
  job->usbSource = usbSource_;
  job->points = std::move(request.points);
  job->waypoints = std::move(request.waypoints);
  job->airspaces = std::move(request.airspaces);
  job->instrumentSettings = std::move(request.instrumentSettings);
  job->host = host_;
  job->trace = trace_;
  job->clock = clock_;
  job->notify = notify_;
  job->settings = settings;
  if (unattended) job->unattended = *unattended;
  job->connectAttempts = connectAttempts_;
  // Garmin USB finds its device itself.
  if (job->protocolId != kProtocolGarminUsb) job->portName = settings.PortName;
  job->port = linkFactory_ ? linkFactory_(*job) : DefaultLink(*job);
  return job;
}

namespace {

void RunJobThread(std::shared_ptr<AccessJob> job, JobRoutine routine, std::function<void()> ended) {
  int result = -1;
  // An exception must not end the program under a running download; the
  // job fails with a message like any other failure.
  try {
    result = routine(*job);
  } catch (const std::bad_alloc&) {
    ReportError(*job, "Memory allocation error", kAccessCaption);
  } catch (const std::exception& e) {
    ReportError(*job, e.what(), kAccessCaption);
  } catch (...) {
    ReportError(*job, "Unexpected error", kAccessCaption);
  }
  CompleteAccessJob(*job, result);
  ended();
}

}  // namespace

JobRoutine JobControl::Routine(int accessType, int protocolId) const {
  if (accessType < 0 || accessType >= kAccessTypeCount || protocolId < 0 || protocolId >= kProtocolIdCount) {
    return nullptr;
  }
  return (*table_)[accessType][protocolId];
}

std::thread JobControl::RunDetachedJob(std::shared_ptr<AccessJob> job, JobRoutine routine,
                                       std::function<void()> ended) {
  if (!ended) ended = [] {};
  return std::thread(RunJobThread, std::move(job), routine, std::move(ended));
}

int JobControl::Start(const Settings& settings, const UnattendedPresets* unattended, JobRequest request) {
  Ui& ui = host_->ui();
  host_->lastJobFailed().store(0);
  if (request.accessType < 0 || request.accessType >= kAccessTypeCount) {
    ui.ShowError("Bad access type", kAccessCaption);
    return -1;
  }
  if (request.protocolId < 0 || request.protocolId >= kProtocolIdCount) {
    ui.ShowError("Bad protocol type", kAccessCaption);
    return -1;
  }
  const JobRoutine routine = (*table_)[request.accessType][request.protocolId];
  if (routine == nullptr) {
    ui.ShowError("Unsupported access function", kAccessCaption);
    return -1;
  }

  std::unique_lock lock(host_->jobLock);
  if (host_->current || ended_) {
    lock.unlock();
    ui.ShowError("Port/USB is being used", kAccessCaption);
    return -1;
  }
  std::shared_ptr<AccessJob> job;
  std::shared_ptr<ThreadEnd> end;
  try {
    job = NewJob(settings, unattended, std::move(request));
    end = std::make_shared<ThreadEnd>();
  } catch (const std::bad_alloc&) {
    lock.unlock();
    ui.ShowSystemError("Access data block memory allocation", ENOMEM);
    return -1;
  }
  trace_->ClearTrace();
  // The previous job has released itself (there is no current job), so its
  // thread is at its last instructions.
  if (worker_.joinable()) worker_.join();

  host_->current = job;
  // Set before the thread exists: a job that ends at once clears it in its
  // callback, and must not find it still unset then.
  host_->busyFlag().store(1);
  try {
    worker_ = std::thread(RunJobThread, job, routine, [end] { end->Signal(); });
  } catch (const std::system_error&) {
    host_->current.reset();
    host_->busyFlag().store(0);
    lock.unlock();
    ui.ShowError("Could not create GPS access thread", "API32 call");
    return -1;
  }
  workerEnd_ = std::move(end);
  return 0;
}

int JobControl::Abort() {
  std::unique_lock lock(host_->jobLock);
  if (host_->current) {
    ReportStatus(*host_->current, "Aborting transfer");
    host_->current->abort.store(1);
    return 0;
  }
  lock.unlock();
  host_->ui().ShowError("Port not in use", "Abort GPS access");
  return -1;
}

bool JobControl::WaitForEnd() {
  if (!worker_.joinable()) return true;
  if (!workerEnd_->WaitFor(clock_->RealDuration(kEndWaitMs))) return false;
  worker_.join();
  return true;
}

bool JobControl::EndAtExit() {
  if (ended_) return true;
  {
    std::lock_guard lock(host_->jobLock);
    ended_ = true;  // no job starts from here on
    if (host_->current) {
      // Cleared first: the completion of an aborted download must find the
      // job abandoned and install nothing into the state being torn down.
      // A job whose completion has already run (an unattended step that
      // ended the program) is only being released: nothing is aborted.
      const int busy = host_->busyFlag().exchange(0);
      if (busy == 1) ReportStatus(*host_->current, "Aborting transfer");
      host_->current->abort.store(1);
    }
  }
  if (WaitForEnd()) {
    host_->CutLoose(std::chrono::nanoseconds(0));
    return true;
  }
  // The thread keeps its job, port, trace and clock; it only loses the way
  // out to what the caller is about to free.
  const bool idle = host_->CutLoose(clock_->RealDuration(kEndWaitMs));
  worker_.detach();
  return idle;
}

// --- the lifecycle outside JobControl ---

void ReleaseAccessJob(AccessJob& job) {
  if (job.released) return;
  job.released = true;
  if (job.port) job.port->Close();
  job.points = {};
  job.waypoints = {};
  job.airspaces = {};
  if (job.session) {
    job.session->JobEnded();
    return;
  }
  if (const std::shared_ptr<JobHost> host = job.host) {
    // Moved out under the lock and dropped after it: the reference may be
    // the job's last, and the lock lives in the host, not in the job.
    std::shared_ptr<AccessJob> current;
    {
      std::lock_guard lock(host->jobLock);
      if (host->current.get() == &job) current = std::move(host->current);
    }
  }
}

void CompleteAccessJob(AccessJob& job, int result) {
  job.result = result;
  const bool hasCallback = static_cast<bool>(job.callback);
  if (hasCallback && job.host) {
    job.host->Run([&] {
      try {
        job.callback(job);
      } catch (...) {
        // The state stays as the callback left it, but the program must not
        // stay busy forever.
        job.host->lastJobFailed().store(1);
        job.host->busyFlag().store(0);
      }
    });
  }
  ReleaseAccessJob(job);
  if (!hasCallback && !job.session) ClearBusyFlag(job);
}

// --- completion callbacks ---

void BusyClearCompletion(AccessJob& job) { ClearBusyFlag(job); }

CompletionCallback FlightListCompletion(std::function<void(bool success)> postFinished) {
  return [postFinished = std::move(postFinished)](AccessJob& job) {
    if (job.result < 0) SetLastJobFailed(job);
    const bool wasBusy = TakeBusyFlag(job) != 0;
    if (postFinished) postFinished(wasBusy && job.result >= 0);
  };
}

}  // namespace kx
