#pragma once
// The byte pipe a job routine talks through. The serial port implements it,
// and so do the USB link and the fakes of the tests; a routine never sees
// which one it has.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx {

// The bytes of software flow control (SetLine's xonXoff).
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;

class ByteLink {
 public:
  // SetLine failures, so a caller can say which step failed.
  static constexpr int kLineGetFailed = 1;  // the present line state could not be read
  static constexpr int kLineSetFailed = 2;  // the new line state was refused

  virtual ~ByteLink() = default;

  // Opens the named port for this job alone. 0, or the errno of the
  // failure (EBUSY when another program holds it). An open link is closed
  // first.
  virtual int Open(std::string_view name) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Raw 8N1 at the given speed; XON/XOFF in both directions when asked.
  // 0, kLineGetFailed or kLineSetFailed (errno tells why).
  virtual int SetLine(int baud, bool xonXoff) = 0;

  // Drops whatever waits in either direction. 0 or an errno.
  virtual int Purge() = 0;

  // Waits at most timeout for bytes and returns what arrived, up to max
  // bytes: the count, 0 when nothing came, or -errno when the link failed
  // (a hang-up is a failure, never an endless stream of empty reads).
  virtual long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) = 0;

  // As Read, but returns as soon as any bytes are there instead of waiting
  // out the time-out for more. A protocol whose peer waits for an answer
  // after every packet would otherwise lose the whole time-out on each one.
  virtual long ReadAvailable(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) {
    return Read(buffer, max, timeout);
  }

  // Sends all bytes or fails: 0 or an errno. A peer that holds the line
  // with XOFF longer than the link allows makes it fail rather than hang.
  virtual int Write(const std::uint8_t* data, std::size_t size) = 0;

  // Forgets a failed read or write so the next call starts clean.
  virtual void ClearError() {}
};

}  // namespace kx
