// kestrix-crash-writer: the program the kill test shoots. It does one kind of
// save over and over in a folder, each time the other of two known contents,
// with data large enough that every write takes a while:
//
//   kestrix-crash-writer KIND FOLDER COUNT START [SNAPSHOT_FOLDER]
//
// KIND is competition, logbook, waypoints, airspace or settings. START tells
// what the folder holds now: A, B or none; write k (1..COUNT) makes the files
// the other content than write k-1 did. KIND competition-new is the
// unattended save of a new flight each time; START is then the second (after
// 12:34:56) the first of them is named after. "ready" goes to standard output once
// the data is built, then the number of each write as it ends, unbuffered, so
// that what the test read before the kill is what was finished. With a
// snapshot folder every written file is also copied there as NAME.A or NAME.B,
// which gives the test the contents to compare with.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "airspace/openair_reader.h"
#include "automation/command_line.h"
#include "commands/airspace_commands.h"
#include "commands/competition_save.h"
#include "commands/waypoint_file_commands.h"
#include "core/clock.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/kml_save.h"
#include "track_files/kml_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/settings_store.h"

namespace kx {
namespace {

constexpr std::int64_t kSaveMoment = 1186749296;  // 2007-08-10 12:34:56 UTC

void Say(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// One kind of save: the files it writes (names in the folder) and the write
// of content A (b false) or B. 0 when written.
struct Kind {
  std::vector<std::string> files;
  std::function<int(bool b)> write;
};

struct World {
  std::string folder;
  ScriptedUi ui;
  FixedClock clock{kSaveMoment};
  AppState state{ui, clock};
  std::string File(const std::string& name) const { return folder + "/" + name; }
  // The dialogs of a save to path: the file choice and, for a file that is
  // there, the agreement to overwrite it.
  void Choose(const std::string& path, int filterIndex = 1) {
    FileDialogResult r;
    r.path = path;
    r.filterIndex = filterIndex;
    ui.QueueFile(r);
    if (FileExists(path)) ui.QueueAnswer(kIdOk);
  }
};

std::vector<TrackPoint> Flight(bool b) {
  // B climbs from a different height, so every B record and statistic differs.
  return kmltest::LineFlight(12000, b ? 15000 : 12000);
}

Kind Competition(World& w) {
  w.state.source.SourceKind = kSourceFlytec;
  w.state.source.GRecordAllowed = 1;
  w.state.source.TimesAreUtc = 1;
  w.state.source.HasPressureAltitude = 1;
  w.state.source.DeviceModel = "COMPEO+";
  w.state.source.DeviceDescription = "COMPEO+, SN1234567, SW1.25";
  w.state.source.DownloadTime = w.clock.UtcCalendar();
  w.state.competition.folder = w.folder;
  w.state.competition.timeStart = 0;
  w.state.competition.pilot = SelectedPilot{"Anna Berg", 12, 1234};
  w.state.competition.addIgcToOutput = true;
  const std::string base = "Anna Berg.20070810-123456.1234.12";
  Kind k;
  k.files = {base + ".igc", base + ".kml"};
  k.write = [&w](bool b) {
    w.state.track.points = Flight(b);
    w.ui.ClearRecords();
    return SaveCompetitionLog(w.state, true, {}, nullptr).result;
  };
  return k;
}

// The unattended save: each write is a new flight, one second after the
// one before (write k is second START + k - 1), into names that must be
// new. The test checks each file by its own signature and hash.
Kind CompetitionNew(World& w, long first) {
  Kind k = Competition(w);
  w.state.commandLineJob = std::make_unique<CommandLineJob>();
  w.state.commandLineJob->JobKind = kJobCompLog;
  w.state.commandLineJob->GpsType = kGpsIqCompeo;
  w.state.commandLineJob->competitionFileType = 1;
  k.files.clear();
  auto n = std::make_shared<long>(first);
  k.write = [&w, n](bool) {
    w.clock.SetUnixTime(kSaveMoment + (*n)++);
    w.state.track.points = Flight(false);
    w.ui.ClearRecords();
    const CompetitionSaveOutcome o = SaveCompetitionLog(w.state, true, {}, nullptr);
    return o.result == 0 && !o.alreadyProcessed ? 0 : 1;
  };
  return k;
}

Kind Logbook(World& w) {
  // A is one flight; B is A with the second flight appended, through the
  // append answer of the overwrite question; A again by overwriting.
  Kind k;
  k.files = {"logbook.kml"};
  k.write = [&w](bool b) {
    static Settings settings = Settings::Defaults();
    FlightStats stats;
    kmltest::FillStats(stats, Flight(b));
    const std::string path = w.File("logbook.kml");
    w.ui.ClearRecords();
    w.ui.QueueFile(FileDialogResult{path, true});
    if (FileExists(path)) w.ui.QueueOverwriteAppend(b ? OverwriteAppend::Append : OverwriteAppend::Overwrite);
    return SaveLogbookFile(w.ui, settings, stats, std::string_view("Crash test flight"), std::string_view("Compeo"));
  };
  return k;
}

Kind Waypoints(World& w) {
  w.state.viewMode = kViewWaypoints;
  w.state.settings.WaypointDir = w.folder;
  static std::vector<int> rows;
  Kind k;
  k.files = {"waypoints.wpt"};
  k.write = [&w](bool b) {
    w.state.waypoints.clear();
    rows.clear();
    for (int i = 0; i < 40000; ++i) {
      Waypoint p;
      char id[16];
      std::snprintf(id, sizeof id, "W%05d", i);
      p.SetIdentifier(id);
      p.SetComment(b ? "second list of the crash test" : "first list of the crash test");
      p.latitude = kmltest::DegToSemi(46.0 + 0.0001 * i);
      p.longitude = kmltest::DegToSemi(8.0 + 0.0001 * i);
      p.altitude = b ? 2000 + i % 1000 : 500 + i % 700;
      p.type = kWaypointPoint;
      p.time = 1186700000;
      w.state.waypoints.push_back(p);
      rows.push_back(i);
    }
    w.ui.ClearRecords();
    w.Choose(w.File("waypoints.wpt"), 1);
    return SaveWaypointFile(w.state, rows);
  };
  return k;
}

Kind Airspace(World& w) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    char block[160];
    std::snprintf(block, sizeof block,
                  "AC D\r\nAN ZONE %d\r\nAL GND\r\nAH FL95\r\nV X=46:%02d:%02d N 008:%02d:%02d E\r\nDC %d\r\n", i,
                  i / 60 % 60, i % 60, i / 60 % 60, i % 60, 2 + i % 7);
    text += block;
  }
  OpenAirParse parse;
  if (!ParseOpenAirText(text, {}, parse)) {
    std::fprintf(stderr, "%s\n", parse.error.c_str());
    std::exit(2);
  }
  w.state.airspaces = parse.airspaces;
  w.state.viewMode = kViewCtr;
  w.state.settings.CtrDir = w.folder;
  static std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(w.state.airspaces.size()); ++i) rows.push_back(i);
  Kind k;
  k.files = {"airspace.txt"};
  // A keeps the circles as circles, B writes them as points.
  k.write = [&w](bool b) {
    w.ui.ClearRecords();
    w.Choose(w.File("airspace.txt"));
    return WriteCtrOpenAir(w.state, rows, !b);
  };
  return k;
}

Kind SettingsKind(World& w) {
  Kind k;
  k.files = {"settings.ini"};
  k.write = [&w](bool b) {
    SettingsPaths paths;
    paths.userFile = w.File("settings.ini");
    SettingsStore store(paths);
    Settings s;
    if (store.Load(s, w.ui) != 0) return -1;
    // Many entries of a group of its own make the file large; the values
    // differ between A and B.
    auto& group = s.groups["crash test"];
    const std::string filler(160, b ? 'b' : 'a');
    for (int i = 0; i < 5000; ++i) group["entry" + std::to_string(i)] = filler + std::to_string(i * 7919);
    s.CompDir = b ? "/srv/competition/second" : "/srv/competition/first";
    return store.Store(s);
  };
  return k;
}

int Run(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s KIND FOLDER COUNT START [SNAPSHOT_FOLDER]\n", argv[0]);
    return 2;
  }
  World w;
  w.folder = argv[2];
  const std::string kind = argv[1];
  const long count = std::strtol(argv[3], nullptr, 10);
  bool b = std::strcmp(argv[4], "A") == 0;  // the first write makes the other one
  const std::string snapshot = argc > 5 ? argv[5] : "";
  Kind k;
  if (kind == "competition") k = Competition(w);
  else if (kind == "competition-new") k = CompetitionNew(w, std::strtol(argv[4], nullptr, 10));
  else if (kind == "logbook") k = Logbook(w);
  else if (kind == "waypoints") k = Waypoints(w);
  else if (kind == "airspace") k = Airspace(w);
  else if (kind == "settings") k = SettingsKind(w);
  else return 2;
  Say("ready");
  for (long i = 1; i <= count; ++i) {
    if (k.write(b) != 0) {
      std::string boxes;
      for (const auto& r : w.ui.Boxes()) boxes += r.caption + ": " + r.text + "; ";
      std::fprintf(stderr, "write %ld failed: %s\n", i, boxes.c_str());
      return 1;
    }
    if (!snapshot.empty()) {
      for (const auto& f : k.files) {
        const auto text = ReadWholeFile(w.File(f));
        if (!text || WriteFileReplacing(snapshot + "/" + f + (b ? ".B" : ".A"), *text) != 0) return 1;
      }
    }
    Say(std::to_string(i));
    b = !b;
  }
  return 0;
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) { return kx::Run(argc, argv); }
