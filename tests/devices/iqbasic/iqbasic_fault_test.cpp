// The wire's faults under an IQ Basic track download: each ends in its own
// message, never in a track that lost fixes unseen.
#include <gtest/gtest.h>

#include "devices/iqbasic/iqbasic_test_support.h"

namespace kx::iqbasic_test {
namespace {

// Damages the wire at chosen characters of a track and checks what the download reports. The
// positions are worked out from the text the simulator would send, then handed to the wire as
// faults before the rig is built, because the rig starts the wire at once. Each fault that breaks
// the IGC text or the line must fail the job with its own message. A spoiled G-record and noise
// before the first reply must let the download succeed.
constexpr char kCaption[] = "Read GPS track log: ";

// Position (track:N, counted from 1) of the character at index i of the
// track text.
sim::OutputPosition At(std::size_t i) { return {sim::OutputPosition::kTrack, i + 1}; }

TEST(IqBasicFaults, EachFaultOfTheWireGivesItsMessage) {
  sim::IqBasicInstrument q = WithFiles({"tri.igc"});
  // A second protocol object built from the same instrument yields the track text in advance, so
  // faults can be aimed before any rig exists.
  const std::string text = sim::IqBasicProtocol(q).Track(0).text;
  const std::size_t date = text.find("HFDTE");
  // The search finds the line break before the first B record; adding 1 moves to the letter B
  // itself.
  const std::size_t fix = text.find("\nB") + 1;
  // Takes the first line end at least 300 characters past the first fix, so the lost line end lies
  // well inside the fixes and not at their start.
  const std::size_t fixEnd = text.find('\n', fix + 300);
  ASSERT_NE(date, std::string::npos);
  // The rest of the date line after the five letters HFDTE, up to but without the carriage return,
  // as the error message quotes it.
  const std::string dateRest = text.substr(date + 5, text.find('\r', date) - date - 5);

  struct Case {
    const char* what;
    std::function<void(sim::WireConfig&)> fault;
    std::string error;
  };
  std::string spoiledDate = dateRest;
  // Index 2 of the rest is character date + 7 of the track, since 5 + 2 = 7. The fault below hits
  // that same character, so both must be changed together.
  spoiledDate[2] = 'A';
  // A fault value of -1 drops the character; other values take its place. A stall inside a line
  // ends in the same message as a lost line end, while a hang-up is reported as a read error of
  // the port.
  const Case cases[] = {
      {"dropped line end", [&](sim::WireConfig& w) { w.byteFaults.push_back({At(fixEnd), -1}); },
       "Track log line end missing"},
      {"record letter corrupted", [&](sim::WireConfig& w) { w.byteFaults.push_back({At(fix), 0x01}); },
       "Bad record type (01)"},
      {"hour corrupted", [&](sim::WireConfig& w) { w.byteFaults.push_back({At(fix + 1), 'x'}); },
       "Format error 22 in IGC sentence"},
      {"date corrupted", [&](sim::WireConfig& w) { w.byteFaults.push_back({At(date + 7), 'A'}); },
       "HFDTE sentence error: " + spoiledDate},
      {"stall inside a line", [&](sim::WireConfig& w) { w.stalls.push_back({At(fix + 10), 3.0}); },
       "Track log line end missing"},
      {"hang-up inside the track", [&](sim::WireConfig& w) { w.hangUpAfter = At(fix + 200); },
       "COM port read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new wire and rig for each case keep the faults from adding up.
    sim::WireConfig wire = IqWire();
    c.fault(wire);
    IqRig rig(q, wire);
    rig.ui.QueueChoice({0});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), kCaption + c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // A failed download must not leave both points and raw text behind, which together would look
    // like a complete track.
    EXPECT_TRUE(rig.state.track.points.empty() || rig.state.source.rawIgc.text.empty());
  }
}

TEST(IqBasicFaults, ABadChecksumSpoilsTheGRecordWhichTheDownloadKeepsAsSent) {
  sim::WireConfig wire = IqWire();
  wire.badChecksumSentences = {1};
  IqRig rig(WithFiles({"tri.igc"}), wire);
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  const std::string& raw = rig.state.source.rawIgc.text;
  // The length is unchanged and the text differs, yet everything before the first G-record is
  // equal. So the damage lies in the signature part, and the download keeps it without an error.
  ASSERT_EQ(raw.size(), rig.protocol.Track(0).text.size());
  EXPECT_NE(raw, rig.protocol.Track(0).text);
  EXPECT_EQ(raw.substr(0, raw.find("\nG")), rig.protocol.Track(0).text.substr(0, raw.find("\nG")));
}

TEST(IqBasicFaults, LineNoiseBeforeTheFirstReplyCostsOneAttemptOnly) {
  sim::WireConfig wire = IqWire();
  // The noise must not reach the track or raise an error: the fixes still match the file in full.
  wire.garbageBytes = 40;
  IqRig rig(WithFiles({"tri.igc"}), wire);
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
}

}  // namespace
}  // namespace kx::iqbasic_test
