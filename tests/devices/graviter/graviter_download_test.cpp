// The Graviter jobs end to end: the program's routines against the
// simulated instrument on a pseudo-terminal, started as the commands start
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/graviter/graviter_test_support.h"

namespace kx::graviter_test {
namespace {

// The start of the messages of a failed track download; the identification and the name upload
// have captions of their own.
constexpr char kCaption[] = "Read GPS track log";
// "y", the memory from 1697 to 131071, "*", the check byte, CR LF.
constexpr std::size_t kWholeImage = 1 + (131071 - 1697 + 1) + 4;

// The plain case: the points match the file, the source describes the instrument, and exactly two
// requests were made, V for the identification and y for the memory.
TEST(GraviterDownload, TheFlightArrivesFixByFixWithTheInstrumentsTexts) {
  GraviterRig rig(Instrument({"tri.igc"}));
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  // The list in braces holds the indexes of the points that begin a segment; a single flight has
  // one, at 0.
  ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), {0}, "tri.igc");

  const TrackSource& source = rig.state.source;
  EXPECT_EQ(source.SourceKind, kSourceGraviter);
  EXPECT_EQ(source.TimesAreUtc, 0);
  EXPECT_EQ(source.GRecordAllowed, 1);
  EXPECT_EQ(source.HasPressureAltitude, 0);
  EXPECT_EQ(source.DeviceModel, "Graviter");
  EXPECT_EQ(source.DeviceDescription, "G2-PRO");
  EXPECT_EQ(source.DeviceIdentity, "Graviter: 40771");
  EXPECT_EQ(rig.ui.Product(), "G2-PRO");
  // The number in brackets is the tries left, counted down from 15, so an instrument that answers
  // at once shows 15. The byte counts are progress messages, the last one being that of the whole
  // image.
  for (const std::string& s : {std::string("Requesting product info (15)"), std::string("Product data read"),
                               std::string("Requesting track log"), std::string("2000 bytes received"),
                               std::to_string(kWholeImage) + " bytes received",
                               std::to_string(rig.state.track.points.size()) + " points received"}) {
    EXPECT_TRUE(rig.StatusSeen(s)) << s;
  }
  EXPECT_EQ(rig.Requests(), (std::vector<std::string>{"V", "y"}));
  const auto errors = rig.ProtocolErrors();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Reads the same two flights twice, once from the start of the ring and once across its end. The
// points must not depend on where the flights lie.
TEST(GraviterDownload, FlightsFollowTheListAcrossTheEndOfTheRingEachItsOwnSegment) {
  // The first record begins 60 bytes before the ring's end: its header and
  // records run on at 1700, and so does the list.
  for (const std::uint32_t first : {1700u, 131011u}) {
    SCOPED_TRACE(first);
    sim::GraviterInstrument g = Instrument({"tri.igc", "flat-ffvl-26.37.igc"});
    g.layout.firstFlight = first;
    GraviterRig rig(g);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    std::vector<FileFix> expected = FixesOf(ReadIgc("tri.igc"));
    // Taken before the second flight is appended, so it is the index of that flight's first point,
    // where the second segment has to begin.
    const std::size_t second = expected.size();
    const auto flat = FixesOf(ReadIgc("flat-ffvl-26.37.igc"));
    expected.insert(expected.end(), flat.begin(), flat.end());
    ExpectPointsMatchFixes(rig.state.track.points, expected, {0, second}, "tri then flat");
    const auto places = rig.protocol.Flights();
    ASSERT_EQ(places.size(), 2u);
    // Makes sure that the second run really crosses the end: a flight stored after the one at
    // 131011 can have a lower address only by wrapping round. With the first flight at 1700, the
    // start of the ring, there is nothing to check.
    if (first != 1700) {
      EXPECT_LT(places[1].at, first) << "the second flight should lie past the wrap";
    }
  }
}

TEST(GraviterDownload, RepeatedRecordsGiveOnePointAndRecordsWithoutPositionGiveNone) {
  // Every tenth fix of the simulator comes after a record without a
  // position; here each position record also comes twice.
  sim::GraviterInstrument g = Instrument({"tri.igc"});
  // The expected points are the plain ones of the file, so the second copy of a record must vanish
  // without leaving a point or starting a segment.
  g.layout.repeatRecords = true;
  GraviterRig rig(g);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), {0}, "tri.igc twice");
}

// An image without flights is a valid answer: the job succeeds with no points, unlike a faulty
// image, which sets LastJobFailed.
TEST(GraviterDownload, AnEmptyMemoryIsAnEmptyTrackAndNoFailure) {
  GraviterRig rig(Instrument());
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  EXPECT_TRUE(rig.state.track.points.empty());
  EXPECT_TRUE(rig.StatusSeen("0 points received"));
}

// Each of three flights without positions brings a notice, until one is answered with skip: the
// answer true to the first leaves one notice shown instead of three. The good flight arrives
// either way.
TEST(GraviterDownload, FlightsWithoutPositionsAreNoticedUntilThePersonSkipsTheNotices) {
  const struct {
    std::vector<bool> skips;  // the answers of the notices shown
    std::size_t shown;
  } cases[] = {
      {{false, false, false}, 3},
      {{true}, 1},
  };
  for (const auto& c : cases) {
    sim::GraviterInstrument g = Instrument({"tri.igc"});
    g.emptyFlights = {{2021, 7, 4, 10, 30}, {2021, 7, 5, 9, 5}, {2022, 1, 2, 14, 0}};
    GraviterRig rig(g);
    // The answers must be queued before the download starts, since the job shows the notices while
    // it runs.
    for (bool s : c.skips) rig.ui.QueueNoticeSkip(s);
    ASSERT_TRUE(rig.Download());
    // The notices are warnings and do not count as errors.
    EXPECT_EQ(rig.ErrorCount(), 0) << rig.Errors();
    std::vector<std::string> notices;
    for (const auto& b : rig.ui.Boxes()) {
      if (b.kind == "warning") {
        EXPECT_EQ(b.caption, "No log positions");
        notices.push_back(b.text);
      }
    }
    // An ASSERT, because the texts are read by index below.
    ASSERT_EQ(notices.size(), c.shown);
    // Month, day, hour and minute are padded to two digits, and two blanks stand between date and
    // time: 5 July at 9:05 gives "2021-07-05  09:05".
    EXPECT_EQ(notices[0], "The track log starting at 2021-07-04  10:30 does not contain any valid GPS positions");
    if (c.shown == 3) {
      EXPECT_EQ(notices[1], "The track log starting at 2021-07-05  09:05 does not contain any valid GPS positions");
    }
    // The flight that has positions is downloaded all the same.
    ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), {0}, "tri.igc");
  }
}

// Damages the image in one way per case, on the wire or in the instrument's memory, and expects
// the message of the check that notices it.
TEST(GraviterDownload, FaultsOfTheImageEndTheJobWithTheirMessage) {
  struct Case {
    const char* what;
    sim::GraviterInstrument instrument;
    sim::WireConfig wire;
    std::string error;
  };
  std::vector<Case> cases;
  {
    Case c{"20 bytes", Instrument({"tri.igc"}), GraviterWire(), "E205 Format error 1"};
    // The instrument itself sends too little, so the length is refused before the contents are
    // looked at.
    c.instrument.shortImage = true;
    cases.push_back(c);
  }
  {
    Case c{"no y", Instrument({"tri.igc"}), GraviterWire(), "E205 Format error 2"};
    // Replaces the first byte of the image, the y that it has to begin with.
    c.wire.byteFaults = {{{sim::OutputPosition::kTrack, 1}, 'x'}};
    cases.push_back(c);
  }
  {
    Case c{"a byte lost", Instrument({"tri.igc"}), GraviterWire(), "E205 Format error 3"};
    // Far past the flight: a byte of unused memory.
    c.wire.byteFaults = {{{sim::OutputPosition::kTrack, 100000}, -1}};
    cases.push_back(c);
  }
  {
    // Lost bytes whose XOR is 0 (a 0x00, or two equal ones) leave the check
    // byte right: only the length shows that what follows moved.
    Case c{"two equal bytes lost", Instrument({"tri.igc"}), GraviterWire(),
           "E208 The memory image has 129378 bytes instead of the whole memory's 129380"};
    // Two bytes fewer than the full 129380 make the 129378 of the message.
    c.wire.byteFaults = {{{sim::OutputPosition::kTrack, 100000}, -1}, {{sim::OutputPosition::kTrack, 100001}, -1}};
    cases.push_back(c);
  }
  {
    Case c{"check byte", Instrument({"tri.igc"}), GraviterWire(), "E205 Format error 3"};
    // Here the image has its full length and the check byte alone is wrong; the message is the
    // same as for a single lost byte.
    c.wire.badChecksumSentences = {1};
    cases.push_back(c);
  }
  {
    Case c{"day 32", Instrument({"tri.igc"}), GraviterWire(), "E205 Format error 12"};
    // The image arrives undamaged, so the length and the check byte pass; the date of the flight
    // is what gives the fault away.
    c.instrument.layout.firstDayByte = 32;
    cases.push_back(c);
  }
  {
    Case c{"loop", Instrument({"tri.igc", "flat-ffvl-26.37.igc"}), GraviterWire(),
           "E207 The flight list leads back to a flight already read"};
    // Two flights whose list returns to one already read. Without a check for that, following the
    // list would not come to an end.
    c.instrument.layout.listLoops = true;
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Moves two members out of the case, which is why the loop takes it by non-const reference;
    // what and error stay usable for the checks below.
    GraviterRig rig(std::move(c.instrument), std::move(c.wire));
    // True although the job is going to fail: the result of the job shows in LastJobFailed and in
    // the error text.
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string(kCaption) + ": " + c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // Nothing of a faulty image replaces the track log.
    EXPECT_TRUE(rig.state.track.points.empty());
  }
}

// The reply is cut into words at runs of blanks, and blanks in front do not count. The second word
// is the product and the fourth the serial number in the identity. An instrument without flights
// is enough here.
TEST(GraviterIdentification, TheWordsOfTheReplyAreReadAsTheInstrumentWritesThem) {
  const struct {
    const char* reply;
    const char* product;
    const char* identity;
  } cases[] = {
      {"  GRV   G2  1.0 77 X", "G2", "Graviter: 77"},
      // Words keep 20 characters; the fifth ends at its CR, the rest of the
      // line after it is ignored.
      {"A 123456789012345678901234 B 9876543210987654321099 E\rjunk here", "12345678901234567890",
       "Graviter: 98765432109876543210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    sim::GraviterInstrument g = Instrument();
    g.identification = c.reply;
    GraviterRig rig(g);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.source.DeviceDescription, c.product);
    EXPECT_EQ(rig.state.source.DeviceIdentity, c.identity);
    EXPECT_EQ(rig.ui.Product(), c.product);
  }
}

// Three words where five are needed count as no reply, so the request is repeated until its 15
// tries are used up.
TEST(GraviterIdentification, ALineOfFewerWordsIsNoAnswer) {
  sim::GraviterInstrument g = Instrument();
  g.identification = "GRV G2 1.0";
  GraviterRig rig(g, GraviterWire(), 100);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Get GPS product data: No valid response from GPS");
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (1)"));
  const auto requests = rig.Requests();
  // One V for each try from 15 down to 1, and no y: without an identification the memory is not
  // requested.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "V"), 15);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "y"), 0);
}

// Blanks at both ends of the given name are dropped, and the rest is filled with blanks to 20
// characters. The old name takes up all 20 places, so a place left unwritten would show in the
// result.
TEST(GraviterWriteName, TheNameGoesIntoMemoryOneCharacterAtATime) {
  sim::GraviterInstrument g = Instrument();
  g.name = "OLD OWNER NAME HERE!";
  GraviterRig rig(g);
  ASSERT_TRUE(rig.WriteName("  ABC "));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  // The job ends once the last command is written; the instrument may still
  // be reading it.
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.protocol.Writes() == 20; }));
  EXPECT_EQ(rig.protocol.Name(), "ABC" + std::string(17, ' '));
  // A W command holds the address in six digits and the value in three: W000208065 writes 65, the
  // letter A, to address 208.
  std::vector<std::string> expected = {"V", "T", "W000208065", "W000209066", "W000210067"};
  // Addresses 211 to 227 are the 17 blanks (32) after the three letters, which makes 20 writes in
  // all.
  for (int a = 211; a <= 227; ++a) expected.push_back("W000" + std::to_string(a) + "032");
  EXPECT_EQ(rig.Requests(), expected);
  EXPECT_TRUE(rig.ProtocolErrors().empty()) << rig.ProtocolErrors().front();
}

// The acknowledge is awaited before the first W command, so without the right one the stored name
// stays as it was. The busy flag must be cleared after the failure too, or it would still show a
// job running.
TEST(GraviterWriteName, AMissingOrWrongAcknowledgeWritesNothing) {
  const struct {
    std::optional<char> ack;
    const char* error;
  } cases[] = {
      {std::nullopt, "Upload user name: E302 Missing command acknowledge"},
      {'?', "Upload user name: E303 Bad command acknowledge"},
  };
  for (const auto& c : cases) {
    sim::GraviterInstrument g = Instrument();
    g.acknowledge = c.ack;
    GraviterRig rig(g);
    ASSERT_TRUE(rig.WriteName("ABC"));
    EXPECT_EQ(rig.Errors(), c.error);
    EXPECT_EQ(rig.state.BusyFlag.load(), 0);
    EXPECT_EQ(rig.protocol.Writes(), 0);
  }
}

}  // namespace
}  // namespace kx::graviter_test
