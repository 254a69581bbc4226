#pragma once
// A bare serial client for the simulator tests: opens the device path,
// sets the line up, writes requests and reads until the line goes quiet.
// It frames its own requests so the tests check the simulator against a
// third reading of the protocol.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kx::simtest {

// "$body*hh" without the line end, as Request takes it.
inline std::string Sentence(std::string_view body) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char cs[4];
  std::snprintf(cs, sizeof cs, "%02X", x);
  return "$" + std::string(body) + "*" + cs;
}
// The same with CR LF, as sentences arrive.
inline std::string Frame(std::string_view body) { return Sentence(body) + "\r\n"; }

class SerialClient {
 public:
  struct Line {
    speed_t speed = B57600;
    bool flowControl = true;
  };

  explicit SerialClient(const std::string& path) : SerialClient(path, Line{}) {}
  SerialClient(const std::string& path, Line line) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, line.speed);
    t.c_cflag |= CLOCAL | CREAD;
    if (line.flowControl) t.c_iflag |= IXON | IXOFF;
    tcsetattr(fd_, TCSANOW, &t);
    tcflush(fd_, TCIOFLUSH);
  }
  ~SerialClient() { Close(); }
  SerialClient(const SerialClient&) = delete;
  SerialClient& operator=(const SerialClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // XON, the sentence, CR LF: how the program sends its requests.
  void Request(std::string_view sentence) { Write("\x11" + std::string(sentence) + "\r\n"); }

  // Reads until silenceMs pass without a byte, or maxMs in all, or the
  // other end goes away (hungUp is set then).
  std::string ReadUntilQuiet(int silenceMs = 300, int maxMs = 20000) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    char buf[4096];
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      const auto sinceLast = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      if (sinceLast >= silenceMs || sinceStart >= maxMs) break;
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(silenceMs - sinceLast));
      if (p.revents & POLLIN) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          out.append(buf, static_cast<std::size_t>(n));
          last = std::chrono::steady_clock::now();
          continue;
        }
        hungUp = true;
        break;
      }
      if (p.revents & (POLLHUP | POLLERR)) {
        hungUp = true;
        break;
      }
    }
    return out;
  }

  bool hungUp = false;

 private:
  int fd_ = -1;
};

}  // namespace kx::simtest
