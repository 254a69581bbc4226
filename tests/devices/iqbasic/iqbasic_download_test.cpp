// IQ Basic track downloads and flight lists end to end: the program's
// routines against the simulated instrument on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/iqbasic/iqbasic_test_support.h"

namespace kx::iqbasic_test {
namespace {

// Runs track downloads and a flight list through a rig that joins a simulated instrument, its wire
// and a program state. The instrument is set up before the rig is built, because the rig takes its
// own copy. Where a track is to be picked, the answer is queued before the download starts,
// because Download() returns after the job's end. Results are then read from the state the job
// filled, from the recorded messages and choices, and from the request lines seen on the wire.
constexpr char kCaption[] = "Read GPS track log";

TEST(IqBasicDownload, AChosenTrackArrivesAsTheFileFixesWithTheProductTexts) {
  const char* files[] = {"tri.igc", "flat-ffvl-26.37.igc"};
  IqRig rig(WithFiles({files[0], files[1]}));
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(files[slot]);
    // One rig serves both passes, so the records of the first are dropped; otherwise its status
    // lines could satisfy the checks of the second.
    rig.ui.ClearRecords();
    rig.state.source.TrackSaved = 1;
    rig.ui.QueueChoice({slot});
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    const ChoiceRequest asked = rig.ui.LastChoice();
    EXPECT_EQ(asked.caption, "Track List (" + rig.DevicePath() + ", IQ-BASIC)");
    ASSERT_EQ(asked.items.size(), 2u);
    // The list is the same in both passes, whichever slot is chosen. The last column is the
    // duration, 1:15:16, not the landing time.
    EXPECT_EQ(asked.items[0], "01   2019-06-15   11:57:27   1:15:16");
    ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc(files[slot])), files[slot]);

    const TrackSource& source = rig.state.source;
    // The raw text must equal the instrument's text character for character, besides the decoded
    // points matching the file.
    EXPECT_EQ(source.rawIgc.text, rig.protocol.Track(static_cast<std::size_t>(slot)).text);
    EXPECT_EQ(source.SourceKind, kSourceIqBasic);
    EXPECT_EQ(source.TimesAreUtc, 1);
    EXPECT_EQ(source.HasPressureAltitude, 1);
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.DeviceModel, "IQ-BASIC");
    EXPECT_EQ(source.DeviceDescription, "IQ-BASIC");
    EXPECT_EQ(source.DeviceIdentity, "IQ-BASIC, SW 1.1.05, S/N 1137");
    EXPECT_EQ(rig.ui.Product(), "IQ-BASIC, SW 1.1.05, S/N 1137");
    EXPECT_TRUE(rig.StatusSeen("2 tracks in track list found"));
    EXPECT_TRUE(rig.StatusSeen("Receiving track log"));
  }
  // Slots count from 0 but the instrument's numbers here count from 1, so slots 0 and 1 give the
  // requests ending in 01 and 02.
  EXPECT_TRUE(rig.Requested("RPA_00"));
  EXPECT_TRUE(rig.Requested("ACT_20_  "));
  EXPECT_TRUE(rig.Requested("ACT_21_01"));
  EXPECT_TRUE(rig.Requested("ACT_21_02"));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(rig.ProtocolErrors().empty()) << rig.ProtocolErrors().front();
}

TEST(IqBasicDownload, TracksAreAskedForByTheLowByteOfTheInstrumentsNumber) {
  sim::IqBasicInstrument q = WithFiles({"tri.igc"});
  // 300 is 0x12C. The request has room for two hex digits, so 2C goes out and the upper byte is
  // lost.
  q.firstTrackNumber = 300;
  IqRig rig(q);
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.Requested("ACT_21_2C"));
  ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
}

TEST(IqBasicDownload, TwoTracksJoinInTimeOrderAndAMissingGRecordLoadsUnsigned) {
  // The later flight is put first in the instrument, so joining in list order would fail the
  // comparison with tri followed by flat.
  sim::IqBasicInstrument q = WithFiles({"flat-ffvl-26.37.igc", "tri.igc"});
  q.present.gRecords = false;
  // Device type 0 gives the model name 6015 in place of IQ-BASIC.
  q.deviceType = 0;
  IqRig rig(q);
  rig.ui.QueueChoice({0, 1});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  auto expected = FixesOf(ReadIgc("tri.igc"));
  const auto later = FixesOf(ReadIgc("flat-ffvl-26.37.igc"));
  expected.insert(expected.end(), later.begin(), later.end());
  ExpectPointsAreFixes(rig.state.track.points, expected, "tri then flat");
  EXPECT_EQ(rig.state.source.GRecordAllowed, 0);
  EXPECT_EQ(rig.state.source.DeviceModel, "6015");
  const auto boxes = rig.ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // A track without G-records is a notice and not an error: the job succeeds, and GRecordAllowed
  // stays 0 for the joined track.
  EXPECT_EQ(boxes[0].kind, "info");
  EXPECT_EQ(boxes[0].text, "No G-records found");
  EXPECT_EQ(boxes[0].caption, kCaption);
}

TEST(IqBasicDownload, OverlappingTracksNameBothTimeSpans) {
  // The same recording twice makes both spans equal, which is the fullest possible overlap.
  IqRig rig(WithFiles({"tri.igc", "tri.igc"}));
  rig.ui.QueueChoice({0, 1});
  // Download() tells that the job was started and came to its end, not that it succeeded. Failure
  // shows in Errors() and LastJobFailed.
  ASSERT_TRUE(rig.Download());
  const auto fixes = FixesOf(ReadIgc("tri.igc"));
  char text[96];
  // Each span is printed as first and last fix time in eight hex digits, so the expected text is
  // built from the file's own fixes.
  std::snprintf(text, sizeof text, "Overlapping tracks (%08X,%08X)(%08X,%08X)", fixes.front().time,
                fixes.back().time, fixes.front().time, fixes.back().time);
  EXPECT_EQ(rig.Errors(), std::string(kCaption) + ": " + text);
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
}

// Replies the program must refuse, each with its own message.
TEST(IqBasicDownload, ProductRepliesThatAreRefused) {
  // For RPA_01 and RPA_02 a reply that does not repeat the parameter is a response error, while a
  // right prefix with a bad value is a format error. RPA_00 has one message for both. Values fail
  // here by an odd number of digits (7104000, 510) or by a character that is not hex (0G).
  const struct {
    const char* parameter;
    const char* reply;
    const char* error;
  } cases[] = {
      {"RPA_00", "RPA_00_7104000", "Get GPS product data: No valid response from GPS"},
      {"RPA_00", "RPA_0X_71040000", "Get GPS product data: No valid response from GPS"},
      {"RPA_01", "RPA_02_01", "Request product data: Device type response error"},
      {"RPA_01", "RPA_01_0G", "Request product data: Device type format error"},
      {"RPA_02", "SW 1105", "Request product data: Software version response error"},
      {"RPA_02", "RPA_02_510", "Request product data: Software version format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    sim::IqBasicInstrument q = WithFiles({"tri.igc"});
    q.answers[c.parameter] = c.reply;
    // Job time runs at 100 times the wall clock here instead of 5, so waiting for a valid reply
    // costs little real time.
    IqRig rig(q, IqWire(), 100);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  }
}

TEST(IqBasicDownload, AnEmptyTrackListFails) {
  IqRig rig(sim::IqBasicInstrument{});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Read track list: No tracks found");
}

TEST(IqBasicFlightList, ShowsTheListedTracksToThePerson) {
  IqRig rig(WithFiles({"tri.igc", "flat-ffvl-26.37.igc"}));
  JobRequest request;
  request.accessType = kFlightList;
  request.protocolId = kProtocolIqBasic;
  // Starts at 1 so that the 0 checked below proves the callback ran and reported success.
  std::atomic<int> result{1};
  request.callback = [&](AccessJob& job) {
    result = job.result;
    EXPECT_EQ(job.SourceKind, kSourceIqBasic);
    // This job has a callback, and the callback clears the busy flag itself. The captured rig and
    // result outlive the job because the test waits for its end.
    rig.state.BusyFlag = 0;
  };
  ASSERT_EQ(StartAccessJob(rig.state, std::move(request)), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(rig.Errors(), "");
  const ChoiceRequest asked = rig.ui.LastChoice();
  ASSERT_EQ(asked.items.size(), 2u);
  EXPECT_EQ(asked.items[0], "01   2019-06-15   11:57:27   1:15:16");
  // Showing the list must not fetch a track.
  EXPECT_FALSE(rig.Requested("ACT_21_01"));
}

}  // namespace
}  // namespace kx::iqbasic_test
