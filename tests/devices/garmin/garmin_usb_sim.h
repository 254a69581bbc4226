#pragma once
// The simulated Garmin USB unit behind the program's pipe interfaces, so a
// job's USB routines run end to end against it: set a SimUsbSource as the
// job's USB source. Packets come out as the unit's driver hands them over:
// the interrupt pipe 64 bytes a read, the bulk pipe up to the reader's
// buffer a read, and a packet that fills its last read exactly is followed
// by an empty read, which is how the host learns that it ended. A read
// with nothing queued waits its time-out in real time, so tests keep the
// job's clock fast.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/usb_pipes.h"
#include "sim/garmin_usb.h"

namespace kx::garmin_test {

class SimUsbPipes final : public UsbPipes {
 public:
  explicit SimUsbPipes(std::shared_ptr<sim::GarminUsbUnit> unit) : unit_(std::move(unit)) {}

  UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds) override {
    const std::uint32_t v = unit_->ApiVersion();
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return {UsbStatus::kDone, 4, 0};
  }

  UsbTransfer WriteBulk(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds) override {
    unit_->Write(std::string_view(reinterpret_cast<const char*>(data), size));
    return {UsbStatus::kDone, size, 0};
  }

  UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Read(bulk_, sim::GarminUsbPipe::kBulk, buffer, max, timeout);
  }

  UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Read(interrupt_, sim::GarminUsbPipe::kInterrupt, buffer, std::min(max, kInterruptPacket), timeout);
  }

 private:
  static constexpr std::size_t kInterruptPacket = 64;  // the interrupt endpoint's packet size

  // What is left of the packet being handed over on one pipe.
  struct Pending {
    std::string rest;
    bool emptyReadOwed = false;
  };

  UsbTransfer Read(Pending& pending, sim::GarminUsbPipe pipe, std::uint8_t* buffer, std::size_t max,
                   std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    if (pending.rest.empty()) {
      if (pending.emptyReadOwed) {
        pending.emptyReadOwed = false;
        return {UsbStatus::kDone, 0, 0};
      }
      auto packet = unit_->Take(pipe, timeout);
      if (!packet) return {UsbStatus::kTimedOut, 0, 0};
      pending.rest = std::move(*packet);
    }
    const std::size_t n = std::min(max, pending.rest.size());
    std::copy(pending.rest.begin(), pending.rest.begin() + static_cast<long>(n), buffer);
    pending.rest.erase(0, n);
    pending.emptyReadOwed = pending.rest.empty() && n == max;
    return {UsbStatus::kDone, n, 0};
  }

  std::shared_ptr<sim::GarminUsbUnit> unit_;
  std::mutex mutex_;
  Pending interrupt_, bulk_;
};

// One unit on the bus. Opening it tells the unit it was opened anew (as
// plugging it in would).
class SimUsbSource final : public UsbDeviceSource {
 public:
  explicit SimUsbSource(std::shared_ptr<sim::GarminUsbUnit> unit, std::string name = "usb:001:007")
      : unit_(std::move(unit)), name_(std::move(name)) {}

  std::vector<std::string> FindUnits() override {
    if (!plugged_) return {};
    return {name_};
  }

  std::unique_ptr<UsbPipes> Open(const std::string& name) override {
    if (!plugged_ || name != name_) return nullptr;
    ++opens_;
    unit_->Opened();
    return std::make_unique<SimUsbPipes>(unit_);
  }

  // Unplugged, the unit is listed no more and does not open.
  void SetPlugged(bool plugged) { plugged_ = plugged; }
  int Opens() const { return opens_; }
  sim::GarminUsbUnit& Unit() { return *unit_; }

 private:
  std::shared_ptr<sim::GarminUsbUnit> unit_;
  std::string name_;
  std::atomic<bool> plugged_{true};
  std::atomic<int> opens_{0};
};

}  // namespace kx::garmin_test
