// The command server against real TCP clients on 127.0.0.1: the accept
// and read rules, the commands' errors as the client hears them, the
// track choice and abort while a job waits, several downloads at once
// from the demo instruments, and clients that go away or never read.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "devices/device_test_support.h"
#include "devices/garmin/garmin_usb_sim.h"
#include "devices/flytec/flytec_test_support.h"
#include "server/server_test_support.h"
#include "sim/flymaster_sim.h"
#include "sim/flytec_sim.h"
#include "sim/garmin_records.h"
#include "sim/sim_process.h"

namespace kx {
namespace {

using server_test::Client;
using server_test::DecodeError;
using server_test::ServerRig;
using server_test::WaitFor;

std::string SmallFlight(int n, int hour) { return flytec_test::SmallFlight(n, hour); }

// A Flytec instrument with three tracks on a pseudo-terminal.
sim::FlytecConfig ThreeTracks() {
  sim::FlytecConfig c;
  c.log = nullptr;
  c.recordings = {{"first", SmallFlight(30, 10)}, {"second", SmallFlight(40, 12)}, {"third", SmallFlight(25, 14)}};
  return c;
}

sim::FlymasterConfig TwoFlymasterTracks() {
  sim::FlymasterConfig c;
  c.log = nullptr;
  c.recordings = {{"one", SmallFlight(20, 9)}, {"two", SmallFlight(30, 11)}};
  return c;
}

int CountStarting(const std::vector<std::string>& messages, std::string_view prefix) {
  int n = 0;
  for (const auto& m : messages) n += m.rfind(prefix, 0) == 0;
  return n;
}
std::string Joined(const std::vector<std::string>& messages) {
  std::string all;
  for (const auto& m : messages) all += "[" + m + "]";
  return all;
}

TEST(CommandServer, PortZeroChoosesAPortAndStartRefusesTwice) {
  ServerRig rig;
  const int port = rig.Listen();
  EXPECT_GT(port, 0);
  ASSERT_FALSE(rig.StatusLines().empty());
  EXPECT_EQ(rig.StatusLines().front(), "Listening on port " + std::to_string(port));
  EXPECT_EQ(rig.server->Start("127.0.0.1", 0), "Server already started");

  // A second server on the same port is told why it cannot listen.
  ServerRig second;
  EXPECT_EQ(second.server->Start("127.0.0.1", port), "bind() returned WSAEADDRINUSE");
  EXPECT_FALSE(second.server->Listening());
  EXPECT_EQ(second.server->Start("no address", 0), "Bad listen address");
}

TEST(CommandServer, DecodeAndStartErrorsReachTheClientAndTheSessionStays) {
  ServerRig rig;
  Client c(rig.Listen());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(WaitFor([&] { return rig.server->Rows()[0].status == "Waiting for command"; }));
  EXPECT_EQ(rig.server->Rows()[0].address, "127.0.0.1");

  const std::string notAFile = (std::filesystem::temp_directory_path() / ("kx-server-plain-file-" + std::to_string(::getpid()))).string();
  std::ofstream(notAFile) << "not a terminal\n";
  struct Case {
    std::string command;
    std::string reply;
  };
  const Case cases[] = {
      {"$Kestrix /gps=iqcompeo /com=3x", DecodeError("Bad COM port value")},
      {"$Kestrix /gps=IQCOMPEO /com=3", DecodeError("Unrecognized GPS type")},
      {"hello", DecodeError("$Kestrix Error Bad command identifier")},
      {"$Kestrix /com=3", DecodeError("Missing GPS protocol")},
      {"$Kestrix /gps=iqcompeo", DecodeError("Missing/bad COM port")},
      {"$Kestrix /gps=iqcompeo /com=0", DecodeError("Missing/bad COM port")},
      {"$Kestrix /gps=magellan /com=1", DecodeError("GPS protocol not supported")},
      {"$Kestrix /gps=logit /com=1", DecodeError("GPS protocol not supported")},
      {"$Kestrix /gps=garmin /port=" + notAFile, DecodeError("Not a serial port: " + notAFile)},
      {"$Kestrix /gps=garmin /port=relative/path", DecodeError("Missing/bad COM port")},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(c.Command(k.command));
    EXPECT_EQ(c.Next(), k.reply) << k.command;
  }
  EXPECT_EQ(rig.server->SessionCount(), 1) << "a refused command leaves the session waiting";
  EXPECT_EQ(rig.server->RunningJobCount(), 0);
  std::filesystem::remove(notAFile);
}

TEST(CommandServer, AJobsErrorReachesTheClientAndTheConnectionCloses) {
  ServerRig rig(50);  // the port's open attempts pass quickly
  rig.MapPort(7, "/dev/kx-no-such-port");
  Client c(rig.Listen());
  ASSERT_TRUE(c.Command("$Kestrix /gps=flymaster /com=7"));
  const std::vector<std::string> heard = c.UntilClosed();
  EXPECT_TRUE(c.closed()) << Joined(heard);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "$Kestrix Product ");
  EXPECT_EQ(CountStarting(heard, "$Kestrix Error "), 1) << Joined(heard);
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 0; }));
  EXPECT_EQ(rig.server->Rows()[0].status, "Closed");
  EXPECT_NE(rig.Log().find("job ended: failed"), std::string::npos) << rig.Log();
}

TEST(CommandServer, ACommandWithoutItsNulWaitsForTheNextText) {
  ServerRig rig;
  Client c(rig.Listen());
  // Executed alone this would be refused for its missing port.
  ASSERT_TRUE(c.SendRaw("$Kestrix /gps=magellan"));
  ASSERT_TRUE(c.Command(" /com=1"));
  EXPECT_EQ(c.Next(), DecodeError("GPS protocol not supported"));

  // Several commands in one segment, each answered in order.
  constexpr char kTwo[] = "$Kestrix /com=1\0$Kestrix /gps=dsx /com=2\0";
  ASSERT_TRUE(c.SendRaw(std::string(kTwo, sizeof kTwo - 1)));
  EXPECT_EQ(c.Next(), DecodeError("Missing GPS protocol"));
  EXPECT_EQ(c.Next(), DecodeError("GPS protocol not supported"));

  // A command that outgrows the buffer is dropped up to the next line
  // feed; what follows is a command of its own.
  ASSERT_TRUE(c.SendRaw(std::string(150, 'x') + "junk\n"));
  ASSERT_TRUE(c.Command("$Kestrix /gps=mtk /com=1"));
  EXPECT_EQ(c.Next(), DecodeError("GPS protocol not supported"));

  // Its NUL is answered, so a client waiting for the reply is not left
  // waiting; the longest command that fits is still taken.
  ASSERT_TRUE(c.Command("$Kestrix /gps=mtk /com=1 " + std::string(100, ' ')));
  EXPECT_EQ(c.Next(), DecodeError("Command longer than 99 characters"));
  const std::string longest = "$Kestrix /gps=mtk /com=1";
  ASSERT_TRUE(c.Command(longest + std::string(99 - longest.size(), ' ')));
  EXPECT_EQ(c.Next(), DecodeError("GPS protocol not supported"));
  EXPECT_FALSE(c.Next(std::chrono::milliseconds(300))) << "one reply each";
}

TEST(CommandServer, AnEleventhConnectionIsRejected) {
  ServerRig rig;
  const int port = rig.Listen();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kSessionSlots; ++i) {
    clients.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(clients.back()->connected());
  }
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == kSessionSlots; }));
  Client eleventh(port);
  EXPECT_EQ(eleventh.Next(), std::string(kNewConnectionRejected));
  EXPECT_FALSE(eleventh.Next(std::chrono::seconds(10))) << "and closed";
  EXPECT_TRUE(eleventh.closed());

  // A slot given back takes the next one.
  clients[3]->Close();
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == kSessionSlots - 1; }));
  EXPECT_EQ(rig.server->Rows()[3].status, "Connection gracefully closed");
  Client again(port);
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == kSessionSlots; }));
  EXPECT_EQ(rig.server->Rows()[3].status, "Waiting for command");
  ASSERT_TRUE(again.Command("$Kestrix /com=1"));
  EXPECT_EQ(again.Next(), DecodeError("Missing GPS protocol"));
}

TEST(CommandServer, AnAddressOutsideTheAllowListIsRefusedWithAReason) {
  ServerRig rig(5, "127.0.0.2, 10.0.0.0/8");
  Client c(rig.Listen());
  const auto m = c.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rfind(std::string(kNewConnectionRejected) + "\n", 0), 0u) << *m;
  EXPECT_NE(m->find("127.0.0.1 is not allowed"), std::string::npos) << *m;
  EXPECT_FALSE(c.Next(std::chrono::seconds(10)));
  EXPECT_EQ(rig.server->SessionCount(), 0);
}

// A Flytec download through a session: the track list, the choice of the
// second entry, the port-in-use rule for a second session naming the same
// device another way, the texts the client hears, and the close.
TEST(CommandServer, TrackChoiceDownloadsTheChosenSlotAndThePortIsTakenMeanwhile) {
  sim::FlytecSimulator instrument(ThreeTracks());
  instrument.Start();
  ServerRig rig;
  rig.MapPort(3, instrument.DevicePath());
  const int port = rig.Listen();
  Client first(port);
  ASSERT_TRUE(first.Command("$Kestrix /gps=iqcompeo /com=3"));
  std::vector<std::string> before;
  const auto list = first.NextStarting("$Kestrix TrackList ", &before);
  ASSERT_TRUE(list) << Joined(before) << rig.Log();
  EXPECT_EQ(rig.server->Rows()[0].status, "Executing command");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front(), "$Kestrix Product ") << "the job clears the product line first";
  EXPECT_GE(CountStarting(before, "$Kestrix Product COMPEO+"), 1) << Joined(before);
  EXPECT_EQ(CountStarting(before, "$Kestrix Error"), 0) << Joined(before);
  // Three entries "start,duration", the first slot first.
  const std::string entries = list->substr(std::string("$Kestrix TrackList ").size());
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 2) << entries;
  EXPECT_EQ(std::count(entries.begin(), entries.end(), ','), 3) << entries;

  Client second(port);
  for (const std::string& command : std::vector<std::string>{
           "$Kestrix /gps=iqcompeo /com=3", "$Kestrix /gps=flymaster /port=" + instrument.DevicePath()}) {
    ASSERT_TRUE(second.Command(command));
    EXPECT_EQ(second.Next(), DecodeError("COM port is used by another session")) << command;
  }
  ASSERT_TRUE(first.Command("$Kestrix /track=300"));
  EXPECT_EQ(first.Next(), DecodeError("Track number 300 is above 255"));

  ASSERT_TRUE(first.Command("$Kestrix /track=2"));
  const std::vector<std::string> rest = first.UntilClosed();
  EXPECT_TRUE(first.closed()) << Joined(rest);
  EXPECT_EQ(CountStarting(rest, "$Kestrix Error"), 0) << Joined(rest);
  EXPECT_GE(CountStarting(rest, "$Kestrix Status "), 1) << Joined(rest);
  // Only the second slot was asked for.
  int trackRequests = 0;
  for (const std::string& r : instrument.Requests()) trackRequests += r.rfind("$PBRTR,", 0) == 0;
  EXPECT_EQ(trackRequests, 1) << Joined(instrument.Requests());
  EXPECT_NE(Joined(instrument.Requests()).find("PBRTR,01"), std::string::npos) << Joined(instrument.Requests());
  ASSERT_TRUE(WaitFor([&] { return rig.server->Rows()[0].status == "Closed"; })) << rig.Log();
  EXPECT_NE(rig.Log().find("job ended: downloaded"), std::string::npos) << rig.Log();
  EXPECT_TRUE(instrument.ProtocolErrors().empty()) << Joined(instrument.ProtocolErrors());

  // With the first job gone the port is free for the second session.
  EXPECT_EQ(rig.server->RunningJobCount(), 0);
  ASSERT_TRUE(second.Command("$Kestrix /gps=iqcompeo /com=3"));
  ASSERT_TRUE(second.NextStarting("$Kestrix TrackList "));
  ASSERT_TRUE(second.Command("$Kestrix /abort=1"));
  second.UntilClosed();
  EXPECT_TRUE(second.closed());
  instrument.Stop();
}

TEST(CommandServer, TrackZeroOrAbortEndTheWaitingJob) {
  sim::FlytecSimulator instrument(ThreeTracks());
  instrument.Start();
  for (const char* stop : {"$Kestrix /track=0", "$Kestrix /abort=1"}) {
    SCOPED_TRACE(stop);
    ServerRig rig;
    rig.MapPort(3, instrument.DevicePath());
    Client c(rig.Listen());
    ASSERT_TRUE(c.Command("$Kestrix /gps=iqcompeo /com=3"));
    ASSERT_TRUE(c.NextStarting("$Kestrix TrackList ")) << rig.Log();
    // Another abort value does not stop it.
    ASSERT_TRUE(c.Command("$Kestrix /abort=2"));
    ASSERT_TRUE(c.Command(stop));
    const std::vector<std::string> rest = c.UntilClosed();
    EXPECT_TRUE(c.closed());
    for (const std::string& m : rest) EXPECT_EQ(m.rfind("$Kestrix Status ", 0), 0u) << m;
    ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 0; }));
    EXPECT_NE(rig.Log().find("job ended: failed"), std::string::npos) << rig.Log();
  }
  int trackRequests = 0;
  for (const std::string& r : instrument.Requests()) trackRequests += r.rfind("$PBRTR,", 0) == 0;
  EXPECT_EQ(trackRequests, 0) << "no track was fetched";
  instrument.Stop();
}

TEST(CommandServer, AClientThatDisconnectsMidDownloadAbortsTheJob) {
  // A long track on a slow line, so the download is still running when
  // the client goes.
  sim::FlytecConfig config;
  config.log = nullptr;
  config.paceBaud = 9600;
  config.recordings = {{"long", SmallFlight(3000, 10)}};
  sim::FlytecSimulator instrument(std::move(config));
  instrument.Start();
  ServerRig rig;
  rig.MapPort(5, instrument.DevicePath());
  const int threadsBefore = device_test::ThreadCount();
  {
    Client c(rig.Listen());
    ASSERT_TRUE(c.Command("$Kestrix /gps=iqcompeo /com=5"));
    ASSERT_TRUE(c.NextStarting("$Kestrix TrackList ")) << rig.Log();
    ASSERT_TRUE(c.Command("$Kestrix /track=1"));
    // Wait until points arrive, then go.
    ASSERT_TRUE(WaitFor([&] { return instrument.SentBytes().find("\nB") != std::string::npos; })) << rig.Log();
  }
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 0; }, std::chrono::seconds(120))) << rig.Log();
  EXPECT_NE(rig.Log().find("Halting"), std::string::npos) << rig.Log();
  EXPECT_NE(rig.Log().find("job ended: failed"), std::string::npos) << rig.Log();
  EXPECT_EQ(rig.server->Rows()[0].status, "Closed");
  EXPECT_LT(instrument.SentBytes().size(), instrument.SlotText(0).size()) << "the download stopped early";
  EXPECT_EQ(device_test::OpenFilesOn(instrument.DevicePath()), 0) << "the port is closed";
  // The job's thread ends just after it has let its session go.
  EXPECT_TRUE(WaitFor([&] { return device_test::ThreadCount() <= threadsBefore + 1; }))
      << "the job's thread is gone (the loop's remains): " << device_test::ThreadCount() << " threads";
  instrument.Stop();
}

// The three families the server drives, each on its own session and port,
// all at once.
TEST(CommandServer, ThreeSessionsDownloadFromThreeInstrumentsAtOnce) {
  sim::FlytecSimulator flytec(ThreeTracks());
  flytec.Start();
  sim::FlymasterSimulator flymaster(TwoFlymasterTracks());
  flymaster.Start();
  const std::string igc = (std::filesystem::temp_directory_path() / ("kx-server-garmin-" + std::to_string(::getpid()) + ".igc")).string();
  std::ofstream(igc) << SmallFlight(60, 8);
  simtest::Child garmin({"garmin", "--igc", igc});
  const std::string garminDevice = simtest::Child::ReadLine(garmin.out);
  ASSERT_EQ(garminDevice.rfind("/dev/", 0), 0u) << garminDevice;

  ServerRig rig;
  rig.MapPort(3, flytec.DevicePath());
  rig.MapPort(12, flymaster.DevicePath());
  const int port = rig.Listen();
  Client a(port), b(port), c(port);
  ASSERT_TRUE(a.Command("$Kestrix /gps=iqcompeo /com=3"));
  ASSERT_TRUE(b.Command("$Kestrix /gps=flymaster /com=12"));
  ASSERT_TRUE(c.Command("$Kestrix /gps=garmin /port=" + garminDevice));
  ASSERT_TRUE(WaitFor([&] { return rig.server->RunningJobCount() == 3; }, std::chrono::seconds(30))) << rig.Log();

  std::vector<std::string> aBefore, bBefore;
  const auto aList = a.NextStarting("$Kestrix TrackList ", &aBefore);
  ASSERT_TRUE(aList) << Joined(aBefore) << rig.Log();
  const auto bList = b.NextStarting("$Kestrix TrackList ", &bBefore);
  ASSERT_TRUE(bList) << Joined(bBefore) << rig.Log();
  EXPECT_EQ(std::count(bList->begin(), bList->end(), '\n'), 1) << *bList;
  ASSERT_TRUE(a.Command("$Kestrix /track=3"));
  ASSERT_TRUE(b.Command("$Kestrix /track=1"));

  for (Client* client : {&a, &b, &c}) {
    const std::vector<std::string> rest = client->UntilClosed();
    EXPECT_TRUE(client->closed()) << Joined(rest);
    EXPECT_EQ(CountStarting(rest, "$Kestrix Error"), 0) << Joined(rest) << rig.Log();
    EXPECT_GE(CountStarting(rest, "$Kestrix Status "), 1) << Joined(rest);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 0; })) << rig.Log();
  const std::string log = rig.Log();
  std::size_t downloads = 0;
  for (std::size_t at = log.find("job ended: downloaded"); at != std::string::npos;
       at = log.find("job ended: downloaded", at + 1)) {
    ++downloads;
  }
  EXPECT_EQ(downloads, 3u) << log;
  EXPECT_EQ(rig.state.track.count(), 0u) << "nothing a session downloads is kept";
  EXPECT_TRUE(flytec.ProtocolErrors().empty()) << Joined(flytec.ProtocolErrors());
  flytec.Stop();
  flymaster.Stop();
  std::filesystem::remove(igc);
}

// One USB Garmin at a time: while a session's unit has fallen silent
// mid-track, another session is refused; a unit that answers downloads.
TEST(CommandServer, GarminUsbSessionsTakeTheUsbPortInTurn) {
  const auto unit = [](std::optional<unsigned> silentAfter) {
    sim::GarminUnit u;
    u.trackType = 301;
    u.tracks = {sim::ReadIgcTrack(SmallFlight(200, 10), "small", "SMALL")};
    sim::GarminUsbConfig config;
    config.silentAfter = silentAfter;
    return std::make_shared<sim::GarminUsbUnit>(std::move(u), std::move(config));
  };
  {
    ServerRig rig;
    rig.state.jobs.SetUsbDeviceSource(std::make_shared<garmin_test::SimUsbSource>(unit(30)));
    const int port = rig.Listen();
    Client first(port), second(port);
    ASSERT_TRUE(first.Command("$Kestrix /gps=garminusb"));
    ASSERT_TRUE(WaitFor([&] { return rig.server->RunningJobCount() == 1; })) << rig.Log();
    ASSERT_TRUE(second.Command("$Kestrix /gps=garminusb"));
    EXPECT_EQ(second.Next(), DecodeError("USB port is used by another session")) << rig.Log();
    ASSERT_TRUE(first.Command("$Kestrix /abort=1"));
    first.UntilClosed();
    EXPECT_TRUE(first.closed());
  }
  ServerRig rig;
  rig.state.jobs.SetUsbDeviceSource(std::make_shared<garmin_test::SimUsbSource>(unit(std::nullopt)));
  Client c(rig.Listen());
  ASSERT_TRUE(c.Command("$Kestrix /gps=garminusb"));
  const std::vector<std::string> heard = c.UntilClosed();
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(CountStarting(heard, "$Kestrix Error"), 0) << Joined(heard) << rig.Log();
  EXPECT_GE(CountStarting(heard, "$Kestrix Product Demo GPS"), 1) << Joined(heard);
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 0; }));
  EXPECT_NE(rig.Log().find("job ended: downloaded"), std::string::npos) << rig.Log();
}

// A client that stops reading holds neither the loop nor its job for long:
// once a send has waited its time-out, the job is aborted and the session
// ends, and the other sessions are answered all along.
TEST(CommandServer, AClientThatStopsReadingCannotHoldItsJob) {
  sim::FlytecSimulator instrument(ThreeTracks());
  instrument.Start();
  ServerRig rig;
  rig.server->SetSendTimeout(std::chrono::milliseconds(300));
  rig.MapPort(3, instrument.DevicePath());
  const int port = rig.Listen();
  Client stuck(port, 1024);
  ASSERT_TRUE(stuck.Command("$Kestrix /gps=iqcompeo /com=3"));
  ASSERT_TRUE(WaitFor([&] { return rig.server->RunningJobCount() == 1; })) << rig.Log();
  // Each refused track number is answered; the client reads none of them.
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += std::string("$Kestrix /track=999") + '\0';
  // Sent until the job has failed, not longer: under the sanitizers every
  // command the server must still read costs.
  std::atomic<bool> failed{false};
  std::thread sender([&] {
    for (int round = 0; round < 20 && !failed.load() && rig.server->SessionCount() > 0; ++round) {
      stuck.SendRaw(flood);
    }
  });
  const bool jobFailed = WaitFor([&] { return rig.Log().find("job ended: failed") != std::string::npos; },
                                 std::chrono::seconds(120));
  failed.store(true);
  if (!jobFailed) sender.join();
  ASSERT_TRUE(jobFailed) << rig.Log().substr(0, 2000);
  Client other(port);
  ASSERT_TRUE(other.Command("$Kestrix /com=1"));
  EXPECT_EQ(other.Next(std::chrono::seconds(30)), DecodeError("Missing GPS protocol"));
  sender.join();
  EXPECT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 1; })) << "only the other client is left";
  instrument.Stop();
}

TEST(CommandServer, CloseAbortsRunningJobsAndClosesIdleSessions) {
  sim::FlytecSimulator instrument(ThreeTracks());
  instrument.Start();
  ServerRig rig;
  rig.MapPort(3, instrument.DevicePath());
  const int port = rig.Listen();
  Client busy(port), idle(port);
  ASSERT_TRUE(busy.Command("$Kestrix /gps=iqcompeo /com=3"));
  ASSERT_TRUE(busy.NextStarting("$Kestrix TrackList "));
  ASSERT_TRUE(WaitFor([&] { return rig.server->SessionCount() == 2; }));
  rig.StopLoop();
  EXPECT_TRUE(rig.server->Shutdown(std::chrono::seconds(60)));
  EXPECT_FALSE(rig.server->Listening());
  EXPECT_EQ(rig.server->SessionCount(), 0);
  EXPECT_FALSE(idle.Next(std::chrono::seconds(10)));
  EXPECT_TRUE(idle.closed());
  busy.UntilClosed();
  EXPECT_TRUE(busy.closed());
  Client late(port);
  EXPECT_FALSE(late.connected()) << "nobody listens any more";
  instrument.Stop();
}

// Random and oversized lines with NULs inside: the server stays up and
// answers each command exactly once (one too long for its buffer with
// "Command longer than 99 characters").
TEST(CommandServer, CommandFuzz) {
  ServerRig rig;
  Client c(rig.Listen());
  std::mt19937 random(20261219);
  const std::vector<std::string> pieces = {
      "$Kestrix ", "/", "=", "\"", " ", "gps", "com", "track", "abort", "port", "magellan", "mtk",
      "IQCOMPEO", "3", "0", "99999999999", "x", "\n", "\r", "\t", "$kestrix", "/dev/null"};
  int expected = 0;
  std::size_t held = 0;  // bytes in the server's command buffer
  bool full = false;
  std::string wire;
  for (int i = 0; i < 400; ++i) {
    std::string command;
    const int parts = static_cast<int>(random() % 12);
    for (int p = 0; p < parts; ++p) command += pieces[random() % pieces.size()];
    if (random() % 10 == 0) command += std::string(random() % 300, static_cast<char>('a' + random() % 26));
    if (random() % 8 == 0) {
      for (int k = 0; k < 5; ++k) command.push_back(static_cast<char>(random() % 256));  // NULs too
    }
    command.push_back('\0');
    // What the buffer makes of it: a NUL completes a command while the
    // buffer has room; a full buffer drops bytes until a line feed or a NUL.
    std::size_t h = held;
    bool f = full;
    std::string current = wire.substr(wire.size() - std::min(wire.size(), h));
    std::vector<std::string> completed;
    int overlong = 0;
    for (char ch : command) {
      if (!f) {
        ++h;
        current.push_back(ch);
        if (ch == '\0') {
          current.pop_back();
          completed.push_back(current);
          current.clear();
          h = 0;
        } else if (h == 100) {
          f = true;
        }
      } else if (ch == '\n' || ch == '\0') {
        // A NUL ends the command that did not fit with its own reply.
        if (ch == '\0') ++overlong;
        f = false;
        h = 0;
        current.clear();
      }
    }
    // Never a command that could start a job: that would end the session.
    bool startsJob = false;
    for (const std::string& done : completed) {
      const DecodedNetworkCommand d = DecodeNetworkCommand(done);
      startsJob = startsJob || (d.ok() && d.command.protocolId);
    }
    if (startsJob) continue;
    expected += static_cast<int>(completed.size()) + overlong;
    held = h;
    full = f;
    wire += command;
  }
  // Sent in pieces of every size, the reader's segments falling anywhere.
  for (std::size_t at = 0; at < wire.size();) {
    const std::size_t n = std::min<std::size_t>(wire.size() - at, 1 + random() % 700);
    ASSERT_TRUE(c.SendRaw(std::string_view(wire).substr(at, n)));
    at += n;
  }
  ASSERT_GT(expected, 100);
  int replies = 0;
  for (; replies < expected; ++replies) {
    const auto m = c.Next(std::chrono::seconds(30));
    ASSERT_TRUE(m) << replies << " of " << expected;
    EXPECT_EQ(m->rfind("$Kestrix Error Decode network command\n", 0), 0u) << *m;
  }
  EXPECT_FALSE(c.Next(std::chrono::milliseconds(300))) << "one reply per command";
  // Still serving.
  if (full) {
    ASSERT_TRUE(c.SendRaw("\n"));
  }
  ASSERT_TRUE(c.Command("$Kestrix /com=1"));
  EXPECT_EQ(c.Next(), DecodeError("Missing GPS protocol"));
}

}  // namespace
}  // namespace kx
