#pragma once
// Helpers of the access tests: a temporary folder, a pseudo-terminal pair,
// a scripted byte link and a bounded wait.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/byte_link.h"

namespace kx::access_test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kx-access-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Both ends of a pseudo-terminal: the program opens slavePath(), the test
// plays the instrument on master().
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
  }
  ~Pty() { CloseMaster(); }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slavePath() const { return slave_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // What the program sent, collected until want bytes came or a second passed.
  std::string Receive(std::size_t want) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ::fcntl(master_, F_SETFL, flags);
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// A link whose other end is the test: it records what was done and replays
// queued chunks.
class FakeLink final : public ByteLink {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::string> opened;  // names asked for
    std::string written;
    std::vector<std::pair<int, bool>> lines;  // (baud, xonXoff)
    int purges = 0;
    int closes = 0;
    bool open = false;
    int openFailures = 0;  // opens that fail with EBUSY before one succeeds (-1: all)
    int setLineResult = 0;
    int purgeResult = 0;
    std::deque<std::string> chunks;  // each Read returns the next one
  };

  explicit FakeLink(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  ~FakeLink() override { Close(); }

  int Open(std::string_view name) override {
    std::lock_guard lock(log_->mutex);
    log_->opened.emplace_back(name);
    if (log_->openFailures != 0) {
      if (log_->openFailures > 0) --log_->openFailures;
      return EBUSY;
    }
    log_->open = true;
    return 0;
  }
  void Close() override {
    std::lock_guard lock(log_->mutex);
    if (log_->open) ++log_->closes;
    log_->open = false;
  }
  bool IsOpen() const override {
    std::lock_guard lock(log_->mutex);
    return log_->open;
  }
  int SetLine(int baud, bool xonXoff) override {
    std::lock_guard lock(log_->mutex);
    log_->lines.emplace_back(baud, xonXoff);
    return log_->setLineResult;
  }
  int Purge() override {
    std::lock_guard lock(log_->mutex);
    ++log_->purges;
    return log_->purgeResult;
  }
  long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    {
      std::lock_guard lock(log_->mutex);
      if (!log_->chunks.empty()) {
        std::string chunk = log_->chunks.front();
        log_->chunks.pop_front();
        if (chunk == "<fail>") return -5;
        const std::size_t n = std::min(max, chunk.size());
        std::copy(chunk.begin(), chunk.begin() + static_cast<long>(n), buffer);
        if (n < chunk.size()) log_->chunks.push_front(chunk.substr(n));
        return static_cast<long>(n);
      }
    }
    std::this_thread::sleep_for(timeout);
    return 0;
  }
  int Write(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(log_->mutex);
    log_->written.append(reinterpret_cast<const char*>(data), size);
    return 0;
  }

 private:
  std::shared_ptr<Log> log_;
};

// Polls cond until it holds or the limit passes; whether it held.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kx::access_test
