#pragma once
// The serial operations of a job routine: open with retries, change speed,
// read a chunk, write bytes or text. They work on the job's ByteLink and
// copy every byte that goes out or comes in into the job's trace (written
// bytes as hexadecimal, written text and received bytes raw), so device
// routines need not trace port traffic themselves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "access/access_job.h"

namespace kx {

// A read returns after at most this much job time with what has arrived.
inline constexpr std::uint64_t kSerialReadTimeoutMs = 50;

// The unattended job's connection attempts when it gave some, else fallback.
int ConnectAttempts(const AccessJob& job, int fallback = 30);

// Opens the job's port at baud, XON/XOFF on when xonXoff is not 0. Tries
// once a second, showing "Connecting to GPS (%)" with the attempts left,
// until the attempts are used up ("Could not open serial port (sure it's
// the right one ?)") or an abort ("Transfer aborted", status only). A port
// that opens but cannot be set up: "Error while initialising port". Both
// errors are boxes with the system's reason for the last attempt under the
// caption "Connecting to GPS on <port name>" (with the device it resolved
// to in brackets when that is another name, "COM9 (/dev/ttyUSB8)"); the
// status line and a notify message carry the text with the device and the
// reason ("...: /dev/ttyUSB9: No such file or directory"). 0 or -1.
int OpenSerialPort(AccessJob& job, int baud, int xonXoff);

// The line settings again at a new speed, XON/XOFF as the job's line
// settings say. Failures are reported with the caption "Initialising COM port".
// 0 (after 200 ms) or -1.
int SetSerialSpeed(AccessJob& job, int baud);

// Up to max bytes: the count (0: nothing within the read time-out) or -1
// when the port failed; the caller reports that with its own message.
int ReadSerialChunk(AccessJob& job, std::uint8_t* buffer, std::size_t max);
// The same, returning with the first bytes that arrive rather than at the
// end of the read time-out: for protocols that answer every packet.
int ReadSerialAvailable(AccessJob& job, std::uint8_t* buffer, std::size_t max);

// All bytes or -1. Traced as hexadecimal.
int WriteSerialBytes(AccessJob& job, const std::uint8_t* bytes, std::size_t size);

// The characters of text exactly as given, or -1. Traced as text. Fixed
// sentences whose checksum an instrument expects as written go out this
// way unchanged.
int WriteSerialText(AccessJob& job, std::string_view text);

}  // namespace kx
