// kestrix-sim as a child process, as a pilot or an integrator runs it.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_client.h"
#include "sim/sim_process.h"

namespace kx::simtest {
namespace {

const std::string kTri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

TEST(SimProgram, PrintsItsDeviceAndPlaysUntilStopped) {
  Child sim({"flytec", "--igc", kTri, "--serial", "0815", "--model", "6030"});
  ASSERT_GT(sim.pid, 0);
  // ReadLine takes one byte at a time, so nothing after the device path is swallowed from the
  // pipe.
  const std::string device = Child::ReadLine(sim.out);
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  {
    SerialClient line(device);
    ASSERT_TRUE(line.ok());
    line.Request("$PBRSNP,*21");
    EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRSNP,6030,Demo Pilot,0815,1.25"));
    line.Request("$PBRTL,*74");
    EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRTL,1,0,15.06.19,11:57:27,01:15:16"));
    line.Request(Sentence("PBRTR,00"));
    const std::string track = line.ReadUntilQuiet();
    EXPECT_EQ(track.substr(0, 22), "AFLY815\r\nHFDTE150619\r\n");
    // 9 and 13 are the two header lines checked above, each with its CR LF; with the 4,514 pieces
    // of 37 bytes and two of 67 the total is 167,174.
    EXPECT_EQ(track.size(), 9u + 13 + 4514 * 37 + 2 * 67);
    // The right checksum is 21, as in the first request; 20 has to be reported on standard error.
    line.Request("$PBRSNP,*20");
    line.ReadUntilQuiet(200);
  }
  kill(sim.pid, SIGTERM);
  // Wait gives -1 for a process that a signal killed, so 0 shows that the program caught SIGTERM
  // and exited by itself.
  EXPECT_EQ(sim.Wait(), 0);
  const std::string err = Child::ReadAll(sim.err);
  EXPECT_NE(err.find("protocol error: checksum mismatch in $PBRSNP,*20"), std::string::npos) << err;
}

TEST(SimProgram, RefusesBadCommandLinesAndFiles) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // A file that opens but holds no date record. That header must stay free of one for this case to
  // work.
  const std::string noDate = std::string(KESTRIX_SOURCE_DIR) + "/tests/sim/sim_client.h";
  // Exit code 2 stands for a command line that is refused, 1 for a file that cannot be used.
  const Case cases[] = {
      {{}, 2, "name the instrument"},
      {{"nosuch"}, 2, "unknown instrument"},
      {{"flytec", "--baud"}, 2, "--baud needs a value"},
      {{"flytec", "--drop-byte", "track:0"}, 2, "bad position"},
      {{"flytec", "--igc", "/nonexistent/x.igc"}, 1, "cannot open"},
      {{"flytec", "--igc", noDate}, 1, "no HFDTE date"},
  };
  for (const Case& c : cases) {
    Child sim(c.args);
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(sim.Wait(), c.code) << c.message;
    EXPECT_NE(Child::ReadAll(sim.err).find(c.message), std::string::npos) << c.message;
  }
  Child help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(Child::ReadAll(help.out).find("--hangup-after POS"), std::string::npos);
  // The instrument's own help names what it holds and what it writes back.
  Child flytecHelp({"flytec", "--help"});
  EXPECT_EQ(flytecHelp.Wait(), 0);
  const std::string text = Child::ReadAll(flytecHelp.out);
  for (const char* option : {"--waypoints FILE", "--airspace FILE", "--received DIR", "ctr:N"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kx::simtest
