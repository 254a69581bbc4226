// Reads the termios2 record, which carries the exact speeds even when the
// other end set a non-standard one. Kept apart from <termios.h>, whose
// struct termios collides with the kernel's.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "sim/pseudo_terminal.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace kx::sim {

LineSettings ReadLineSettings(int masterFd) {
  LineSettings s;
  struct termios2 t {};
  // On a master the terminal requests answer for the other end.
  if (ioctl(masterFd, TCGETS2, &t) != 0) return s;
  s.valid = true;
  s.inputSpeed = t.c_ispeed;
  s.outputSpeed = t.c_ospeed;
  s.eightBits = (t.c_cflag & CSIZE) == CS8;
  s.parity = (t.c_cflag & PARENB) != 0;
  s.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  s.xonOutput = (t.c_iflag & IXON) != 0;
  s.xonInput = (t.c_iflag & IXOFF) != 0;
  s.canonical = (t.c_lflag & ICANON) != 0;
  s.echo = (t.c_lflag & ECHO) != 0;
  s.outputProcessing = (t.c_oflag & OPOST) != 0;
  s.crTranslation = (t.c_iflag & (ICRNL | INLCR | IGNCR)) != 0;
  s.stripHighBit = (t.c_iflag & ISTRIP) != 0;
  return s;
}

}  // namespace kx::sim
