#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/sim_error.h"

namespace kx::sim {

namespace {
[[noreturn]] void Fail(const char* what) {
  throw SimError(std::string(what) + ": " + std::strerror(errno));
}
}  // namespace

PseudoTerminal::PseudoTerminal() {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) Fail("posix_openpt");
  char name[128];
  if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
    const int e = errno;
    ::close(fd_);
    errno = e;
    Fail("pseudo-terminal setup");
  }
  if (ptsname_r(fd_, name, sizeof name) != 0) {
    ::close(fd_);
    Fail("ptsname");
  }
  path_ = name;
  // Raw from the start, so nothing is echoed or translated before the
  // program under test sets the line up itself.
  termios t{};
  if (tcgetattr(fd_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  const int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { Close(); }

void PseudoTerminal::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kx::sim
