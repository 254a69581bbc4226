#pragma once
// The serial port as a ByteLink, and how the program's port names become
// devices.
//
// Port names: a name starting with "/" is a device path, opened as it is.
// "COMn" and "\\.\COMn" (n from 1) are the device named by the key "COMn"
// in the [ports] group of the settings file when there is one, else
// /dev/ttyUSB<n-1> when it exists, else /dev/ttyS<n-1>. Anything else names
// no device.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "access/byte_link.h"
#include "ui/settings.h"

namespace kx {

using PortMap = std::map<std::string, std::string, std::less<>>;

// Where devices and their descriptions are looked up; tests point these at
// folders of their own.
struct PortPaths {
  std::string devDir = "/dev";
  std::string sysDir = "/sys";
};

// The [ports] group of the settings (empty when there is none).
PortMap PortMapOf(const Settings& settings);

// The device path of a port name, or "" when the name names none.
std::string ResolvePortName(std::string_view name, const PortMap& ports, const PortPaths& paths = {});

struct SerialPortEntry {
  std::string name;    // what to put in PortName: a path
  std::string device;  // the device it is (for a by-id link, its target)
};

// At most 20 ports: the links in /dev/serial/by-id (each with the device
// it names), then /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that have a
// UART behind them, each group in number order. A device already listed
// through a by-id link is not listed again.
std::vector<SerialPortEntry> EnumerateSerialPorts(const PortPaths& paths = {});

class SerialLink final : public ByteLink {
 public:
  explicit SerialLink(PortMap ports = {}, PortPaths paths = {});
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Exclusive: TIOCEXCL and a flock, so a second opener (this program or
  // another that locks) gets EBUSY.
  int Open(std::string_view name) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  // Raw 8N1, receiver on, modem lines ignored, DTR and RTS raised.
  int SetLine(int baud, bool xonXoff) override;
  int Purge() override;
  // Collects bytes until max have arrived or the time-out has passed.
  long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override;
  // Returns with the first bytes that arrive.
  long ReadAvailable(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override;
  // Bounded by 2 ms per byte (3 at 4800 baud), at least 50 ms.
  int Write(const std::uint8_t* data, std::size_t size) override;

  // The device a port name opens here ("" when it names none).
  std::string DeviceFor(std::string_view name) const { return ResolvePortName(name, ports_, paths_); }

  int fd() const { return fd_; }
  const std::string& device() const { return device_; }

 private:
  long Collect(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout, bool firstBytes);

  PortMap ports_;
  PortPaths paths_;
  int fd_ = -1;
  int baud_ = 0;
  std::string device_;
};

}  // namespace kx
