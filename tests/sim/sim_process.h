/*
 * Starts a program with its output and error streams on pipes, and on destruction kills and reaps
 * it if nobody has waited for it. After construction pid is -1 when nothing was started, so tests
 * check it before anything else. Reads then take text from out or err, and Wait turns the end of
 * the process into an exit code.
 */
#pragma once
// kestrix-sim as a child process, its standard output and error on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kx::simtest {

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error

  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), KESTRIX_SIM_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int o[2], e[2];
    // Close-on-exec keeps these pipe ends out of the child; the duplicates at 1 and 2 stay open
    // there.
    if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held a write end, ReadAll would never see end of file.
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }

  // Reads from fd until a newline or the time runs out.
  static std::string ReadLine(int fd, int ms = 10000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) break;
      if (read(fd, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  static std::string ReadAll(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // The id is reaped, so the destructor must not signal it again.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace kx::simtest
