#pragma once
// What went over the wire during the last job, for the user to save when an
// instrument misbehaves. A fixed 100,000-byte text: appends that do not fit
// are cut by the rules below and nothing is ever moved or wrapped, so the
// start of a conversation (where the interesting part usually is) survives
// a long download.
//
// The job thread appends while the user interface thread may save or clear;
// every operation takes the trace's own lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kx {

class Ui;

class DebugTrace {
 public:
  static constexpr std::size_t kSize = 100000;

  // One raw byte while the position is below kSize.
  void TraceByte(std::uint8_t byte);
  // The characters while the position is below kSize.
  void TraceText(std::string_view text);
  // " %02X" per byte, CR LF after every 16th byte of the call and after the
  // last one when the count is not a multiple of 16. A byte goes in only
  // while the position is at most 99996; a line end after a 16th byte only
  // when the position before that byte was below 99995; the final line end
  // only while the position is below 99998.
  void TraceHex(const std::uint8_t* bytes, std::size_t count);
  // Eight upper-case hexadecimal digits when the position is below 99992.
  void TraceHex32(std::uint32_t value);
  void ClearTrace();

  std::size_t Position() const;
  // The bytes from 0 to the position at the moment of the call.
  std::string Contents() const;

 private:
  void Put(char c) { buffer_[position_++] = c; }

  mutable std::mutex mutex_;
  std::size_t position_ = 0;
  std::array<char, kSize> buffer_{};
};

// Help, Dump Debug Data: asks for a ".log" file starting in traceDir (which
// becomes the chosen file's folder) and writes the trace into it. 0 when
// written, -1 otherwise (the one message has been shown; a cancelled dialog
// shows none).
int SaveTrace(Ui& ui, const DebugTrace& trace, std::string& traceDir);

}  // namespace kx
