#pragma once
// A local FTP server for the tests (tests/net/ftp_server.py on Debian's
// pyftpdlib): 127.0.0.1 on a port it picks, one user with a password and a
// home folder of its own, optionally a user who may only read and TLS with
// a certificate it makes. Stopped when the object goes.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace kx::ftptest {

inline constexpr const char* kUser = "pilot";
inline constexpr const char* kPassword = "s3cret word";
inline constexpr const char* kReader = "reader";
inline constexpr const char* kReaderPassword = "look only";

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string MakeTempDir(const char* stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// A port on 127.0.0.1 that nobody listens on (it was free a moment ago).
inline int UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

class LocalFtpServer {
 public:
  explicit LocalFtpServer(bool tls = false) : dir_(MakeTempDir("kx-ftp")) {
    std::filesystem::create_directories(Home());
    std::vector<std::string> args = {"/usr/bin/python3", std::string(KESTRIX_SOURCE_DIR) + "/tests/net/ftp_server.py",
                                     "--port", "0", "--home", Home(), "--user", kUser, "--password", kPassword,
                                     "--reader", std::string(kReader) + ":" + kReaderPassword,
                                     "--events", dir_ + "/events"};
    if (tls) {
      std::filesystem::create_directories(dir_ + "/tls");
      args.push_back("--tls-folder");
      args.push_back(dir_ + "/tls");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int o[2];
    if (::pipe2(o, O_CLOEXEC) != 0) return;
    const std::string log = dir_ + "/server.log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(o[1]);
    // "PORT <n>" once it listens; a loaded machine may take a while.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{o[0], POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char c;
      if (::read(o[0], &c, 1) != 1) break;
      if (c == '\n') break;
      line.push_back(c);
    }
    ::close(o[0]);
    if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~LocalFtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LocalFtpServer(const LocalFtpServer&) = delete;
  LocalFtpServer& operator=(const LocalFtpServer&) = delete;

  bool Ready() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Home() const { return dir_ + "/home"; }
  std::string Dir() const { return dir_; }
  // The server's certificate, which is its own authority.
  std::string CaFile() const { return dir_ + "/tls/cert.pem"; }
  // One line per command received: "<COMMAND> tls=<0|1>[ arg=<user>]".
  std::string Events() const { return ReadAll(dir_ + "/events"); }
  std::string Log() const { return ReadAll(dir_ + "/server.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kx::ftptest
