/*
 * Gathers the instrument's options into an XctInstrument, derives from them the speed and flow
 * control the program must set, and hands the result to a new XctProtocol. TakeOption has to see
 * the options before LineAfterOptions and Build are called, because it records both the choices
 * and whether they affect the line. The input files are named while options are read but opened in
 * Build, so a bad file shows up there as an error.
 */
#include "sim/xctrainer_options.h"

#include "sim/flytec_files.h"
#include "sim/xctrainer_protocol.h"

namespace kx::sim {

const char* const kXcTrainerUsage =
    "Plays an XC Trainer (or with --topnav a Top Navigator) on a new\n"
    "pseudo-terminal. The first line on standard output is its device path;\n"
    "open that as the serial port. The instrument sends on its own: a few\n"
    "seconds after the program opened the line the pilot starts the transfer.\n"
    "It takes uploaded waypoint records at any time. Runs until interrupted.\n"
    "\n"
    "Instrument:\n"
    "  --topnav               a Top Navigator (its times in local time)\n"
    "  --mxp                  the MXP log (57600 baud)\n"
    "  --tncm                 the TNCM log (default): 9600 baud for the Top\n"
    "                         Navigator, 57600 for the XC Trainer\n"
    "  --push track|waypoints|none\n"
    "                         what the pilot sends (default track); waypoints go\n"
    "                         at 9600 baud, none only listens for uploads\n"
    "  --push-after SECONDS   when the pilot presses the key (default 1)\n"
    "  --igc FILE             the flight sent as the log (default a short demo)\n"
    "  --waypoints FILE       the waypoints of a GPX file, instead of the demo ones\n"
    "  --received FILE        after every waypoint uploaded, write what came so far\n"
    "                         to FILE as GPX\n"
    "  --serial N             serial number (default 4660)\n"
    "  --firmware XXXX        the four version characters of the MXP header\n"
    "  --format 0|1|2         record format (default 2 for MXP, 1 for TNCM)\n"
    "  --utc-offset SECONDS   the Top Navigator's local time minus UTC\n"
    "  --stop-after N         MXP: stop after N of the announced positions\n"
    "  --hour24               MXP: a flight starting at 00:xx has hour 24 of the day before\n"
    "  --garble N             TNCM: the Nth position line comes garbled\n"
    "  --short-gap N          TNCM: block N+1 starts only 20 s after block N\n"
    "  --no-eof               no \"@EOF\" at the end of the log or the waypoint list\n"
    "  --no-ok-wait           send every waypoint without waiting for \"@@OK\"\n"
    "\n"
    "The XC Trainer's track line has XON/XOFF, its waypoint download none (the\n"
    "records are binary), its waypoint upload XON/XOFF; the Top Navigator's\n"
    "lines have none. --bad-checksum N spoils the Nth MXP line or waypoint record.\n";

namespace {

std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

// The line is worked out from the final state and not while options arrive, so "--mxp --topnav"
// and "--topnav --mxp" give the same result. Of --mxp and --tncm the later one wins.
class XcTrainerSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override { Line(wire); }
  // Only the options that choose what the pilot sends change the line, so
  // the wire's own --expect-baud stands otherwise.
  void LineAfterOptions(WireConfig& wire) const override {
    // With "--serial 7 --expect-baud 1200" nothing here chose a line, so 1200 is kept.
    if (lineChosen_) Line(wire);
  }

  bool TakeOption(const std::string& option, OptionReader& in) override {
    XctInstrument& x = instrument_;
    // Naming one of these options counts as a choice even when it repeats the default, so "--tncm"
    // alone makes LineAfterOptions compute the line again.
    if (option == "--topnav" || option == "--mxp" || option == "--tncm" || option == "--push") lineChosen_ = true;
    if (option == "--topnav") {
      x.topNav = true;
    } else if (option == "--mxp") {
      x.mxp = true;
    } else if (option == "--tncm") {
      x.mxp = false;
    } else if (option == "--push") {
      const std::string v = in.Value(option);
      if (v == "track") {
        x.push = XctInstrument::Push::kTrack;
      } else if (v == "waypoints") {
        x.push = XctInstrument::Push::kWaypoints;
      } else if (v == "none") {
        x.push = XctInstrument::Push::kNothing;
      } else {
        throw SimError("--push: track, waypoints or none");
      }
    } else if (option == "--push-after") {
      x.pushAfter = ParseDoubleOption(option, in.Value(option));
    } else if (option == "--igc") {
      igcFile_ = in.Value(option);
    } else if (option == "--waypoints") {
      waypointFile_ = in.Value(option);
    } else if (option == "--received") {
      x.receivedFile = in.Value(option);
    } else if (option == "--serial") {
      // The serial number is written as four hex digits in both logs, which is why it ends at
      // 0xFFFF.
      x.serial = static_cast<std::uint32_t>(ParseIntOption(option, in.Value(option), 0, 0xFFFF));
    } else if (option == "--firmware") {
      x.firmware = in.Value(option);
      // The MXP header has fixed columns, and a version of another length would have to be cut or
      // filled there.
      if (x.firmware.size() != 4) throw SimError("--firmware: four characters");
    } else if (option == "--format") {
      // One digit only, since the headers store it as the character '0' plus this number.
      x.format = ParseIntOption(option, in.Value(option), 0, 2);
    } else if (option == "--utc-offset") {
      // 50400 seconds are 14 hours either way.
      x.utcOffset = ParseIntOption(option, in.Value(option), -50400, 50400);
    } else if (option == "--stop-after") {
      // 0 leaves the log whole, because BuildMxp cuts it only for a count above 0.
      x.stopAfter = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 0, 65535));
    } else if (option == "--hour24") {
      x.hour24 = true;
    } else if (option == "--garble") {
      x.garble = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 1, 1000000));
    } else if (option == "--short-gap") {
      x.shortGap = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 1, 1000000));
    } else if (option == "--no-eof") {
      x.noEof = true;
    } else if (option == "--no-ok-wait") {
      x.waitForOk = false;
    } else {
      return false;
    }
    return true;
  }

  // Works on a copy, so the setup keeps its options unchanged. Without --igc the fixes stay as
  // they are, and XctProtocol puts in its demo flight when there are none; the demo waypoints are
  // chosen here instead.
  std::unique_ptr<Protocol> Build() override {
    XctInstrument x = instrument_;
    if (!igcFile_.empty()) x.fixes = ReadIgcFixes(ReadTextFile(igcFile_), igcFile_);
    x.waypoints = waypointFile_.empty() ? DemoWaypoints() : ParseGpxWaypoints(ReadTextFile(waypointFile_), waypointFile_);
    return std::make_unique<XctProtocol>(std::move(x));
  }

 private:
  void Line(WireConfig& wire) const {
    const XctInstrument& x = instrument_;
    if (x.push == XctInstrument::Push::kTrack) {
      // The slower speed is left to the Top Navigator's TNCM log. An MXP log runs at kXctTrackBaud
      // on both instruments, and so does the XC Trainer's TNCM log.
      wire.expectBaud = x.mxp || !x.topNav ? kXctTrackBaud : kTopNavBaud;
      wire.flowControl = x.topNav ? FlowControl::kNone : FlowControl::kXonXoff;
    } else {
      wire.expectBaud = kTopNavBaud;
      // Waypoint records sent by the instrument are binary and may hold the flow-control codes as
      // data: an altitude of 19 has the low byte 0x13, which is XOFF. XON/XOFF is therefore on
      // only for an XC Trainer that sends nothing and listens for uploads.
      wire.flowControl =
          !x.topNav && x.push == XctInstrument::Push::kNothing ? FlowControl::kXonXoff : FlowControl::kNone;
    }
  }

  XctInstrument instrument_;
  // Set by the options that choose the instrument, the log or what is sent; LineAfterOptions acts
  // on it.
  bool lineChosen_ = false;
  std::string igcFile_;
  std::string waypointFile_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeXcTrainerSetup() { return std::make_unique<XcTrainerSetup>(); }

}  // namespace kx::sim
