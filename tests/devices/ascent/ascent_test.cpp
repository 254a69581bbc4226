// The Ascent jobs end to end: the program's routines against the simulated
// instrument on a pseudo-terminal at 128000 baud, started as the commands
// start them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/ascent/ascent_test_support.h"
#include "devices/ascent/ascent_tracks.h"

namespace kx::ascent_test {
namespace {

// Errors() puts the caption of the failing step before its text, so these two tell whether a job
// stopped at the log or at the list.
constexpr char kTrackCaption[] = "Read GPS track log";
constexpr char kListCaption[] = "Read track list";

// Eight upper-case digits with leading zeros, the form in which the overlap message prints its
// times.
std::string Hex8(TrackTime t) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", t);
  return s;
}

TEST(AscentDownload, TheFlightArrivesSecondBySecondWithTheInstrumentsTexts) {
  AscentRig rig(Instrument({"tri.igc"}));
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  // {0} names the points that must carry the start flag; here the whole flight is one segment.
  ExpectPointsMatch(rig.state.track.points, LoggedFixes("tri.igc"), {0}, "tri.igc");

  const TrackSource& source = rig.state.source;
  EXPECT_EQ(source.SourceKind, 12);
  EXPECT_EQ(source.TimesAreUtc, 1);
  EXPECT_EQ(source.GRecordAllowed, 1);
  EXPECT_EQ(source.HasPressureAltitude, 0);
  EXPECT_EQ(source.DeviceModel, "Ascent");
  EXPECT_EQ(source.DeviceIdentity, "Ascent: 0012AB3C");
  // Software 1005 is 1.5: no leading zeros after the point.
  EXPECT_EQ(rig.ui.Product(), "Ascent, SNR 0012AB3C, SW 1.5, HW 3");
  for (const std::string& s :
       {std::string("Requesting product info (10)"), std::string("Product data read"),
        std::string("Requesting track list"), std::string("1 tracks in track list found"),
        std::string("Requesting track log 1"), std::string("Block 1"), std::string("Block 5"),
        std::string("Block 10"), std::to_string(rig.state.track.points.size()) + " points received"}) {
    EXPECT_TRUE(rig.StatusSeen(s)) << s;
  }
  // Progress is shown for some blocks only: 1, 5 and 10 appear, 2 does not. Block 0 closes the
  // list and is not reported as progress either.
  EXPECT_FALSE(rig.StatusSeen("Block 2"));
  EXPECT_FALSE(rig.StatusSeen("Block 0"));
  // The list: block 1, then block 0; the log: one request per block.
  EXPECT_EQ(rig.Requested("status"), 1);
  EXPECT_EQ(rig.Requested("list"), 2);
  // Rounds up to whole blocks of 255 bytes: 510 bytes need 2 requests, 511 need 3. A log that
  // fills its last block exactly costs no extra request.
  const std::size_t blocks = (rig.protocol.Flights()[0].log.size() + 254) / 255;
  EXPECT_EQ(rig.Requested("log 1"), static_cast<int>(blocks));
  // 128000 baud set through the line, no flow control, nothing unexpected.
  const auto errors = rig.ProtocolErrors();
  // The message after << is built only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(AscentDownload, TheListShowsTheLatestFlightFirstAndChosenFlightsJoinInTimeOrder) {
  // In memory the later flight comes first; the flights are numbered from
  // 300, so the log request carries both bytes of the number.
  sim::AscentInstrument g = Instrument({"flat-ffvl-26.37.igc", "tri.igc"});
  // 300 is 0x012C, so a request that dropped the high byte would ask for flight 44 instead.
  g.firstFlightNumber = 300;
  AscentRig rig(g);
  ASSERT_TRUE(rig.Download({0, 1}));
  EXPECT_EQ(rig.Errors(), "");
  const ChoiceRequest asked = rig.ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List (" + rig.DevicePath() + ", Ascent)");
  ASSERT_EQ(asked.items.size(), 2u);
  EXPECT_TRUE(rig.StatusSeen("2 tracks in track list found"));
  EXPECT_TRUE(rig.StatusSeen("Requesting track log 2"));
  // Slot 0 is the later flight (flat, 2019-07-01), number 300.
  EXPECT_GT(rig.Requested("log 300"), 0);
  EXPECT_GT(rig.Requested("log 301"), 0);
  // The expected points are put together by time, not by slot: tri comes first although it is slot
  // 1 and number 301.
  std::vector<FileFix> expected = LoggedFixes("tri.igc");
  const std::size_t second = expected.size();
  const auto flat = LoggedFixes("flat-ffvl-26.37.igc");
  expected.insert(expected.end(), flat.begin(), flat.end());
  // One segment: the later flight loses its start flag.
  ExpectPointsMatch(rig.state.track.points, expected, {0}, "tri then flat");
  (void)second;
}

TEST(AscentDownload, OnlyTheChosenSlotIsFetched) {
  AscentRig rig(Instrument({"flat-ffvl-26.37.igc", "tri.igc"}));
  ASSERT_TRUE(rig.Download({1}));  // slot 1: the earlier flight, tri, number 2
  EXPECT_EQ(rig.Errors(), "");
  // Slots count from 0 and flight numbers from 1 here, so taking the slot itself as the number
  // would ask for log 1.
  EXPECT_EQ(rig.Requested("log 1"), 0);
  EXPECT_GT(rig.Requested("log 2"), 0);
  ExpectPointsMatch(rig.state.track.points, LoggedFixes("tri.igc"), {0}, "tri.igc");
}

TEST(AscentDownload, OverlappingFlightsFailWithTheTimesOfBoth) {
  sim::AscentInstrument g = Instrument({"tri.igc", "tri.igc"});
  g.overlap = true;  // the second starts halfway through the first
  AscentRig rig(g);
  // Download() gives true for a job that fails as well; the failure has to be read from Errors()
  // and LastJobFailed.
  ASSERT_TRUE(rig.Download({0, 1}));
  const auto flights = rig.protocol.Flights();
  ASSERT_EQ(flights.size(), 2u);
  // Slot 0 is the later (second) flight and is fetched first.
  auto track = [](const sim::AscentFlight& f) {
    // The simulator keeps Unix seconds; taking off kUnixToTrackTime gives the count that the
    // message prints.
    return std::pair<TrackTime, TrackTime>(static_cast<TrackTime>(f.start - kUnixToTrackTime),
                                           static_cast<TrackTime>(f.end - kUnixToTrackTime));
  };
  // The message names the flight already fetched first, then the one that collides with it, so the
  // order follows the slots and not the start times.
  const auto joined = track(flights[1]);
  const auto next = track(flights[0]);
  EXPECT_EQ(rig.Errors(), std::string(kTrackCaption) + ": Overlapping tracks (" + Hex8(joined.first) + "," +
                              Hex8(joined.second) + ")(" + Hex8(next.first) + "," + Hex8(next.second) + ")");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  // The flight that had already arrived is dropped too: a failed join leaves no partial track.
  EXPECT_TRUE(rig.state.track.points.empty());
}

TEST(AscentDownload, ExtraTimeRecordsAndPositionsBeforeTheFirstTimeChangeNothing) {
  sim::AscentInstrument g = Instrument({"tri.igc"});
  g.timeEvery = 7;              // later stamps an hour off: ignored
  g.locationBeforeTime = true;  // no time yet: skipped
  AscentRig rig(g);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  // The same fixes as in the undisturbed download: a later stamp that was obeyed would move points
  // by an hour, and a position taken before the first time would add one.
  ExpectPointsMatch(rig.state.track.points, LoggedFixes("tri.igc"), {0}, "tri.igc");
}

TEST(AscentStatus, AShortOrWronglyTypedStatusMessageIsNoAnswerAndTheNextAttemptFollows) {
  // Each refused reply costs one attempt. One short reply means 2 requests and two wrongly typed
  // ones 3; with 100 bad replies the attempts run out first, after 10 or after the 4 that were
  // set.
  const struct {
    int shortReplies;
    int typedReplies;
    int attempts;  // the unattended TIMEOUT; 0 for none
    const char* error;
    int requests;
  } cases[] = {
      {1, 0, 0, "", 2},
      {0, 2, 0, "", 3},
      {100, 0, 0, "Get GPS product data: No valid response from GPS", 10},
      {0, 100, 4, "Get GPS product data: No valid response from GPS", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shortReplies) + "/" + std::to_string(c.typedReplies));
    sim::AscentInstrument g = Instrument({"tri.igc"});
    g.shortStatusReplies = c.shortReplies;
    g.blockTypedStatusReplies = c.typedReplies;
    AscentRig rig(g, AscentWire(), 10);
    if (c.attempts > 0) rig.state.jobs.SetConnectAttempts(c.attempts);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), c.error);
    EXPECT_EQ(rig.Requested("status"), c.requests);
    const int first = c.attempts > 0 ? c.attempts : 10;
    EXPECT_TRUE(rig.StatusSeen("Requesting product info (" + std::to_string(first) + ")"));
    // The number in the status counts down. With 10 attempts and 3 requests the last one shown is
    // 10 - 3 + 1 = 8; when all are used up it is 1.
    EXPECT_TRUE(rig.StatusSeen("Requesting product info (" + std::to_string(first - c.requests + 1) + ")"));
    if (*c.error) {
      // Without a valid status the job must stop before it asks for the list.
      EXPECT_EQ(rig.Requested("list"), 0);
      EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    } else {
      EXPECT_EQ(rig.state.track.points.size(), LoggedFixes("tri.igc").size());
    }
  }
}

TEST(AscentList, AStrayBlockBeforeBlockOneIsSkippedAndWrongNumbersOrAnEmptyMemoryFail) {
  {
    sim::AscentInstrument g = Instrument({"tri.igc"});
    g.listStartsAtBlock2 = true;
    AscentRig rig(g);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.Requested("list"), 3);  // the stray block 2, block 1, block 0
    ExpectPointsMatch(rig.state.track.points, LoggedFixes("tri.igc"), {0}, "tri.igc");
  }
  {
    sim::AscentInstrument g = Instrument({"tri.igc", "flat-ffvl-26.37.igc"});
    // A wrong number is skipped only while block 1 is still awaited; once the list has begun, a
    // gap ends the job.
    g.listSkipsBlock = true;  // block 3 after block 1
    AscentRig rig(g);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string(kListCaption) + ": Data error (bad block number)");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  }
  {
    AscentRig rig(Instrument());
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string(kListCaption) + ": No tracklogs found");
    EXPECT_TRUE(rig.StatusSeen("No tracklogs found"));
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  }
}

TEST(AscentLog, FaultsOfTheBlocksAndOfTheLogEndTheJobWithTheirMessage) {
  // Positions in the log blocks' bytes: each block is 4 bytes of head and
  // 255 of payload; the flight's header starts the first payload.
  const std::size_t logSize = sim::AscentProtocol(Instrument({"tri.igc"})).Flights()[0].log.size();
  // With a log of 600 bytes these give 3 blocks, the last one starting after 2 x 259 = 518 bytes
  // and holding 600 - 510 = 90 bytes of the log.
  const std::uint64_t blocks = (logSize + 254) / 255;
  const std::uint64_t lastHead = (blocks - 1) * 259;
  const int lastLength = static_cast<int>(logSize - (blocks - 1) * 255);
  struct Case {
    const char* what;
    std::vector<sim::ByteFault> faults;
    std::string error;
  };
  // Positions count from 1 over the log blocks alone. 5 is thus the first payload byte, the
  // header's type, and 7 the low byte of the flight number; 5 + 9 is the type of the record after
  // the header. The fourth byte of a block's head is its payload length, so lastLength - 1 cuts
  // the final position by one byte. The value -1 stands for silence instead of a changed byte.
  const Case cases[] = {
      {"message id", {{{sim::OutputPosition::kTrack, 1}, 0x05}}, "Data error (bad message ID)"},
      {"block number", {{{sim::OutputPosition::kTrack, 259 + 3}, 9}}, "Data error (bad block number)"},
      {"header type", {{{sim::OutputPosition::kTrack, 5}, 0x00}}, "Bad Log data flash header type"},
      {"flight number", {{{sim::OutputPosition::kTrack, 7}, 0x07}}, "Bad flight number in Log data flash header"},
      {"record type", {{{sim::OutputPosition::kTrack, 5 + 9}, 0x11}}, "Bad Log data record type"},
      {"truncated", {{{sim::OutputPosition::kTrack, lastHead + 4}, lastLength - 1}}, "Truncated location record"},
      {"silence", {{{sim::OutputPosition::kTrack, lastHead + 10}, -1}}, "Timeout waiting for data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::WireConfig wire = AscentWire();
    wire.byteFaults = c.faults;
    AscentRig rig(Instrument({"tri.igc"}), wire, 20);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), std::string(kTrackCaption) + ": " + c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // The last two faults strike in the final block, after the earlier ones have arrived, and
    // still no points may be kept.
    EXPECT_TRUE(rig.state.track.points.empty());
  }
}

TEST(AscentFlightList, TheListIsShownAndNothingIsDownloaded) {
  AscentRig rig(Instrument({"tri.igc", "flat-ffvl-26.37.igc"}));
  ASSERT_TRUE(rig.Run(kFlightList, true));
  EXPECT_EQ(rig.Errors(), "");
  const ChoiceRequest asked = rig.ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List (" + rig.DevicePath() + ", Ascent)");
  EXPECT_EQ(asked.items.size(), 2u);
  EXPECT_TRUE(rig.StatusSeen("2 tracks in track list found"));
  // Searching from position 0 backwards matches only at the start: "log 1" would give 0, while
  // "list" gives npos as wanted.
  for (const std::string& r : rig.Requests()) EXPECT_EQ(r.rfind("log", 0), std::string::npos) << r;
}

TEST(AscentErase, SectorsAreErasedUntilNoneIsLeftAndTheMemoryReadsEmpty) {
  sim::AscentInstrument g = Instrument({"tri.igc", "flat-ffvl-26.37.igc"});
  // Small sectors spread the two logs over more than two of them, so that the countdown has
  // several steps to show.
  g.sectorSize = 16384;
  AscentRig rig(g);
  const int sectors = rig.protocol.Sectors();
  ASSERT_GT(sectors, 2);
  ASSERT_TRUE(rig.Run(kEraseTracks));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  EXPECT_TRUE(rig.StatusSeen(std::to_string(sectors) + " non-empty sectors left"));
  EXPECT_TRUE(rig.StatusSeen("1 non-empty sectors left"));
  EXPECT_TRUE(rig.StatusSeen("Tracklog data erased"));
  // One request per sector: the count of sectors left falls by one each time, and the job stops as
  // soon as it reaches zero.
  EXPECT_EQ(rig.protocol.Erases(), sectors);
  EXPECT_EQ(rig.protocol.Sectors(), 0);
  // Read again: nothing is left.
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), std::string(kListCaption) + ": No tracklogs found");
}

TEST(AscentErase, AnEmptyMemoryIsErasedWithoutARequest) {
  AscentRig rig(Instrument());
  ASSERT_TRUE(rig.Run(kEraseTracks));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.StatusSeen("Tracklog data erased"));
  // The sector count has to be looked at before the first erase request, not only after it.
  EXPECT_EQ(rig.Requested("erase"), 0);
}

TEST(AscentErase, AnInstrumentThatNeverEmptiesASectorEndsTheEraseWithItsMessage) {
  sim::AscentInstrument g = Instrument({"tri.igc"});
  g.stuckErase = true;
  AscentRig rig(g, AscentWire(), 100);
  const int sectors = rig.protocol.Sectors();
  ASSERT_TRUE(rig.Run(kEraseTracks));
  // No sector was emptied, so the message ends with the same count that was read before the job.
  EXPECT_EQ(rig.Errors(), "Erase tracklog data: Tracklog data not erased: " + std::to_string(sectors) +
                              " non-empty sectors left");
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  // The limit on rounds is what ends this job; waiting for zero sectors alone would go on forever.
  EXPECT_EQ(rig.Requested("erase"), kAscentEraseRoundsMax);
}

TEST(AscentErase, AnAbortEndsTheEraseWithItsStatus) {
  sim::AscentInstrument g = Instrument({"tri.igc"});
  g.stuckErase = true;
  AscentRig rig(g);
  // The job is started directly and not through rig.Run, because the abort has to come while it is
  // still running.
  JobRequest r;
  r.accessType = kEraseTracks;
  r.protocolId = kProtocolAscent;
  ASSERT_EQ(StartAccessJob(rig.state, std::move(r)), 0);
  // Three erase requests prove that the job is inside its erase loop; an earlier abort could end
  // it while it was still connecting.
  ASSERT_TRUE(device_test::WaitFor([&] { return rig.Requested("erase") >= 3; }));
  AbortAccessJob(rig.state);
  ASSERT_TRUE(rig.WaitForEnd());
  // An abort is no error: no error box appears, and the last status tells how the job ended.
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.ui.StatusHistory().back(), "Operation aborted");
}

}  // namespace
}  // namespace kx::ascent_test
