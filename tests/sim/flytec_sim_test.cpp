/*
 * Plays the host side of a serial line against a running FlytecSimulator and checks the bytes that
 * come back. A test fills a FlytecConfig, hands it to Running, which starts the simulator, and
 * opens a SerialClient on DevicePath(). Expected replies are built with Frame or taken from the
 * simulator's own texts, such as SlotText. Silence marks the end of a reply, so the quiet times
 * given to ReadUntilQuiet must fit the configured pace and stalls. ProtocolErrors() grows across
 * openings of the line, so its entries are indexed in the order they were caused.
 */
#include "sim/flytec_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "sim/sim_client.h"
#include "waypoints/waypoint.h"

namespace kx::sim {
namespace {

using simtest::Frame;
using simtest::Sentence;
using simtest::SerialClient;

std::string TestFile(const char* name) {
  return ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name).value();
}

// A small flight of n fixes one second apart from 12:00:00, long date header.
std::string SmallFlight(int n, int hour = 12) {
  std::string s = "AXXXABCDEF\r\nHFDTEDATE:150619,01\r\n";
  for (int i = 0; i < n; ++i) {
    char b[64];
    // t counts seconds from midnight and is split back into fields: hour 14 and i = 4 give 50404,
    // written as 140004. With the remainders below, a record is 35 characters plus CR LF, 37
    // bytes.
    const int t = hour * 3600 + i;
    std::snprintf(b, sizeof b, "B%02d%02d%02d4518%03dN00553%03dEA%05d%05d\r\n", t / 3600, t / 60 % 60, t % 60,
                  i % 1000, (i * 7) % 1000, 900 + i % 50, 950 + i % 50);
    s += b;
  }
  return s;
}

FlytecConfig BaseConfig() {
  FlytecConfig c;
  c.recordings = {{"small", SmallFlight(20)}};
  return c;
}

// Stops the simulator on leaving the test, also when a failed ASSERT returns early. Declared
// before the SerialClient, it is destroyed after it, so the client goes first.
struct Running {
  explicit Running(FlytecConfig c) : sim(std::move(c)) { sim.Start(); }
  ~Running() { sim.Stop(); }
  FlytecSimulator sim;
};

TEST(FlytecSimulator, AnswersTheProductRequest) {
  FlytecConfig c = BaseConfig();
  c.product = "COMPETINO+";
  c.pilot = "Ann Example";
  c.serial = "0042";
  c.firmware = "2.30";
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  ASSERT_TRUE(line.ok());
  // The two digits are the XOR of the characters between $ and *, comma included; here that is hex
  // 21.
  line.Request("$PBRSNP,*21");
  EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRSNP,COMPETINO+,Ann Example,0042,2.30"));
  EXPECT_EQ(r.sim.ProductSentence(), Frame("PBRSNP,COMPETINO+,Ann Example,0042,2.30"));
  EXPECT_TRUE(r.sim.ProtocolErrors().empty());
  EXPECT_EQ(r.sim.Requests(), (std::vector<std::string>{"$PBRSNP,*21"}));
}

TEST(FlytecSimulator, ListsAndSendsTracksByteForByte) {
  FlytecConfig c;
  c.recordings = {{"tri", TestFile("tri.igc")}, {"small", SmallFlight(20)}};
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  // Each answer sentence repeats the number of tracks, then gives its own slot, numbered from 0 in
  // the order of recordings. Twenty fixes one second apart span 19 seconds.
  line.Request("$PBRTL,*74");
  // Start and duration from the first and last fixes of each file.
  EXPECT_EQ(line.ReadUntilQuiet(),
            Frame("PBRTL,2,0,15.06.19,11:57:27,01:15:16") + Frame("PBRTL,2,1,15.06.19,12:00:00,00:00:19"));

  line.Request(Sentence("PBRTR,01"));
  const std::string small = line.ReadUntilQuiet();
  EXPECT_EQ(small, r.sim.SlotText(1));
  // AXXXABCDEF and the long date header come out as AFLY567 and HFDTE150619. With their line ends
  // they take 9 and 13 characters, which leaves 15 of the first fix.
  EXPECT_EQ(small.substr(0, 37), "AFLY567\r\nHFDTE150619\r\nB1200004518000N");

  line.Request(Sentence("PBRTR,00"));
  const std::string tri = line.ReadUntilQuiet();
  EXPECT_EQ(tri.size(), r.sim.SlotText(0).size());
  EXPECT_TRUE(tri == r.sim.SlotText(0));
  // Has to come before slot 02 is asked for, which adds an entry.
  EXPECT_TRUE(r.sim.ProtocolErrors().empty());
  // A slot that holds no track gets no answer.
  line.Request(Sentence("PBRTR,02"));
  EXPECT_EQ(line.ReadUntilQuiet(), "");
  EXPECT_EQ(r.sim.ProtocolErrors().size(), 1u);
}

// Firmware 1.13 is just below the 1.14 from which a COMPETINO has a track list. The list request
// then meets silence and one protocol error, while PBRIGC brings slot 0. The second recording
// starts at 14:00, so the slots differ and a wrong one would show.
TEST(FlytecSimulator, ModelWithoutTrackListSendsItsCurrentTrack) {
  FlytecConfig c;
  c.recordings = {{"first", SmallFlight(5)}, {"second", SmallFlight(5, 14)}};
  c.product = "COMPETINO";
  c.firmware = "1.13";
  Running r(c);
  EXPECT_FALSE(r.sim.HasTrackList());
  SerialClient line(r.sim.DevicePath());
  line.Request("$PBRTL,*74");
  EXPECT_EQ(line.ReadUntilQuiet(), "");
  line.Request("$PBRIGC,*21");
  EXPECT_EQ(line.ReadUntilQuiet(), r.sim.SlotText(0));
  const auto errors = r.sim.ProtocolErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no track list"), std::string::npos);
}

// The error list runs on through both sessions: three entries for the first client's settings,
// then one for each of the three sentences from the second, whose settings add none. The inner
// block closes the first client before the second opens.
TEST(FlytecSimulator, ChecksWhatItReceives) {
  Running r(BaseConfig());
  {
    // Wrong speed and no flow control: answered, but reported.
    SerialClient line(r.sim.DevicePath(), {B9600, false});
    line.Request("$PBRSNP,*21");
    EXPECT_EQ(line.ReadUntilQuiet(), r.sim.ProductSentence());
    const auto errors = r.sim.ProtocolErrors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("9600"), std::string::npos);
    EXPECT_NE(errors[1].find("IXON"), std::string::npos);
    EXPECT_NE(errors[2].find("IXOFF"), std::string::npos);
  }
  // The next opening starts a new session: the settings are checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SerialClient line(r.sim.DevicePath());
  line.Request("$PBRSNP,*22");      // bad checksum: ignored
  line.Write("$PBRSNP,*21\r\n");    // no XON in front: answered, reported
  line.Request("$PBRXYZ,*00");
  EXPECT_EQ(line.ReadUntilQuiet(), r.sim.ProductSentence());
  const auto errors = r.sim.ProtocolErrors();
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_NE(errors[3].find("checksum mismatch in $PBRSNP,*22"), std::string::npos);
  EXPECT_NE(errors[4].find("without a leading XON"), std::string::npos);
  EXPECT_NE(errors[5].find("PBRXYZ"), std::string::npos);
}

TEST(FlytecSimulator, WaypointsCarryIdentitiesTheProgramDecodes) {
  FlytecConfig c = BaseConfig();
  c.waypoints = {{"TOP", "Summit", -33.5, -70.25, 2340}};
  c.compId = 4567;
  c.civlId = 1234567;
  c.dashId = 42;
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  line.Request("$PBRWPS,*38");
  const std::string text = line.ReadUntilQuiet();
  EXPECT_EQ(text, r.sim.WaypointText());
  std::vector<std::string> sentences;
  // Relies on the text ending in CR LF, since pos steps over two characters after each sentence.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find("\r\n", pos);
    sentences.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  // The configured waypoint, then one for each of the three identities.
  ASSERT_EQ(sentences.size(), 4u);
  // -33.5 becomes 33 degrees 30.000 minutes S, and -70.25 becomes 70 degrees 15.000 minutes W. The
  // id is padded to 6 characters, the name to 17.
  EXPECT_EQ(sentences[0] + "\r\n", Frame("PBRWPS,3330.000,S,07015.000,W,TOP   ,Summit           ,2340"));
  // The dash number travels in the texts with the position at zero, unlike the other two, which
  // are coded into the position.
  EXPECT_EQ(sentences[3] + "\r\n", Frame("PBRWPS,0000.000,N,00000.000,E,-42   ,-42              ,0000"));
  // The identity positions, read back with the program's own decoder.
  const auto decode = [](const std::string& s) {
    // Offsets count from the $: degrees of latitude at 8, minutes at 10, longitude at 19 and 22.
    // The hemisphere letters are not read, so this suits only positions north and east.
    const double lat = std::stod(s.substr(8, 2)) + std::stod(s.substr(10, 6)) / 60.0;
    const double lon = std::stod(s.substr(19, 3)) + std::stod(s.substr(22, 6)) / 60.0;
    return DecodePilotId(RadiansToSemicircles({lat * 3.14159265358979323846 / 180, lon * 3.14159265358979323846 / 180}));
  };
  // The 17 characters are the id, the comma and ten of the name, so the comparison stops after
  // 456; the full number is checked through the position.
  EXPECT_EQ(sentences[1].substr(31, 17), "COMPID,COMPID 456");
  EXPECT_EQ(decode(sentences[1]), 4567);
  EXPECT_EQ(sentences[2].substr(31, 6), "CIVLID");
  EXPECT_EQ(decode(sentences[2]), 1234567);
}

TEST(FlytecSimulator, TakesWaypointUploadsAndAirspaces) {
  FlytecConfig c = BaseConfig();
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  // The upload gets no answer of its own, so the reply to the list request holds just this
  // waypoint, its empty id filled with six spaces.
  line.Write(Frame("PBRWPR,4717.250,N,00833.500,E,,SUMMIT           ,1234"));
  line.Request("$PBRWPS,*38");
  EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRWPS,4717.250,N,00833.500,E,      ,SUMMIT           ,1234"));
  const auto up = r.sim.UploadedWaypoints();
  ASSERT_EQ(up.size(), 1u);
  // 47 degrees plus 17.250 / 60.
  EXPECT_NEAR(up[0].latitude, 47.2875, 1e-9);
  EXPECT_EQ(up[0].altitude, 1234);

  line.Request("$PBRCTR,*29");
  EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRANS,1"));
  // The first number is how many sentences the airspace has, the second counts them from 000. The
  // simulator answers once, when 002 completes the three.
  line.Write(Frame("PBRCTRW,003,000,ZONE             ,0500"));
  line.Write(Frame("PBRCTRW,003,001,FL100            "));
  EXPECT_EQ(line.ReadUntilQuiet(200), "");
  line.Write(Frame("PBRCTRW,003,002,C,4717.250,N,00833.500,E,01000"));
  EXPECT_EQ(line.ReadUntilQuiet(), Frame("PBRANS,1"));
  EXPECT_EQ(r.sim.UploadedAirspaceSentences().size(), 3u);
  EXPECT_TRUE(r.sim.ProtocolErrors().empty());
}

TEST(FlytecSimulator, HonoursAndSendsFlowControl) {
  FlytecConfig c;
  c.recordings = {{"small", SmallFlight(200)}};
  c.paceBaud = 57600;
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  // At ten bits a byte, 57600 baud is 5760 bytes a second. The 200 fixes alone are 7400 bytes,
  // about 1.3 seconds, so the transfer is still running when XOFF goes out.
  line.Request(Sentence("PBRTR,00"));
  std::string got = line.ReadUntilQuiet(100, 300);
  ASSERT_FALSE(got.empty());
  line.Write("\x13");
  got += line.ReadUntilQuiet(100);   // what was on its way
  EXPECT_EQ(line.ReadUntilQuiet(400), "");
  // Shows that the silence was a pause and not the end of the track.
  EXPECT_LT(got.size(), r.sim.SlotText(0).size());
  line.Write("\x11");
  got += line.ReadUntilQuiet(500);
  EXPECT_EQ(got, r.sim.SlotText(0));

  // The instrument's own XOFF/XON bytes come between the track bytes; a
  // reader without IXON sees them and must drop them.
  FlytecConfig d = BaseConfig();
  d.flowControlEvery = 100;
  Running s(d);
  SerialClient raw(s.sim.DevicePath(), {B57600, false});
  raw.Request(Sentence("PBRTR,00"));
  const std::string withFlow = raw.ReadUntilQuiet();
  std::string dropped;
  for (char ch : withFlow) {
    if (ch != 0x11 && ch != 0x13) dropped.push_back(ch);
  }
  EXPECT_EQ(dropped, s.sim.SlotText(0));
  // Two flow control bytes for each 100 track bytes, a last partial hundred included: 250 bytes
  // would bring three pairs, 6 bytes more.
  EXPECT_EQ(withFlow.size(), dropped.size() + 2 * ((dropped.size() + 99) / 100));
}

TEST(FlytecSimulator, PacesLikeTheWire) {
  FlytecConfig c;
  c.recordings = {{"small", SmallFlight(100)}};  // about 3.8 kB
  c.paceBaud = 38400;                            // 3840 bytes a second
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  line.Request(Sentence("PBRTR,00"));
  const std::string got = line.ReadUntilQuiet(300);
  // Takes off the 300 ms of silence that ReadUntilQuiet waits for after the last byte.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.3;
  ASSERT_EQ(got, r.sim.SlotText(0));
  const double wire = got.size() / 3840.0;
  EXPECT_GT(seconds, 0.8 * wire);
  EXPECT_LT(seconds, 3.0 * wire);
}

TEST(FlytecSimulator, ByteAndChecksumFaults) {
  FlytecConfig c = BaseConfig();
  // Positions count from 1 over the undamaged track, so 1 is expected[0] and 40 is expected[39]
  // below. '#' replaces its byte; -1 leaves the byte out.
  c.byteFaults = {{{OutputPosition::kTrack, 1}, '#'}, {{OutputPosition::kTrack, 40}, -1}};
  c.badChecksumSentences = {2};
  c.garbageBytes = 50;
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  line.Request("$PBRSNP,*21");
  const std::string first = line.ReadUntilQuiet();
  ASSERT_EQ(first.size(), 50 + r.sim.ProductSentence().size());
  EXPECT_EQ(first.find('$'), 50u);
  EXPECT_EQ(first.substr(50), r.sim.ProductSentence());
  // The second sentence sent carries a wrong checksum; the garbage came once.
  line.Request("$PBRSNP,*21");
  const std::string second = line.ReadUntilQuiet();
  const std::string good = r.sim.ProductSentence();
  ASSERT_EQ(second.size(), good.size());
  // The last four characters are the two checksum digits and CR LF; what stands ahead of them must
  // be intact.
  EXPECT_EQ(second.substr(0, good.size() - 4), good.substr(0, good.size() - 4));
  EXPECT_NE(second, good);

  line.Request(Sentence("PBRTR,00"));
  std::string expected = r.sim.SlotText(0);
  expected[0] = '#';
  expected.erase(39, 1);
  EXPECT_EQ(line.ReadUntilQuiet(), expected);
  // Counting is over all track transfers: the next one is clean.
  line.Request(Sentence("PBRTR,00"));
  EXPECT_EQ(line.ReadUntilQuiet(), r.sim.SlotText(0));
}

TEST(FlytecSimulator, StallsAndHangsUp) {
  FlytecConfig c;
  c.recordings = {{"small", SmallFlight(100)}};
  c.stalls = {{{OutputPosition::kTrack, 1001}, 1.0}};
  c.hangUpAfter = OutputPosition{OutputPosition::kTrack, 2000};
  Running r(c);
  SerialClient line(r.sim.DevicePath());
  line.Request(Sentence("PBRTR,00"));
  // The 600 ms must be shorter than the 1.0 second stall, so that this read ends inside it, and
  // longer than the 400 ms then left, so that the next read outlasts the rest.
  const std::string before = line.ReadUntilQuiet(600);
  EXPECT_EQ(before, r.sim.SlotText(0).substr(0, 1000));
  const std::string after = line.ReadUntilQuiet(600);
  EXPECT_EQ(after, r.sim.SlotText(0).substr(1000, 1000));
  EXPECT_TRUE(line.hungUp);
  // The simulator ends on its own after hanging up; this waits up to 50 times 20 ms for it.
  for (int i = 0; i < 50 && r.sim.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(r.sim.Running());
  EXPECT_TRUE(r.sim.HungUp());
}

TEST(FlytecSimulator, ANewOpeningDropsWhatTheLastOneLeftUnsent) {
  FlytecConfig c;
  c.recordings = {{"small", SmallFlight(400)}};
  c.paceBaud = 57600;
  Running r(c);
  {
    SerialClient line(r.sim.DevicePath());
    line.Request(Sentence("PBRTR,00"));
    // Gives up early in a transfer of at least 14800 bytes, over 2.5 seconds at this pace, so
    // closing the line leaves most of the track unsent.
    line.ReadUntilQuiet(100, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SerialClient line(r.sim.DevicePath());
  line.Request("$PBRSNP,*21");
  EXPECT_EQ(line.ReadUntilQuiet(), r.sim.ProductSentence());
}

}  // namespace
}  // namespace kx::sim
