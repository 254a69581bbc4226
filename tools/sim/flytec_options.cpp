/*
 * Collects the command-line options of the simulated Flytec instrument and makes the protocol
 * object from them. TakeOption fills a template instrument and a few lists, and Build works on a
 * copy of that template, reads the named files and hands the result to FlytecProtocol. Files are
 * opened only in Build, so a wrong path shows up there and not while options are taken. Build uses
 * what is stored at that moment, so every option has to be taken before it.
 */
#include "sim/flytec_options.h"

#include <cerrno>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/flytec_files.h"
#include "sim/flytec_protocol.h"

namespace kx::sim {

// Written by hand beside TakeOption, so a new option or a changed limit there needs a change here
// too. --bad-checksum, --garbage and --stall are mentioned but not taken by TakeOption, which
// returns false for them.
const char* const kFlytecUsage =
    "Plays a Flytec-family instrument on a new pseudo-terminal. The first line\n"
    "on standard output is its device path; open that as the serial port.\n"
    "Runs until interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; each one is a track slot, in order\n"
    "                         (the first is also the current track)\n"
    "  --model NAME           product name (default COMPEO+)\n"
    "  --pilot NAME           pilot name (default \"Demo Pilot\")\n"
    "  --serial TEXT          serial number (default 1234567)\n"
    "  --firmware TEXT        software version (default 1.25)\n"
    "                         e.g. --model COMPETINO --firmware 1.13 has no track list\n"
    "  --track-list auto|yes|no  offer a track list (default: as the model decides)\n"
    "  --manufacturer XXX     A record manufacturer code (default FLY)\n"
    "  --logger-id XXX        A record identifier (default: end of the serial)\n"
    "  --no-g                 send no G record lines\n"
    "  --keep-b-extensions    send the files' fixes whole instead of 35 characters\n"
    "  --waypoint ID,NAME,LAT,LON,ALT  a waypoint in memory (degrees, metres)\n"
    "  --waypoints FILE       the waypoints of a GPX file in memory, instead of the\n"
    "                         demo ones (<name> the identifier, <desc> or <cmt> the name)\n"
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --dashid N             a \"-N\" identity waypoint\n"
    "  --bad-upload-answer S  answer each uploaded airspace with status S (2-9)\n"
    "                         instead of 1; the airspace is not kept\n"
    "  --airspace FILE        the airspaces of an OpenAir file in memory (names and\n"
    "                         floors cut to 17 characters, arcs as their end points)\n"
    "  --received DIR         after every waypoint and airspace uploaded, write what\n"
    "                         the job sent so far: DIR/waypoints.gpx, DIR/airspace.txt\n"
    "\n"
    "The line is 57600 baud with XON/XOFF. --bad-checksum counts the sentences\n"
    "sent; the --garbage noise comes before the first product reply; ctr:N\n"
    "positions count the bytes of airspace lists (--stall 30@ctr:100).\n";

namespace {

// These go into memory without a length check, so identifiers have to stay within 6 characters and
// names within 17. The values follow the field order of SimWaypoint: identifier, name, latitude,
// longitude, altitude.
std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

// The bytes come back unchanged, line ends included, because of the binary mode.
std::string ReadIgcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw SimError("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SimError("cannot read " + path);
  return text.str();
}

class FlytecSetup final : public InstrumentSetup {
 public:
  // The usage text gives the speed and flow control in words, so a change here needs one there.
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kFlytecBaud;
    wire.flowControl = FlowControl::kXonXoff;
  }

  // Returns false for an option it does not know, without taking a value from the reader, and true
  // once an option is stored. A repeated option with a single value overwrites the earlier one;
  // --igc, --waypoint, --waypoints and --airspace add to their lists.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    FlytecInstrument& f = instrument_;
    if (option == "--igc") {
      igcFiles_.push_back(in.Value(option));
    } else if (option == "--model") {
      f.product = in.Value(option);
    } else if (option == "--pilot") {
      f.pilot = in.Value(option);
    } else if (option == "--serial") {
      f.serial = in.Value(option);
    } else if (option == "--firmware") {
      f.firmware = in.Value(option);
    } else if (option == "--track-list") {
      const std::string v = in.Value(option);
      if (v == "auto") {
        f.trackList = FlytecInstrument::TrackList::kAuto;
      } else if (v == "yes") {
        f.trackList = FlytecInstrument::TrackList::kYes;
      } else if (v == "no") {
        f.trackList = FlytecInstrument::TrackList::kNo;
      } else {
        throw SimError("--track-list: auto, yes or no");
      }
    } else if (option == "--manufacturer") {
      f.present.manufacturer = in.Value(option);
    } else if (option == "--logger-id") {
      f.loggerId = in.Value(option);
    } else if (option == "--no-g") {
      f.present.gRecords = false;
    } else if (option == "--keep-b-extensions") {
      f.present.keepFixExtensions = true;
    } else if (option == "--waypoint") {
      const auto parts = SplitAt(in.Value(option), ',');
      // Exactly five parts, so a name can't contain a comma.
      if (parts.size() != 5) throw SimError("--waypoint: ID,NAME,LAT,LON,ALT");
      SimWaypoint w{parts[0], parts[1], ParseDoubleOption(option, parts[2]), ParseDoubleOption(option, parts[3]),
                    ParseIntOption(option, parts[4], -9999, 99999)};
      // Too long a name is refused here, while the same name from a GPX file is cut to fit.
      if (w.id.size() > 6 || w.name.size() > 17 || w.latitude < -90 || w.latitude > 90 || w.longitude < -180 ||
          w.longitude > 180) {
        throw SimError("--waypoint: identifier up to 6, name up to 17 characters, a position in degrees");
      }
      waypoints_.push_back(w);
    } else if (option == "--waypoints") {
      waypointFiles_.push_back(in.Value(option));
    } else if (option == "--airspace") {
      airspaceFiles_.push_back(in.Value(option));
    } else if (option == "--received") {
      f.receivedDir = in.Value(option);
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints_ = false;
    } else if (option == "--compid") {
      f.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      f.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--bad-upload-answer") {
      // The answer is one character, so 3 becomes '3'. The range keeps it to a single digit and
      // leaves out 1, the answer for an airspace that is kept.
      f.uploadAnswer = static_cast<char>('0' + ParseIntOption(option, in.Value(option), 2, 9));
    } else if (option == "--dashid") {
      f.dashId = ParseIntOption(option, in.Value(option), 0, 99999);
    } else {
      return false;
    }
    return true;
  }

  // Works on a copy, so the stored options stay as they were. Throws SimError when a file can't be
  // read or parsed, or when the --received folder is missing.
  std::unique_ptr<Protocol> Build() override {
    FlytecInstrument f = instrument_;
    // Order on the command line is kept, since it decides the track slots.
    for (const std::string& path : igcFiles_) f.recordings.push_back({path, ReadIgcFile(path)});
    // A GPX file replaces the demo waypoints, but --waypoint only adds to them: one --waypoint
    // alone gives 3 + 1 = 4, and together with a GPX file of 10 it gives 11.
    f.waypoints = demoWaypoints_ && waypointFiles_.empty() ? DemoWaypoints() : std::vector<SimWaypoint>{};
    for (const std::string& path : waypointFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      f.waypoints.insert(f.waypoints.end(), read.begin(), read.end());
    }
    f.waypoints.insert(f.waypoints.end(), waypoints_.begin(), waypoints_.end());
    for (const std::string& path : airspaceFiles_) {
      // Airspaces are held as their upload sentences, one list for each airspace, not as parsed
      // elements.
      for (const SimAirspace& a : ParseOpenAir(ReadTextFile(path), path)) f.airspaces.push_back(AirspaceSentences(a));
    }
    if (!f.receivedDir.empty()) {
      struct stat st {};
      // Checked before the protocol exists, so a mistyped folder stops the start and not the first
      // upload. stat follows links, so a link to a folder is accepted.
      if (stat(f.receivedDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw SimError("--received: " + f.receivedDir + " is not a folder");
      }
    }
    return std::make_unique<FlytecProtocol>(std::move(f));
  }

 private:
  // The template that options write into; recordings, waypoints and airspaces are added only to
  // Build's copy.
  FlytecInstrument instrument_;
  std::vector<std::string> igcFiles_;
  bool demoWaypoints_ = true;
  // Waypoints from --waypoint, already parsed; Build puts them after the demo or GPX ones.
  std::vector<SimWaypoint> waypoints_;
  // Paths only, read in Build in the order given.
  std::vector<std::string> waypointFiles_, airspaceFiles_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeFlytecSetup() { return std::make_unique<FlytecSetup>(); }

}  // namespace kx::sim
