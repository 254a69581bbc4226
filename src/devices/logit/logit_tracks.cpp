/*
 * Downloads the track log of a LogIt logger into job.points. LogItReadTrack identifies the logger,
 * asks a Tracklogger for its point count and hands over to Dump, which sends the dump command at
 * 4800 baud, moves the port to the dump speed and passes each received byte through Take, and each
 * whole frame on to OnFrame. After a format fault on a Tracklogger, Run can ask for the rest from
 * the first missing point. When the receiving is over, it tries to bring the port back to command
 * speed and stop the logger.
 */
#include "devices/logit/logit_tracks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/download_progress.h"
#include "devices/common/notify_messages.h"
#include "devices/common/pmlr_sentences.h"
#include "devices/logit/logit_link.h"

namespace kx {

namespace {

constexpr char kCaption[] = "Read LogIt track log";
constexpr char kCountCaption[] = "Read track point count";
constexpr std::chrono::milliseconds kCountWait{10000};
constexpr std::chrono::milliseconds kAfterCount{200};
constexpr std::chrono::milliseconds kBeforeSwitch{300};
constexpr std::chrono::milliseconds kAfterResume{200};
constexpr std::chrono::milliseconds kDumpSilence{10000};
constexpr std::size_t kChunk = 200;
constexpr int kReportEvery = 250;

// Returns the point count, or -1 after its message.
int ReadPointCount(AccessJob& job) {
  ReportStatus(job, "Requesting track point count");
  if (WriteSerialText(job, "$PMLR,58,00,02B0\r\n") != 0) {
    ReportError(job, "E500 COM port write error", kCountCaption);
    return -1;
  }
  LogItPointCountReader reader;
  int code = 0;
  Receiver rx(job, ReceiveOptions{false, kChunk});
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kCountWait), [&](std::uint8_t b) {
    code = reader.Push(b);
    return code == 0;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kAborted:
      SendLogItStop(job);
      return -1;
    case ReceiveEnd::kReadError:
      SendLogItStop(job);
      ReportError(job, "E502 COM port read error", kCountCaption);
      return -1;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      SendLogItStop(job);
      ReportError(job, "E501 Track point count request timeout", kCountCaption);
      return -1;
  }
  // The reader's codes -1 to -8 are shown without their sign, so a wrong checksum reads as format
  // error 8.
  if (code != 1) {
    SendLogItStop(job);
    ReportError(job, FillPlaceholders("E503 Format error %", -code), kCountCaption);
    return -1;
  }
  LogItDataOf(job).pointTotal = reader.Count();
  ReportStatus(job, "Track point count read");
  return JobPause(job, kAfterCount) ? 0 : -1;
}

// Maps the frame reader's faults to -2 to -10. The value -1 stays free for the failed allocation
// in OnFrame, which Run reports differently and does not resume; -50 to -55 are frames or records
// out of order.
int FrameCode(PmlrFrameFault fault) {
  switch (fault) {
    case PmlrFrameFault::kBadLetter:
      return -2;
    case PmlrFrameFault::kBadType:
      return -3;
    case PmlrFrameFault::kUnknownKind:
      return -4;
    case PmlrFrameFault::kBrokenStart:
      return -5;
    case PmlrFrameFault::kBrokenEnd:
      return -6;
    case PmlrFrameFault::kBrokenRestart:
      return -7;
    case PmlrFrameFault::kBadCount:
      return -8;
    case PmlrFrameFault::kBadCheck:
      return -9;
    case PmlrFrameFault::kNoCr:
    case PmlrFrameFault::kNoLf:
      return -10;
    case PmlrFrameFault::kNone:
      break;
  }
  return 0;
}

class Dump {
 public:
  explicit Dump(AccessJob& job)
      : job_(job), reader_(PmlrFrameLayout{'T', 1, kPmlrTrackRecordSize, 16, true}), progress_(job) {}
  int Run();

 private:
  // The normal path is kWaitStart, kRunning, kComplete; a Resume goes to kWaitRestart, and the
  // restart frame leads back to kRunning.
  enum class State { kWaitStart, kWaitRestart, kRunning, kComplete };
  // 0 go on, 1 complete, or the code of the fault.
  int Take(std::uint8_t byte);
  int OnFrame(const PmlrFrame& frame);
  // Back at command speed with the stop command; false when the switch
  // failed.
  bool BackToCommands();
  int Resume(long long point);
  void ReportCount();

  AccessJob& job_;
  PmlrFrameReader reader_;
  DownloadProgress progress_;
  State state_ = State::kWaitStart;
  int previous_ = 0;
  // Records since the last start or restart frame, so after a resume this can be less than the
  // size of job_.points.
  int records_ = 0;
  long long total_ = -1;
  LogItDumpSpeed speed_{};
};

int Dump::Take(std::uint8_t byte) {
  const PmlrFrameReader::Step step = reader_.Push(byte);
  if (step == PmlrFrameReader::Step::kFault) return FrameCode(reader_.Fault());
  if (step == PmlrFrameReader::Step::kMore) return 0;
  return OnFrame(reader_.Frame());
}

void Dump::ReportCount() {
  const auto n = static_cast<long long>(job_.points.size());
  if (total_ < 0) {
    ReportStatus(job_, FillPlaceholders("% points received", n));
  } else {
    ReportStatus(job_, FillPlaceholders("% points of % received", n, total_));
  }
  progress_.NotifyProgress();
}

int Dump::OnFrame(const PmlrFrame& frame) {
  switch (state_) {
    case State::kWaitStart:
    case State::kWaitRestart: {
      const PmlrFrameKind want = state_ == State::kWaitStart ? PmlrFrameKind::kStart : PmlrFrameKind::kRestart;
      if (frame.kind != want) return state_ == State::kWaitStart ? -50 : -51;
      // The opening frame sets the sequence base and the record numbers begin at 1 again, while
      // job_.points keeps what came before a resume.
      previous_ = frame.sequence;
      records_ = 0;
      state_ = State::kRunning;
      return 0;
    }
    case State::kRunning:
      break;
    case State::kComplete:
      return 1;
  }
  if (frame.kind == PmlrFrameKind::kStart || frame.kind == PmlrFrameKind::kRestart) return -55;
  // The sequence is one byte: 255 is followed by 0.
  const bool inOrder = frame.sequence == ((previous_ + 1) & 0xFF);
  if (frame.kind == PmlrFrameKind::kEnd) {
    // A gap before the end frame means that a frame was lost, so the log does not count as
    // complete.
    if (!inOrder) return -54;
    ReportStatus(job_, FillPlaceholders("% points received", static_cast<long long>(job_.points.size())));
    state_ = State::kComplete;
    return 1;
  }
  if (!inOrder) return -53;
  previous_ = frame.sequence;
  for (int i = 0; i < frame.count; ++i) {
    const PmlrRecord r =
        DecodePmlrTrackRecord(frame.records.data() + static_cast<std::size_t>(i) * kPmlrTrackRecordSize);
    // Record numbers wrap at 16 bits: after 65535 the next must be 0. Records ahead of a faulty
    // one are already stored, and the resume point is worked out from how many there are.
    if (r.number != ((records_ + 1) & 0xFFFF)) return -52;
    ++records_;
    TrackPoint p;
    p.time = PmlrTrackTime(r.time);
    p.latitude = r.latitude;
    p.longitude = r.longitude;
    p.altitude = r.altitude;
    p.pressureAltitude = 0;
    // Low four bits equal to 1 mark a start, so 0x21 does and 0x12 does not. The first point of
    // the log is a start in any case; the first one after a resume is not, unless nothing was
    // stored before.
    p.flags = job_.points.empty() || (r.flag & 0x0F) == 1 ? kTrackPointStart : 0u;
    try {
      // Run reserves 200 first, so the capacity is never 0 here and doubling makes it grow.
      if (job_.points.size() == job_.points.capacity()) job_.points.reserve(job_.points.capacity() * 2);
      job_.points.push_back(p);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    const std::int64_t n = progress_.AddPoint(p);
    if (n == 1 || n % kReportEvery == 0) ReportCount();
  }
  return 0;
}

bool Dump::BackToCommands() {
  if (SetSerialSpeed(job_, kLogItCommandBaud) != 0) return false;
  if (JobSleep(job_, static_cast<std::uint64_t>(kBeforeSwitch.count()))) SendLogItStop(job_);
  return true;
}

// Asks for the dump again from a point counted from 1: with 500 points held, Run passes 501. Both
// commands go out at command speed, and only after the second pause does the port move to the dump
// speed.
int Dump::Resume(long long point) {
  if (SetSerialSpeed(job_, kLogItCommandBaud) != 0) return -1;
  char status[64];
  std::snprintf(status, sizeof status, "RESTART at point %lld", point);
  ReportStatus(job_, status);
  if (WriteSerialText(job_, LogItResumeCommand(point)) != 0 || !JobPause(job_, kAfterResume) ||
      WriteSerialText(job_, speed_.command) != 0) {
    if (JobAborted(job_)) return -1;
    SendLogItStop(job_);
    ReportError(job_, "E205 COM port write error", kCaption);
    return -1;
  }
  if (!JobPause(job_, kBeforeSwitch)) return -1;
  if (SetSerialSpeed(job_, speed_.baud) != 0) return -1;
  // Bytes of the broken frame must go, or the restart frame would be read as their continuation.
  reader_.Reset();
  state_ = State::kWaitRestart;
  return 0;
}

int Dump::Run() {
  LogItJobData& data = LogItDataOf(job_);
  total_ = data.pointTotal;
  try {
    job_.points.clear();
    job_.points.reserve(200);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job_, "E200 Track log memory allocation", ENOMEM);
    return -1;
  }
  if (job_.port) job_.port->ClearError();
  ReportStatus(job_, "Requesting track log");
  speed_ = LogItDumpSpeedFor(job_.value);
  if (WriteSerialText(job_, speed_.command) != 0) {
    ReportError(job_, "E201 COM port write error", kCaption);
    return -1;
  }
  // The command goes out at command speed, so the port changes speed only after this pause.
  if (!JobPause(job_, kBeforeSwitch)) return -1;
  if (SetSerialSpeed(job_, speed_.baud) != 0) return -1;
  progress_.Begin(0, total_ > 0 ? total_ : 0);
  // Counts over the whole dump; good frames after a resume do not set it back.
  int resumes = 0;
  while (true) {
    int code = 0;
    // A fresh receiver after a resume: what was left of the damaged chunk
    // belongs to the broken dump and must not reach the new frame reader.
    Receiver rx(job_, ReceiveOptions{false, kChunk});
    // The loggers keep no limit of their own; a stalled one, or a lost end
    // frame, ends the job after this silence.
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kDumpSilence), [&](std::uint8_t b) {
      code = Take(b);
      return code == 0;
    });
    if (end == ReceiveEnd::kDone && code == 1) {
      // The points are all in by now, so a failed switch or sleep does not change the result.
      if (SetSerialSpeed(job_, kLogItCommandBaud) == 0 &&
          JobSleep(job_, static_cast<std::uint64_t>(kBeforeSwitch.count()))) {
        SendLogItStop(job_);
      }
      return 0;
    }
    // Only a format fault is resumed, and only once a start frame was accepted; silence, read
    // errors, aborts and lack of memory end the read. A fault while waiting for the restart frame
    // uses up another try.
    if (end == ReceiveEnd::kDone && code != -1 && data.identity.Tracklogger() &&
        (state_ == State::kRunning || state_ == State::kWaitRestart) && resumes < kLogItMaxResumes) {
      ++resumes;
      if (Resume(static_cast<long long>(job_.points.size()) + 1) != 0) return -1;
      continue;
    }
    // The points received so far stay in job_.points although the result is -1.
    const bool back = BackToCommands();
    switch (end) {
      case ReceiveEnd::kDone:
        if (code == -1) {
          ReportSystemError(job_, "E203 Track log memory allocation", ENOMEM);
        } else {
          ReportError(job_, FillPlaceholders("E204 Format error %", -code), kCaption);
        }
        break;
      case ReceiveEnd::kAborted:
        break;
      case ReceiveEnd::kReadError:
        ReportError(job_, "E202 COM port read error", kCaption);
        break;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        ReportError(job_, "E206 Track log data timeout", kCaption);
        break;
    }
    (void)back;
    return -1;
  }
}

}  // namespace

// Command and baud rate belong together, as Run sends the one and then switches the port to the
// other. A value not listed, such as 9600, falls back to 4800.
LogItDumpSpeed LogItDumpSpeedFor(int value) {
  switch (value) {
    case 115200:
      return {"$PMLR,24,02,0103,039B\r\n", 115200};
    case 57600:
      return {"$PMLR,24,02,0102,039A\r\n", 57600};
    case 38400:
      return {"$PMLR,24,02,0101,0399\r\n", 38400};
    case 19200:
      return {"$PMLR,24,02,0100,0398\r\n", 19200};
    default:
      return {"$PMLR,24,02,0110,0388\r\n", kLogItCommandBaud};
  }
}

std::string LogItResumeCommand(long long point) { return PmlrCommand("59," + std::to_string(point)); }

int LogItReadTrack(AccessJob& job) {
  job.SourceKind = kSourceLogIt;
  job.TimesAreUtc = 0;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  if (IdentifyLogIt(job) != 0) return -1;
  LogItJobData& data = LogItDataOf(job);
  // Cleared on each read, so a logger that is not asked for its count gets a status without a
  // total.
  data.pointTotal = -1;
  if (data.identity.Tracklogger() && ReadPointCount(job) != 0) return -1;
  // The logger carries no pilot identity.
  if (job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
  }
  Dump dump(job);
  return dump.Run();
}

}  // namespace kx
