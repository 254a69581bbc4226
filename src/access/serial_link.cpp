/*
 * Turns port names into device paths, lists the ports present and drives one of them as a raw
 * terminal line. Open takes the device exclusively and keeps its descriptor in fd_, which is -1
 * while closed; SetLine comes next, because Open leaves the line settings as it finds them. The
 * descriptor is non-blocking, so Read and Write do their waiting in poll against a steady-clock
 * deadline. SetLine also stores the speed from which Write works out its time limit. Failures come
 * back as errno values, negated by the reads, while SetLine returns its own codes and leaves the
 * reason in errno.
 */
#include "access/serial_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

#include "access/line_speed.h"

namespace kx {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// n of "COMn" or "\\.\COMn", or 0.
int ComPortNumber(std::string_view name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) name.remove_prefix(kDevicePrefix.size());
  // Four to nine characters means "COM" and one to six digits, a number that fits an int.
  if (name.size() < 4 || name.size() > 9 || !EqualsNoCase(name.substr(0, 3), "COM")) return 0;
  const std::string_view digits = name.substr(3);
  int n = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole rest must be digits: "COM3a" stops at the 'a' and is refused. COM0 is refused too,
  // since the device number is n - 1.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 1) return 0;
  return n;
}

// stat follows links, so a link whose target is gone counts as not existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An exact key wins over one that differs only in case; among several of those, the first in map
// order is taken. The pointer leads into ports and is good only while that entry stays.
const std::string* FindPort(const PortMap& ports, const std::string& key) {
  if (const auto it = ports.find(key); it != ports.end()) return &it->second;
  for (const auto& [k, v] : ports) {
    if (EqualsNoCase(k, key)) return &v;
  }
  return nullptr;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// readdir promises no order, so sorting keeps the list the same from call to call. A folder that
// can't be opened gives an empty list, not an error.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Names prefix<digits> in folder, by number.
std::vector<std::string> NumberedNames(const std::string& folder, std::string_view prefix) {
  // The number comes first in the pair so that ttyUSB2 sorts before ttyUSB10, which plain name
  // order would reverse.
  std::vector<std::pair<long, std::string>> found;
  for (const std::string& name : FolderNames(folder)) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    long n = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto r = std::from_chars(first, last, n);
    // Names with anything after the digits are not numbered ports and are left out.
    if (r.ec != std::errc() || r.ptr != last) continue;
    found.emplace_back(n, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [n, name] : found) names.push_back(std::move(name));
  return names;
}

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it has to be freed here. An empty
  // return means the path could not be resolved.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// A ttyS with no UART behind it reports type 0 (unknown port).
bool HasUart(const PortPaths& paths, const std::string& name) {
  std::ifstream in(paths.sysDir + "/class/tty/" + name + "/type");
  int type = 0;
  return in >> type && type > 0;
}

constexpr std::size_t kMaxPorts = 20;

}  // namespace

PortMap PortMapOf(const Settings& settings) {
  const auto it = settings.groups.find("ports");
  if (it == settings.groups.end()) return {};
  return PortMap(it->second.begin(), it->second.end());
}

// The lookup key is rebuilt from the number, so "\\.\com03" finds the entry "COM3". Without a
// usable entry it becomes ttyUSB2 if that exists, else ttyS2. An entry that is empty or a relative
// path with a slash is passed over as if it were absent.
std::string ResolvePortName(std::string_view name, const PortMap& ports, const PortPaths& paths) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  const int n = ComPortNumber(name);
  if (n == 0) return {};
  if (const std::string* mapped = FindPort(ports, "COM" + std::to_string(n))) {
    const std::string value = Trimmed(*mapped);
    if (!value.empty() && value.front() == '/') return value;
    // A bare device name ("ttyUSB1") lives in the device folder; anything
    // else with a slash is not taken relative to wherever we run.
    if (!value.empty() && value.find('/') == std::string::npos) return paths.devDir + "/" + value;
  }
  const std::string usb = paths.devDir + "/ttyUSB" + std::to_string(n - 1);
  if (Exists(usb)) return usb;
  // Returned without a check, so a missing device shows up as the error of Open, with a path to
  // name in the message.
  return paths.devDir + "/ttyS" + std::to_string(n - 1);
}

std::vector<SerialPortEntry> EnumerateSerialPorts(const PortPaths& paths) {
  std::vector<SerialPortEntry> ports;
  // Holds resolved device paths, not link names, so that the groups below can recognise a device
  // already listed by its link.
  std::set<std::string> listed;
  const std::string byId = paths.devDir + "/serial/by-id";
  for (const std::string& name : FolderNames(byId)) {
    if (ports.size() == kMaxPorts) return ports;
    const std::string link = byId + "/" + name;
    const std::string device = RealPath(link);
    if (device.empty()) continue;  // a dangling link: the device has gone
    ports.push_back({link, device});
    listed.insert(device);
  }
  const auto addGroup = [&](std::string_view prefix, bool needsUart) {
    for (const std::string& name : NumberedNames(paths.devDir, prefix)) {
      if (ports.size() == kMaxPorts) return;
      if (needsUart && !HasUart(paths, name)) continue;
      const std::string path = paths.devDir + "/" + name;
      const std::string real = RealPath(path);
      // The comparison uses the resolved path, because the device node may itself be a link; if it
      // can't be resolved, the plain path stands in.
      if (listed.count(real.empty() ? path : real) != 0) continue;
      ports.push_back({path, path});
    }
  };
  addGroup("ttyUSB", false);
  addGroup("ttyACM", false);
  addGroup("ttyS", true);
  return ports;
}

// --- SerialLink ---

SerialLink::SerialLink(PortMap ports, PortPaths paths) : ports_(std::move(ports)), paths_(std::move(paths)) {}

SerialLink::~SerialLink() { Close(); }

// Any port still open is closed first, even if the new name then fails. The members are set only
// once every step has succeeded, so a failed Open leaves the link closed.
int SerialLink::Open(std::string_view name) {
  Close();
  const std::string device = ResolvePortName(name, ports_, paths_);
  if (device.empty()) return ENOENT;
  // O_NONBLOCK keeps open from waiting for a carrier and later reads and writes from blocking.
  // O_NOCTTY keeps the port from becoming the controlling terminal, and O_CLOEXEC keeps it out of
  // programs started from here.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // The errno value is passed as an argument, so it is read before close can overwrite it.
  const auto fail = [fd](int err) {
    ::close(fd);
    return err;
  };
  if (!::isatty(fd)) return fail(ENOTTY);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
  // TIOCEXCL only turns away later opens; the lock also catches a program that opened and locked
  // the device earlier. A held lock reports EWOULDBLOCK, changed to EBUSY so both cases look alike
  // to the caller.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  fd_ = fd;
  device_ = device;
  return 0;
}

// Can be called repeatedly; the destructor and Open rely on that. The exclusive mark belongs to
// the terminal rather than the descriptor, so it is taken off before closing.
void SerialLink::Close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  baud_ = 0;
}

int SerialLink::SetLine(int baud, bool xonXoff) {
  if (fd_ < 0) {
    errno = EBADF;
    return kLineGetFailed;
  }
  struct termios t {};
  if (::tcgetattr(fd_, &t) != 0) return kLineGetFailed;
  // Each of these would change or swallow data bytes: ISTRIP cuts the eighth bit, ICRNL turns CR
  // into LF, and IXON takes XON and XOFF out of the input.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IMAXBEL);
  if (xonXoff) t.c_iflag |= IXON | IXOFF;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VSTART] = kXon;
  t.c_cc[VSTOP] = kXoff;
  // With both at 0 the driver itself never waits for bytes; Collect does all the waiting.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return kLineSetFailed;
  if (const int err = SetLineSpeed(fd_, baud); err != 0) {
    // SetLineSpeed returns its error, but callers look for the reason in errno.
    errno = err;
    return kLineSetFailed;
  }
  // A pseudo-terminal has no modem lines and says so; that is no failure.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return kLineSetFailed;
  baud_ = baud;
  return 0;
}

// Throws away both received bytes not yet read and written bytes not yet sent.
int SerialLink::Purge() {
  if (fd_ < 0) return EBADF;
  return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

long SerialLink::Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) {
  return Collect(buffer, max, timeout, false);
}

long SerialLink::ReadAvailable(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) {
  return Collect(buffer, max, timeout, true);
}

long SerialLink::Collect(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout,
                         bool firstBytes) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) return -EBADF;
  if (max == 0) return 0;
  const auto deadline = Clock::now() + timeout;
  std::size_t got = 0;
  // Once bytes have arrived, an error ends the call with their count so that they are not lost;
  // only a call that got nothing returns the error.
  const auto failed = [&](int err) -> long { return got > 0 ? static_cast<long>(got) : -err; };
  for (;;) {
    // Past the deadline one more look takes what is already there.
    const auto left = std::max<long long>(
        0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (r == 0) break;
    // Looked at before the hang-up flags, so bytes that came in before the other end went away are
    // still read.
    if (p.revents & POLLIN) {
      const ssize_t n = ::read(fd_, buffer + got, max - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        if (got == max || firstBytes) break;
        continue;
      }
      // Readable with nothing to read: the other end has hung up.
      if (n == 0) return failed(EIO);
      if (errno == EAGAIN || errno == EINTR) continue;
      return failed(errno);
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return failed(EIO);
  }
  return static_cast<long>(got);
}

int SerialLink::Write(const std::uint8_t* data, std::size_t size) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) return EBADF;
  // A byte takes ten bits on an 8N1 line, at 4800 baud about 2.1 ms, which 2 ms would not cover.
  // So 100 bytes get 300 ms there and 200 ms at other speeds, while 10 bytes get the minimum of
  // 50.
  const long long perByteMs = baud_ == 4800 ? 3 : 2;
  const auto limit = std::chrono::milliseconds(std::max<long long>(50, static_cast<long long>(size) * perByteMs));
  const auto deadline = Clock::now() + limit;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    // The output queue is full (or held by XOFF): wait for room.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Has to come before poll, which takes a negative time-out as waiting without end. The
    // deadline is consulted only when nothing could be written.
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd_, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return errno;
    if (r == 0) return ETIMEDOUT;
    if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return EIO;
  }
  // The driver has accepted all bytes by now; they may still be on their way out.
  return 0;
}

}  // namespace kx
