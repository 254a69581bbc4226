// kestrix-cli --serve as a controlling program meets it: started as a
// process on a port of the system's choice, which it names first, driven
// by a Python client, stopped by SIGTERM with exit code 0.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "server/serve_command.h"
#include "server/server_test_support.h"
#include "sim/sim_process.h"


extern char** environ;

namespace kx {
namespace {

const std::string kCli = std::string(KESTRIX_BINARY_DIR) + "/src/app/kestrix-cli";

// The server as a process: its standard error on a pipe, stopped by a
// signal whose exit code the test reads.
class ServeProcess {
 public:
  ServeProcess(std::vector<std::string> args, const std::string& home) {
    args.insert(args.begin(), kCli);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {"XDG_CONFIG_HOME=" + home, "XDG_DATA_HOME=" + home};
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
    int e[2];
    if (pipe2(e, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(e[1]);
    err_ = e[0];
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  bool Started() const { return pid_ > 0; }
  // Standard error until it holds what, or the time runs out.
  std::string ErrUntil(const std::string& what, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (err.find(what) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{err_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[512];
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, static_cast<std::size_t>(n));
    }
    return err;
  }
  // SIGTERM, then the exit code (-1 when it did not exit by itself in time).
  int Terminate(int limitMs = 60000) {
    kill(pid_, SIGTERM);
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
  std::string err;

 private:
  pid_t pid_ = -1;
  int err_ = -1;
};

constexpr char kPython[] = "/usr/bin/python3";

// Sends each command with its NUL and prints every reply on a line of its
// own (a line feed inside a reply as "|").
constexpr char kClient[] = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
for command in sys.argv[2:]:
    s.sendall(command.encode() + b"\0")
    reply = b""
    while not reply.endswith(b"\0"):
        data = s.recv(4096)
        if not data:
            break
        reply += data
    print(reply.rstrip(b"\0").decode().replace("\n", "|"))
)";

TEST(ServeProgram, AControllingProgramDrivesItOverTcp) {
  if (access(kCli.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrix-cli not built";
  if (access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  const std::string home = (std::filesystem::temp_directory_path() / ("kx-serve-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(home);
  ServeProcess serve({"--serve", "--listen", "127.0.0.1:0"}, home);
  ASSERT_TRUE(serve.Started());
  const std::string first = serve.ErrUntil("\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first, m, std::regex("^Listening on port ([0-9]+)\n"))) << first;
  const std::string port = m[1];

  const std::string script = home + "/client.py";
  std::ofstream(script) << kClient;
  const std::string command = std::string(kPython) + " " + script + " " + port +
                              " '$Kestrix /gps=magellan /com=1' '$Kestrix /gps=GARMIN' '$Kestrix /gps=garmin'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out,
            "$Kestrix Error Decode network command|GPS protocol not supported\n"
            "$Kestrix Error Decode network command|Unrecognized GPS type\n"
            "$Kestrix Error Decode network command|Missing/bad COM port\n");

  // The log names the session's commands and how they ended.
  const std::string log = serve.ErrUntil("error: Missing/bad COM port");
  EXPECT_NE(log.find("command $Kestrix /gps=magellan /com=1"), std::string::npos) << log;
  EXPECT_NE(log.find("error: GPS protocol not supported"), std::string::npos) << log;

  EXPECT_EQ(serve.Terminate(), 0);
  std::filesystem::remove_all(home);
}

// A stop while a session's job waits for its track choice: the job is
// aborted and joined, the client's connection closed, and the exit code 0.
TEST(ServeProgram, SigtermEndsRunningSessionsAndExitsCleanly) {
  if (access(kCli.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrix-cli not built";
  const std::string home = (std::filesystem::temp_directory_path() / ("kx-serve2-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(home);
  const std::string igc = home + "/flight.igc";
  std::ofstream(igc) << "AXXXABC\r\nHFDTE150619\r\nB1200004518000N00553000EA0090000950\r\n"
                        "B1200014518001N00553001EA0090100951\r\n";
  simtest::Child instrument({"flytec", "--igc", igc});
  const std::string device = simtest::Child::ReadLine(instrument.out);
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;

  ServeProcess serve({"--serve", "--listen", "127.0.0.1:0"}, home);
  ASSERT_TRUE(serve.Started());
  std::smatch m;
  const std::string first = serve.ErrUntil("\n");
  ASSERT_TRUE(std::regex_search(first, m, std::regex("^Listening on port ([0-9]+)\n"))) << first;
  server_test::Client client(std::stoi(m[1]));
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Command("$Kestrix /gps=iqcompeo /port=" + device));
  std::vector<std::string> heard;
  ASSERT_TRUE(client.NextStarting("$Kestrix TrackList ", &heard)) << serve.ErrUntil("never");

  EXPECT_EQ(serve.Terminate(), 0) << serve.err;
  client.UntilClosed(std::chrono::seconds(30));
  EXPECT_TRUE(client.closed());
  const std::string log = serve.ErrUntil("Closed");
  EXPECT_NE(log.find("job ended: failed"), std::string::npos) << log;
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(ServeProgram, ABadCommandLineIsRefusedBeforeAnythingListens) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--listen"}, "--listen wants ADDRESS:PORT"},
      {{"--listen", "127.0.0.1"}, "--listen wants ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "Port out of range"},
      {{"--listen", "127.0.0.1:"}, "Missing port input"},
      {{"--listen", "127.0.0.1:http"}, "Bad port input"},
      {{"--port", "1"}, "unknown argument --port"},
  };
  for (const Case& c : cases) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(RunServe(c.args, err), 2) << c.says;
    std::rewind(err);
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
    std::fclose(err);
    EXPECT_NE(std::string(buf, n).find(c.says), std::string::npos) << std::string(buf, n);
  }
}

}  // namespace
}  // namespace kx
