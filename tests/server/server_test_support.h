#pragma once
// The command server's tests: a TCP client on 127.0.0.1 that speaks the
// NUL-terminated texts, and a rig that runs a server on a port the system
// chooses, driven by a thread of its own as the serve loop drives it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/job_clock.h"
#include "core/clock.h"
#include "devices/device_test_support.h"
#include "server/command_server.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"

namespace kx::server_test {

class Client {
 public:
  // receiveBuffer: SO_RCVBUF before connecting (0: the system's), for a
  // client that takes little before it stops reading.
  explicit Client(int port, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The bytes as given (add the NUL yourself, or use Command).
  bool SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Command(std::string_view text) { return SendRaw(std::string(text) + std::string(1, '\0')); }

  // The next message (without its NUL), or nothing when the connection
  // closed or none came within the time.
  std::optional<std::string> Next(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      const std::size_t nul = pending_.find('\0');
      if (nul != std::string::npos) {
        std::string m = pending_.substr(0, nul);
        pending_.erase(0, nul + 1);
        return m;
      }
      if (closed_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Messages until the server closes the connection.
  std::vector<std::string> UntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> all;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m = Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) break;
      all.push_back(*m);
    }
    return all;
  }
  // The next message that starts with prefix; others are kept in skipped.
  std::optional<std::string> NextStarting(std::string_view prefix, std::vector<std::string>* skipped = nullptr,
                                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto m = Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) return std::nullopt;
      if (m->rfind(prefix, 0) == 0) return m;
      if (skipped) skipped->push_back(*m);
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

inline std::string DecodeError(std::string_view text) {
  return "$Kestrix Error Decode network command\n" + std::string(text);
}

using device_test::WaitFor;

// A server listening on 127.0.0.1 at a port of the system's choice, its
// jobs on a clock speedUp times the wall clock, its loop on a thread.
class ServerRig {
 public:
  explicit ServerRig(double speedUp = 5, std::string allow = "127.0.0.1") : clock_(1700000000) {
    if (speedUp != 1) state.jobs.SetClock(std::make_shared<ScaledJobClock>(speedUp));
    state.settings.ServerAllow = std::move(allow);
    ServerCallbacks cb;
    cb.statusLine = [this](std::string_view t) {
      std::lock_guard lock(mutex_);
      statusLines_.emplace_back(t);
    };
    cb.log = [this](std::string_view t) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(t);
    };
    server = std::make_unique<CommandServer>(state, cb);
  }
  ~ServerRig() {
    StopLoop();
    server.reset();
  }

  // Maps COMn to a device through the [ports] group.
  void MapPort(int n, const std::string& device) { state.settings.groups["ports"]["COM" + std::to_string(n)] = device; }

  // Starts listening and the loop; the port bound.
  int Listen() {
    const std::string failed = server->Start("127.0.0.1", 0);
    EXPECT_EQ(failed, "");
    loop_ = std::thread([this] {
      while (!stop_.load()) server->Poll(50);
    });
    return server->Port();
  }
  void StopLoop() {
    stop_.store(true);
    if (loop_.joinable()) loop_.join();
  }

  std::vector<std::string> StatusLines() const {
    std::lock_guard lock(mutex_);
    return statusLines_;
  }
  std::string Log() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }

  FixedClock clock_;
  ScriptedUi ui;
  AppState state{ui, clock_};
  std::unique_ptr<CommandServer> server;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statusLines_;
  std::vector<std::string> log_;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

}  // namespace kx::server_test
