/*
 * Opens a unit and moves raw bytes over its pipes, with the state of the conversation kept in the
 * UsbLink. OpenUsbDevice must succeed first, as the other calls fail while link.pipes is null.
 * Each packet read empties the link's packet, then appends one pipe read after another until a
 * short or empty one marks the end. Time-outs and pauses go through the job's clock when it has
 * one.
 */
#include "access/usb_pipes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "access/serial_port.h"

namespace kx {

namespace {

constexpr char kConnectCaption[] = "Connecting to GPS";

void Trace(AccessJob& job, std::string_view text) {
  if (job.trace) job.trace->TraceText(text);
}

void TraceHex(AccessJob& job, const std::uint8_t* bytes, std::size_t count) {
  if (job.trace && count > 0) job.trace->TraceHex(bytes, count);
}

// The result is rounded up and held at 1 ms or more, so a very short duration from the clock never
// turns into a time-out of 0.
std::chrono::milliseconds PipeTimeout(const AccessJob& job, std::uint64_t ms) {
  const auto real = job.clock ? job.clock->RealDuration(ms) : std::chrono::milliseconds(ms);
  return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(real));
}

// The pause after an empty read. The unit decides when its data comes, not
// the person: an abort must not cut a packet in half, so this wait ignores
// the abort flag (the routines poll it between records).
bool PauseAfterEmptyRead(AccessJob& job) {
  // Stands in for the abort flag that Sleep expects and stays 0.
  static const std::atomic<int> kNever{0};
  if (job.clock) return job.clock->Sleep(kUsbEmptyReadWaitMs, kNever);
  std::this_thread::sleep_for(std::chrono::milliseconds(kUsbEmptyReadWaitMs));
  return true;
}

// Bytes beyond the room are counted but dropped. With 256 bytes kept, a read of 30 adds 11, which
// leaves packetLength at 267 and packetReceived at 286. As packetLength never exceeds
// kUsbPacketKept, the subtraction cannot wrap.
void Keep(UsbLink& link, const std::uint8_t* bytes, std::size_t count) {
  const std::size_t room = kUsbPacketKept - link.packetLength;
  const std::size_t kept = std::min(room, count);
  std::copy(bytes, bytes + kept, link.packet.begin() + static_cast<long>(link.packetLength));
  link.packetLength += kept;
  link.packetReceived += count;
}

void StartPacket(UsbLink& link) {
  link.packetLength = 0;
  link.packetReceived = 0;
}

}  // namespace

int OpenUsbDevice(AccessJob& job, UsbLink& link) {
  if (!link.source) link.source = SystemUsbDevices();
  // Old pipes go before the search: a libusb unit stays claimed until its pipes are destroyed, so
  // reopening the same unit depends on this.
  link.pipes.reset();
  link.deviceName.clear();
  const int attempts = ConnectAttempts(job);
  // Units are listed anew on each attempt, so one plugged in meanwhile is found. Three attempts
  // show 3, 2, 1 with two pauses between them.
  for (int left = attempts; left > 0; --left) {
    ReportStatus(job, FillPlaceholders("Connecting to GPS (%)", left));
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return -1;
    }
    for (const std::string& name : link.source->FindUnits()) {
      Trace(job, "USB device name:\r\n");
      Trace(job, name);
      Trace(job, "\r\n");
      // A unit that does not open is passed over and the next name is tried in the same attempt.
      if (auto pipes = link.source->Open(name)) {
        link.pipes = std::move(pipes);
        link.deviceName = name;
        link.bulkPipe = false;
        StartPacket(link);
        JobSleep(job, 100);
        return 0;
      }
    }
    if (left > 1) JobSleep(job, 1000);
  }
  ReportError(job, "Could not open USB port", kConnectCaption);
  return -1;
}

int UsbReadApiVersion(AccessJob& job, UsbLink& link, std::uint32_t& version) {
  if (!link.pipes) return -1;
  std::uint8_t out[4] = {};
  const UsbTransfer t = link.pipes->ReadApiVersion(out, PipeTimeout(job, kUsbWriteTimeoutMs));
  switch (t.status) {
    case UsbStatus::kDone:
      break;
    case UsbStatus::kTimedOut:
      Trace(job, "API read error 2\r\n");
      return -1;
    case UsbStatus::kRefused:
      Trace(job, "API read error 3\r\n");
      return -1;
    default:
      Trace(job, "API read error 1\r\n");
      return -1;
  }
  if (t.count != 4) {
    Trace(job, "API read error 4\r\n");
    return -1;
  }
  // Lowest byte first: 01 02 03 04 gives 0x04030201.
  version = static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
            static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
  return 0;
}

int UsbWriteBulk(AccessJob& job, UsbLink& link, const std::uint8_t* bytes, std::size_t size) {
  Trace(job, "Bulk OUT pipe:\r\n");
  TraceHex(job, bytes, size);
  if (!link.pipes) return -1;
  const UsbTransfer t = link.pipes->WriteBulk(bytes, size, PipeTimeout(job, kUsbWriteTimeoutMs));
  int step = 0;
  switch (t.status) {
    case UsbStatus::kDone:
      // A write can end as kDone with only part of the bytes sent, since the libusb pipes report a
      // time-out that moved some bytes that way. 12 of 16 bytes is therefore failure step 4.
      step = t.count == size ? 0 : 4;
      break;
    case UsbStatus::kRefused:
      step = 1;
      break;
    case UsbStatus::kTimedOut:
      step = 2;
      break;
    default:
      step = 3;
      break;
  }
  if (step == 0) return 0;
  char text[48];
  std::snprintf(text, sizeof text, "Bulk OUT error %d (0x%08x)\r\n", step, static_cast<unsigned>(t.error));
  Trace(job, text);
  return -1;
}

int UsbReadInterrupt(AccessJob& job, UsbLink& link) {
  // Emptied before anything can fail, so a failed read does not leave the previous packet looking
  // like a new one. A failure midway does leave the part that had arrived.
  StartPacket(link);
  if (!link.pipes) return -1;
  int empties = 0;
  for (;;) {
    std::uint8_t buffer[kUsbInterruptRead];
    const UsbTransfer t =
        link.pipes->ReadInterrupt(buffer, sizeof buffer, PipeTimeout(job, kUsbInterruptTimeoutMs));
    switch (t.status) {
      case UsbStatus::kDone:
        break;
      case UsbStatus::kTimedOut:
        Trace(job, "INT pipe error 2\r\n");
        return -1;
      case UsbStatus::kRefused:
        Trace(job, "INT pipe error 3\r\n");
        return -1;
      default:
        Trace(job, "INT pipe error 1\r\n");
        return -1;
    }
    const std::size_t n = std::min(t.count, sizeof buffer);
    if (n == 0) {
      // An empty read after a full one is the end of a packet whose size
      // is a multiple of the pipe's.
      if (link.packetReceived > 0) return 0;
      // Only empty reads before the first data get this far. The 50th gives up without a pause, so
      // there are at most 49 pauses of 20 ms.
      if (++empties >= kUsbEmptyReadsMax) {
        Trace(job, "INT pipe error 5\r\n");
        return -1;
      }
      if (!PauseAfterEmptyRead(job)) {
        Trace(job, "INT pipe error 4\r\n");
        return -1;
      }
      continue;
    }
    Trace(job, "Interrupt IN pipe:\r\n");
    TraceHex(job, buffer, n);
    Keep(link, buffer, n);
    // A packet of 100 bytes comes as 64 and 36 and ends here; one of 128 comes as 64 and 64 and
    // needs the empty read above to end.
    if (n < sizeof buffer) return 0;
  }
}

// Works like UsbReadInterrupt but returns a separate code for each failure, because
// StartUsbSession goes back to the interrupt pipe on a time-out and gives up on the others.
int UsbReadBulk(AccessJob& job, UsbLink& link) {
  StartPacket(link);
  if (!link.pipes) return kBulkReadRefused;
  int empties = 0;
  std::vector<std::uint8_t> buffer(kUsbBulkRead);
  for (;;) {
    const UsbTransfer t =
        link.pipes->ReadBulk(buffer.data(), buffer.size(), PipeTimeout(job, kUsbBulkReadTimeoutMs));
    switch (t.status) {
      case UsbStatus::kDone:
        break;
      case UsbStatus::kFailed:
        Trace(job, "Bulk IN error 1\r\n");
        return kBulkReadFailed;
      case UsbStatus::kTimedOut:
        Trace(job, "Bulk IN error 2\r\n");
        return kBulkReadTimedOut;
      case UsbStatus::kAbandoned:
        Trace(job, "Bulk IN error 3\r\n");
        return kBulkReadAbandoned;
      case UsbStatus::kWaitFailed:
        Trace(job, "Bulk IN error 4\r\n");
        return kBulkReadWaitFailed;
      case UsbStatus::kRefused:
        Trace(job, "Bulk IN error 5\r\n");
        return kBulkReadRefused;
    }
    const std::size_t n = std::min(t.count, buffer.size());
    if (n == 0) {
      if (link.packetReceived > 0) return 0;
      if (++empties >= kUsbEmptyReadsMax) {
        // The trace shares its number with a refused request, and the failed pause below shares
        // one with a failed wait; only the return codes tell them apart.
        Trace(job, "Bulk IN error 5\r\n");
        return kBulkReadNothing;
      }
      if (!PauseAfterEmptyRead(job)) {
        Trace(job, "Bulk IN error 4\r\n");
        return kBulkReadEmptyWaitFailed;
      }
      continue;
    }
    Trace(job, "Bulk IN pipe:\r\n");
    TraceHex(job, buffer.data(), n);
    Keep(link, buffer.data(), n);
    if (n < buffer.size()) return 0;
  }
}

}  // namespace kx
