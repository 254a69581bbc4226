#pragma once
// Garmin units on USB: finding them, opening one, and the three pipes a
// unit talks over (bulk OUT, bulk IN, interrupt IN), each with its
// time-out. Every byte that goes over a pipe and every pipe failure is
// copied into the job's trace; the failures are only traced here, the
// packet layer above (access/usb_packets.h) turns them into the coded
// messages a person sees.
//
// The pipes are an interface so that tests and a simulated unit can stand
// in for the USB library; the system's units come from SystemUsbDevices().
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/access_job.h"

namespace kx {

// How one pipe request ended.
enum class UsbStatus {
  kDone,        // count bytes went over the pipe
  kFailed,      // the transfer was started but failed
  kTimedOut,    // nothing within the time-out
  kAbandoned,   // the unit went away while the request waited
  kWaitFailed,  // waiting for the request failed for another reason
  kRefused,     // the request could not be started at all
};

struct UsbTransfer {
  UsbStatus status = UsbStatus::kDone;
  std::size_t count = 0;
  int error = 0;  // the library's code of a failure, for the trace
};

// The three pipes of one opened unit. Calls come from the job's worker
// thread only.
class UsbPipes {
 public:
  virtual ~UsbPipes() = default;

  // The version of the layer that reaches the unit, 4 bytes.
  virtual UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds timeout) = 0;
  virtual UsbTransfer WriteBulk(const std::uint8_t* data, std::size_t size,
                                std::chrono::milliseconds timeout) = 0;
  virtual UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) = 0;
  virtual UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max,
                                    std::chrono::milliseconds timeout) = 0;
};

// Where units come from.
class UsbDeviceSource {
 public:
  virtual ~UsbDeviceSource() = default;
  // The names of the units connected now, in the order the system lists
  // them; none is not an error (a unit may be plugged in during the open's
  // attempts).
  virtual std::vector<std::string> FindUnits() = 0;
  // The unit of that name, held for this job alone until the pipes are
  // destroyed; null when it cannot be opened.
  virtual std::unique_ptr<UsbPipes> Open(const std::string& name) = 0;
};

// The units of this machine, through libusb.
std::shared_ptr<UsbDeviceSource> SystemUsbDevices();

// What a job keeps of its USB unit: the opened pipes and the received
// packet. The Garmin family keeps one in its working data.
inline constexpr std::size_t kUsbPacketKept = 267;  // 12-byte header and up to 255 data bytes
inline constexpr std::size_t kUsbInterruptRead = 64;
inline constexpr std::size_t kUsbBulkRead = 4096;
inline constexpr std::uint64_t kUsbWriteTimeoutMs = 500;
inline constexpr std::uint64_t kUsbInterruptTimeoutMs = 500;
inline constexpr std::uint64_t kUsbBulkReadTimeoutMs = 3000;
inline constexpr std::uint64_t kUsbEmptyReadWaitMs = 20;
inline constexpr int kUsbEmptyReadsMax = 50;

struct UsbLink {
  std::shared_ptr<UsbDeviceSource> source;  // null: SystemUsbDevices()
  std::unique_ptr<UsbPipes> pipes;          // null until OpenUsbDevice
  std::string deviceName;                   // the name that opened

  // The last packet read: its first kUsbPacketKept bytes, how many of them
  // are kept and how many the unit sent in all.
  std::array<std::uint8_t, kUsbPacketKept> packet{};
  std::size_t packetLength = 0;
  std::size_t packetReceived = 0;

  // Set once the unit announced data on the bulk pipe: later packets are
  // read from there.
  bool bulkPipe = false;
};

// The names of the Garmin units connected now (vendor 0x091E and the
// product ids of its GPS units), as "usb:BUS:ADDRESS". Empty when there is
// none or the machine has no USB.
std::vector<std::string> FindUsbDevices();

// Opens the first unit that can be opened. Tries the job's connection
// attempts (30 when it gave none), once a second, showing "Connecting to
// GPS (%)" with the attempts left; an abort ends it with the status
// "Transfer aborted". After the last attempt: "Could not open USB port"
// (caption "Connecting to GPS"). 0 or -1.
int OpenUsbDevice(AccessJob& job, UsbLink& link);

// The 4-byte API version, little-endian. 0 or -1 (traced).
int UsbReadApiVersion(AccessJob& job, UsbLink& link, std::uint32_t& version);

// All bytes on the bulk OUT pipe within 500 ms. 0 or -1 (traced).
int UsbWriteBulk(AccessJob& job, UsbLink& link, const std::uint8_t* bytes, std::size_t size);

// One packet from the interrupt IN pipe into link.packet: 64-byte reads
// until a shorter one. 0 or -1 (traced).
int UsbReadInterrupt(AccessJob& job, UsbLink& link);

// Failures of UsbReadBulk.
enum UsbBulkReadResult : int {
  kBulkReadFailed = -1,
  kBulkReadTimedOut = -2,
  kBulkReadAbandoned = -3,
  kBulkReadWaitFailed = -4,
  kBulkReadRefused = -5,
  kBulkReadEmptyWaitFailed = -6,
  kBulkReadNothing = -7,  // only empty reads
};

// One packet from the bulk IN pipe into link.packet: 4096-byte reads until
// a shorter one, 3000 ms each. 0 or a UsbBulkReadResult (traced).
int UsbReadBulk(AccessJob& job, UsbLink& link);

}  // namespace kx
