/*
 * Drives the serial operations of a job, open, speed change, read and write, from the routine's
 * side. The first tests use a pseudo-terminal, where the master end plays the instrument and shows
 * the line settings the job made. The later ones mostly use a scripted link whose shared log sets
 * the failures and records the calls. Messages are checked through a scripted user interface. A
 * port has to be let go by one job before another can open it.
 */
#include <gtest/gtest.h>

#include <termios.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "access/job_control.h"
#include "access/line_speed.h"
#include "access/serial_link.h"
#include "access/serial_port.h"
#include "access_test_support.h"
#include "devices/register.h"
#include "support/recording_sink.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using access_test::FakeLink;
using access_test::Pty;
using access_test::WaitUntil;

using test_support::RecordingSink;

// Jobs built by the framework but driven by the test: the routine's side
// of the serial operations, with a clock fast enough that one-second
// retries cost milliseconds.
class SerialJobTest : public ::testing::Test {
 protected:
  // At 200 times wall speed, a one-second wait between open attempts takes 5 ms.
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    jobs.SetClock(std::make_shared<ScaledJobClock>(200));
  }

  // Writes the port name into the shared settings before building the job, so each call leaves its
  // name behind for whatever uses the settings next. The port is not opened here; every test does
  // that itself.
  std::shared_ptr<AccessJob> Job(std::string portName, int protocolId = kProtocolFlytec) {
    settings.PortName = std::move(portName);
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = protocolId;
    return jobs.NewJob(settings, nullptr, std::move(r));
  }
  // Installs the factory just for this one job and then removes it, so a later plain Job call gets
  // a real serial link again. The test keeps the log and can change results or read the calls
  // while the job owns the link.
  std::shared_ptr<AccessJob> FakeJob(std::shared_ptr<FakeLink::Log> log, int protocolId = kProtocolFlytec) {
    jobs.SetLinkFactory([log](const AccessJob&) { return std::make_unique<FakeLink>(log); });
    auto job = Job("COM3", protocolId);
    jobs.SetLinkFactory(nullptr);
    return job;
  }
  // Both ends of a pseudo-terminal share one set of terminal attributes, so asking the master
  // shows what the job set on the slave.
  termios MasterSees() const {
    termios t{};
    tcgetattr(pty.master(), &t);
    return t;
  }
  // Everything the job reads until a read comes back empty.
  std::string ReadAll(AccessJob& job) {
    std::string got;
    std::uint8_t buf[100];
    // A timeout (0) and a failure (-1) both end the loop, so a caller that must tell them apart
    // has to call ReadSerialChunk directly.
    for (int n; (n = ReadSerialChunk(job, buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    return got;
  }

  Pty pty;
  ScriptedUi ui;
  std::atomic<int> busy{0};
  std::atomic<int> failed{0};
  // Built from ui, busy and failed, so it has to stay declared after them: members are constructed
  // in declaration order and destroyed in reverse.
  JobControl jobs{ui, busy, failed, &ProgramJobTable(), &ProgramProtocolTraits()};
  Settings settings = Settings::Defaults();
};

TEST_F(SerialJobTest, OpenSetsTheLineTheOtherSideSees) {
  auto job = Job(pty.slavePath());
  ASSERT_EQ(OpenSerialPort(*job, 57600, 1), 0);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(GetLineSpeed(pty.master()), 57600);
  const termios t = MasterSees();
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  // The character size is a multi-bit field, so it is masked and compared as a whole instead of
  // tested like a single flag.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (ICRNL | INPCK | ISTRIP));
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);

  // Building a second job while the first still holds the port is fine, since only the open claims
  // it.
  auto plain = Job(pty.slavePath(), kProtocolMlr);
  job.reset();  // the port closes with its link
  ASSERT_EQ(OpenSerialPort(*plain, 9600, 0), 0);
  EXPECT_FALSE(MasterSees().c_iflag & (IXON | IXOFF));
}

TEST_F(SerialJobTest, SpeedChangesKeepFlowControlOnlyForTheFlytecAndXcTrainerFamilies) {
  struct Case {
    int protocolId;
    int baud;
    bool xon;
  } cases[] = {
      {kProtocolFlytec, 128000, true},      {kProtocolXcTrainer, 115200, true},
      {kProtocolXcTrainerMxp, 57600, true}, {kProtocolFlytecAllTracks, 4800, true},
      {kProtocolMlr, 38400, false},         {kProtocolDsx, 38400, false},
      {kProtocolLogIt, 128000, false},      {kProtocolMtk, 115200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocolId);
    auto job = Job(pty.slavePath(), c.protocolId);
    // Opened the other way round, so the change is what sets it.
    ASSERT_EQ(OpenSerialPort(*job, 9600, c.xon ? 0 : 1), 0);
    // The call takes no flow control argument; the job's protocol decides it.
    ASSERT_EQ(SetSerialSpeed(*job, c.baud), 0);
    EXPECT_EQ(GetLineSpeed(pty.master()), c.baud);
    EXPECT_EQ((MasterSees().c_iflag & (IXON | IXOFF)) != 0, c.xon);
    // The next round opens the same device and would be refused while this job held it.
    ReleaseAccessJob(*job);
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

// Flow control is off here, because with it on the terminal would swallow the 0x13 in the reply as
// a stop signal instead of passing it on as data.
TEST_F(SerialJobTest, BytesBothWaysAndAllOfThemInTheTrace) {
  auto job = Job(pty.slavePath(), kProtocolMlr);
  ASSERT_EQ(OpenSerialPort(*job, 19200, 0), 0);

  ASSERT_EQ(WriteSerialText(*job, "$PBRSNP,*21\r\n"), 0);
  const std::uint8_t bytes[] = {0x11, 0x00, 0xFF, 0x0A};
  ASSERT_EQ(WriteSerialBytes(*job, bytes, sizeof bytes), 0);
  // 13 characters of text plus 4 bytes. The explicit length keeps the string from ending at the
  // zero byte.
  EXPECT_EQ(pty.Receive(17), std::string("$PBRSNP,*21\r\n\x11\x00\xFF\n", 17));

  const std::string reply = std::string("$PBRSNP,Competino,Anna,12345,1.2*5C\r\n\x00\x13\xFE", 40);
  pty.Send(reply);
  EXPECT_EQ(ReadAll(*job), reply);

  // Text and received data go into the trace unchanged, while bytes written with WriteSerialBytes
  // appear as a line of hex. Everything stands in the order it crossed the line.
  EXPECT_EQ(job->trace->Contents(), "$PBRSNP,*21\r\n" + std::string(" 11 00 FF 0A\r\n") + reply);
}

TEST_F(SerialJobTest, ReadsCollectUpToTheirSizeAndTimeOutEmpty) {
  auto job = Job(pty.slavePath(), kProtocolMlr);
  ASSERT_EQ(OpenSerialPort(*job, 57600, 0), 0);
  std::uint8_t buf[100];
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), 0);  // nothing arrives

  pty.Send(std::string(250, 'b'));
  // A read returns at most the buffer size and leaves the rest queued: 250 bytes come as 100, 100
  // and 50, then an empty read.
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), 100);
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), 100);
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), 50);
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), 0);
}

TEST_F(SerialJobTest, OpenAndSpeedChangeDropWhatWaitedOnTheLine) {
  pty.Send("noise before the open");
  auto job = Job(pty.slavePath(), kProtocolLogIt);
  ASSERT_EQ(OpenSerialPort(*job, 57600, 0), 0);
  EXPECT_EQ(ReadAll(*job), "");

  pty.Send("stale");
  // Gives the bytes time to reach the slave's input queue; any that arrived after the purge would
  // be read as fresh data.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(SetSerialSpeed(*job, 115200), 0);
  EXPECT_EQ(ReadAll(*job), "");
  pty.Send("fresh");
  EXPECT_EQ(ReadAll(*job), "fresh");
}

TEST_F(SerialJobTest, HangUpIsAReadFailure) {
  auto job = Job(pty.slavePath(), kProtocolMlr);
  ASSERT_EQ(OpenSerialPort(*job, 57600, 0), 0);
  pty.CloseMaster();
  std::uint8_t buf[100];
  // A lost line gives -1, unlike a silent one, which gives 0.
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), -1);
}

TEST_F(SerialJobTest, SecondOpenerIsRefusedUntilTheFirstLetsGo) {
  auto first = Job(pty.slavePath());
  ASSERT_EQ(OpenSerialPort(*first, 57600, 1), 0);

  auto second = Job(pty.slavePath());
  // Three attempts give three countdown texts, followed by the final refusal as a fourth status.
  second->connectAttempts = 3;
  EXPECT_EQ(OpenSerialPort(*second, 57600, 1), -1);
  const std::string refused = "Could not open serial port (sure it's the right one ?)";
  EXPECT_EQ(ui.StatusHistory(),
            (std::vector<std::string>{"Connecting to GPS (3)", "Connecting to GPS (2)", "Connecting to GPS (1)",
                                      refused + ": " + pty.slavePath() + ": Device or resource busy"}));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, refused + ": Device or resource busy");
  EXPECT_EQ(ui.Boxes()[0].caption, "Connecting to GPS on " + pty.slavePath());
  EXPECT_FALSE(second->port->IsOpen());

  ReleaseAccessJob(*first);
  // The refused job stays usable: the same object opens the port once the holder has released it.
  EXPECT_EQ(OpenSerialPort(*second, 57600, 1), 0);
}

TEST_F(SerialJobTest, ComNameFromThePortsGroupReachesTheDevice) {
  settings.groups["ports"]["COM9"] = pty.slavePath();
  auto job = Job("COM9");
  ASSERT_EQ(OpenSerialPort(*job, 57600, 1), 0);
  ASSERT_EQ(WriteSerialText(*job, "hello"), 0);
  EXPECT_EQ(pty.Receive(5), "hello");
  // The cast holds because this job was built without a link factory, so its link is the real
  // serial one.
  EXPECT_EQ(static_cast<SerialLink&>(*job->port).device(), pty.slavePath());
}

// --- the retry loop and its texts, on a scripted link ---

TEST_F(SerialJobTest, OpenRetriesThirtyTimesByDefaultCountingDown) {
  auto log = std::make_shared<FakeLink::Log>();
  // A negative count keeps every attempt failing, however many are made.
  log->openFailures = -1;
  auto job = FakeJob(log);
  EXPECT_EQ(OpenSerialPort(*job, 57600, 1), -1);
  const auto history = ui.StatusHistory();
  // Thirty countdown texts, from 30 down to 1, plus the final error.
  ASSERT_EQ(history.size(), 31u);
  EXPECT_EQ(history.front(), "Connecting to GPS (30)");
  EXPECT_EQ(history[29], "Connecting to GPS (1)");
  EXPECT_EQ(log->opened.size(), 30u);
  EXPECT_EQ(log->opened[0], "COM3");
  // A link without devices of its own is named by the port name.
  EXPECT_EQ(ui.Status(), "Could not open serial port (sure it's the right one ?): COM3: Device or resource busy");
}

TEST_F(SerialJobTest, OpenThatSucceedsLaterSetsTheLineAndPurgesOnce) {
  auto log = std::make_shared<FakeLink::Log>();
  log->openFailures = 2;
  auto job = FakeJob(log);
  EXPECT_EQ(OpenSerialPort(*job, 57600, 1), 0);
  EXPECT_EQ(log->opened.size(), 3u);
  // The two failed attempts must not touch the line: one setting and one purge, both after the
  // third open succeeds.
  EXPECT_EQ(log->lines, (std::vector<std::pair<int, bool>>{{57600, true}}));
  EXPECT_EQ(log->purges, 1);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SerialJobTest, AbortDuringTheOpenLoopIsOnlyAStatus) {
  auto log = std::make_shared<FakeLink::Log>();
  log->openFailures = -1;
  auto job = FakeJob(log);
  // So many attempts that the loop cannot run out before the abort arrives.
  job->connectAttempts = 1000000;
  std::thread aborter([&] {
    // Two status texts prove that the loop is already retrying, so the abort hits it midway and
    // not before its start.
    WaitUntil([&] { return ui.StatusHistory().size() >= 2; });
    job->abort = 1;
  });
  EXPECT_EQ(OpenSerialPort(*job, 57600, 1), -1);
  aborter.join();
  EXPECT_EQ(ui.Status(), "Transfer aborted");
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SerialJobTest, PortThatCannotBeSetUpIsClosedAndNotRetried) {
  auto log = std::make_shared<FakeLink::Log>();
  log->setLineResult = ByteLink::kLineSetFailed;
  auto job = FakeJob(log);
  EXPECT_EQ(OpenSerialPort(*job, 57600, 1), -1);
  // The open itself succeeded, so the failure lies in the line setup. That ends the attempt at
  // once, where a failed open would be repeated.
  EXPECT_EQ(log->opened.size(), 1u);
  EXPECT_FALSE(log->open);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Error while initialising port: Input/output error");
  EXPECT_EQ(ui.Status(), "Error while initialising port: COM3: Input/output error");
  EXPECT_EQ(ui.Boxes()[0].caption, "Connecting to GPS on COM3");
}

// A port that is not there: the device the name stands for and the
// system's reason, in the box (the device in its caption), on the status
// line and to the notify window.
TEST_F(SerialJobTest, AMissingDeviceIsNamedWithTheSystemsReason) {
  access_test::TempDir dev;
  const std::string missing = dev / "ttyUSB9";
  const std::string bare = dev / "ttyUSB4";
  const struct {
    const char* name;
    std::string portName;
    std::string mapped;  // the [ports] group's COM9, "" for none
    std::string caption;
    std::string device;
  } cases[] = {
      {"a device path", missing, "", "Connecting to GPS on " + missing, missing},
      {"COM9 from the ports group", "COM9", missing, "Connecting to GPS on COM9 (" + missing + ")", missing},
      {"the long form of COM9", "\\\\.\\COM9", bare, "Connecting to GPS on \\\\.\\COM9 (" + bare + ")", bare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.ClearRecords();
    // Clears the mapping of the previous case, which would otherwise still apply to COM9.
    settings.groups["ports"].clear();
    if (!c.mapped.empty()) settings.groups["ports"]["COM9"] = c.mapped;
    // A new sink for each case, so that its texts can be compared as a whole.
    auto notify = std::make_shared<RecordingSink>();
    jobs.SetNotifySink(notify);
    auto job = Job(c.portName);
    job->connectAttempts = 2;
    EXPECT_EQ(OpenSerialPort(*job, 57600, 1), -1);
    const std::string text =
        "Could not open serial port (sure it's the right one ?): " + c.device + ": No such file or directory";
    ASSERT_EQ(ui.Boxes().size(), 1u);
    // The caption names the device, so the box keeps room for the reason.
    EXPECT_EQ(ui.Boxes()[0].text, "Could not open serial port (sure it's the right one ?): No such file or directory");
    EXPECT_EQ(ui.Boxes()[0].caption, c.caption);
    EXPECT_EQ(ui.Status(), text);
    // The notify window gets just the final error, not the countdown of the two attempts.
    EXPECT_EQ(notify->Texts(), std::vector<std::string>{text});
    jobs.SetNotifySink(nullptr);
  }
}

TEST_F(SerialJobTest, SpeedChangeFailuresNameTheirStep) {
  struct Case {
    int setLine;
    int purge;
    const char* text;
  } cases[] = {
      {ByteLink::kLineGetFailed, 0, "Error getting COM port state"},
      {ByteLink::kLineSetFailed, 0, "Error setting COM port state"},
      {0, EIO, "Error purging COM port buffers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ui.ClearRecords();
    auto log = std::make_shared<FakeLink::Log>();
    auto job = FakeJob(log);
    ASSERT_EQ(OpenSerialPort(*job, 9600, 0), 0);
    // Set after the open has succeeded, so the failure strikes the speed change alone. The link
    // reads its results from the shared log at the time of the call.
    log->setLineResult = c.setLine;
    log->purgeResult = c.purge;
    EXPECT_EQ(SetSerialSpeed(*job, 38400), -1);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, c.text);
    EXPECT_EQ(ui.Boxes()[0].caption, "Initialising COM port");
  }
}

// The job has a link from the start, but nothing has opened it. The refused write still shows in
// the trace, so the trace tells what a routine tried to send and not what reached the device.
TEST_F(SerialJobTest, ClosedPortFailsReadsAndWritesButStillTracesWrites) {
  auto job = Job(pty.slavePath());
  std::uint8_t buf[10];
  EXPECT_EQ(ReadSerialChunk(*job, buf, sizeof buf), -1);
  EXPECT_EQ(WriteSerialText(*job, "x"), -1);
  EXPECT_EQ(SetSerialSpeed(*job, 57600), -1);
  EXPECT_TRUE(ui.Saw("Error getting COM port state"));
  EXPECT_EQ(job->trace->Contents(), "x");
}

}  // namespace
}  // namespace kx
