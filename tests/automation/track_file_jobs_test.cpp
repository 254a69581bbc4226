// The unattended jobs that read and write track files through the rows of
// the registry of formats: OZI_LOG, RD_LOG and MPS_LOG after a download,
// and LOGFILE for every extension.
#include <gtest/gtest.h>

#include "automation/save_test_support.h"
#include "automation/unattended.h"
#include "automation/unattended_savers.h"
#include "core/files.h"
#include "formats/file_formats.h"
#include "support/golden.h"

namespace kx {
namespace {

using automation_test::SaveRun;

// Stands in for a real format writer. The text it returns depends on nothing but the number of
// points and the pilot in the header, so a 300-point run for Anna must give exactly "300 points
// for Anna" and a line end, and any difference comes from the saver.
std::string CountPoints(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  return std::to_string(points.size()) + " points for " + context.header.pilot + "\n";
}

// A row built by hand and passed straight to the saver, so the test of the saving rules depends on
// no real format.
FileFormat FakeRow() {
  FileFormat f;
  f.name = "fake";
  f.extension = ".fak";
  f.writeTrack = CountPoints;
  return f;
}

TEST(TrackFileSaver, TheRowsWriterUnderTheJobsRules) {
  const auto& cases = automation_test::kExistingFileCases;
  const FileFormat row = FakeRow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRun run;
    CommandLineJob& job = run.Unattended(kJobOziLog);
    // The saver expands $date, here to 20070810, so the earlier file has to be planted under the
    // expanded name for the two to collide.
    job.fileName = run.File("$date.fak");
    job.pilotName = "Anna";
    job.overwrite = c.overwrite;
    if (c.hidden) {
      // A hidden run is set up in two places, the job's window state and the user interface.
      job.windowState = kWindowHidden;
      run.ui.SetHiddenUnattended(true);
    }
    const std::string path = run.File("20070810.fak");
    if (c.exists) {
      ASSERT_EQ(WriteFileNew(path, "earlier"), 0);
    }
    if (c.answer) run.ui.QueueAnswer(c.answer);
    // A declined question and a hidden run that may not ask both end in -1, the same result as a
    // failed write.
    EXPECT_EQ(SaveTrackLogForJob(run.state, row), c.written ? 0 : -1);
    EXPECT_EQ(run.ui.Saw("File already exists, overwrite ?"), c.answer != 0);
    const std::string text = ReadWholeFile(path).value_or("");
    if (c.written) {
      // The pilot is the job's Anna, not the Anna Berg that the fixture selects for the
      // competition.
      EXPECT_EQ(text, "300 points for Anna\n");
      EXPECT_EQ(run.ui.Status(), "300 positions written");
      EXPECT_EQ(run.ui.Product(), path);
      EXPECT_EQ(run.state.source.TrackSaved, 1);
    } else {
      EXPECT_EQ(text, "earlier");
      EXPECT_EQ(run.state.source.TrackSaved, 0);
    }
  }

  // A failed replace keeps the program open for a person to save by hand.
  SaveRun run;
  CommandLineJob& job = run.Unattended(kJobMpsLog);
  // The folder "missing" is never created, so the write fails although overwriting is allowed.
  job.fileName = run.File("missing/flight.fak");
  job.overwrite = true;
  job.exit = true;
  job.windowState = kWindowHidden;
  run.ui.SetHiddenUnattended(true);
  EXPECT_EQ(SaveTrackLogForJob(run.state, row), -1);
  EXPECT_FALSE(run.state.commandLineJob->exit);
  EXPECT_FALSE(run.ui.HiddenUnattended());
}

TEST(TrackFileSaver, AJobWhoseWriterIsMissingIsRefusedBeforeTheDownload) {
  for (const int kind : {kJobOziLog, kJobMpsLog}) {
    const char* row = TrackSaverFormat(kind);
    ASSERT_NE(row, nullptr);
    if (TrackSaverAvailable(kind)) continue;  // the row is in: the download goes ahead
    SaveRun run;
    CommandLineJob& job = run.Unattended(kind);
    job.fileName = run.File("a.out");
    job.exit = true;
    UnattendedRun unattended(run.state);
    EXPECT_EQ(StartCommandLineJob(unattended), -1);
    EXPECT_EQ(run.state.LastJobFailed, 1);
    EXPECT_NE(run.Errors().find("job is not available yet"), std::string::npos) << run.Errors();
    // Had the download run, the flight would not be saved either.
    run.ui.ClearRecords();
    // Called directly, past the check at the job's start, each saver must refuse by itself.
    // Errors() joins all error boxes, so the comparison below needs the records cleared first.
    EXPECT_EQ(kind == kJobOziLog ? SaveOziLogForJob(run.state) : SaveMpsLogForJob(run.state), -1);
    EXPECT_EQ(run.Errors(), std::string("Download track log: Saving .") + row +
                                " track log files is not available yet");
  }
}

TEST(OpenFileJob, ReadsThroughTheRegistryAndTakesTheFirstOfSeveralTracks) {
  SaveRun run;
  const auto logbook = ReadWholeFile(golden::DataPath("igc/two_flights.kml"));
  ASSERT_TRUE(logbook.has_value());
  ASSERT_EQ(WriteFileNew(run.File("two.kml"), *logbook), 0);
  // Three bytes without a start record: the extension picks the reader, which then rejects the
  // content.
  ASSERT_EQ(WriteFileNew(run.File("top.tnc"), "raw"), 0);
  {
    CommandLineJob& job = run.Unattended(kJobOpenFile);
    job.fileName = run.File("two.kml");
    ASSERT_EQ(OpenTrackFileForJob(run.state), 0);
    EXPECT_EQ(run.state.track.count(), 12u);
    EXPECT_EQ(run.ui.LastChoice().prompt, "Select one of these tracks");
    EXPECT_EQ(TrackTimeToCalendar(run.state.track.points.front().time).hour, 10) << "the first track";
    EXPECT_EQ(run.ui.Status(), "12 positions read (Signature ignored)");
  }
  {
    // This replaces the job but keeps the state, so the 12 points read before are still loaded and
    // must survive the failed read.
    CommandLineJob& job = run.Unattended(kJobOpenFile);
    job.fileName = run.File("top.tnc");
    EXPECT_EQ(OpenTrackFileForJob(run.state), -1);
    EXPECT_EQ(run.Errors(), "Reading Top Navigator Log File: Missing start record");
    EXPECT_EQ(run.state.track.count(), 12u);
  }
}

}  // namespace
}  // namespace kx
