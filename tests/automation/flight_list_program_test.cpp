// kestrix-sim and kestrix-cli as a user runs them, each a process of its
// own, with this test as the controlling program that listens for the
// notify messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "access/notify_channel.h"
#include "automation/child_process.h"
#include "core/files.h"

namespace kx {
namespace {

using automation_test::Child;

using automation_test::kCli;
const std::string kTri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

struct Outcome {
  // Stays -1 when the listener cannot be opened, so a run cut short matches neither the 0 nor the
  // 1 that a test expects.
  int exitCode = -1;
  std::vector<std::string> messages;
  std::string err;
};

// The simulator goes first, because the first line it prints is the device path that kestrix-cli
// needs as /PORT. The caller's options follow the fixed ones.
Outcome RunFlightList(const std::vector<std::string>& simOptions) {
  Outcome outcome;
  std::vector<std::string> simArgs = {"flytec", "--igc", kTri};
  simArgs.insert(simArgs.end(), simOptions.begin(), simOptions.end());
  Child sim(KESTRIX_SIM_PROGRAM, simArgs);
  EXPECT_TRUE(sim.Started());
  const std::string device = sim.ReadOutLine();
  EXPECT_EQ(device.rfind("/dev/", 0), 0u) << device;

  access_test::TempDir home;
  std::string why;
  // The socket must be listening before kestrix-cli starts, since the first notify message needs
  // someone to take it. Without a listener the run ends here with what the outcome holds so far.
  auto listener = NotifyListener::Listen(home / "scoring.sock", &why);
  EXPECT_NE(listener, nullptr) << why;
  if (!listener) return outcome;
  Child cli(kCli, {"/GPS=IQCOMPEO", "/PORT=" + device, "/FLIGHTLIST", "/NOTIFY=" + listener->Path(), "/EXIT"},
            {"XDG_CONFIG_HOME=" + home.path()});
  EXPECT_TRUE(cli.Started());
  EXPECT_TRUE(listener->Accept(10000));
  while (auto m = listener->Receive(30000)) outcome.messages.push_back(m->text);
  // Asked for only after the message loop has run dry, so messages are taken while the program is
  // still working.
  outcome.exitCode = cli.Wait();
  outcome.err = cli.ReadErr();
  return outcome;
}

TEST(FlightListProgram, DeliversTheSlotsDateTimeAndDurationAndExitsZero) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const Outcome o = RunFlightList({});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The whole list travels as one message: a heading line, then a row with date, start time and
  // duration. The single flight of tri.igc gives a single row.
  EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Flightlist:\n2019.06.15,11:57:27,1:15:16\n",
                                                  "Transfer completed"}))
      << o.err;
  // What the person at the terminal sees.
  EXPECT_NE(o.err.find("COMPEO+, SN1234567, SW1.25"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("1 tracks in track list found"), std::string::npos) << o.err;
}

TEST(FlightListProgram, AModelWithoutTrackListExitsOne) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const Outcome o = RunFlightList({"--model", "COMPETINO", "--firmware", "1.13"});
  EXPECT_EQ(o.exitCode, 1) << o.err;
  // No "Flightlist:" message may stand between the two, not even an empty one.
  EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Transfer completed (error)"})) << o.err;
}

}  // namespace
}  // namespace kx
