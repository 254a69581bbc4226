#pragma once
// What the fuzz targets share: the input as text, a fixed moment of
// reading, and the rig that plays an instrument from the fuzz input: a
// byte link (or the USB pipes of a Garmin unit) that replays the input as
// what the instrument sends, on a job clock whose waits pass at once, so
// one input runs through a family's routine in milliseconds.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access/access_job.h"
#include "access/byte_link.h"
#include "access/instrument_family.h"
#include "access/job_clock.h"
#include "access/job_control.h"
#include "access/usb_pipes.h"
#include "core/track_point.h"
#include "devices/register.h"
#include "formats/file_formats.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// 2024-06-15 12:00:00 UTC, so a reader that stamps the moment of reading
// behaves the same on every run.
inline CalendarTime FixedNow() {
  CalendarTime t;
  t.year = 2024;
  t.month = 6;
  t.day = 15;
  t.dayOfWeek = 6;
  t.hour = 12;
  return t;
}

// Job time that passes only when asked for: every wait (a sleep, a read's
// time-out, a wait for another thread of the job) moves it on by its
// length at once. For a routine with a reader thread of its own a wait
// lasts a fiftieth of its length on the wall clock, at most 1 ms, so that
// thread still gets its turn.
class InstantJobClock final : public JobClock {
 public:
  explicit InstantJobClock(bool readerThread) : readerThread_(readerThread) {}
  std::uint64_t NowMs() const override { return now_.load(); }
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override {
    now_ += ms;
    if (!readerThread_) return std::chrono::nanoseconds(0);
    return std::chrono::microseconds(std::min<std::uint64_t>(ms * 20, 1000));
  }
  std::int64_t UnixTimeUtc() const override { return 1718452800; }

 private:
  bool readerThread_;
  mutable std::atomic<std::uint64_t> now_{1000};
};

// Reads in a row that come back empty before the instrument hangs up:
// 20 s of job time in a routine's 50 ms reads, more than any silence limit
// after a request.
inline constexpr int kEmptyReadsBeforeHangUp = 400;

// The instrument's side of a serial line, replayed. The input is a row of
// answers, each a two-byte length (high byte first) and that many bytes
// (the last may be cut short); a length of 0xFFFF says the answer goes on
// in the next one. The first answer is there from the start, each further
// one comes when the routine has sent something, as an instrument answers
// a request. A read takes what has come (up to what the routine asks for),
// or comes back empty when nothing has; what the routine sends goes
// nowhere. A purge keeps what has come, since on a real line the answer a
// routine waits for is not there yet when it purges. When nothing has come
// for a while since the routine last sent something, the instrument hangs
// up: no answer comes without a request, and a routine that waits for a
// person to press a key on the instrument would otherwise wait for ever. A routine's reader
// thread may read while the routine writes; for such a routine an empty
// read waits a moment for the routine's next request.
class ReplayLink final : public ByteLink {
 public:
  ReplayLink(std::string_view input, bool readerThread) : input_(input), readerThread_(readerThread) { Release(); }

  int Open(std::string_view) override {
    open_ = true;
    return 0;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int SetLine(int, bool) override { return 0; }
  int Purge() override { return 0; }
  long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    // Only another thread of the routine can make an answer come while
    // this one waits, and it does so at once: a short wait is enough.
    if (readerThread_) {
      arrivedCv_.wait_for(lock, std::min<std::chrono::microseconds>(timeout, kLongestEmptyRead),
                          [&] { return !arrived_.empty(); });
    }
    if (arrived_.empty()) return ++emptyReads_ > kEmptyReadsBeforeHangUp ? -EIO : 0;
    emptyReads_ = 0;
    const std::size_t n = std::min(max, arrived_.size());
    std::memcpy(buffer, arrived_.data(), n);
    arrived_.erase(0, n);
    return static_cast<long>(n);
  }
  int Write(const std::uint8_t*, std::size_t) override {
    {
      std::lock_guard lock(mutex_);
      emptyReads_ = 0;
      Release();
    }
    arrivedCv_.notify_all();
    return 0;
  }

 private:
  // The next answer joins what is still unread.
  void Release() {
    for (;;) {
      if (input_.size() < 2) {
        input_ = {};
        return;
      }
      const std::size_t length = (static_cast<std::uint8_t>(input_[0]) << 8) | static_cast<std::uint8_t>(input_[1]);
      const std::size_t n = std::min(length, input_.size() - 2);
      arrived_.append(input_.substr(2, n));
      input_.remove_prefix(2 + n);
      if (length != 0xFFFF) return;
    }
  }

  static constexpr std::chrono::microseconds kLongestEmptyRead{100};

  std::mutex mutex_;
  std::condition_variable arrivedCv_;
  std::string_view input_;
  bool readerThread_;
  std::string arrived_;
  int emptyReads_ = 0;
  std::atomic<bool> open_{false};
};

// A Garmin unit on USB, replayed: the first four bytes are the API version;
// after that each read takes one length byte and that many bytes of
// packet (a length of 0 is a read that times out).
class ReplayUsbPipes final : public UsbPipes {
 public:
  explicit ReplayUsbPipes(std::string_view bytes) : bytes_(bytes) {}

  UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds) override {
    std::memset(out, 0, sizeof out);
    const std::size_t n = Take(out, sizeof out);
    return {n == sizeof out ? UsbStatus::kDone : UsbStatus::kFailed, n, 0};
  }
  UsbTransfer WriteBulk(const std::uint8_t*, std::size_t size, std::chrono::milliseconds) override {
    return {UsbStatus::kDone, size, 0};
  }
  UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds) override {
    return ReadPacket(buffer, max);
  }
  UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds) override {
    return ReadPacket(buffer, max);
  }

 private:
  std::size_t Take(std::uint8_t* out, std::size_t n) {
    n = std::min(n, bytes_.size() - pos_);
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  UsbTransfer ReadPacket(std::uint8_t* buffer, std::size_t max) {
    if (pos_ >= bytes_.size()) {
      return {++emptyReads_ > kEmptyReadsBeforeHangUp ? UsbStatus::kAbandoned : UsbStatus::kTimedOut, 0, 0};
    }
    const std::size_t length = static_cast<std::uint8_t>(bytes_[pos_++]);
    if (length == 0) return {UsbStatus::kTimedOut, 0, 0};
    std::size_t n = Take(buffer, std::min(length, max));
    return {UsbStatus::kDone, n, 0};
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  int emptyReads_ = 0;
};

class ReplayUsbSource final : public UsbDeviceSource {
 public:
  explicit ReplayUsbSource(std::string_view bytes) : bytes_(bytes) {}
  std::vector<std::string> FindUnits() override { return {"fuzz-unit"}; }
  std::unique_ptr<UsbPipes> Open(const std::string&) override {
    if (opened_) return nullptr;  // one unit, one conversation
    opened_ = true;
    return std::make_unique<ReplayUsbPipes>(bytes_);
  }

 private:
  std::string_view bytes_;
  bool opened_ = false;
};

// One way to start a family's download: the job, its protocol and value.
struct DeviceCase {
  int accessType = kReadTrack;
  int protocolId = 0;
  int value = 0;
};

// Every download a family's protocols offer (read track, read waypoints,
// the flight list, the airspace list), each with the values its GPS types
// start it with and the extra values given (menu variants such as a
// speed). protocols empty: all of the family's.
inline std::vector<DeviceCase> FamilyCases(std::string_view family, std::vector<int> protocols,
                                           std::vector<int> extraValues = {}) {
  std::vector<DeviceCase> cases;
  for (const FamilyRow& row : InstrumentFamilies()) {
    if (row.name != family) continue;
    for (const ProtocolRow& p : row.protocols) {
      if (!protocols.empty() && std::find(protocols.begin(), protocols.end(), p.protocolId) == protocols.end()) {
        continue;
      }
      std::vector<int> values{0};
      for (const GpsTypeRow& g : row.gpsTypes) {
        for (const JobProtocol& j : {g.track, g.waypointDownload}) {
          if (j.protocolId == p.protocolId) values.push_back(j.value);
        }
      }
      values.insert(values.end(), extraValues.begin(), extraValues.end());
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      for (const int access : {kReadTrack, kReadWaypoints, kFlightList, kReadCtr}) {
        if (!p.routines[static_cast<std::size_t>(access)]) continue;
        for (const int v : values) cases.push_back({access, p.protocolId, v});
      }
    }
  }
  return cases;
}

// The first byte of a device input picks the case (its value modulo the
// number of cases) and whether an unattended run asks for the first track
// (the next bit up); the rest is what the instrument sends. readerThread:
// the family's routines read on a thread of their own.
inline std::uint8_t CaseByte(std::size_t caseIndex, bool unattended, std::size_t caseCount) {
  return static_cast<std::uint8_t>(caseIndex + (unattended ? caseCount : 0));
}

// Runs the case the input picks, with the rest of the input as the
// instrument's side. Returns the routine's result.
inline int RunDeviceInput(const std::vector<DeviceCase>& cases, const std::uint8_t* data, std::size_t size,
                          bool readerThread = false) {
  if (size < 1 || cases.empty()) return 0;
  const std::size_t pick = data[0] % cases.size();
  const bool unattended = (data[0] / cases.size()) & 1;
  const DeviceCase& c = cases[pick];
  const std::string_view replay = AsText(data + 1, size - 1);

  ScriptedUi ui;
  // A person who picks the first track offered and answers Yes.
  for (int i = 0; i < 4; ++i) {
    ui.QueueChoice({0});
    ui.QueueAnswer(kIdYes);
  }
  std::atomic<int> busy{1};
  std::atomic<int> failed{0};
  JobControl jobs(ui, busy, failed, &ProgramJobTable(), &ProgramProtocolTraits());
  jobs.SetClock(std::make_shared<InstantJobClock>(readerThread));
  jobs.SetLinkFactory(
      [replay, readerThread](const AccessJob&) { return std::make_unique<ReplayLink>(replay, readerThread); });
  jobs.SetUsbDeviceSource(std::make_shared<ReplayUsbSource>(replay));

  Settings settings = Settings::Defaults();
  settings.PortName = "/dev/ttyFUZZ";
  UnattendedPresets presets;
  presets.trackNumbers[0] = 1;
  JobRequest request;
  request.accessType = c.accessType;
  request.protocolId = c.protocolId;
  request.value = c.value;
  std::shared_ptr<AccessJob> job = jobs.NewJob(settings, unattended ? &presets : nullptr, std::move(request));
  const JobRoutine routine = ProgramJobTable()[static_cast<std::size_t>(c.accessType)][static_cast<std::size_t>(c.protocolId)];
  const int result = routine(*job);
  if (job->port) job->port->Close();
  // KESTRIX_FUZZ_VERBOSE=1 tells what an input (a seed, a crash) made of the download.
  if (std::getenv("KESTRIX_FUZZ_VERBOSE")) {
    std::fprintf(stderr, "access %d protocol %d value %d%s: result %d, %zu points, %zu waypoints\n", c.accessType,
                 c.protocolId, c.value, unattended ? " unattended" : "", result, job->points.size(),
                 job->waypoints.size());
    for (const auto& box : ui.Boxes()) std::fprintf(stderr, "  %s: %s\n", box.caption.c_str(), box.text.c_str());
    if (std::string_view(std::getenv("KESTRIX_FUZZ_VERBOSE")) == "2") {
      std::fprintf(stderr, "%s\n", jobs.trace().Contents().c_str());
    }
  }
  return result;
}

// A track format of the registry by its name: looks at the text as the
// dispatcher does, reads it, and writes what was read back in the same
// format (a writer meets whatever values a reader let through).
inline void FuzzTrackFormat(std::string_view name, std::string_view text) {
  const FileFormat* format = ProgramFormats().ByName(name);
  if (!format || !format->readTrack) __builtin_trap();
  if (format->looksLike) (void)format->looksLike(text);
  TrackReadContext context;
  context.now = FixedNow();
  context.kmlSalt = "fuzz";
  const TrackFileRead read = format->readTrack(text, context);
  if (!read.points.empty() && format->writeTrack) {
    TrackWriteContext write;
    write.now = FixedNow();
    write.header = read.header;
    (void)format->writeTrack(read.points, write);
  }
}

// The same for a waypoint format, with nobody to answer its questions.
inline void FuzzWaypointFormat(std::string_view name, std::string_view text) {
  const FileFormat* format = ProgramFormats().ByName(name);
  if (!format || !format->readWaypoints) __builtin_trap();
  if (format->looksLike) (void)format->looksLike(text);
  WaypointReadContext context;
  context.now = FixedNow();
  const WaypointFileRead read = format->readWaypoints(text, context);
  if (read.error.empty() && format->writeWaypoints) {
    WaypointWriteContext write;
    write.now = FixedNow();
    (void)format->writeWaypoints(read.waypoints, write);
  }
}

}  // namespace kx::fuzz
