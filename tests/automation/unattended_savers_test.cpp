// The savers of the unattended download jobs and the file jobs, on a track
// already in memory: which file each writes, and what happens when the
// name is taken.
#include "automation/unattended_savers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include "automation/rescue_home.h"
#include "automation/save_test_support.h"
#include "automation/unattended.h"
#include "core/files.h"
#include "track_files/igc_security.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_save.h"

namespace kx {
namespace {

using automation_test::SaveRun;
using Lines = std::vector<std::string>;

// The notify channel of a run, recorded.
class RecordingChannel final : public NotifySink {
 public:
  void Send(std::string_view text) override { lines.emplace_back(text); }
  Lines lines;
};

// FinishCommandLineJob after a successful download, as the job-finished
// message runs it: the outcome line and the exit code the run would have,
// and where a flight that was not saved has been kept.
struct Finished {
  Lines notify;
  int lastJobFailed = 0;
  int ends = 0;  // 1: the program ends (EXIT)
  std::shared_ptr<kmltest::TempDir> rescue;
  std::string Kept(const std::string& name) const { return "Flight kept in " + rescue->File(name); }
};
Finished FinishDownload(SaveRun& run) {
  UnattendedRun unattended(run.state);
  auto channel = std::make_shared<RecordingChannel>();
  unattended.notify = std::make_shared<NotifyMessages>(channel, 0);
  auto rescue = std::make_shared<kmltest::TempDir>();
  unattended.rescueFolders = {rescue->Path()};
  const int ends = FinishCommandLineJob(unattended, true);
  return {channel->lines, run.state.LastJobFailed.load(), ends, rescue};
}

TEST(UnattendedDates, DateMarkersAndFolderNames) {
  const TrackTime august10 = kmltest::kAugust10;
  EXPECT_EQ(ReplaceDateMarker("/logs/$date-a.kml", august10).value_or("?"), "/logs/20070810-a.kml");
  EXPECT_EQ(ReplaceDateMarker("$date/$date.kml", august10).value_or("?"), "20070810/20070810.kml");
  EXPECT_EQ(ReplaceDateMarker("plain.kml", august10).value_or("?"), "plain.kml");
  // Three more characters each: a name that would grow past 259 is refused, not cut.
  EXPECT_EQ(ReplaceDateMarker(std::string(250, 'a') + "$date$date", august10), std::nullopt);
  EXPECT_EQ(IgcFolderFileName(august10, false, "", 1), "2007-08-10-xkt-000-01.igc");
  EXPECT_EQ(IgcFolderFileName(august10, true, "567", 35), "2007-08-10-xxx-567-35.igc");
}

// The folder each saving job is checked for before the download.
TEST(UnattendedTargets, TheFolderEachSavingJobWritesInto) {
  const struct {
    int jobKind;
    std::string fileName;
    std::string competitionDir;  // COMP_DIR
    std::optional<std::string> folder;
  } cases[] = {
      {kJobKmlLog, "/logs/flight-$date.kml", "", "/logs"},
      {kJobKmlLog, "flight.kml", "", "."},
      {kJobKmlLog, "/flight.kml", "", "/"},
      // Only the downloaded flight's date says which folder that is.
      {kJobKmlLog, "/logs/$date/flight.kml", "", std::nullopt},
      {kJobIgcLog, "/logs/", "", "/logs"},
      {kJobIgcLog, "/logs\\", "", "/logs"},
      {kJobIgcLog, "/logs/flight.igc", "", "/logs"},
      {kJobCompLog, "", "/comp/task3/", "/comp/task3"},
      {kJobCompLog, "", "", "/settings/comp"},
      {kJobOziLog, "/ozi/a.plt", "", "/ozi"},
      {kJobMpsLog, "/mps/a.mps", "", "/mps"},
      {kJobReadWaypoints, "/wpt/a.wpt", "", "/wpt"},
      {kJobReadGeoWaypoints, "/wpt/a.geo", "", "/wpt"},
      {kJobFlightList, "", "", std::nullopt},
      {kJobOpenFile, "/logs/a.igc", "", std::nullopt},
      {kJobWriteWaypoints, "/wpt/a.wpt", "", std::nullopt},
  };
  CompetitionState competition;
  competition.folder = "/settings/comp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName + c.competitionDir);
    CommandLineJob job;
    job.JobKind = c.jobKind;
    job.fileName = c.fileName;
    job.competitionDir = c.competitionDir;
    EXPECT_EQ(JobTargetFolder(job, competition), c.folder);
  }
}

// KML_LOG: an existing file is written over only with OVERWRITE or after
// the question; otherwise the downloaded flight is not saved and the run
// says so instead of reporting a completed transfer.
TEST(KmlLogSaver, ExistingFiles) {
  const auto& cases = automation_test::kExistingFileCases;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRun run;
    CommandLineJob& job = run.Unattended(kJobKmlLog);
    job.fileName = run.File("flight-$date.kml");
    job.overwrite = c.overwrite;
    job.exit = true;
    if (c.hidden) {
      job.windowState = kWindowHidden;
      run.ui.SetHiddenUnattended(true);
    }
    const std::string path = run.File("flight-20070810.kml");
    if (c.exists) {
      ASSERT_EQ(WriteFileNew(path, "the earlier flight"), 0);
    }
    if (c.answer) run.ui.QueueAnswer(c.answer);

    const Finished f = FinishDownload(run);
    EXPECT_EQ(run.ui.Saw("File already exists, overwrite ?"), c.answer != 0);
    const std::string text = ReadWholeFile(path).value_or("");
    if (c.written) {
      EXPECT_EQ(f.notify, Lines{"Transfer completed"});
      EXPECT_EQ(f.lastJobFailed, 0);
      EXPECT_EQ(CheckKmlFileHash(path, KmlHashSalt(run.state.settings)).status, KmlHashStatus::Valid);
      EXPECT_EQ(run.ui.Status(), "300 positions written");
      EXPECT_EQ(run.ui.Product(), path);
    } else {
      // The flight that was not written over the earlier one is kept.
      EXPECT_EQ(f.notify, (Lines{"File already exists: " + path, f.Kept("flight-20070810.igc"),
                                 "Transfer completed (error)"}));
      EXPECT_EQ(f.lastJobFailed, 1);
      EXPECT_EQ(text, "the earlier flight");
    }
    EXPECT_EQ(run.Names().size(), 1u) << "no temporary file is left";
  }
}

TEST(KmlLogSaver, AFailedReplaceKeepsTheProgramOpen) {
  SaveRun run;
  CommandLineJob& job = run.Unattended(kJobKmlLog);
  job.fileName = run.File("missing/flight.kml");
  job.overwrite = true;
  job.exit = true;
  job.windowState = kWindowHidden;
  run.ui.SetHiddenUnattended(true);
  const std::string path = job.fileName;  // the job is released when the program stays
  const Finished f = FinishDownload(run);
  EXPECT_EQ(f.notify, (Lines{"File creation error: " + path + ": No such file or directory",
                             f.Kept("flight.igc"), "Transfer completed (error)"}));
  EXPECT_EQ(f.lastJobFailed, 1);
  // The program stays for a person to save by hand: EXIT no longer ends
  // it, and the window is shown.
  EXPECT_EQ(f.ends, 0);
  EXPECT_FALSE(run.ui.HiddenUnattended());
  EXPECT_EQ(run.state.viewMode, kViewTracklog);
}

TEST(IgcLogSaver, FolderNamesTakeTheNextFreeFlightNumber) {
  SaveRun run;
  // Not an instrument with IGC text of its own: the text is written here.
  CommandLineJob& job = run.Unattended(kJobIgcLog);
  job.GpsType = kGpsMlr;
  job.pilotName = "Anna Berg";
  job.competitionId = "A12";
  job.fileName = run.folder.Path() + "\\";  // the folder form of the other platform
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(SaveIgcLogForJob(run.state), 0) << run.Errors();
    const std::string path = run.File("2007-08-10-xkt-000-0" + std::to_string(n) + ".igc");
    EXPECT_EQ(run.ui.Product(), path);
    EXPECT_EQ(run.ui.Status(), "300 positions written");
    const std::string igc = ReadWholeFile(path).value_or("");
    EXPECT_EQ(VerifyIgcSecurity(igc, IgcSecurityKeyFromSettings(run.state.settings, run.ui)),
              IgcSecurityCheck::Passed);
    EXPECT_NE(igc.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos);
    EXPECT_NE(igc.find("HOCIDCOMPETITIONID: A12\r\n"), std::string::npos);
  }
  // With OVERWRITE number 1 is written again.
  job.overwrite = true;
  ASSERT_EQ(SaveIgcLogForJob(run.state), 0);
  EXPECT_EQ(run.Names(), (Lines{"2007-08-10-xkt-000-01.igc", "2007-08-10-xkt-000-02.igc"}));

  // Every number of the day taken.
  job.overwrite = false;
  for (int n = 3; n <= 35; ++n) {
    ASSERT_EQ(SaveIgcLogForJob(run.state), 0) << n;
  }
  job.exit = true;
  const Finished f = FinishDownload(run);
  const std::string full = "No free flight number available: " + run.folder.Path() + "/";
  EXPECT_EQ(f.notify, (Lines{full, f.Kept("2007-08-10-xkt-000-01.igc"), "Transfer completed (error)"}));
  EXPECT_EQ(run.Errors(), "Save IGC log: " + full);
  EXPECT_EQ(run.Names().size(), 35u);
  EXPECT_EQ(f.ends, 0);
}

TEST(IgcLogSaver, TheInstrumentsOwnTextIsWrittenUnchanged) {
  SaveRun run;
  CommandLineJob& job = run.Unattended(kJobIgcLog);
  job.fileName = run.folder.Path() + "/";
  run.state.source.rawIgc.text = "AFLY567\r\nHFDTE100807\r\nB1000004654000N00824000EA0120001200\r\n";
  run.state.source.rawIgc.firstFixTime = kmltest::kAugust10;
  run.state.source.rawIgc.identifier = "567";
  ASSERT_EQ(SaveIgcLogForJob(run.state), 0) << run.Errors();
  EXPECT_EQ(ReadWholeFile(run.File("2007-08-10-xxx-567-01.igc")).value_or(""), run.state.source.rawIgc.text);

  run.state.source.rawIgc.clear();
  EXPECT_EQ(SaveIgcLogForJob(run.state), -1);
  EXPECT_EQ(run.Errors(), "Save IGC log: No log stored");
}

TEST(IgcLogSaver, AFixedNameThatIsTakenStaysAsItWas) {
  SaveRun run;
  CommandLineJob& job = run.Unattended(kJobIgcLog);
  job.fileName = run.File("flight.igc");
  job.exit = true;
  run.state.source.rawIgc.text = "AFLY567\r\n";
  ASSERT_EQ(WriteFileNew(job.fileName, "the earlier flight"), 0);
  const std::string exists = "File already exists: " + job.fileName;
  const Finished f = FinishDownload(run);
  EXPECT_EQ(f.notify, (Lines{exists, f.Kept("flight.igc"), "Transfer completed (error)"}));
  EXPECT_EQ(f.lastJobFailed, 1);
  EXPECT_EQ(run.Errors(), "Save IGC log: " + exists);
  EXPECT_EQ(ReadWholeFile(run.File("flight.igc")).value_or(""), "the earlier flight");
}

// LOGFILE and CHKKML need no instrument; both run when the job starts.
struct FileJobRun : SaveRun {
  int Start(int jobKind, const std::string& file) {
    CommandLineJob& job = Unattended(jobKind);
    job.fileName = file;
    job.exit = true;
    UnattendedRun unattended(state);
    return StartCommandLineJob(unattended);
  }
};

std::string SignedKml(const std::string& path, const Settings& settings) {
  UnattendedKmlInput input;
  input.points = kmltest::LineFlight(40);
  input.isSigned = true;
  input.utcTimes = true;
  input.pressureAltitude = true;
  EXPECT_EQ(WriteUnattendedKml(nullptr, settings, input, {}, path, KmlFileMode::CreateNew), 0);
  return path;
}

TEST(FileJobs, OpenTrackFileByItsExtension) {
  SaveRun files;
  const std::string igc = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  const std::string kml = SignedKml(files.File("flight.kml"), files.state.settings);
  ASSERT_EQ(WriteFileNew(files.File("empty.igc"), ""), 0);
  ASSERT_EQ(WriteFileNew(files.File("flight.gpx"), "<gpx/>"), 0);
  ASSERT_EQ(WriteFileNew(files.File("flight.txt"), "x"), 0);
  ASSERT_EQ(WriteFileNew(files.File("flight.IGC"), "x"), 0);
  const struct {
    std::string file;
    std::size_t points;  // 0: not read
    std::string message;
  } cases[] = {
      {igc, 4514, "4514 positions read (Signature ignored)"},
      {kml, 40, "40 positions read (Signature ignored)"},
      {files.File("flight"), 0, "Parsing command line: Missing track log file extension"},
      {files.File("none.igc"), 0,
       "Error opening track log file: " + files.File("none.igc") + ": No such file or directory"},
      {files.File("empty.igc"), 0, "Reading track log file: File is empty"},
      // Every extension of the registry is read: a .gpx that is not GPX says why.
      {files.File("flight.gpx"), 0, "Parsing track log file: Missing opening tag '<?xml>'"},
      {files.File("flight.txt"), 0, "Parsing command line: Unsupported track log file extension"},
      {files.File("flight.IGC"), 0, "Parsing command line: Unsupported track log file extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileJobRun run;
    run.state.source.GRecordAllowed = 1;
    const int r = run.Start(kJobOpenFile, c.file);
    if (c.points) {
      // The program stays open with the file's track, even with EXIT.
      EXPECT_EQ(r, 0);
      EXPECT_EQ(run.state.LastJobFailed, 0);
      EXPECT_EQ(run.state.track.points.size(), c.points);
      EXPECT_EQ(run.ui.Status(), c.message);
      EXPECT_EQ(run.ui.Product(), c.file);
      EXPECT_EQ(run.state.source.GRecordAllowed, 0);
      EXPECT_EQ(run.state.source.SourceKind, kSourceFile);
      EXPECT_TRUE(run.state.source.DeviceDescription.empty());
      EXPECT_EQ(run.Errors(), "");
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(run.state.LastJobFailed, 1);
      EXPECT_EQ(run.Errors(), c.message);
      EXPECT_EQ(run.state.track.points.size(), 300u) << "the track held stays";
    }
  }
}

TEST(FileJobs, CheckKmlExitsOneForAValidHash) {
  SaveRun files;
  const std::string kml = SignedKml(files.File("flight.kml"), files.state.settings);
  std::string edited = ReadWholeFile(kml).value_or("");
  const auto track = edited.find("<coordinates>", edited.find("<name>Tracklog</name>"));
  const auto at = edited.find("8.40", track);  // a longitude of the track
  ASSERT_NE(at, std::string::npos);
  edited[at + 3] = edited[at + 3] == '9' ? '8' : '9';
  ASSERT_EQ(WriteFileNew(files.File("edited.kml"), edited), 0);
  const struct {
    std::string file;
    int exitCode;
    std::string errors;
  } cases[] = {
      {kml, 1, ""},
      {files.File("edited.kml"), 0, ""},
      {files.File("none.kml"), 0,
       "Error opening track log file: " + files.File("none.kml") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileJobRun run;
    EXPECT_EQ(run.Start(kJobCheckKml, c.file), -1);  // always ends the program
    EXPECT_EQ(run.state.LastJobFailed, c.exitCode);
    EXPECT_EQ(run.Errors(), c.errors);
  }
}

TEST(FileJobs, IgcToKmlWritesBesideTheFileAndFailsWithExitCodeOne) {
  kmltest::TempDir dir;
  const std::string tri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  ASSERT_EQ(WriteFileNew(dir.File("tri.igc"), ReadWholeFile(tri).value_or("")), 0);
  ScriptedUi ui;
  const Settings settings = Settings::Defaults();
  CommandLineJob job;
  job.JobKind = kJobIgcToKml;
  job.fileName = dir.File("tri");
  EXPECT_EQ(ConvertIgcToKml(job, ui, settings), 0);
  const KmlTrackRead read = ReadKmlTrack(nullptr, ReadWholeFile(dir.File("tri.kml")).value_or(""), true,
                                         KmlHashSalt(settings));
  EXPECT_EQ(read.points.size(), 4514u);
  EXPECT_EQ(read.signature, 0) << "a converted file is not signed";
  EXPECT_EQ(ui.Status(), "4514 positions written");

  // The file is there now: only OVERWRITE replaces it.
  EXPECT_EQ(ConvertIgcToKml(job, ui, settings), 1);
  EXPECT_TRUE(ui.Saw("File already exists: " + dir.File("tri.kml")));
  job.overwrite = true;
  EXPECT_EQ(ConvertIgcToKml(job, ui, settings), 0);

  job.fileName = dir.File("none");
  EXPECT_EQ(ConvertIgcToKml(job, ui, settings), 1);
  EXPECT_FALSE(FileExists(dir.File("none.kml")));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The check of the folder before the instrument is asked is the run's start
// for that folder: what a killed run left there goes, another live
// station's temporary stays.
TEST(UnattendedStart, TheCompetitionFolderLosesTheTemporariesOfEndedRuns) {
  SaveRun run;
  run.Unattended().competitionDir = run.folder.Path();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Names as the writers make them, one of an ended process, one of this one.
  std::string space;
  for (char c : kmltest::Slurp("/proc/sys/kernel/random/boot_id"))
    if (std::isxdigit(static_cast<unsigned char>(c)) && space.size() < 8) space += c;
  char link[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  space += '-';
  for (ssize_t i = 0; i < n; ++i)
    if (link[i] >= '0' && link[i] <= '9') space += link[i];
  const std::string ended = ".kestrix-" + space + "-" + std::to_string(gone) + "-Qw3rTy.kestrix-tmp";
  const std::string live = ".kestrix-" + space + "-" + std::to_string(::getpid()) + "-Qw3rTy.kestrix-tmp";
  ASSERT_EQ(WriteFileNew(run.File(ended), "half a flight"), 0);
  ASSERT_EQ(WriteFileNew(run.File(live), "being written"), 0);
  EXPECT_EQ(CheckJobTargetFolder(run.state, nullptr), 0) << run.Errors();
  EXPECT_EQ(run.Names(), Lines{live});
}

}  // namespace
}  // namespace kx
