#pragma once
// What every Graviter job shares: the line, and the identification that
// opens each conversation ("V", answered by five words on one line).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/access_job.h"

namespace kx {

inline constexpr int kGraviterBaud = 38400;
// Reads take chunks of at most this many bytes.
inline constexpr std::size_t kGraviterChunk = 100;

// Reads the identification reply byte by byte: five words separated by
// blanks, the line ending with LF. Blanks before the first word and between
// words are skipped; a word keeps at most 20 characters; the fifth word
// ends at a blank or CR, after which everything up to the LF is ignored.
class GraviterWordReader {
 public:
  static constexpr std::size_t kWordMax = 20;
  // True when the byte completed the reply.
  bool Push(std::uint8_t byte);
  void Reset();
  // Words 1 to 5 (index 0 to 4).
  const std::string& Word(int index) const { return words_[static_cast<std::size_t>(index)]; }

 private:
  std::array<std::string, 5> words_{};
  int word_ = 0;        // the word being read, 0 to 4; 5 after the fifth
  bool inWord_ = false;
};

// Opens the port at 38400 baud without flow control and asks for the
// identification until the instrument answers or the attempts are used
// up; fills DeviceModel, DeviceDescription and DeviceIdentity. 0, or -1
// after its one message.
int IdentifyGraviter(AccessJob& job);

}  // namespace kx
