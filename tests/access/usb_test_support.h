#pragma once
// A Garmin unit on USB in miniature: scripted replies per pipe, the units a
// source lists and which of them open, and a hand-built job to run the
// pipe operations on.
#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "access/usb_pipes.h"
#include "ui/scripted_ui.h"

namespace kx::usb_test {

struct Reply {
  UsbStatus status = UsbStatus::kDone;
  std::string bytes;
  int error = 0;
  bool forever = false;  // stays at the head of its queue
};

inline Reply Bytes(std::string bytes) { return {UsbStatus::kDone, std::move(bytes)}; }
inline Reply Fail(UsbStatus status, int error = 0) { return {status, {}, error}; }

// What the unit does and what was done to it. With a queue empty the pipe
// times out, as a unit with nothing to say does.
struct FakeUnit {
  std::deque<Reply> interrupt;
  std::deque<Reply> bulk;
  std::deque<Reply> writes;  // results of writes; empty: all bytes go
  int failWriteAt = -1;      // this write (from 0) fails, as a unit pulled out would make it
  Reply api = Bytes(std::string("\x03\x02\x01\x00", 4));

  std::vector<std::string> written;
  std::vector<std::string> pipeCalls;  // "int", "bulk", "write", "api" in order
  std::vector<long> timeoutsMs;        // of each call, in order

  std::vector<std::string> names;  // what the source lists
  std::set<std::string> openable;  // which of them open
  std::vector<std::string> openTried;
  int searches = 0;
};

inline UsbTransfer Take(std::deque<Reply>& queue, std::uint8_t* buffer, std::size_t max) {
  if (queue.empty()) return {UsbStatus::kTimedOut, 0, -7};
  Reply r = queue.front();
  if (!r.forever) queue.pop_front();
  if (r.status != UsbStatus::kDone) return {r.status, 0, r.error};
  const std::size_t n = std::min(max, r.bytes.size());
  std::copy(r.bytes.begin(), r.bytes.begin() + static_cast<long>(n), buffer);
  return {UsbStatus::kDone, n, 0};
}

class FakePipes final : public UsbPipes {
 public:
  explicit FakePipes(std::shared_ptr<FakeUnit> unit) : unit_(std::move(unit)) {}
  UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds t) override {
    Note("api", t);
    std::deque<Reply> q{unit_->api};
    return Take(q, out, 4);
  }
  UsbTransfer WriteBulk(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds t) override {
    Note("write", t);
    unit_->written.emplace_back(reinterpret_cast<const char*>(data), size);
    if (static_cast<int>(unit_->written.size()) - 1 == unit_->failWriteAt) return {UsbStatus::kFailed, 0, -1};
    if (unit_->writes.empty()) return {UsbStatus::kDone, size, 0};
    const Reply r = unit_->writes.front();
    unit_->writes.pop_front();
    // A done reply's byte count is how many went.
    return {r.status, r.status == UsbStatus::kDone ? r.bytes.size() : 0, r.error};
  }
  UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds t) override {
    Note("bulk", t);
    return Take(unit_->bulk, buffer, max);
  }
  UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds t) override {
    Note("int", t);
    return Take(unit_->interrupt, buffer, max);
  }

 private:
  void Note(const char* what, std::chrono::milliseconds t) {
    unit_->pipeCalls.emplace_back(what);
    unit_->timeoutsMs.push_back(static_cast<long>(t.count()));
  }
  std::shared_ptr<FakeUnit> unit_;
};

class FakeSource final : public UsbDeviceSource {
 public:
  explicit FakeSource(std::shared_ptr<FakeUnit> unit) : unit_(std::move(unit)) {}
  std::vector<std::string> FindUnits() override {
    ++unit_->searches;
    return unit_->names;
  }
  std::unique_ptr<UsbPipes> Open(const std::string& name) override {
    unit_->openTried.push_back(name);
    if (!unit_->openable.count(name)) return nullptr;
    return std::make_unique<FakePipes>(unit_);
  }

 private:
  std::shared_ptr<FakeUnit> unit_;
};

// A USB packet: header and data.
inline std::string Packet(std::uint8_t type, std::uint16_t id, const std::string& data = {}) {
  std::string p(12, '\0');
  p[0] = static_cast<char>(type);
  p[4] = static_cast<char>(id & 0xFF);
  p[5] = static_cast<char>(id >> 8);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return p + data;
}

// A job on its own, its reports going to a ScriptedUi, its clock fast.
class UsbJobFixture {
 public:
  explicit UsbJobFixture(double speedUp = 1000) {
    job.host = std::make_shared<JobHost>(ui, busy, failed);
    job.trace = std::make_shared<DebugTrace>();
    job.clock = std::make_shared<ScaledJobClock>(speedUp);
    link.source = std::make_shared<FakeSource>(unit);
  }
  // The fake unit opened on the link, as OpenUsbDevice leaves it.
  void Opened() { link.pipes = std::make_unique<FakePipes>(unit); }
  std::string Trace() const { return job.trace->Contents(); }

  ScriptedUi ui;
  std::atomic<int> busy{0};
  std::atomic<int> failed{0};
  AccessJob job;
  std::shared_ptr<FakeUnit> unit = std::make_shared<FakeUnit>();
  UsbLink link;
};

}  // namespace kx::usb_test
