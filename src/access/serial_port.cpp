/*
 * Carries out a job's port operations on its ByteLink and copies the traffic to the trace.
 * OpenSerialPort comes first: it creates a SerialLink if the job has no link, and the other
 * operations fail on a port that isn't open. Opening and speed changes report their own failures
 * to the user, whereas reads and writes only return -1 and leave the wording to the calling
 * routine.
 */
#include "access/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "access/serial_link.h"
#include "core/files.h"

namespace kx {

namespace {

constexpr char kInitCaption[] = "Initialising COM port";

bool PortOpen(const AccessJob& job) { return job.port && job.port->IsOpen(); }

std::chrono::milliseconds ReadTimeout(const AccessJob& job) {
  const auto real = job.clock ? job.clock->RealDuration(kSerialReadTimeoutMs)
                              : std::chrono::milliseconds(kSerialReadTimeoutMs);
  // Never 0: a zero time-out would turn a routine's silence loop into a spin.
  return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(real));
}

// The device the job's port name stands for, as the link resolves it; the
// name itself for links that have no devices of their own.
std::string PortDevice(const AccessJob& job) {
  if (const auto* serial = dynamic_cast<const SerialLink*>(job.port.get())) {
    std::string device = serial->DeviceFor(job.portName);
    if (!device.empty()) return device;
  }
  return job.portName;
}

void Trace(AccessJob& job, std::string_view raw) {
  if (job.trace) job.trace->TraceText(raw);
}

}  // namespace

// Zero and negative counts both mean that the job gave none.
int ConnectAttempts(const AccessJob& job, int fallback) {
  return job.connectAttempts > 0 ? job.connectAttempts : fallback;
}

// Only a failing Open is tried again; a port that opens but can't be set up ends the loop at once.
// The count shown includes the attempt that just failed, so 30 attempts run from 30 down to 1.
int OpenSerialPort(AccessJob& job, int baud, int xonXoff) {
  if (!job.port) job.port = std::make_unique<SerialLink>(PortMapOf(job.settings));
  const int attempts = ConnectAttempts(job);
  bool opened = false;
  int lastError = 0;
  for (int i = 0; i < attempts; ++i) {
    // Checked at the start of each attempt, which is why the result of the one-second sleep below
    // can be ignored.
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return -1;
    }
    if (const int err = job.port->Open(job.portName); err != 0) {
      lastError = err;
      ReportStatus(job, FillPlaceholders("Connecting to GPS (%)", attempts - i));
      JobSleep(job, 1000);
      continue;
    }
    opened = true;
    JobSleep(job, 100);
    // SetLine leaves its reason in errno. Clearing it first keeps an old value from being reported
    // as the cause; if it is still 0 after a failure, EIO is used.
    errno = 0;
    int setUp = job.port->SetLine(baud, xonXoff != 0);
    if (setUp == 0) {
      setUp = job.port->Purge();
      if (setUp == 0) {
        JobSleep(job, 100);
        return 0;
      }
      lastError = setUp;
    } else {
      lastError = errno != 0 ? errno : EIO;
    }
    // The failed port is closed before the message goes out, so the device isn't held while the
    // error is reported.
    job.port->Close();
    break;
  }
  const std::string device = PortDevice(job);
  std::string caption = std::string("Connecting to GPS on ").append(job.portName);
  if (device != job.portName) caption.append(" (").append(device).append(")");
  const std::string text =
      opened ? "Error while initialising port" : "Could not open serial port (sure it's the right one ?)";
  // Zero attempts leave no reason to give. The box's caption names the
  // device already, and a long device path would crowd the reason out of
  // what a box holds; the status line and the controlling program get the
  // whole line.
  const std::string reason = lastError != 0 ? ": " + SystemErrorText(lastError) : std::string();
  const std::string whole = lastError != 0 ? text + ": " + device + reason : text;
  ReportError(job, text + reason, caption);
  ReportStatus(job, whole);
  SendNotify(job, whole);
  return -1;
}

// A port that isn't open is treated like one whose state can't be read, so the user gets that
// message.
int SetSerialSpeed(AccessJob& job, int baud) {
  const int r = PortOpen(job) ? job.port->SetLine(baud, job.line.xonXoff)
                              : ByteLink::kLineGetFailed;
  if (r == ByteLink::kLineGetFailed) {
    ReportError(job, "Error getting COM port state", kInitCaption);
    return -1;
  }
  if (r != 0) {
    ReportError(job, "Error setting COM port state", kInitCaption);
    return -1;
  }
  // Bytes received before the change came in at the old speed and would be garbage to the routine,
  // so they are dropped before the pause.
  if (job.port->Purge() != 0) {
    ReportError(job, "Error purging COM port buffers", kInitCaption);
    return -1;
  }
  JobSleep(job, 200);
  return 0;
}

namespace {

int ReadSerial(AccessJob& job, std::uint8_t* buffer, std::size_t max, bool firstBytes) {
  if (!PortOpen(job)) return -1;
  const long n = firstBytes ? job.port->ReadAvailable(buffer, max, ReadTimeout(job))
                            : job.port->Read(buffer, max, ReadTimeout(job));
  if (n < 0) {
    job.port->ClearError();
    return -1;
  }
  // Only the n bytes received are traced, not the whole buffer; a read that timed out passes on an
  // empty text.
  Trace(job, std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)));
  return static_cast<int>(n);
}

}  // namespace

int ReadSerialChunk(AccessJob& job, std::uint8_t* buffer, std::size_t max) {
  return ReadSerial(job, buffer, max, false);
}

int ReadSerialAvailable(AccessJob& job, std::uint8_t* buffer, std::size_t max) {
  return ReadSerial(job, buffer, max, true);
}

int WriteSerialBytes(AccessJob& job, const std::uint8_t* bytes, std::size_t size) {
  // Traced before the port is checked, so the trace also shows bytes that were never sent because
  // the port was closed or the write failed. WriteSerialText keeps the same order.
  if (job.trace) job.trace->TraceHex(bytes, size);
  if (!PortOpen(job)) return -1;
  if (job.port->Write(bytes, size) != 0) {
    job.port->ClearError();
    return -1;
  }
  return 0;
}

int WriteSerialText(AccessJob& job, std::string_view text) {
  Trace(job, text);
  if (!PortOpen(job)) return -1;
  if (job.port->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) != 0) {
    job.port->ClearError();
    return -1;
  }
  return 0;
}

}  // namespace kx
