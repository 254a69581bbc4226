#pragma once
// The simulator's end of a pseudo-terminal: the program under test opens
// the other end by its device path as it would open a serial port.
#include <string>

namespace kx::sim {

// The line settings the other end has set, read back from this end.
struct LineSettings {
  bool valid = false;
  unsigned inputSpeed = 0;   // baud
  unsigned outputSpeed = 0;
  bool eightBits = false, parity = false, twoStopBits = false;
  bool xonOutput = false;    // IXON: our XOFF stops its output
  bool xonInput = false;     // IXOFF
  // Anything that would change bytes on their way: not raw.
  bool canonical = false, echo = false, outputProcessing = false, crTranslation = false,
       stripHighBit = false;
};
LineSettings ReadLineSettings(int masterFd);

class PseudoTerminal {
 public:
  // Opens a new pseudo-terminal in raw mode; throws SimError on failure.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int fd() const { return fd_; }
  const std::string& devicePath() const { return path_; }
  // The other end sees a hang-up; the device path goes away.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kx::sim
