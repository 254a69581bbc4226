// The Flytec family's own rules: model classes, requests, the product
// query and the waypoint sentence reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "access/access_test_support.h"
#include "access/serial_port.h"
#include "devices/flytec/flytec_airspace.h"
#include "devices/flytec/flytec_link.h"
#include "devices/flytec/flytec_test_support.h"
#include "devices/flytec/flytec_waypoints.h"

namespace kx {
namespace {

using flytec_test::FlytecRig;

// Checks the Flytec code piece by piece: what the product name and software version decide, how
// requests are framed, how the product answer is tidied, and what the sentence readers accept or
// refuse. The pure functions and the readers are handed text directly. The product query and the
// waypoint list run on the test's own thread against an instrument on a pseudo-terminal, and there
// the product query comes before the waypoint read on the same job. Refusals are compared by code,
// so the order in which a reader checks its fields is part of what is tested.
TEST(FlytecModels, NamesAndTrackListsFollowTheProductName) {
  const struct {
    const char* product;
    const char* software;
    const char* model;
    bool list;
  } cases[] = {
      {"COMPETINO", "1.13", "Competino", false},  // not above 1.13
      {"COMPETINO", "1.14", "Competino", true},
      {"COMPETINO", "1.2", "Competino", true},    // character by character: "1.2" > "1.13"
      {"5020", "1.13", "5020", false},
      {"COMPEO", "2.19", "Compeo", false},
      {"COMPEO", "2.20", "Compeo", true},
      {"5030", "3.0", "5030", true},
      {"GALILEO", "2.2", "Galileo", true},
      {"COMPEO+", "0.1", "Compeo+", true},
      {"COMPETINO+", "0.1", "Competino+", true},
      {"6020", "", "6020", true},
      {"6030", "", "6030", true},
      {"IQ 6030 X", "9", "6030", false},          // the name must match whole for a list
      {"COMPEO PRO", "9", "Compeo", false},
      {"LEONARDO", "9", "Unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.software);
    // The model needs only a part of the product name, so "COMPEO PRO" is still a Compeo. The
    // longer name must win where one holds the other: "COMPEO+" must not end as "Compeo".
    EXPECT_EQ(FlytecModelName(c.product), c.model);
    EXPECT_EQ(FlytecHasTrackList(c.product, c.software), c.list);
  }
}

TEST(FlytecRequests, TrackRequestsCarryTheSlotAndItsChecksum) {
  // The checksum is the XOR of the characters between "$" and "*": "PBRTR," gives 6A, "0" turns it
  // into 5A and "3" into 69.
  EXPECT_EQ(FlytecTrackRequest(3), "$PBRTR,03*69");
  for (int slot : {0, 12, 99, 100, 254}) {
    SCOPED_TRACE(slot);
    const std::string r = FlytecTrackRequest(slot);
    // Seven characters of "$PBRTR,", two for the slot and three for "*" with its two digits,
    // whatever the slot.
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r.substr(0, 7), "$PBRTR,");
    // Beyond 99 the tens go past "9" in the first character.
    EXPECT_EQ(r[7], static_cast<char>('0' + slot / 10));
    // The units stay an ordinary digit. Slot 100 is sent as ":0" and slot 254 as "I4", since "0"
    // plus 25 is "I".
    EXPECT_EQ(r[8], static_cast<char>('0' + slot % 10));
    unsigned x = 0;
    // Eight characters from the one after "$": "PBRTR," and the two of the slot.
    for (char c : r.substr(1, 8)) x ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    EXPECT_EQ(r.substr(9), std::string("*") + hex);
  }
}

// The product query run on its own against the simulator.
struct ProductQuery {
  // The job is made but not started as a command, so the tests can call the device routines on it
  // directly and see their return values.
  explicit ProductQuery(sim::FlytecConfig config) : rig(std::move(config)) {
    job = rig.state.jobs.NewJob(rig.state.settings, nullptr, JobRequest{});
  }
  // Runs while both members still exist, so the job is released before the rig and its simulator
  // go.
  ~ProductQuery() { ReleaseAccessJob(*job); }
  FlytecRig rig;
  std::shared_ptr<AccessJob> job;
};

TEST(FlytecProductQuery, FieldsAreTrimmedAndCutToTheirWidths) {
  sim::FlytecConfig c;
  c.recordings = {{"small", flytec_test::SmallFlight(5)}};
  // Outer blanks go, inner runs become one blank and letters become upper case before the cut to
  // 16 characters: "COMPEO+ EXTRA LONG NAME" ends after "LO".
  c.product = "  compeo+   extra  long name";
  c.pilot = "  Anna   Berg ";
  c.serial = "12345678";
  c.firmware = " 2.345678";
  ProductQuery q(c);
  ASSERT_EQ(QueryFlytecProduct(*q.job), 0);
  const FlytecProduct& p = FlytecDataOf(*q.job).product;
  EXPECT_EQ(p.name, "COMPEO+ EXTRA LO");
  // The pilot's name loses its extra blanks but, unlike the product name, keeps its case.
  EXPECT_EQ(p.pilot, "Anna Berg");
  EXPECT_EQ(p.serial, "1234567");
  EXPECT_EQ(p.software, "2.3456");
  // Found in the tidied name, although more words follow the model there.
  EXPECT_EQ(q.job->DeviceModel, "Compeo+");
  EXPECT_EQ(q.job->DeviceDescription, "COMPEO+ EXTRA LO 1234567 2.3456");
  EXPECT_EQ(q.job->DeviceIdentity, "Compeo+: 1234567");
  EXPECT_EQ(q.rig.ui.Product(), "COMPEO+ EXTRA LO, SN1234567, SW2.3456");
  EXPECT_EQ(q.rig.ui.Status(), "Product data read");
}

TEST(FlytecProductQuery, AnEmptyPilotNameIsRefused) {
  sim::FlytecConfig c;
  c.recordings = {{"small", flytec_test::SmallFlight(5)}};
  // Blanks alone are trimmed to nothing, which counts as a missing name.
  c.pilot = "   ";
  ProductQuery q(c);
  EXPECT_EQ(QueryFlytecProduct(*q.job), -1);
  EXPECT_EQ(q.rig.Errors(), "Reading product data: Bad/missing user name");
}

TEST(FlytecProductQuery, AnotherLineSpendsTheWholeAttempt) {
  // An instrument that answers every request with a track list line.
  access_test::Pty pty;
  ASSERT_TRUE(pty.ok());
  sim::FlytecConfig unused;
  unused.recordings = {{"small", flytec_test::SmallFlight(5)}};
  FlytecRig rig(unused);
  // Points the job at this test's own terminal, so the rig's simulator takes no part.
  rig.state.settings.PortName = pty.slavePath();
  rig.state.jobs.SetConnectAttempts(4);  // two attempts
  auto job = rig.state.jobs.NewJob(rig.state.settings, nullptr, JobRequest{});
  // Written by the instrument thread alone and read only after the join, so it needs no lock.
  std::vector<std::chrono::steady_clock::time_point> asked;
  std::atomic<bool> done{false};
  std::thread instrument([&] {
    std::string got;
    while (!done) {
      // Bytes are gathered, because a request may arrive in several pieces.
      got += pty.Receive(1);
      const std::size_t at = got.find("$PBRSNP,*21\r\n");
      if (at == std::string::npos) continue;
      // 13 is the length of the request with its line end. Taking it out keeps one request from
      // being counted twice.
      got.erase(0, at + 13);
      asked.push_back(std::chrono::steady_clock::now());
      pty.Send("$PBRTL,1,0,15.06.19,11:57:27,01:15:16*4C\r\n");
    }
  });
  const int r = QueryFlytecProduct(*job);
  // Must come before the join, as the thread loops until it sees this flag.
  done = true;
  instrument.join();
  ReleaseAccessJob(*job);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(rig.Errors(), "Get GPS product data: No valid response from GPS");
  // One request for each attempt: the wrong line neither counts as an answer nor brings the next
  // request forward. At five times speed the 2000 ms are 400 ms, and the check below asks for 380.
  ASSERT_EQ(asked.size(), 2u);
  // 2000 ms of job time, less a little for the wall clock's granularity.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(asked[1] - asked[0]).count(),
            static_cast<long>(2000 / flytec_test::kJobSpeedUp * 0.95));
}

// A sentence of the instrument's waypoint list, framed by this test.
std::string Wps(const std::string& body, bool lowerHex = false) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  // Room for two digits and the closing zero; the XOR of bytes never needs more than two.
  char hex[3];
  std::snprintf(hex, sizeof hex, lowerHex ? "%02x" : "%02X", x);
  return "$" + body + "*" + hex + "\r\n";
}

// Feeds text; the last result and every completed sentence.
int Feed(FlytecWaypointReader& reader, const std::string& text, std::vector<FlytecWaypointSentence>* done = nullptr) {
  // Stops at the first refusal, so that its code is returned and not the result of a later byte. A
  // result of 1 means this byte completed a sentence, which is copied out before the next byte
  // goes in.
  int r = 0;
  for (char c : text) {
    r = reader.Push(static_cast<std::uint8_t>(c));
    if (r < 0) return r;
    if (r == 1 && done) done->push_back(reader.Sentence());
  }
  return r;
}

double Degrees(double radians) { return radians * 180.0 / 3.14159265358979323846; }

TEST(FlytecWaypointReader, ReadsSentencesAmongOtherBytes) {
  FlytecWaypointReader reader;
  std::vector<FlytecWaypointSentence> got;
  // A sentence that is no waypoint, a start cut short, then three waypoints.
  const std::string fixed = "noise$PBRTL,x\r\n$PB" + Wps("PBRWPS,4717.250,N,00833.500,W,TOP AB,Summit peak,2500") +
                            Wps("PBRWPS,0102.050,,00000.000,,COMPID") + Wps("PBRWPS,1.5,S,2,E,,,-12");
  // The last byte fed completes the third sentence, hence 1. The "$" of the first waypoint starts
  // afresh after the "$PB" cut short.
  EXPECT_EQ(Feed(reader, fixed, &got), 1);
  ASSERT_EQ(got.size(), 3u);
  // The reader gives radians. The last two digits before the point are minutes: 4717.250 is 47
  // degrees and 17.25 minutes.
  EXPECT_NEAR(Degrees(got[0].latitude), 47 + 17.25 / 60, 1e-12);
  EXPECT_NEAR(Degrees(got[0].longitude), -(8 + 33.5 / 60), 1e-12);
  EXPECT_EQ(got[0].identifier, "TOP AB");
  EXPECT_EQ(got[0].name, "Summit peak");
  EXPECT_EQ(got[0].altitude, 2500);
  // Empty hemispheres are north and east; "*" after the identifier ends it.
  EXPECT_NEAR(Degrees(got[1].latitude), 1 + 2.05 / 60, 1e-12);
  EXPECT_EQ(got[1].identifier, "COMPID");
  EXPECT_EQ(got[1].name, "");
  EXPECT_EQ(got[1].altitude, 0);
  // "1.5" has no digits for degrees, so it is 1.5 minutes, and "S" makes it negative.
  EXPECT_NEAR(Degrees(got[2].latitude), -(1.5 / 60), 1e-12);
  EXPECT_EQ(got[2].altitude, -12);
}

TEST(FlytecWaypointReader, RefusesMalformedSentencesWithTheirCodes) {
  // The codes rise along the sentence: to 5 for the latitude, to 10 for the longitude, then
  // identifier, name, altitude and, from 17, checksum and line end. "8960" fails because minutes
  // end at 59. In the lower-case row the altitude 8 makes the checksum 0F, so "0" passes and the
  // second digit is refused.
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {"$PBRWPS,8960", 1},
      {"$PBRWPS,89A", 2},
      {"$PBRWPS,4717.2x", 3},
      {"$PBRWPS,4717.2,X", 4},
      {"$PBRWPS,4717.2,NN", 5},
      {"$PBRWPS,4717.2,N,17960", 6},
      {"$PBRWPS,4717.2,N,008-", 7},
      {"$PBRWPS,4717.2,N,00833.5+", 8},
      {"$PBRWPS,4717.2,N,00833.5,X", 9},
      {"$PBRWPS,4717.2,N,00833.5,EE", 10},
      {"$PBRWPS,1,N,1,E,AB\r", 11},
      {"$PBRWPS,1,N,1,E,ABCDEFG", 12},
      {"$PBRWPS,1,N,1,E,AB,name\n", 13},
      {"$PBRWPS,1,N,1,E,AB,123456789012345678", 14},
      {"$PBRWPS,1,N,1,E,AB,name,x", 15},
      {"$PBRWPS,1,N,1,E,AB,name,1x", 15},
      {"$PBRWPS,1,N,1,E,AB,name,123456", 16},
      {"$PBRWPS,1,N,1,E,AB,name,12*G", 17},
      {"$PBRWPS,1,N,1,E,AB,name,12*0g", 18},
      {Wps("PBRWPS,1,N,1,E,AB,name,8", true), 18},  // "0f": lower case is refused here
      {"$PBRWPS,1,N,1,E,AB,name,12*00\n", 19},
      {"$PBRWPS,1,N,1,E,AB,name,12*00\r", 20},
      {Wps("PBRWPS,1,N,1,E,AB,name,12").substr(0, 30) + "x", 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new reader for each row, so nothing is left over from the sentence refused before.
    FlytecWaypointReader reader;
    // The last three rows part the endings: 19 for a checksum not followed by a carriage return,
    // 20 for a wrong checksum, 21 for a right one whose line feed is missing.
    EXPECT_EQ(Feed(reader, c.text), -c.code);
  }
}

TEST(FlytecWaypoints, TheListKeepsIdentifiersAndNamesAsTheListShowsThem) {
  sim::FlytecConfig c;
  c.recordings = {{"small", flytec_test::SmallFlight(5)}};
  // The three cases of naming: an identifier of two words, a name without identifier, and neither.
  c.waypoints = {{"top ab", "Summit peak", 47.5, -8.25, 2500}, {"", "lake shore", -33.125, 151.5, 3}, {"", "", 0, 0, 0}};
  ProductQuery q(c);
  ASSERT_EQ(QueryFlytecProduct(*q.job), 0);
  ASSERT_EQ(ReadFlytecWaypoints(*q.job, false), 0);
  const WaypointList& w = q.job->waypoints;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].Identifier(), "TOP");
  EXPECT_EQ(w[0].Comment(), "SUMMIT PEAK");
  EXPECT_EQ(w[0].altitude, 2500);
  // 47.5 degrees are exactly 30 minutes past 47, so the sentence loses nothing and one semicircle,
  // about 9 mm, is enough tolerance.
  EXPECT_NEAR(w[0].latitude, 47.5 * 2147483648.0 / 180, 1);
  EXPECT_NEAR(w[0].longitude, -8.25 * 2147483648.0 / 180, 1);
  EXPECT_EQ(w[1].Identifier(), "LAKE");
  EXPECT_EQ(w[1].Comment(), "LAKE SHORE");
  EXPECT_NEAR(w[1].latitude, -33.125 * 2147483648.0 / 180, 1);
  // With neither identifier nor name, the waypoint still gets an identifier that is not empty.
  EXPECT_EQ(w[2].Identifier(), "Z");
  EXPECT_EQ(q.rig.ui.Status(), "3 waypoints received");
}

// Job time, as the rig runs it, on a date the test chooses.
class FixedDateClock final : public JobClock {
 public:
  explicit FixedDateClock(std::int64_t unixTime) : unix_(unixTime) {}
  // Time and waits go to the scaled clock, so the silences that end a list pass as fast as in the
  // other tests; only the date is fixed.
  std::uint64_t NowMs() const override { return scaled_.NowMs(); }
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override { return scaled_.RealDuration(ms); }
  std::int64_t UnixTimeUtc() const override { return unix_; }

 private:
  ScaledJobClock scaled_{flytec_test::kJobSpeedUp};
  std::int64_t unix_;
};

TEST(FlytecWaypoints, EachIsStampedWithTheDateOfTheDownload) {
  sim::FlytecConfig c;
  c.recordings = {{"small", flytec_test::SmallFlight(5)}};
  c.waypoints = {{"a", "first", 47.5, 8.25, 500}, {"b", "second", 46.5, 7.25, 600}};
  ProductQuery q(c);
  constexpr std::int64_t kDate = 1718000000;
  // Set before the first routine runs, so the whole exchange uses one clock.
  q.job->clock = std::make_shared<FixedDateClock>(kDate);
  ASSERT_EQ(QueryFlytecProduct(*q.job), 0);
  ASSERT_EQ(ReadFlytecWaypoints(*q.job, false), 0);
  ASSERT_EQ(q.job->waypoints.size(), 2u);
  // Track time counts from another epoch than Unix time, hence the subtraction. Both waypoints
  // carry the same stamp.
  for (const Waypoint& w : q.job->waypoints) EXPECT_EQ(w.time, static_cast<TrackTime>(kDate - kUnixToTrackTime));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The list reader's refusals, each after a valid opening where it needs one.
TEST(FlytecCtrListReader, RefusesWhatBreaksTheListWithItsCode) {
  // Each sentence gives the number of sentences of its airspace and its own number from 0: name
  // and warning distance, then floor, then outline. So a total of 2 is too small (-8), a start at
  // 1 is refused (-9), and 2 straight after 0 is a gap (-13).
  const struct {
    std::vector<std::string> sentences;
    int code;  // of the last sentence
  } cases[] = {
      {{"PBRANS,2"}, -2},
      {{"PBRXYZ,3,0,A,0200"}, -3},
      {{"PBRCTR,2,0,A,0200"}, -8},
      {{"PBRCTR,3,1,A,0200"}, -9},
      {{"PBRCTR,3,0,A,x"}, -11},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,2,GND"}, -13},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,Q,4600.000,N,00800.000,E"}, -16},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,P,9000.000,N,00800.000,E"}, -18},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,P,4600,N,00800.000,E"}, -19},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,P,4600.000,Q,00800.000,E"}, -22},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,T,4600.000,N,00800.000,E,+"}, -38},
      {{"PBRCTR,4,0,A,0200", "PBRCTR,4,1,GND", "PBRCTR,4,2,C,4600.000,N,00800.000,E,100"}, -35},
      {{"PBRCTR,3,0,A,0200", "PBRCTR,3,1,GND", "PBRCTR,3,2,X,4600.000,N,00800.000,E"}, -37},
      {{"PBRCTR,5,0,A,0200", "PBRCTR,5,1,GND", "PBRCTR,5,2,X,4600.000,N,00800.000,E",
        "PBRCTR,5,3,Z,4600.000,N,00800.000,E,+"},
       -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentences.back());
    AirspaceList list;
    FlytecCtrListReader reader(list);
    // All sentences but the last must be accepted, so the code can only belong to the last. Rows
    // with one sentence skip the loop.
    for (std::size_t i = 0; i + 1 < c.sentences.size(); ++i) ASSERT_GE(reader.Take(c.sentences[i]), 0);
    EXPECT_EQ(reader.Take(c.sentences.back()), c.code);
  }
}

}  // namespace
}  // namespace kx
