/*
 * Collects the options of a simulated IQ Basic or 6015 and builds its protocol from them.
 * TakeOption puts plain values straight into one IqBasicInstrument, but merely notes the paths of
 * IGC and GPX files. Build works on a copy of that record, reads the files and settles which
 * waypoints the instrument starts with. Because that choice waits for Build, --waypoints and
 * --no-demo-waypoints may come in either order.
 */
#include "sim/iqbasic_options.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/flytec_files.h"
#include "sim/iqbasic_protocol.h"

namespace kx::sim {

const char* const kIqBasicUsage =
    "Plays an IQ Basic or Flytec 6015 on a new pseudo-terminal. The first line\n"
    "on standard output is its device path; open that as the serial port.\n"
    "Runs until interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; each one is a line of the track list\n"
    "  --model iqbasic|6015   the device type answered (default iqbasic)\n"
    "  --device-type N        the device type as a number (0 is the 6015)\n"
    "  --serial N             serial number (default 1137)\n"
    "  --software N           software version, 1105 shows as 1.1.05 (default)\n"
    "  --first-track N        the instrument's number of the first listed track\n"
    "                         (default 1; requests carry its low byte)\n"
    "  --answer RPA_nn=TEXT   answer that parameter request with the line TEXT\n"
    "  --manufacturer XXX     A record manufacturer code (default FLY)\n"
    "  --logger-id XXX        A record identifier (default 001)\n"
    "  --no-g                 send no G record lines\n"
    "  --waypoints FILE       the waypoints of a GPX file in memory, instead of the\n"
    "                         demo ones (<desc> or <cmt> the name, else <name>)\n"
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --upload-answer TEXT   answer each uploaded waypoint with TEXT instead of\n"
    "                         \" Done\"; the waypoint is not kept\n"
    "  --received FILE        after every waypoint uploaded, write what the job\n"
    "                         sent so far to FILE as GPX\n"
    "\n"
    "The line is 57600 baud without flow control. The protocol has no checksum:\n"
    "--bad-checksum N spoils the G record of the Nth track sent. The --garbage\n"
    "noise comes before the first parameter reply.\n";

namespace {

// The starting waypoints when no GPX file is named and they are not turned off. The second text is
// the one a waypoint listing shows, since IqWaypointLineText prefers the name to the id.
std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

// The limit is the largest signed 32-bit number, so the cast loses nothing, but values in the
// upper half of the unsigned range are refused.
std::uint32_t ParseU32(const std::string& option, const std::string& value) {
  return static_cast<std::uint32_t>(ParseIntOption(option, value, 0, 2147483647L));
}

class IqBasicSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kIqBasicBaud;
    wire.flowControl = FlowControl::kNone;
  }

  bool TakeOption(const std::string& option, OptionReader& in) override {
    IqBasicInstrument& q = instrument_;
    if (option == "--igc") {
      igcFiles_.push_back(in.Value(option));
    } else if (option == "--model") {
      // Sets the same field as --device-type, so the later of the two options wins.
      const std::string v = in.Value(option);
      if (v == "iqbasic") {
        q.deviceType = 1;
      } else if (v == "6015") {
        q.deviceType = 0;
      } else {
        throw SimError("--model: iqbasic or 6015");
      }
    } else if (option == "--device-type") {
      q.deviceType = ParseU32(option, in.Value(option));
    } else if (option == "--serial") {
      q.serial = ParseU32(option, in.Value(option));
    } else if (option == "--software") {
      q.software = ParseU32(option, in.Value(option));
    } else if (option == "--first-track") {
      q.firstTrackNumber = ParseU32(option, in.Value(option));
    } else if (option == "--answer") {
      const std::string v = in.Value(option);
      // The cut is at the first '=', so the reply may hold more of them: "RPA_01=A=B" answers
      // RPA_01 with "A=B". Without any '=' the key is the whole value, and the npos test below
      // refuses it.
      const std::size_t eq = v.find('=');
      const std::string key = v.substr(0, eq);
      // These are the three parameter requests OnLine answers; a reply under another key would
      // never be looked up.
      if (eq == std::string::npos || (key != "RPA_00" && key != "RPA_01" && key != "RPA_02")) {
        throw SimError("--answer: RPA_00, RPA_01 or RPA_02, then = and the reply line");
      }
      // A second answer for the same key replaces the first. ParameterReply adds CR LF, so the
      // text is kept without it.
      q.answers[key] = v.substr(eq + 1);
    } else if (option == "--manufacturer") {
      q.present.manufacturer = in.Value(option);
    } else if (option == "--logger-id") {
      q.present.loggerId = in.Value(option);
    } else if (option == "--no-g") {
      q.present.gRecords = false;
    } else if (option == "--waypoints") {
      waypointFiles_.push_back(in.Value(option));
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints_ = false;
    } else if (option == "--compid") {
      // The limit comes from the way Identity spells the number as coordinates: 17999999 gives a
      // longitude of 179 degrees, 9 minutes and 9 seconds, and 18000000 would reach 180 degrees.
      q.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      q.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--upload-answer") {
      // OnUploadLine compares this text with " Done", leading blank included, to decide whether
      // the waypoint is kept.
      q.uploadAnswer = in.Value(option);
    } else if (option == "--received") {
      q.receivedFile = in.Value(option);
    } else {
      return false;
    }
    return true;
  }

  // Fills a copy of the record, so the recordings and waypoints added here do not pile up in
  // instrument_ if Build is called again.
  std::unique_ptr<Protocol> Build() override {
    IqBasicInstrument q = instrument_;
    for (const std::string& path : igcFiles_) q.recordings.push_back({path, ReadTextFile(path)});
    // A single GPX file is enough to drop the demo waypoints, even if it holds none. The files'
    // waypoints are then appended in the order of the command line, ahead of the identities the
    // protocol's constructor adds.
    q.waypoints = demoWaypoints_ && waypointFiles_.empty() ? DemoWaypoints() : std::vector<SimWaypoint>{};
    for (const std::string& path : waypointFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      q.waypoints.insert(q.waypoints.end(), read.begin(), read.end());
    }
    return std::make_unique<IqBasicProtocol>(std::move(q));
  }

 private:
  IqBasicInstrument instrument_;
  std::vector<std::string> igcFiles_;
  std::vector<std::string> waypointFiles_;
  bool demoWaypoints_ = true;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeIqBasicSetup() { return std::make_unique<IqBasicSetup>(); }

}  // namespace kx::sim
