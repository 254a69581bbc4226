/*
 * Turns the options of a simulated Magellan receiver into a MagellanUnit and makes the protocol
 * from it. TakeOption puts simple settings straight into the unit but only notes the paths of
 * flight and waypoint files. Build reads those files, fills a copy of the unit with tracks and
 * waypoints, and moves it into the protocol. The choice between demo and file waypoints also waits
 * until Build, so it does not depend on the order of the options.
 */
#include "sim/magellan_options.h"

#include "sim/flytec_files.h"
#include "sim/magellan_protocol.h"

namespace kx::sim {

// Defaults and limits are written out here by hand; keep them in step with TakeOption and the
// initial values in MagellanUnit.
const char* const kMagellanUsage =
    "Plays a Magellan hand-held receiver (PMGN sentences) on a new\n"
    "pseudo-terminal. The first line on standard output is its device path;\n"
    "open that as the serial port. Runs until interrupted. Protocol errors go\n"
    "to standard error.\n"
    "\n"
    "Receiver:\n"
    "  --igc FILE             a recorded flight; its fixes join the track log, in\n"
    "                         order (may be repeated)\n"
    "  --waypoints FILE       the waypoints of a GPX file, instead of the demo ones\n"
    "                         (<name> the identifier, <desc> or <cmt> the comment)\n"
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --product N            product number of the version reply (default 24)\n"
    "  --version TEXT         software version it reports (default 3.14; 3.10 is\n"
    "                         the product 24 that keeps no time in its track log)\n"
    "  --product-name TEXT    product name (default \"Demo Magellan\")\n"
    "  --handshake            answer every sentence with its checksum sentence\n"
    "                         (PMGNCSM), as a receiver with handshaking on does\n"
    "  --received FILE        after every upload, write all waypoints received so\n"
    "                         far to FILE as GPX\n"
    "\n"
    "The line is 9600 baud without flow control. --bad-checksum counts the\n"
    "sentences sent; the --garbage noise comes before the first version reply;\n"
    "track:N positions count the bytes of track log transfers.\n";

namespace {

// Each entry gives the identifier, the comment, latitude and longitude in degrees and the altitude
// in metres.
std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

// Texts that go into a sentence field as they are.
std::string FieldText(const std::string& option, const std::string& value, std::size_t max) {
  // The limit counts bytes, so a letter that takes two bytes in UTF-8 counts twice.
  if (value.size() > max) throw SimError(option + ": at most " + std::to_string(max) + " characters");
  for (char c : value) {
    // A comma would start a new field, and "*" and "$" mark the checksum and the start of a
    // sentence. The cast keeps bytes from 0x80 up out of the control character test, since a
    // signed char would make them negative.
    if (c == ',' || c == '*' || c == '$' || static_cast<unsigned char>(c) < 0x20) {
      throw SimError(option + ": no commas, \"*\", \"$\" or control characters");
    }
  }
  return value;
}

// Gathers the options first and does the file work in Build.
class MagellanSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kMagellanBaud;
    wire.flowControl = FlowControl::kNone;
  }

  bool TakeOption(const std::string& option, OptionReader& in) override {
    // A reference, so the settings land in the member and last until Build.
    MagellanUnit& u = unit_;
    if (option == "--igc") {
      igcFiles_.push_back(in.Value(option));
    } else if (option == "--waypoints") {
      waypointFiles_.push_back(in.Value(option));
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints_ = false;
    } else if (option == "--compid") {
      // An identity left unset stays an empty optional and adds no waypoint; 0 is a number like
      // the others and does add one.
      u.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      u.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--product") {
      u.product = ParseIntOption(option, in.Value(option), 0, 9999);
    } else if (option == "--version") {
      // Goes unchanged into the version reply between commas, hence the check by FieldText.
      u.version = FieldText(option, in.Value(option), 40);
    } else if (option == "--product-name") {
      u.name = FieldText(option, in.Value(option), 60);
    } else if (option == "--handshake") {
      u.handshake = true;
    } else if (option == "--received") {
      u.receivedPath = in.Value(option);
    } else {
      return false;
    }
    return true;
  }

  std::unique_ptr<Protocol> Build() override {
    // Filling a copy leaves unit_ as the options set it, so tracks and waypoints would not pile up
    // if Build ran again.
    MagellanUnit u = unit_;
    // The tracks keep the order of the command line, and their fixes are sent as one log in that
    // order.
    for (const std::string& path : igcFiles_) u.tracks.push_back(ReadIgcTrack(ReadTextFile(path), path, "TRACK"));
    // One waypoint file is enough to drop the demo waypoints, even if it holds none itself.
    // Identity waypoints are not part of this list; the protocol adds them when it answers.
    u.waypoints = demoWaypoints_ && waypointFiles_.empty() ? DemoWaypoints() : std::vector<SimWaypoint>{};
    for (const std::string& path : waypointFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      // Several files are joined in order, and equal identifiers are kept side by side.
      u.waypoints.insert(u.waypoints.end(), read.begin(), read.end());
    }
    return std::make_unique<MagellanProtocol>(std::move(u));
  }

 private:
  MagellanUnit unit_;
  std::vector<std::string> igcFiles_, waypointFiles_;
  bool demoWaypoints_ = true;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeMagellanSetup() { return std::make_unique<MagellanSetup>(); }

}  // namespace kx::sim
