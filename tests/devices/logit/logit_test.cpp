// The LogIt and Tracklogger jobs end to end: the program's routines against
// the simulated logger on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "devices/common/pmlr_sentences.h"
#include "devices/logit/logit_commands.h"
#include "devices/logit/logit_link.h"
#include "devices/logit/logit_tracks.h"
#include "devices/mlr/mlr_test_support.h"

namespace kx::pmlr_test {
namespace {

// Drives downloads, erasing, name writing and product data against a simulated logger that can
// pose as a LogIt or a Tracklogger. Each test shapes the logger's configuration first, then runs a
// job to its end and reads the program state, the messages and the commands the logger received.
// The two models differ in what matters most here: the Tracklogger is asked for its point count
// and can resume a damaged dump, while a LogIt dump fails at the first damaged frame.
constexpr char kCaption[] = "Read LogIt track log";

// True means that the job started and ended, which holds for a failed download too. Callers
// therefore check Errors() as well.
bool Download(LogItRig& rig, int value) {
  return StartTrackDownload(rig.state, kProtocolLogIt, value, "Read Log It (&57600)") == 0 && rig.WaitForEnd();
}

// A job of its own (no completion): ends itself.
bool RunJob(LogItRig& rig, int accessType, InstrumentSettings settings = {}) {
  JobRequest r;
  r.accessType = accessType;
  r.protocolId = kProtocolLogIt;
  r.instrumentSettings = std::move(settings);
  // The job is started directly, so the busy flag is raised here by hand. With no callback to
  // clear it, the job must do so at its end, which the last test checks.
  rig.state.BusyFlag = 1;
  return StartAccessJob(rig.state, std::move(r)) == 0 && rig.WaitForEnd();
}

TEST(LogItDownload, EachSpeedSendsItsCommandAndTheFlightArrives) {
  const struct {
    int value;
    const char* command;
    bool tracklogger;
  } cases[] = {
      {57600, "$PMLR,24,02,0102,039A", false}, {38400, "$PMLR,24,02,0101,0399", false},
      {19200, "$PMLR,24,02,0100,0398", false}, {115200, "$PMLR,24,02,0103,039B", true},
      {9600, "$PMLR,24,02,0110,0388", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    LogItRig rig(LogIt(c.tracklogger, {"flat-ffvl-26.37.igc"}));
    ASSERT_TRUE(Download(rig, c.value));
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    ExpectPmlrPoints(rig.state.track.points, FixesOf(ReadIgc("flat-ffvl-26.37.igc")), "flat");
    EXPECT_TRUE(rig.Requested(c.command));
    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.SourceKind, kSourceLogIt);
    EXPECT_EQ(source.TimesAreUtc, 0);
    EXPECT_EQ(source.GRecordAllowed, 1);
    const std::string model = c.tracklogger ? "TRACKLOGGER" : "LOGIT";
    EXPECT_EQ(source.DeviceModel, model);
    EXPECT_EQ(source.DeviceIdentity, model + ": 3107");
    EXPECT_EQ(rig.ui.Product(), model + " 1.03 (DEMO PILOT)");
    // The count is taken from the points already compared with the file, so the status lines are
    // held to the true number.
    const std::string n = std::to_string(rig.state.track.points.size());
    EXPECT_TRUE(rig.StatusSeen(n + " points received"));
    // Only the Tracklogger is asked for its point count.
    EXPECT_EQ(rig.Requested("$PMLR,58,00,02B0"), c.tracklogger);
    if (c.tracklogger) EXPECT_TRUE(rig.StatusSeen("1 points of " + n + " received"));
    EXPECT_EQ(rig.FirstProtocolError(), "");
  }
}

TEST(LogItDownload, TheResumeAfterATransmissionErrorKeepsThePointsAndIsBounded) {
  sim::LogItConfig config = LogIt(true, {"tri.igc"});
  // The third frame of a dump is damaged, and this happens twice. The third dump then runs
  // through.
  config.transmissionErrors = 2;
  config.errorFrame = 3;
  LogItRig rig(config);
  ASSERT_TRUE(Download(rig, 57600));
  EXPECT_EQ(rig.Errors(), "");
  ExpectPmlrPoints(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
  // Two full frames of 16 before the first damage; the second dump again
  // reaches two frames past the restart.
  const auto resumes = rig.sim.Instrument_().Resumes();
  // Two frames keep 2 * 16 = 32 points, so the first restart asks for point 33. The next dump adds
  // 32 more, making 64, and the second restart asks for 65.
  ASSERT_EQ(resumes.size(), 2u);
  EXPECT_EQ(resumes[0], 33);
  EXPECT_EQ(resumes[1], 65);
  EXPECT_TRUE(rig.StatusSeen("RESTART at point 33"));
  EXPECT_TRUE(rig.Requested("$PMLR,59,33,02B7"));
  EXPECT_EQ(rig.FirstProtocolError(), "");

  // With the first frame damaged on each dump no point is gained, so only the limit on resumes
  // ends the job. The error of the last damage is then reported.
  sim::LogItConfig hopeless = LogIt(true, {"tri.igc"});
  hopeless.transmissionErrors = 1000;
  hopeless.errorFrame = 1;
  LogItRig failing(hopeless);
  ASSERT_TRUE(Download(failing, 57600));
  EXPECT_EQ(failing.Errors(), std::string(kCaption) + ": E204 Format error 9");
  EXPECT_EQ(failing.sim.Instrument_().Resumes().size(), static_cast<std::size_t>(kLogItMaxResumes));
}

TEST(LogItDownload, FrameAndDumpFaultsGiveTheirCodes) {
  // A frame holds at most 16 records, so a claim of 17 is refused. Data ahead of its announcement
  // gives error 50 on both models.
  const struct {
    const char* what;
    bool tracklogger;
    void (*set)(sim::LogItConfig&);
    const char* error;
  } cases[] = {
      {"17 records", false, [](sim::LogItConfig& c) { c.claimCount = 17; }, "E204 Format error 8"},
      {"data first", false, [](sim::LogItConfig& c) { c.dataFirst = true; }, "E204 Format error 50"},
      {"data first, Tracklogger", true, [](sim::LogItConfig& c) { c.dataFirst = true; }, "E204 Format error 50"},
      {"LogIt damaged", false, [](sim::LogItConfig& c) { c.transmissionErrors = 1; }, "E204 Format error 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::LogItConfig config = LogIt(c.tracklogger, {"flat-ffvl-26.37.igc"});
    c.set(config);
    LogItRig rig(config);
    ASSERT_TRUE(Download(rig, 38400));
    EXPECT_EQ(rig.Errors(), std::string(kCaption) + ": " + c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    // None of these faults may lead to a resume, not even data first on the Tracklogger, which is
    // able to resume.
    EXPECT_TRUE(rig.sim.Instrument_().Resumes().empty());
    EXPECT_EQ(rig.FirstProtocolError(), "");
  }
}

TEST(LogItDownload, TheLowFourFlagBitsStartASegment) {
  sim::LogItConfig config = LogIt(false, {"flat-ffvl-26.37.igc"});
  // Points are numbered from 1 here, so 5 and 9 are indexes 4 and 8 below. The low four bits of
  // 0x11 are 1 and start a segment, the upper 1 being ignored. Those of 0x02 are 2 and start none,
  // so being nonzero is not enough.
  config.flags = {{5, 0x11}, {9, 0x02}};
  LogItRig rig(config);
  ASSERT_TRUE(Download(rig, 57600));
  // Stops the test before the indexing below could run past the end of a short track.
  ASSERT_GT(rig.state.track.points.size(), 10u);
  EXPECT_EQ(rig.state.track.points[4].flags, kTrackPointStart);
  EXPECT_EQ(rig.state.track.points[8].flags, 0u);
}

TEST(LogItIdentification, Software102IsTakenDespiteItsChecksumAndPointCountsAnyCase) {
  sim::LogItConfig old = LogIt(false, {"flat-ffvl-26.37.igc"});
  // The version text decides here: software 1.02 is accepted, while the 1.03 below is refused for
  // a bad checksum.
  old.software = "1.02";
  LogItRig accepted(old);
  ASSERT_TRUE(Download(accepted, 57600));
  EXPECT_EQ(accepted.Errors(), "");

  // A 1.03 with the same fault is dropped on every attempt.
  sim::LogItConfig bad = LogIt(false);
  // Covers the 15 requests counted below. A sixteenth would be answered with a sound checksum and
  // identification would go on.
  for (unsigned n = 1; n <= 15; ++n) bad.badChecksumSentences.push_back(n);
  // Thirty attempts outside an unattended run, whatever the framework's count.
  LogItRig dropped(bad, 50);
  ASSERT_TRUE(Download(dropped, 57600));
  EXPECT_EQ(dropped.Errors(), "Get GPS product data: No valid response from GPS");
  EXPECT_EQ(dropped.RequestCount("$PMLR,26,01,01,0339"), 15);

  sim::LogItConfig lower = LogIt(true, {"flat-ffvl-26.37.igc"});
  // The point count must also be understood when its hex digits come in small letters.
  lower.lowerCaseHex = true;
  LogItRig counted(lower);
  ASSERT_TRUE(Download(counted, 57600));
  EXPECT_EQ(counted.Errors(), "");
  EXPECT_TRUE(counted.StatusSeen("Track point count read"));

  sim::LogItConfig spoiled = LogIt(true, {"flat-ffvl-26.37.igc"});
  // Sentence 1, the product reply, stays sound. Since sentence 2 alone is damaged, a repeated
  // request would succeed, so the error shows that a bad point count ends the job.
  spoiled.badChecksumSentences = {2};  // the point count
  LogItRig refused(spoiled);
  ASSERT_TRUE(Download(refused, 57600));
  EXPECT_EQ(refused.Errors(), "Read track point count: E503 Format error 8");
}

TEST(LogItCommands, TheCommandsAndTheirChecks) {
  // The last field is the sum of the characters from the dollar sign through the last comma, in
  // four hex digits. For 59,1201 that is 789, or 0315.
  EXPECT_EQ(LogItResumeCommand(1201), "$PMLR,59,1201,0315\r\n");
  EXPECT_EQ(PmlrCommand("06,00"), "$PMLR,06,00,02A9\r\n");
  EXPECT_EQ(PmlrCommand("58,00"), "$PMLR,58,00,02B0\r\n");
  EXPECT_EQ(PmlrCommand("24,02,0102"), "$PMLR,24,02,0102,039A\r\n");
  // The name field is nine characters wide: leading blanks go, short names are padded and long
  // ones cut. Comma, asterisk, dollar sign and carriage return are removed, since they would break
  // up the sentence.
  EXPECT_EQ(LogItNameField("  Jo Pilot  "), "Jo Pilot ");
  EXPECT_EQ(LogItNameField("A,B*C$D\r"), "ABCD     ");
  EXPECT_EQ(LogItNameField("Longer than nine"), "Longer th");
}

// The three jobs share one rig and their order counts: the product data read last must show the
// name written before it.
TEST(LogItJobs, EraseNameAndProductDataEndTheirOwnJobs) {
  LogItRig rig(LogIt(true, {"flat-ffvl-26.37.igc"}));
  ASSERT_TRUE(RunJob(rig, kEraseTracks));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.StatusSeen("Command sent (no verification)"));
  // The job ends once the command is written; the logger reads it after.
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.sim.Instrument_().Erases() == 1; }));
  EXPECT_EQ(rig.sim.Instrument_().Points(), 0u);

  InstrumentSettings name;
  name.pilotName = "  Jo Pilot ";
  ASSERT_TRUE(RunJob(rig, kWriteSettings, name));
  EXPECT_TRUE(rig.StatusSeen("Name sent (no verification)"));
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.Requested("$PMLR,IDGPS,01,Jo Pilot ,       *00"); }));
  // Waits until the logger has taken the name, because the job ends once the sentence is written
  // and the next job reads the name back.
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.sim.Instrument_().User() == "Jo Pilot"; }));

  ASSERT_TRUE(RunJob(rig, kReadDeviceData));
  EXPECT_EQ(rig.Errors(), "");
  bool shown = false;
  // The boxes of all three jobs are still recorded, so the right one is found by its caption. The
  // flag makes the test fail if there is none.
  for (const auto& b : rig.ui.Boxes()) {
    if (b.caption == "Product Data") {
      shown = true;
      EXPECT_EQ(b.text, "Model: TRACKLOGGER\nUser name: Jo Pilot\nSerial No.: 3107\nSoftware: 1.03");
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  EXPECT_EQ(rig.FirstProtocolError(), "");
}

}  // namespace
}  // namespace kx::pmlr_test
