#pragma once
// A program of ours run as a child process, the way a person or a
// controlling program starts it: arguments, extra environment, standard
// input from /dev/null, standard output and error read back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace kx::automation_test {

// The programs and the demo's data, as the tests run them.
inline const std::string kCli = std::string(KESTRIX_BINARY_DIR) + "/src/app/kestrix-cli";
inline const std::string kDemo = std::string(KESTRIX_SOURCE_DIR) + "/demo";

// How one run of kestrix-cli against the demo instrument ended.
struct ProgramOutcome {
  int exitCode = -1;
  std::vector<std::string> messages;  // the notify messages (the tests say which)
  std::string err;                    // its standard error
  std::string simLog;                 // what the instrument heard, where a test keeps it
};

class Child {
 public:
  // Standard input from /dev/null: nobody at a terminal. extraEnv entries
  // ("NAME=value") come before the inherited environment.
  Child(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = extraEnv;
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
    int o[2], e[2];
    if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(o[1]);
    close(e[1]);
    out_ = o[0];
    err_ = e[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  bool Started() const { return pid_ > 0; }

  std::string ReadOutLine(int ms = 10000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  std::string ReadErr() {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  // Its standard error as it comes, until `until` holds for all read so far
  // or ms pass without it.
  std::string ReadErrUntil(const std::function<bool(const std::string&)>& until, int ms = 10000) {
    std::string text;
    char buf[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!until(text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{err_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }
  // Asks the child to end (SIGTERM) and waits until it has; what it wrote
  // can then be read to the end.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit code, or -1 when it did not end by itself within the limit.
  int Wait(int limitMs = 60000) {
    for (int waited = 0; waited < limitMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

}  // namespace kx::automation_test
