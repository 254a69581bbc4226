// kestrix-cli --ftp-send as a process against the local server: the
// password from the environment or from standard input (never from the
// command line), the outcome printed and in the exit code, the settings
// left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/ftp_command.h"
#include "net/ftp_test_server.h"

// Starts the built kestrix-cli as a child process and judges it by its exit code, its two output
// streams and what the local server logged or stored. A test raises a LocalFtpServer, builds a
// command line from its address with Args() and hands it to Cli(), which blocks until the child
// has ended. The fixture's temporary folder holds the child's streams and settings, so each Cli()
// call overwrites the streams of the one before. The help test needs neither process nor server.
extern char** environ;

namespace kx {
namespace {

using ftptest::LocalFtpServer;
using ftptest::ReadAll;

const std::string kProgram = std::string(KESTRIX_BINARY_DIR) + "/src/app/kestrix-cli";
const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

// The code stays -1 when the child could not be started or did not exit by itself, which matches
// none of the codes 0, 1 and 2 the tests expect.
struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

class FtpCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves dir_ empty while TearDown still runs, hence the check for an empty path there.
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "kestrix-cli not built";
    dir_ = ftptest::MakeTempDir("kx-ftp-cli");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The program with args; password (when given) in the environment, input
  // on standard input; a settings folder of its own.
  CliRun Cli(std::vector<std::string> args, const char* password, const std::string& input = {}) {
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // child is started.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // The lengths 21 and 16 include the '=', so a longer name with the same start is kept. A
      // password set in the developer's shell would otherwise defeat the "no password" case.
      if (std::strncmp(*e, "KESTRIX_FTP_PASSWORD=", 21) == 0 || std::strncmp(*e, "XDG_CONFIG_HOME=", 16) == 0) continue;
      env.emplace_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    if (password) env.push_back(std::string("KESTRIX_FTP_PASSWORD=") + password);
    std::vector<char*> envp;
    // Taken only once env is complete, since a later push_back could move the strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string in = dir_ + "/in", out = dir_ + "/out", err = dir_ + "/err";
    // The temporary stream is closed at the end of the statement, so the child finds the whole
    // input. Empty input means an immediate end of file, not a wait at a terminal.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    // Files instead of pipes: the child can write any amount while the parent sits in waitpid.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CliRun r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }
  std::vector<std::string> Args(const LocalFtpServer& server, const std::string& remote) {
    return {"--ftp-send", kFlight, "--server", server.Address(), "--user", ftptest::kUser, "--remote", remote};
  }

  std::string dir_;
};

TEST_F(FtpCommandTest, ThePasswordFromTheEnvironmentOrStandardInput) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  CliRun r = Cli(Args(server, "env.igc"), ftptest::kPassword);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "File sent\n");
  EXPECT_EQ(ReadAll(server.Home() + "/env.igc"), ReadAll(kFlight));

  std::vector<std::string> passive = Args(server, "stdin.igc");
  passive.push_back("--passive");
  // Without the variable the password is read from standard input, and its line feed must not
  // count as part of it, or the login would fail.
  r = Cli(passive, nullptr, std::string(ftptest::kPassword) + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "File sent\n");
  EXPECT_EQ(ReadAll(server.Home() + "/stdin.igc"), ReadAll(kFlight));
  EXPECT_NE(server.Events().find("EPSV"), std::string::npos);
  EXPECT_NE(server.Events().find("EPRT"), std::string::npos);

  // The window's settings are not the command line's business.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/config/kestrix/settings.ini"));
}

// Exit code 1 stands for a transfer that was tried and failed, 2 for a command line that was
// refused.
TEST_F(FtpCommandTest, FailuresAndRefusals) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  CliRun r = Cli(Args(server, "x.igc"), "not the password");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Send track with FTP: InternetConnect(): LOGIN_FAILURE\n");

  // Refused before anything is sent: a password on the command line, no
  // password at all, and lines the usage does not allow.
  const std::vector<std::string> base = Args(server, "x.igc");
  struct Case {
    std::vector<std::string> args;
    const char* password;
    const char* says;
  };
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // The first case has the right password in the environment too, so it is the option itself that
  // is refused.
  const std::vector<Case> cases = {
      {with({"--password", ftptest::kPassword}), ftptest::kPassword, "not taken from the command line"},
      {with({"--password=" + std::string(ftptest::kPassword)}), nullptr, "not taken from the command line"},
      {base, nullptr, "no password"},
      {{"--ftp-send", kFlight, "--server", server.Address(), "--user", ftptest::kUser}, ftptest::kPassword, "usage:"},
      {{"--ftp-send", "--server", server.Address(), "--user", "u", "--remote", "x"}, ftptest::kPassword, "usage:"},
      {with({"second-file"}), ftptest::kPassword, "usage:"},
      {with({"--server"}), ftptest::kPassword, "usage:"},
      {with({"--verbose"}), ftptest::kPassword, "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    r = Cli(c.args, c.password);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(ftptest::kPassword), std::string::npos) << r.err;
  }
  // Only the wrong password's attempt reached the server.
  const std::string events = server.Events();
  EXPECT_EQ(events.find("STOR"), std::string::npos);
  // Both searches agree only while PASS occurs at most once; a login by a refused case would move
  // the last position.
  EXPECT_EQ(events.find("PASS"), events.rfind("PASS")) << events;
}

TEST(FtpCommandHelp, TheHelpNamesTheFormAndThePasswordVariable) {
  const std::string help = FtpSendHelpText();
  EXPECT_NE(help.find("--ftp-send FILE --server HOST[:PORT] --user NAME --remote NAME [--passive]"), std::string::npos);
  EXPECT_NE(help.find("KESTRIX_FTP_PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace kx
