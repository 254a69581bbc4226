/*
 * Puts a downloaded flight into the file a command line asked for, opens or checks a track file,
 * and converts .dat and .igc files to KML. CheckJobTargetFolder runs before the download.
 * Afterwards a saver takes a working copy of the track, or the instrument's own IGC text, builds
 * the path from the job's file name and the first fix, and writes the file. TrackSaved is set only
 * once the write has succeeded; otherwise the saver returns -1, and RescueNameForJob gives the
 * flight a name to be kept under. The savers read state.commandLineJob without testing it, so a
 * job must be set.
 */
#include "automation/unattended_savers.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "access/notify_sink.h"
#include "analysis/flight_stats.h"
#include "analysis/trip_optimiser.h"
#include "automation/command_line.h"
#include "automation/verify_command.h"
#include "commands/competition_save.h"
#include "commands/track_store.h"
#include "competition/competition_names.h"
#include "core/files.h"
#include "formats/file_formats.h"
#include "state/app_state.h"
#include "track_files/csv_track.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_save.h"
#include "ui/file_failure.h"

namespace kx {

namespace {

constexpr const char* kTrackCaption = "Download track log";
constexpr const char* kIgcCaption = "Save IGC log";
constexpr std::string_view kDateMarker = "$date";
// The highest flight number SaveIgcLogForJob tries in a folder before it gives up.
constexpr int kFlightNumbers = 35;
// A path of this length is already refused, so the longest accepted one has 259 characters.
constexpr std::size_t kIgcPathLimit = 260;

// After a failed save the program stays open and visible, so whoever is at
// the station sees what went wrong and can save by hand.
void KeepProgramOpen(AppState& state) {
  CommandLineJob& job = *state.commandLineJob;
  // FinishCommandLineJob reads exit after the saver has returned, so clearing it here makes that
  // function release the job and return 0 instead of 1. RunHeadlessJob ignores that result and
  // ends all the same.
  job.exit = false;
  job.windowState = kWindowNormal;
  state.ui.SetHiddenUnattended(false);
  state.viewMode = kViewTracklog;
}

// These instruments deliver IGC text of their own, security record and
// all; IGC_LOG writes it as it came.
bool InstrumentDeliversIgc(int gpsType) {
  return gpsType == kGpsIqCompeo || gpsType == kGpsDsx || gpsType == kGpsIqBasic;
}

std::string PositionsWritten(std::size_t n) {
  // 48 is enough for any count: a 64-bit number has at most 20 digits, the words add 18
  // characters, and the end mark makes 39.
  char text[48];
  std::snprintf(text, sizeof text, "%zu positions written", n);
  return text;
}

// The working copy of the track a saver writes; 0 when none (after its
// message, or quietly when the flight-part choice was cancelled).
std::size_t CopyForSave(AppState& state, const char* caption, std::vector<TrackPoint>& copy, std::string* failure) {
  if (state.track.empty()) {
    state.ui.ShowError("No positions", caption);
    if (failure) *failure = "No positions";
    return 0;
  }
  int n = 0;
  try {
    n = CopyTrackLog(state, &copy);
  } catch (const std::bad_alloc&) {
    state.ui.ShowError("Memory allocation error", caption);
    if (failure) *failure = "Memory allocation error";
    return 0;
  }
  // A count of 0 or less becomes 0 with *failure left as it was. After a cancelled choice the
  // caller therefore has no text to send, though a KML or IGC job still has its flight kept in a
  // rescue folder.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

KmlFlightAnalysis SaveAnalysis(AppState& state) {
  KmlFlightAnalysis analysis;
  analysis.computeStats = [](FlightStats& stats) { ComputeFlightStats(stats); };
  TripOptions options = SaveTripOptions(state);
  // options is captured by value because the writer calls this after SaveAnalysis has returned and
  // its locals are gone. The converters further down call OptimiseTrip directly instead.
  analysis.optimiseTrip = [options](FlightStats& stats) { return OptimiseTripOffUiThread(stats, options); };
  return analysis;
}

std::string Extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/logs.old/flight" has no extension. The
  // result includes the dot and keeps its case, and a name ending in a dot gives just ".", which
  // OpenTrackFileForJob refuses by its length.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// A saver's message: shown, and kept for the controlling program.
int Failed(Ui& ui, std::string* failure, std::string_view caption, std::string_view message) {
  ui.ShowError(message, caption);
  if (failure) *failure = std::string(message);
  return -1;
}

// The same for a message that names a file: before, the path, after.
int PathFailed(Ui& ui, std::string* failure, std::string_view caption, std::string_view before,
               std::string_view path, std::string_view after = {}) {
  const std::string message = ShowPathError(ui, caption, before, path, after);
  if (failure) *failure = message;
  return -1;
}

std::string FilePart(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WithoutExtension(std::string name) {
  const auto dot = name.rfind('.');
  // Only the last extension goes, so "flight.2.igc" becomes "flight.2". A dot in first place is
  // kept, because cutting there would leave an empty name.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The unattended logbook writer, with messages that name the file.
int WriteJobKml(Ui* ui, const Settings& settings, const UnattendedKmlInput& input, const KmlFlightAnalysis& analysis,
                const std::string& path, KmlFileMode mode, std::string* failure) {
  UnattendedKmlFailure why;
  if (WriteUnattendedKmlFile(settings, input, analysis, path, mode, why) == 0) return 0;
  // An errnum of 0 means that no system error lies behind the failure, so the text is complete by
  // itself and is shown without path or system message.
  if (why.errnum == 0) {
    if (ui) ui->ShowError(why.text, why.caption);
    if (failure) *failure = why.text;
    return -1;
  }
  const std::string before = why.text + ": ";
  // For an existing file the writer's own text and the path say enough; other errors get the
  // system's explanation after the path.
  const std::string after = why.errnum == EEXIST ? std::string() : ": " + SystemErrorText(why.errnum);
  // ui may be null. The message then goes only to *failure.
  if (ui) return PathFailed(*ui, failure, why.caption, before, path, after);
  if (failure) *failure = before + path + after;
  return -1;
}

bool OneOf(const std::string& ext, std::initializer_list<const char*> set) {
  for (const char* e : set) {
    if (ext == e) return true;
  }
  return false;
}

}  // namespace

// Replaces each "$date" by the day of the first fix: "$date.kml" for a flight on 7 March 2024
// becomes "20240307.kml". The search goes on behind the marker in the original name, so inserted
// text is not searched again.
std::optional<std::string> ReplaceDateMarker(std::string_view name, TrackTime firstTime) {
  const CalendarTime c = TrackTimeToCalendar(firstTime);
  char date[16];
  std::snprintf(date, sizeof date, "%d%02d%02d", c.year, c.month, c.day);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const auto at = name.find(kDateMarker, from);
    if (at == std::string_view::npos) break;
    out.append(name.substr(from, at - from));
    out += date;
    from = at + kDateMarker.size();
  }
  out.append(name.substr(from));
  // The length is tested on the finished name, since eight digits take the place of a
  // five-character marker and a name that fitted before may no longer fit.
  if (out.size() > kFileNameMax) return std::nullopt;
  return out;
}

// The name of a flight in an IGC folder. Flight 2 of 7 March 2024 becomes
// "2024-03-07-xkt-000-02.igc" when the program writes the text; with instrument text the middle is
// "xxx" and the given identifier. The number is padded to two digits, which keeps the length the
// same for 1 to 35.
std::string IgcFolderFileName(TrackTime date, bool instrumentText, std::string_view identifier, int flightNumber) {
  const CalendarTime c = TrackTimeToCalendar(date);
  const std::string id = instrumentText ? std::string(identifier) : std::string("000");
  char name[96];
  std::snprintf(name, sizeof name, instrumentText ? "%d-%02d-%02d-xxx-%s-%02d.igc" : "%d-%02d-%02d-xkt-%s-%02d.igc",
                c.year, c.month, c.day, id.c_str(), flightNumber);
  return name;
}

// The folder a saving job will write into, without a slash at its end. Empty for jobs that save
// nothing here, and for a folder that cannot be known before the download.
std::optional<std::string> JobTargetFolder(const CommandLineJob& job, const CompetitionState& competition) {
  std::string folder;
  switch (job.JobKind) {
    case kJobCompLog:
      folder = !job.competitionDir.empty() ? job.competitionDir : competition.folder;
      break;
    case kJobIgcLog:
      if (NamesFolder(job.fileName)) {
        folder = job.fileName;
        // The last character is the separator and may be a backslash; SaveIgcLogForJob makes the
        // same change before it writes.
        folder.back() = '/';
        break;
      }
      // An IGC name that is not a folder is a file path, so its folder is found as for the other
      // formats.
      [[fallthrough]];
    case kJobKmlLog:
    case kJobOziLog:
    case kJobMpsLog:
    case kJobReadWaypoints:
    case kJobReadGeoWaypoints:
      folder = FolderOfPath(job.fileName);
      break;
    default:
      return std::nullopt;
  }
  // The date comes from the first fix, so a folder with "$date" in it has no final name yet. Its
  // check is left to the save.
  if (folder.find(kDateMarker) != std::string::npos) return std::nullopt;
  // A bare file name has no folder part and lands in the current directory.
  if (folder.empty()) folder = ".";
  // The length test keeps "/" itself from becoming an empty string.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Returns 0 when the folder can take a file and also when there is nothing to check. On -1
// StartCommandLineJob refuses the job before the instrument is asked, with kExitRefused as the
// exit code.
int CheckJobTargetFolder(AppState& state, NotifySink* notify) {
  if (!state.commandLineJob) return 0;
  const auto folder = JobTargetFolder(*state.commandLineJob, state.competition);
  if (!folder) return 0;
  const int err = CheckFolderTakesNewFile(*folder);
  if (err == 0) {
    // What a run killed in the middle of a save left there goes now.
    RemoveStaleTemporaries(*folder);
    return 0;
  }
  const std::string message =
      ShowPathError(state.ui, "Unattended job", "Cannot save into \"", *folder, "\": " + SystemErrorText(err));
  if (notify) notify->Send(message);
  return -1;
}

// Gives a bare name with neither folder nor extension. It follows the naming of the savers, so a
// rescued flight can be recognised by the name it should have had.
std::string RescueNameForJob(const AppState& state, std::string_view competitionBase) {
  const CommandLineJob& job = *state.commandLineJob;
  const TrackSource& source = state.source;
  // The track may be empty when an instrument delivered only IGC text. Its first fix time stands
  // in then, as front() on an empty track is undefined.
  const TrackTime firstFix = !state.track.empty() ? state.track.points.front().time : source.rawIgc.firstFixTime;
  switch (job.JobKind) {
    case kJobCompLog: {
      // The name the save really used comes first. A new one is made only when the save did not
      // get as far as choosing it, for instance after a cancelled pilot choice.
      if (!competitionBase.empty()) return FilePart(competitionBase);
      return FilePart(MakeCompetitionBaseName(state.competition.folder, state.competition.pilot, state.clock).path);
    }
    case kJobIgcLog: {
      // Unlike SaveIgcLogForJob this also needs the text to be there. Without it the flight is
      // named from the track, as one the program writes itself.
      const bool instrumentText = InstrumentDeliversIgc(job.GpsType) && !source.rawIgc.empty();
      const TrackTime date = instrumentText ? source.rawIgc.firstFixTime : firstFix;
      // If the replaced name is too long, the name is used with its marker still in it, because a
      // rescue needs some name rather than another failure.
      const std::string name = ReplaceDateMarker(job.fileName, date).value_or(job.fileName);
      if (NamesFolder(name)) {
        // The number is 1 because no folder is searched here: "2024-03-07-xkt-000-01" for a flight
        // of that day.
        return WithoutExtension(IgcFolderFileName(date, instrumentText, source.rawIgc.identifier, 1));
      }
      return WithoutExtension(FilePart(name));
    }
    default:
      return WithoutExtension(FilePart(ReplaceDateMarker(job.fileName, firstFix).value_or(job.fileName)));
  }
}

int SaveKmlLogForJob(AppState& state, std::string* failure) {
  Ui& ui = state.ui;
  CommandLineJob& job = *state.commandLineJob;
  std::vector<TrackPoint> copy;
  const std::size_t n = CopyForSave(state, kTrackCaption, copy, failure);
  if (n == 0) return -1;
  const auto path = ReplaceDateMarker(job.fileName, copy.front().time);
  if (!path) return Failed(ui, failure, kTrackCaption, "Too long file name");

  // Replace is chosen only with job.overwrite or after a person has agreed. A file not seen by the
  // test below is still met with CreateNew.
  KmlFileMode mode = KmlFileMode::CreateNew;
  if (job.overwrite) {
    mode = KmlFileMode::Replace;
  } else if (FileExists(*path)) {
    // The downloaded flight is not written over the one in the file; the
    // run fails so the controlling program knows this flight is not saved.
    if (failure) *failure = "File already exists: " + *path;
    // With a hidden window nobody can answer, so the run fails with the text already stored in
    // *failure. The same text stands when a person declines.
    if (job.windowState == kWindowHidden) return -1;
    if (ui.AskOkCancel("File already exists, overwrite ?", "File creation", kIdCancel) != kIdOk) return -1;
    // The save goes on, so the message stored above no longer applies and must not reach the
    // caller.
    if (failure) failure->clear();
    mode = KmlFileMode::Replace;
  }

  UnattendedKmlInput input;
  // The points move into the input and copy is empty from here on. That is why the count and the
  // path were taken from it earlier.
  input.points = std::move(copy);
  input.isSigned = state.source.GRecordAllowed == 1;
  input.utcTimes = state.source.TimesAreUtc != 0;
  input.pressureAltitude = state.source.HasPressureAltitude != 0;
  input.instrument = state.source.DeviceDescription;
  if (WriteJobKml(&ui, state.settings, input, SaveAnalysis(state), *path, mode, failure) != 0) {
    // Only a failed overwriting save keeps the program open; otherwise the job's exit setting
    // stands.
    if (job.overwrite) KeepProgramOpen(state);
    return -1;
  }
  ui.SetProductLine(*path);
  ui.SetStatusLine(PositionsWritten(n));
  state.source.TrackSaved = 1;
  return 0;
}

// Writes the track in any format that has a track writer. The whole text is built in memory before
// a file is touched, so running out of memory there leaves an existing file as it was.
int SaveTrackLogForJob(AppState& state, const FileFormat& format, std::string* failure) {
  Ui& ui = state.ui;
  CommandLineJob& job = *state.commandLineJob;
  if (!format.writeTrack) {
    return Failed(ui, failure, kTrackCaption,
                  std::string("Saving ") + format.extension + " track log files is not available yet");
  }
  std::vector<TrackPoint> copy;
  const std::size_t n = CopyForSave(state, kTrackCaption, copy, failure);
  if (n == 0) return -1;
  const auto path = ReplaceDateMarker(job.fileName, copy.front().time);
  if (!path) return Failed(ui, failure, kTrackCaption, "Too long file name");
  std::string text;
  try {
    TrackWriteContext context;
    context.now = state.clock.UtcCalendar();
    context.csv = CsvColumnsOf(state.settings);
    context.header.pilot = job.pilotName;
    context.header.competitionId = job.competitionId;
    text = format.writeTrack(copy, context);
  } catch (const std::bad_alloc&) {
    return Failed(ui, failure, kTrackCaption, "Memory allocation error");
  }
  const auto fileFailed = [&](int err) {
    return PathFailed(ui, failure, kTrackCaption, "Error opening file: ", *path, ": " + SystemErrorText(err));
  };
  if (job.overwrite) {
    if (const int err = WriteFileReplacing(*path, text); err != 0) {
      KeepProgramOpen(state);
      return fileFailed(err);
    }
  } else {
    // Creation itself reports an existing file, so there is no gap between a test and the write in
    // which another file could appear.
    int err = WriteFileNew(*path, text);
    if (err == EEXIST) {
      // As job 1: the flight in the file is not written over unasked, and
      // the run fails so the controlling program knows it is not saved.
      if (failure) *failure = "File already exists: " + *path;
      if (job.windowState == kWindowHidden) return -1;
      if (ui.AskOkCancel("File already exists, overwrite ?", "File creation", kIdCancel) != kIdOk) return -1;
      if (failure) failure->clear();
      // err now holds the result of the replacement, so the test below reports a failure of either
      // write.
      err = WriteFileReplacing(*path, text);
    }
    if (err != 0) return fileFailed(err);
  }
  ui.SetProductLine(*path);
  ui.SetStatusLine(PositionsWritten(n));
  state.source.TrackSaved = 1;
  return 0;
}

namespace {

// A format may lack a row, which is handled here, or have a row without a writer, which
// SaveTrackLogForJob handles.
int SaveWithRow(AppState& state, const char* name, std::string* failure) {
  const FileFormat* format = ProgramFormats().ByName(name);
  if (!format) {
    return Failed(state.ui, failure, kTrackCaption,
                  std::string("Saving .") + name + " track log files is not available yet");
  }
  return SaveTrackLogForJob(state, *format, failure);
}

}  // namespace

const char* TrackSaverFormat(int jobKind) {
  switch (jobKind) {
    case kJobOziLog: return "plt";
    case kJobMpsLog: return "mps";
    default: return nullptr;
  }
}

// StartCommandLineJob asks this before it starts the download, so that no flight is fetched that
// could not be written. Other job kinds have no format name here and give false.
bool TrackSaverAvailable(int jobKind) {
  const char* name = TrackSaverFormat(jobKind);
  const FileFormat* format = name ? ProgramFormats().ByName(name) : nullptr;
  return format != nullptr && format->writeTrack != nullptr;
}

int SaveOziLogForJob(AppState& state, std::string* failure) { return SaveWithRow(state, "plt", failure); }
int SaveMpsLogForJob(AppState& state, std::string* failure) { return SaveWithRow(state, "mps", failure); }

// Saves either the instrument's own IGC text, unchanged, or text written from the track. The name
// is a fixed file or a folder; in a folder the first free flight number is taken unless
// job.overwrite is set.
int SaveIgcLogForJob(AppState& state, std::string* failure) {
  Ui& ui = state.ui;
  CommandLineJob& job = *state.commandLineJob;
  const TrackSource& source = state.source;
  const bool instrumentText = InstrumentDeliversIgc(job.GpsType);
  std::string text;
  TrackTime date = 0;
  std::size_t positions = 0;
  if (instrumentText) {
    if (source.rawIgc.empty()) return Failed(ui, failure, kIgcCaption, "No log stored");
    text = source.rawIgc.text;
    date = source.rawIgc.firstFixTime;
  } else {
    std::vector<TrackPoint> copy;
    positions = CopyForSave(state, kIgcCaption, copy, failure);
    if (positions == 0) return -1;
    // The options below hold only the address of this key, so it has to live until WriteIgcText
    // has returned.
    const IgcSecurityKey key = IgcSecurityKeyFromSettings(state.settings, ui);
    try {
      IgcWriteOptions o;
      o.gRecordAllowed = source.GRecordAllowed;
      o.pilot = job.pilotName;
      o.competitionId = job.competitionId;
      o.frSerial = "000";
      o.instrumentText = source.DeviceDescription;
      o.downloaded = source.DownloadTime;
      o.wantG = true;
      o.key = &key;
      text = WriteIgcText(copy, o);
    } catch (const std::bad_alloc&) {
      return Failed(ui, failure, kIgcCaption, "Memory allocation error");
    }
    date = copy.front().time;
  }

  auto name = ReplaceDateMarker(job.fileName, date);
  if (!name) return Failed(ui, failure, kIgcCaption, "Too long file name");
  const bool folder = NamesFolder(*name);
  if (folder && name->back() == '\\') name->back() = '/';
  // The number matters only in a folder; a fixed name gives the same path for each number.
  auto pathFor = [&](int number) {
    return folder ? *name + IgcFolderFileName(date, instrumentText, source.rawIgc.identifier, number) : *name;
  };
  // From here on a failure also keeps the program open, which the plain Failed returns of this
  // function do not do.
  auto fail = [&](std::string_view before, const std::string& path, std::string_view after = {}) {
    KeepProgramOpen(state);
    return PathFailed(ui, failure, kIgcCaption, before, path, after);
  };
  auto failWriting = [&](const std::string& path, int err) {
    return fail(IsFileCreationError(err) ? "File open error: " : "File write error: ", path,
                ": " + SystemErrorText(err));
  };
  // Testing number 1 is enough, since all numbers up to 35 take two digits and give paths of equal
  // length.
  if (pathFor(1).size() >= kIgcPathLimit) return Failed(ui, failure, kIgcCaption, "Too long file name");

  std::string written;
  if (job.overwrite) {
    // Overwriting does not look for a free number: in a folder it replaces flight 01 of that day.
    written = pathFor(1);
    const int err = WriteFileReplacing(written, text);
    if (err != 0) return failWriting(written, err);
  } else {
    // With -01 and -02 already there, two tries end in EEXIST and the flight becomes -03. Any
    // other error ends the search at once, because a further number would not cure it.
    for (int number = 1; number <= kFlightNumbers && written.empty(); ++number) {
      const std::string path = pathFor(number);
      const int err = WriteFileNew(path, text);
      if (err == 0) {
        written = path;
      } else if (err != EEXIST) {
        return failWriting(path, err);
      } else if (!folder) {
        // A fixed name has no other number to try; what is there stays.
        return fail("File already exists: ", path);
      }
    }
    if (written.empty()) return fail("No free flight number available: ", *name);
  }
  ui.SetProductLine(written);
  if (!instrumentText) ui.SetStatusLine(PositionsWritten(positions));
  state.source.TrackSaved = 1;
  return 0;
}

// Reads and checks the file completely before it clears the loaded track, so a file that cannot be
// read leaves the earlier track in place.
int OpenTrackFileForJob(AppState& state) {
  Ui& ui = state.ui;
  const std::string& path = state.commandLineJob->fileName;
  const std::string ext = Extension(path);
  if (ext.size() < 2) {
    ui.ShowError("Missing track log file extension", kParseCaption);
    return -1;
  }
  // Cleared first so that an old error is not reported as the cause. If the read fails without
  // setting errno, EIO stands in.
  errno = 0;
  const auto text = ReadWholeFile(path);
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    const char* text = IsFileCreationError(e) ? "Error opening track log file" : "Track log file read error";
    ShowSystemErrorFor(ui, text, path, e);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty", "Reading track log file");
    return -1;
  }

  // The extension is compared as written: ".IGC" names no reader.
  const FileFormat* format = ext == LowerExtension(path) ? ProgramFormats().ForReading(path, *text) : nullptr;
  if (!format) {
    // Known track extensions get a message that reading them is not available; anything else is
    // called unsupported. ".PLT" counts as unsupported, because case matters here too.
    if (OneOf(ext, {".plt", ".dat", ".mps", ".log", ".tnc", ".gpx", ".csv"})) {
      ui.ShowError("Reading " + ext + " track log files is not available yet", kParseCaption);
    } else {
      ui.ShowError("Unsupported track log file extension", kParseCaption);
    }
    return -1;
  }
  if (!format->readTrack) {
    ui.ShowError(format->notAvailable ? std::string(format->notAvailable)
                                      : "Reading " + ext + " track log files is not available yet",
                 kParseCaption);
    return -1;
  }
  TrackReadContext context;
  context.ui = &ui;
  context.kmlSalt = KmlHashSalt(state.settings);
  context.utcOffsetForTN = state.settings.UtcOffsetForTN;
  context.now = state.clock.UtcCalendar();
  context.chooseTrack = [&ui](const std::vector<std::string>& lines) {
    ChoiceRequest request;
    request.caption = "Track List";
    request.prompt = "Select one of these tracks";
    request.kind = ChoiceKind::FileTracks;
    request.columns = {"Date / time"};
    request.items = lines;
    // Without a person the first track is taken, and the interface says so.
    request.preselected = {0};
    const std::vector<int> picked = ui.AskChoice(request);
    // -1 tells the reader that no track was chosen.
    return picked.empty() ? -1 : picked.front();
  };
  TrackFileRead read;
  try {
    read = format->readTrack(*text, context);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", "Track log memory allocation");
    return -1;
  }
  // A cancelled choice is the person's own decision and gets no message.
  if (read.cancelled) return -1;
  if (!read.error.empty()) {
    ui.ShowError(read.error, read.caption.empty() ? std::string("Reading track log file") : read.caption);
    return -1;
  }
  if (!read.note.empty()) ui.ShowWarning(read.note, "Reading track log file");
  std::vector<TrackPoint> points = std::move(read.points);
  const bool utc = read.timesAreUtc;
  const bool pressure = read.hasPressureAltitude;
  // Taken from the file text before the old track is cleared, and put into the source only after
  // that, since ClearTrackLog is given the source as well.
  std::optional<RawIgcBuffer> raw = points.empty() ? std::nullopt : RawIgcOf(*format, *text);
  if (points.empty()) {
    ui.SetStatusLine("No positions found");
    return -1;
  }

  ClearTrackLog(state.track, state.source);
  TrackSource& source = state.source;
  const std::size_t n = points.size();
  state.track.points = std::move(points);
  source.DownloadTime = state.clock.UtcCalendar();
  source.TimesAreUtc = utc ? 1 : 0;
  source.HasPressureAltitude = pressure ? 1 : 0;
  // A track from a file is not marked as allowed to be signed: SaveKmlLogForJob signs only when
  // this is 1.
  source.GRecordAllowed = 0;
  source.SourceKind = kSourceFile;
  source.DeviceDescription.clear();
  source.pilotName.clear();
  source.competitionId = -1;
  source.civlId = -1;
  if (raw) source.rawIgc = std::move(*raw);
  char status[64];
  std::snprintf(status, sizeof status, "%zu positions read (Signature ignored)", n);
  ui.SetStatusLine(status);
  ui.SetProductLine(path);
  state.viewMode = kViewTracklog;
  return 0;
}

// Returns the exit code for the check, which StartCommandLineJob stores in LastJobFailed. Here 1
// means a valid hash, so it must not be read as a failed job.
int CheckKmlForJob(AppState& state) {
  Ui& ui = state.ui;
  const KmlHashCheck check = CheckKmlFileHash(state.commandLineJob->fileName, KmlHashSalt(state.settings));
  // The exit code (1 = valid) is for controlling programs; a person reads
  // the verdict. It goes first, before a status line that a terminal keeps open.
  if (!ui.HiddenUnattended()) {
    std::fprintf(stderr, "%s\n", CheckKmlVerdictLine(state.commandLineJob->fileName, check).c_str());
    std::fflush(stderr);
  }
  if (check.status == KmlHashStatus::Error) {
    if (check.caption.empty()) {
      ui.SetStatusLine(check.message);
    } else {
      ui.ShowError(FitPath("", state.commandLineJob->fileName, ": " + check.message, kBoxTextMax), check.caption);
    }
  } else {
    char status[64];
    std::snprintf(status, sizeof status,
                  check.status == KmlHashStatus::Valid ? "%zu positions read (Signature ok)" : "%zu positions read",
                  check.points);
    ui.SetStatusLine(status);
  }
  return KmlHashCheckExitCode(check);
}

namespace {

constexpr const char* kDatCaption = "Reading .dat log file";

// The trip options come from the job and the settings alone, because a conversion has no AppState
// to take them from.
KmlFlightAnalysis ConversionAnalysis(const CommandLineJob& job, const Settings& settings) {
  KmlFlightAnalysis analysis;
  analysis.computeStats = [](FlightStats& stats) { ComputeFlightStats(stats); };
  TripOptions options;
  options.loopFlightGap = settings.LoopFlightGap;
  options.noLoopOptimisation = job.noLoopOpt;
  analysis.optimiseTrip = [options](FlightStats& stats) { return OptimiseTrip(stats, options); };
  return analysis;
}

}  // namespace

// Converts "flight.dat" to "flight.kml" for a job whose file name is "flight". Gives 1 on failure,
// where the savers give -1.
int ConvertDatToKml(const CommandLineJob& job, Ui& ui, const Settings& settings) {
  ui.SetHiddenUnattended(job.windowState == kWindowHidden);
  const FileFormat* format = ProgramFormats().ByName("dat");
  if (!format || !format->readTrack) {
    ui.ShowError("The old logbook file format is not available yet", kDatCaption);
    return 1;
  }
  const std::string name = job.fileName + ".dat";
  if (name.size() > kFileNameMax) {
    ui.ShowError("File name too long", kDatCaption);
    return 1;
  }
  errno = 0;
  const auto text = ReadWholeFile(name);
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    ShowSystemErrorFor(ui, IsFileCreationError(e) ? "Error opening .dat Log File" : ".dat track log file read error",
                       name, e);
    return 1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty: " + name, kDatCaption);
    return 1;
  }
  TrackReadContext context;
  context.kmlSalt = KmlHashSalt(settings);
  context.utcOffsetForTN = settings.UtcOffsetForTN;
  TrackFileRead read;
  try {
    read = format->readTrack(*text, context);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kDatCaption);
    return 1;
  }
  // The lack of points decides; the reader's error and caption only choose the message.
  if (read.points.empty()) {
    ui.ShowError(read.error.empty() ? std::string("Zero track positions") : read.error,
                 read.caption.empty() ? std::string(kDatCaption) : read.caption);
    return 1;
  }
  const std::size_t n = read.points.size();
  UnattendedKmlInput input;
  input.points = std::move(read.points);
  // The points come from a file and not from an instrument, so the KML is not marked as signed.
  input.isSigned = false;
  input.utcTimes = read.timesAreUtc;
  input.pressureAltitude = read.hasPressureAltitude;
  if (WriteUnattendedKmlForJob(&ui, settings, input, ConversionAnalysis(job, settings), job.fileName,
                               job.overwrite) != 0) {
    return 1;
  }
  ui.SetProductLine(job.fileName + ".kml");
  ui.SetStatusLine(PositionsWritten(n));
  return 0;
}

// Works like ConvertDatToKml for an IGC file, with its own length check and the pressure altitude
// taken as present.
int ConvertIgcToKml(const CommandLineJob& job, Ui& ui, const Settings& settings) {
  // The conversion runs before anything else has read the window state.
  ui.SetHiddenUnattended(job.windowState == kWindowHidden);
  auto read = ReadIgcFileForJob(job.fileName, ui);
  if (!read) return 1;
  const std::size_t n = read->points.size();
  UnattendedKmlInput input;
  input.points = std::move(read->points);
  input.isSigned = false;
  input.utcTimes = read->timesAreUtc;
  input.pressureAltitude = true;
  KmlFlightAnalysis analysis;
  analysis.computeStats = [](FlightStats& stats) { ComputeFlightStats(stats); };
  TripOptions options;
  options.loopFlightGap = settings.LoopFlightGap;
  options.noLoopOptimisation = job.noLoopOpt;
  analysis.optimiseTrip = [options](FlightStats& stats) { return OptimiseTrip(stats, options); };
  const std::string path = job.fileName + ".kml";
  // The four characters of ".kml" count, so the job's name may have at most 252.
  if (path.size() > 256) {
    ui.ShowError("File name too long", "Write GoogleEarth file");
    return 1;
  }
  // No failure string is passed, so the message is only shown through ui.
  if (WriteJobKml(&ui, settings, input, analysis, path, job.overwrite ? KmlFileMode::Replace : KmlFileMode::CreateNew,
                  nullptr) != 0) {
    return 1;
  }
  ui.SetProductLine(path);
  ui.SetStatusLine(PositionsWritten(n));
  return 0;
}

}  // namespace kx
