/*
 * Connects a running job with the application: what it reports, the flags it changes, how it waits
 * and how it estimates the time left. Reports go to the job's session when it has one, otherwise
 * through JobHost to the Ui. JobHost is a gate that the application can close with CutLoose; from
 * then on the job's calls are dropped, so a job that is slow to stop no longer reaches the Ui or
 * the flags. Waits watch the job's abort flag and take their time from the job's clock.
 */
#include "access/access_job.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "ui/ui.h"

namespace kx {

// --- JobEvent ---

void JobEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex so that a waiter between its test and its sleep cannot miss it. The
    // event stays set until Reset, so one Set releases all waiters, later ones too.
    set_ = true;
  }
  cv_.notify_all();
}

void JobEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool JobEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

// --- JobHost ---

JobHost::JobHost(Ui& ui, std::atomic<int>& busyFlag, std::atomic<int>& lastJobFailed)
    : ui_(ui), busyFlag_(busyFlag), lastJobFailed_(lastJobFailed) {}

// Returns false without calling fn once the gate is closed. fn runs outside the mutex, so several
// calls may be inside at once and fn may itself call Run.
bool JobHost::Run(const std::function<void()>& fn) {
  {
    std::lock_guard lock(gateMutex_);
    if (!attached_) return false;
    ++inside_;
  }
  // A destructor does the leaving so that the count also falls when fn throws; otherwise CutLoose
  // would wait out its full time.
  struct Leave {
    JobHost* host;
    ~Leave() {
      std::lock_guard lock(host->gateMutex_);
      if (--host->inside_ == 0) host->gateIdle_.notify_all();
    }
  } leave{this};
  fn();
  return true;
}

bool JobHost::WithUi(const std::function<void(Ui&)>& fn) {
  return Run([&] { fn(ui_); });
}

// Closes the gate first, so no new call can enter, then waits for those inside. False means that
// one was still running after the wait and may still be using the Ui. Called from within fn it
// would wait for itself.
bool JobHost::CutLoose(std::chrono::nanoseconds wait) {
  std::unique_lock lock(gateMutex_);
  attached_ = false;
  return gateIdle_.wait_for(lock, wait, [this] { return inside_ == 0; });
}

// Only a snapshot: the gate may close right after it, so work that needs the host belongs inside
// Run.
bool JobHost::Attached() const {
  std::lock_guard lock(gateMutex_);
  return attached_;
}

// --- reporting ---

void ReportError(AccessJob& job, std::string_view text, std::string_view caption) {
  if (job.session) {
    std::string message = "$Kestrix Error ";
    message.append(caption).append("\n").append(text);
    job.session->Send(message);
    return;
  }
  if (job.host) job.host->WithUi([&](Ui& ui) { ui.ShowError(text, caption); });
}

void ReportStatus(AccessJob& job, std::string_view text) {
  if (job.session) {
    job.session->Send(std::string("$Kestrix Status ").append(text));
    return;
  }
  if (job.host) job.host->WithUi([&](Ui& ui) { ui.SetStatusLine(text); });
}

void ReportProduct(AccessJob& job, std::string_view text) {
  if (job.session) {
    job.session->Send(std::string("$Kestrix Product ").append(text));
    return;
  }
  if (job.host) job.host->WithUi([&](Ui& ui) { ui.SetProductLine(text); });
}

void ReportSystemError(AccessJob& job, std::string_view caption, int errnum) {
  ReportError(job, std::strerror(errnum), caption);
}

void SendNotify(AccessJob& job, std::string_view text) {
  if (job.notify) job.notify->Send(text);
}

bool WithJobUi(AccessJob& job, const std::function<void(Ui&)>& fn) {
  return job.host && job.host->WithUi(fn);
}

// --- flags ---

void ClearBusyFlag(AccessJob& job) {
  if (job.host) job.host->Run([&] { job.host->busyFlag().store(0); });
}

// Reads and clears in one step, so of two callers only one gets the set value. A missing or closed
// host also gives 0.
int TakeBusyFlag(AccessJob& job) {
  int was = 0;
  if (job.host) job.host->Run([&] { was = job.host->busyFlag().exchange(0); });
  return was;
}

void SetLastJobFailed(AccessJob& job) {
  if (job.host) job.host->Run([&] { job.host->lastJobFailed().store(1); });
}

// --- waiting ---

namespace {
// Hand-built jobs may come without a clock; they get the wall clock.
const JobClock& ClockOf(const AccessJob& job, const SteadyJobClock& fallback) {
  return job.clock ? *job.clock : static_cast<const JobClock&>(fallback);
}
}  // namespace

bool JobSleep(AccessJob& job, std::uint64_t ms) {
  const SteadyJobClock fallback;
  return ClockOf(job, fallback).Sleep(ms, job.abort);
}

bool JobAborted(const AccessJob& job) { return job.abort.load() != 0; }

// Returns 1 when the event is set, -1 on abort and 0 on time-out. The event is tested first, so it
// wins over an abort and is seen even with ms = 0; it is not reset here.
int WaitForJobEvent(AccessJob& job, JobEvent& event, std::uint64_t ms) {
  const SteadyJobClock fallback;
  const auto end = std::chrono::steady_clock::now() + ClockOf(job, fallback).RealDuration(ms);
  // The abort flag is a plain store by another thread; waking in slices
  // notices it without the aborting side knowing about the event.
  constexpr std::chrono::milliseconds kSlice{5};
  std::unique_lock lock(event.mutex_);
  for (;;) {
    if (event.set_) return 1;
    if (JobAborted(job)) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return 0;
    // With 12 ms left the waits are at most 5, 5 and 2 ms. The mutex is released while waiting,
    // which lets Set in.
    event.cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
  }
}

// --- texts and estimates ---

std::string FillPlaceholders(std::string_view text, long long a, long long b, long long c, long long d) {
  // Each % takes the next argument, so "%/%" with 3 and 10 gives "3/10". A fifth % and later ones
  // repeat d, and a literal percent sign cannot be written.
  const long long args[4] = {a, b, c, d};
  std::string out;
  out.reserve(text.size() + 16);
  int next = 0;
  for (char ch : text) {
    if (ch != '%') {
      out.push_back(ch);
      continue;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, args[next]);
    out.append(digits, r.ptr);
    if (next < 3) ++next;
  }
  return out;
}

int EstimateRemainingSeconds(const ProgressEstimate& progress, std::int64_t count, TrackTime lastTime,
                             std::uint64_t nowMs) {
  constexpr int kMax = kEstimateMaxSeconds;
  // The times are unsigned, so a start later than now would wrap to a huge elapsed time without
  // this test.
  const double elapsed =
      nowMs >= progress.receiveStartMs ? static_cast<double>(nowMs - progress.receiveStartMs) : 0.0;
  double remaining;
  if (progress.expectedRecords != 0) {
    // Nothing received yet says nothing about the rate.
    if (count <= 0) return kMax;
    // With 250 of 1000 records in 10,000 ms, 750 * 10 / 250 gives 30 s.
    remaining = static_cast<double>(progress.expectedRecords - count) * elapsed * 0.001 /
                static_cast<double>(count);
  } else {
    // Without a record count, the track time covered measures progress: 900 s of an expected 3600
    // s received in 30 s leave 2700 * 30 / 900 = 90 s.
    const std::int64_t start = progress.firstTrackTime;
    const std::int64_t last = lastTime;
    const std::int64_t end = start + progress.expectedSeconds;
    const std::int64_t left = end >= last ? end - last : 0;
    const std::int64_t done = last - start;
    // A last point before the first (the instrument's clock stepped back)
    // covers nothing yet either.
    if (done <= 0) return kMax;
    remaining = static_cast<double>(left) * elapsed * 0.001 / static_cast<double>(done);
  }
  // Limited before the cast, because converting a double beyond int's range is undefined. More
  // records than expected make the value negative, which becomes 0.
  if (remaining > kMax) return kMax;
  if (remaining < 0) return 0;
  return static_cast<int>(remaining);
}

int EstimateRemainingSeconds(const AccessJob& job) {
  const auto count = static_cast<std::int64_t>(job.points.size());
  // Without points the last time equals the first, so nothing counts as done and the estimate is
  // the maximum.
  const TrackTime last = job.points.empty() ? job.progress.firstTrackTime : job.points.back().time;
  const SteadyJobClock fallback;
  return EstimateRemainingSeconds(job.progress, count, last, ClockOf(job, fallback).NowMs());
}

}  // namespace kx
