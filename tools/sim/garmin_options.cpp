/*
 * Turns command line options into a configured Garmin protocol object for the simulator. Options
 * are first gathered one by one into a unit description and lists of file names. Build then checks
 * the combinations that depend on several options, reads the files and hands the finished
 * description to the protocol. Leaving this to Build lets the options come in any order.
 */
#include "sim/garmin_options.h"

#include "sim/flytec_files.h"
#include "sim/garmin_protocol.h"

namespace kx::sim {

// The defaults, types and limits named here are plain text with no tie to the code, so a change to
// an option below needs the same change here.
const char* const kGarminUsage =
    "Plays a Garmin unit on the serial link (L001 packets, A010 commands) on a\n"
    "new pseudo-terminal. The first line on standard output is its device\n"
    "path; open that as the serial port. Runs until interrupted. Protocol\n"
    "errors go to standard error.\n"
    "\n"
    "Unit:\n"
    "  --igc FILE             a recorded flight; each one is a track of the log,\n"
    "                         in order, its first point flagged as a new track\n"
    "  --track-type TYPE      D300 (A300), D301 (A301, D310 headers; the default),\n"
    "                         D302 or D304 (A302, D312 headers), or none\n"
    "  --waypoints FILE       the waypoints of a GPX file in memory, instead of the\n"
    "                         demo ones (<name> the identifier, <desc> or <cmt> the\n"
    "                         comment)\n"
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --waypoint-type TYPE   D100-D104, D107, D108 (the default), D109, D110,\n"
    "                         D151, D152, D154, D155, or none\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --product-id N         product id (default 404)\n"
    "  --software-version N   software version in hundredths (default 300)\n"
    "  --product-text TEXT    product description (default \"Demo GPS Software\n"
    "                         Version 3.00\")\n"
    "  --old-unit PRODUCT_ID  a unit that sends no protocol array: its product id,\n"
    "                         with the waypoint type and track log (A300, D300 or\n"
    "                         none) such a unit has\n"
    "  --nak N                answer the Nth packet from the program (acknowledges\n"
    "                         not counted) with a NAK; may be repeated\n"
    "  --received FILE        after every upload, write all waypoints and tracks\n"
    "                         received so far to FILE as GPX\n"
    "\n"
    "The line is 9600 baud without flow control. --bad-checksum counts the\n"
    "packets sent; the --garbage noise comes before the first product data;\n"
    "track:N positions count the bytes of track transfers.\n";

namespace {

std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

// "D301", "301" or "none" (0).
int ParseType(const std::string& option, const std::string& value) {
  // Zero stands for "none" and makes callers skip their check for known types.
  if (value == "none") return 0;
  // "D301", "d301" and "301" all give 301.
  const std::string digits = !value.empty() && (value[0] == 'D' || value[0] == 'd') ? value.substr(1) : value;
  return ParseIntOption(option, digits, 100, 999);
}

std::string TrackName(const std::string& path) {
  // Without a slash, find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
  // kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "flights/day.1.igc" becomes "day.1". A name whose only dot comes
  // first, such as ".igc", stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.substr(0, 20);
}

// Holds what the options said until Build, which works on a copy of the unit and leaves the
// members as they are.
class GarminSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kGarminBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // Returns false for an option it does not know, without having taken a value from the reader.
  // Options that name a single setting overwrite an earlier use, while --igc, --waypoints and
  // --nak add to their lists.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    GarminUnit& u = unit_;
    if (option == "--igc") {
      // Only the path is kept here; the file is read in Build.
      igcFiles_.push_back(in.Value(option));
    } else if (option == "--track-type") {
      u.trackType = ParseType(option, in.Value(option));
      if (u.trackType != 0 && !TrackPointTypeKnown(u.trackType)) throw SimError("--track-type: D300, D301, D302, D304 or none");
      // Recorded apart from the value, because the user may type the default or "none", and Build
      // must still know that the option was given.
      trackTypeSet_ = true;
    } else if (option == "--waypoints") {
      waypointFiles_.push_back(in.Value(option));
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints_ = false;
    } else if (option == "--waypoint-type") {
      u.waypointType = ParseType(option, in.Value(option));
      if (u.waypointType != 0 && !WaypointTypeKnown(u.waypointType)) {
        throw SimError("--waypoint-type: D100-D104, D107-D110, D151, D152, D154, D155 or none");
      }
      waypointTypeSet_ = true;
    } else if (option == "--compid") {
      u.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      u.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--product-id") {
      // The upper limit is the largest value the 16-bit field can hold, so the cast loses nothing
      // within it.
      u.productId = static_cast<std::uint16_t>(ParseIntOption(option, in.Value(option), 0, 65535));
    } else if (option == "--software-version") {
      u.softwareVersion = static_cast<std::uint16_t>(ParseIntOption(option, in.Value(option), 0, 65535));
    } else if (option == "--product-text") {
      u.productText = in.Value(option);
      if (u.productText.size() > 80) throw SimError("--product-text: at most 80 characters");
    } else if (option == "--old-unit") {
      // Shares its field with --product-id, so whichever is taken later sets the number, while the
      // unit stays one without a protocol array.
      u.productId = static_cast<std::uint16_t>(ParseIntOption(option, in.Value(option), 0, 65535));
      u.protocolArray = false;
    } else if (option == "--nak") {
      // Packets count from 1, hence the lower limit.
      u.nakPackets.push_back(static_cast<unsigned>(ParseIntOption(option, in.Value(option), 1, 1 << 30)));
    } else if (option == "--received") {
      u.receivedPath = in.Value(option);
    } else {
      return false;
    }
    return true;
  }

  std::unique_ptr<Protocol> Build() override {
    GarminUnit u = unit_;
    // The lookup also needs the software version, which may be given after --old-unit, so it has
    // to wait until all options are in.
    if (!u.protocolArray) {
      GarminOldUnit old;
      if (!LookUpOldUnit(u.productId, u.softwareVersion, old)) {
        throw SimError("--old-unit: product " + std::to_string(u.productId) +
                       " is not one of the units without a protocol array");
      }
      // Both types are about to be replaced by those of the product, so an explicit choice is
      // refused rather than silently dropped.
      if (waypointTypeSet_ || trackTypeSet_) {
        throw SimError("--old-unit: its waypoint and track types are the product's, not --waypoint-type or --track-type");
      }
      u.waypointType = old.waypointType;
      // An old unit with a track log gets D300 points; 0 means no track transfer, the same as
      // "none".
      u.trackType = old.hasTrackLog ? 300 : 0;
    }
    // Tracks follow the order of the --igc options, one for each file.
    for (const std::string& path : igcFiles_) u.tracks.push_back(ReadIgcTrack(ReadTextFile(path), path, TrackName(path)));
    // Any --waypoints file replaces the demo set, even without --no-demo-waypoints; with that
    // option and no file the list starts empty.
    u.waypoints = demoWaypoints_ && waypointFiles_.empty() ? DemoWaypoints() : std::vector<SimWaypoint>{};
    // Several files are joined in the order given, and waypoints that occur twice are kept twice.
    for (const std::string& path : waypointFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      u.waypoints.insert(u.waypoints.end(), read.begin(), read.end());
    }
    // The local copy is moved into the protocol, so u must not be used after this.
    return std::make_unique<GarminProtocol>(std::move(u));
  }

 private:
  GarminUnit unit_;
  std::vector<std::string> igcFiles_, waypointFiles_;
  bool demoWaypoints_ = true;
  bool waypointTypeSet_ = false, trackTypeSet_ = false;
};

}  // namespace

// The one way in from outside, since the setup class itself is local to this file.
std::unique_ptr<InstrumentSetup> MakeGarminSetup() { return std::make_unique<GarminSetup>(); }

}  // namespace kx::sim
