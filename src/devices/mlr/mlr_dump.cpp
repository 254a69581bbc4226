/*
 * Runs one binary dump, of the track log or of the waypoints, from the command to the stop.
 * Dump::Run prepares the job's list, sends the command, changes the port speed where the protocol
 * needs it and feeds each received byte to Take. Take builds frames, OnFrame checks their order,
 * and StoreTrack or StoreWaypoints turns the records into job entries. Those steps return false to
 * end the receive and leave the outcome in complete_ and error_, which Run reads afterwards. The
 * port must be open and the receiver identified before a dump starts.
 */
#include "devices/mlr/mlr_dump.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/download_progress.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/notify_messages.h"
#include "devices/common/pmlr_sentences.h"
#include "devices/mlr/mlr_link.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kBeforeSwitch{300};
constexpr std::chrono::milliseconds kBeforeStop{200};
constexpr std::chrono::milliseconds kSilence{10000};
constexpr std::size_t kChunk = 200;
constexpr std::uint32_t kSp24Offset = 14;

// The messages that differ between the two dumps, so one class can serve both. The % in format is
// replaced by the number from FaultCode.
struct Texts {
  const char* caption;
  const char* writeError;
  const char* readError;
  const char* format;
  const char* typeSequence;
  const char* dataSequence;
  const char* endSequence;
  const char* timeout;
};

constexpr Texts kTrackTexts{"Read GPS track log",          "E201 COM port write error",
                            "E202 COM port read error",    "E208 Format error %",
                            "E203 Bad sentence type sequence", "E204 Bad sentence sequence",
                            "E205 Bad sentence sequence",  "E210 Track log data timeout"};
constexpr Texts kWaypointTexts{"Read GPS waypoints",          "E301 COM port write error",
                               "E302 COM port read error",    "E303 Format error %",
                               "E303 Bad sentence type sequence", "E304 Bad sentence sequence",
                               "E305 Bad sentence sequence",  "E310 Waypoint data timeout"};

// The frame faults that end the dump, with their codes; the others only
// drop the frame.
int FaultCode(PmlrFrameFault fault) {
  switch (fault) {
    case PmlrFrameFault::kBadCount:
      return 1;
    case PmlrFrameFault::kBadCheck:
      return 2;
    case PmlrFrameFault::kNoCr:
      return 3;
    case PmlrFrameFault::kNoLf:
      return 4;
    default:
      return 0;
  }
}

// The state of a single dump. Nothing resets started_, previous_ or records_, so each dump needs a
// new object.
class Dump {
 public:
  Dump(AccessJob& job, MlrDumpKind kind, bool identityOnly)
      : job_(job),
        kind_(kind),
        identityOnly_(identityOnly),
        texts_(kind == MlrDumpKind::kTrack ? kTrackTexts : kWaypointTexts),
        reader_(kind == MlrDumpKind::kTrack
                    ? PmlrFrameLayout{'T', 1, kPmlrTrackRecordSize, 27, false}
                    : PmlrFrameLayout{'W', 2, kPmlrWaypointRecordSize, 23, false}),
        progress_(job),
        sp24_(MlrDataOf(job).identity.sp24GpsTime),
        downloadTime_(static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime)) {}

  int Run();

 private:
  // False ends the receive: the dump is done (error_ tells how).
  bool Take(std::uint8_t byte);
  bool OnFrame(const PmlrFrame& frame);
  // Keeps the text for Run to show once the receive has ended; the false it returns is what ends
  // the receive.
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool StoreTrack(const PmlrFrame& frame);
  bool StoreWaypoints(const PmlrFrame& frame);

  AccessJob& job_;
  MlrDumpKind kind_;
  bool identityOnly_;
  // Refers to one of the two constant sets above, which outlive the object.
  const Texts& texts_;
  PmlrFrameReader reader_;
  DownloadProgress progress_;
  // Copied from the identification kept in the job, so IdentifyMlr must have run before the object
  // is built.
  bool sp24_;
  TrackTime downloadTime_;
  bool started_ = false;
  bool complete_ = false;
  // Sequence number of the last accepted frame, the start frame included.
  int previous_ = 0;
  // Records seen so far over all frames; for tracks also the number the next record is checked
  // against.
  int records_ = 0;
  // A single blank means the message has already been shown and Run must stay silent.
  std::string error_;
};

bool Dump::Take(std::uint8_t byte) {
  PmlrFrameReader::Step step = reader_.Push(byte);
  if (step == PmlrFrameReader::Step::kFault) {
    const int code = FaultCode(reader_.Fault());
    if (code != 0) return Fail(FillPlaceholders(texts_.format, code));
    // A byte that breaks the layout may be the mark of the next frame.
    if (byte == kPmlrFrameMark) step = reader_.Push(byte);
  }
  // Incomplete frames and faults with code 0 end up here: the receive goes on and the damaged
  // frame is lost. If it was a data frame, the gap shows up as a sequence error at the next one.
  if (step != PmlrFrameReader::Step::kFrame) return true;
  return OnFrame(reader_.Frame());
}

bool Dump::OnFrame(const PmlrFrame& frame) {
  ReportStatus(job_, FillPlaceholders("Sentence number % received", frame.sequence));
  // Until a start frame arrives everything else is ignored, which skips the tail of an earlier
  // transmission. The start frame's own number is the base for the count, whatever it is.
  if (!started_) {
    if (frame.kind != PmlrFrameKind::kStart) return true;
    started_ = true;
    previous_ = frame.sequence;
    return true;
  }
  if (frame.kind == PmlrFrameKind::kStart) return Fail(texts_.typeSequence);
  // Sequence numbers are one byte wide and wrap: after 255 the next frame must carry 0.
  const bool inOrder = frame.sequence == ((previous_ + 1) & 0xFF);
  if (frame.kind == PmlrFrameKind::kEnd) {
    if (!inOrder) return Fail(texts_.endSequence);
    // The only place that marks success. An end frame out of order fails instead, since data
    // frames before it may be missing.
    complete_ = true;
    ReportStatus(job_, FillPlaceholders("% points received", records_));
    return false;
  }
  if (!inOrder) return Fail(texts_.dataSequence);
  previous_ = frame.sequence;
  return kind_ == MlrDumpKind::kTrack ? StoreTrack(frame) : StoreWaypoints(frame);
}

bool Dump::StoreTrack(const PmlrFrame& frame) {
  for (int i = 0; i < frame.count; ++i) {
    const PmlrRecord r = DecodePmlrTrackRecord(frame.records.data() + static_cast<std::size_t>(i) * kPmlrTrackRecordSize);
    ++records_;
    // Record numbers start at 1, as records_ is raised before the test, and are compared in 16
    // bits: record 65536 must carry 0, record 65537 must carry 1.
    if (r.number != (records_ & 0xFFFF)) return Fail("E206 Bad track point sequence");
    TrackPoint p;
    // The offset comes off the raw time before the conversion, which brings GPS time back to UTC.
    p.time = PmlrTrackTime(r.time - (sp24_ ? kSp24Offset : 0));
    p.latitude = r.latitude;
    p.longitude = r.longitude;
    p.altitude = r.altitude;
    p.pressureAltitude = 0;
    // The first stored point opens a segment even if its record does not say so, so the log never
    // begins without a start.
    p.flags = job_.points.empty() || r.flag == 1 ? kTrackPointStart : 0u;
    try {
      // Doubles the room by hand, for example from 100 points to 200, so a long log is not copied
      // at every point.
      if (job_.points.size() == job_.points.capacity()) job_.points.reserve(job_.points.capacity() * 2);
      job_.points.push_back(p);
    } catch (const std::bad_alloc&) {
      ReportSystemError(job_, "E207 Track log memory allocation", ENOMEM);
      error_ = " ";  // reported
      return false;
    }
    progress_.AddPoint(p);
    progress_.NotifyProgress();
  }
  return true;
}

bool Dump::StoreWaypoints(const PmlrFrame& frame) {
  for (int i = 0; i < frame.count; ++i) {
    // A waypoint record is six identifier bytes followed by the fields that DecodePmlrRecordTail
    // reads.
    const std::uint8_t* b = frame.records.data() + static_cast<std::size_t>(i) * kPmlrWaypointRecordSize;
    const PmlrRecord r = DecodePmlrRecordTail(b + 6);
    ++records_;
    std::string id(reinterpret_cast<const char*>(b), 6);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
    // In competition mode a normal waypoint dump notes pilot ids as well as storing the waypoints;
    // with identityOnly the loop goes on before job.waypoints is touched.
    if (identityOnly_ || job_.settings.CompMode) NoteDownloadedPilotId(job_, id, LatLonSemi{r.latitude, r.longitude});
    if (identityOnly_) continue;
    Waypoint w;
    w.SetIdentifier(id);
    w.latitude = r.latitude;
    w.longitude = r.longitude;
    w.altitude = MlrWaypointAltitude(r.altitude);
    w.time = downloadTime_;
    w.type = 0;
    try {
      if (job_.waypoints.size() == job_.waypoints.capacity()) job_.waypoints.reserve(job_.waypoints.capacity() * 2);
      job_.waypoints.push_back(w);
    } catch (const std::bad_alloc&) {
      ReportSystemError(job_, "E207 Waypoint memory allocation", ENOMEM);
      error_ = " ";
      return false;
    }
    NotifyWaypointCount(job_, static_cast<int>(job_.waypoints.size()));
  }
  return true;
}

int Dump::Run() {
  try {
    if (kind_ == MlrDumpKind::kTrack) {
      job_.points.clear();
      job_.points.reserve(100);
    } else if (!identityOnly_) {
      job_.waypoints.clear();
      job_.waypoints.reserve(20);
    }
  } catch (const std::bad_alloc&) {
    ReportSystemError(job_, kind_ == MlrDumpKind::kTrack ? "E207 Track log memory allocation"
                                                         : "E207 Waypoint memory allocation", ENOMEM);
    return -1;
  }
  const std::string_view command = kind_ == MlrDumpKind::kTrack ? "$PMLR,24,02,0101,0399\r\n"
                                                                 : "$PMLR,24,02,0301,039B\r\n";
  if (WriteSerialText(job_, command) != 0) {
    ReportError(job_, texts_.writeError, texts_.caption);
    SendMlrStop(job_);
    return -1;
  }
  // The track protocol already runs at the dump speed from IdentifyMlr on, so it needs neither
  // this switch nor the one back.
  const bool switchSpeed = job_.protocolId != kProtocolMlrTrack;
  // Gives the command time to leave at the old speed before the port changes; an abort here still
  // sends the stop.
  if (!JobPause(job_, kBeforeSwitch)) {
    SendMlrStop(job_);
    return -1;
  }
  if (switchSpeed && SetSerialSpeed(job_, kMlrDumpBaud) != 0) {
    SendMlrStop(job_);
    return -1;
  }
  progress_.Begin(0);
  Receiver rx(job_, ReceiveOptions{false, kChunk});
  // The receivers have no limit of their own for the waypoint dump: one
  // that never sends its end frame would keep an unattended run waiting
  // for ever, so both dumps end after the same silence.
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kSilence), [&](std::uint8_t b) { return Take(b); });
  int result = 0;
  switch (end) {
    case ReceiveEnd::kDone:
      // The callback ended the receive, which means either the end frame or an error; complete_
      // tells them apart.
      if (!complete_) {
        if (error_ != " ") ReportError(job_, error_, texts_.caption);
        result = -1;
      }
      break;
    case ReceiveEnd::kAborted:
      result = -1;
      break;
    case ReceiveEnd::kReadError:
      ReportError(job_, texts_.readError, texts_.caption);
      result = -1;
      break;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job_, texts_.timeout, texts_.caption);
      result = -1;
      break;
  }
  // Back to commands whatever happened, so the receiver hears the stop.
  if (switchSpeed && SetSerialSpeed(job_, kMlrCommandBaud) != 0) result = -1;
  JobSleep(job_, static_cast<std::uint64_t>(kBeforeStop.count()));
  SendMlrStop(job_);
  return result;
}

}  // namespace

int MlrWaypointAltitude(int decimetres) {
  // Integer division cuts toward zero, so half a metre is added to the magnitude and the sign put
  // back: 1234 gives 123, 15 gives 2 and -15 gives -2.
  return decimetres >= 0 ? (decimetres + 5) / 10 : -((-decimetres + 5) / 10);
}

int RunMlrDump(AccessJob& job, MlrDumpKind kind, bool identityOnly) {
  Dump dump(job, kind, identityOnly);
  return dump.Run();
}

}  // namespace kx
