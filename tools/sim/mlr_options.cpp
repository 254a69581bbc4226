/*
 * Turns the simulator's command line for an MLR receiver into a ready protocol object. TakeOption
 * gathers the settings one option at a time, and Build combines them with the waypoint files into
 * the instrument handed to MlrProtocol. The line settings are handled apart, in two steps: the
 * defaults are set by one method, and the speed is corrected by another that needs the parsed
 * options and so has to run after them.
 */
#include "sim/mlr_options.h"

#include "sim/flytec_files.h"
#include "sim/garmin_records.h"
#include "sim/mlr_protocol.h"

namespace kx::sim {

// The extern declaration in the included header gives this constant external linkage; without it a
// namespace-scope const would be local to this file. The defaults quoted in the text are typed by
// hand and have to follow those in MlrInstrument.
const char* const kMlrUsage =
    "Plays an MLR receiver (SP24, Digifly, CPilot, CoMo) on a new pseudo-terminal:\n"
    "\"$PMLR\" commands at 4800 baud, binary track and waypoint dumps at 38400,\n"
    "\"$GPWPL\" output and uploads. The first line on standard output is its\n"
    "device path; open that as the serial port. Runs until interrupted.\n"
    "Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight for the track memory (repeatable)\n"
    "  --waypoints FILE       the waypoints (GPX: <name> the identifier, <desc>\n"
    "                         or <cmt> the comment, <ele>)\n"
    "  --product TEXT         product name (default SP24 XC; DGIFLY LEO, CPILOT\n"
    "                         EVO, COMO ... name the other instruments)\n"
    "  --serial TEXT          serial number (default 24017)\n"
    "  --software X.YY        software version (default 2.72)\n"
    "  --text TEXT            the text of the product line (default GPS)\n"
    "  --gps-time             track times in GPS time, 14 s ahead (the SP24\n"
    "                         firmware up to 2.71 does that)\n"
    "  --gpwpl                after every stop command, send the waypoints as\n"
    "                         \"$GPWPL\" sentences, --cycles N rounds (default 3)\n"
    "  --fixed-speed          talk at 38400 baud throughout\n"
    "  --first-sequence N     sequence number of the start frame (default 0)\n"
    "  --per-frame N          track records per frame (default 27)\n"
    "  --claim-count N        the first data frame claims N records\n"
    "  --skip-sequence N      data frame N skips a sequence number\n"
    "  --no-end-frame         the waypoint dump never sends its end frame\n"
    "  --compid N             a COMPID identity waypoint\n"
    "  --civlid N             a CIVLID identity waypoint\n"
    "  --received FILE        every upload so far, as GPX\n"
    "\n"
    "The line has no flow control. --bad-checksum counts the identification\n"
    "sentences, the \"$GPWPL\" sentences and the dump frames; track:N positions\n"
    "count the bytes of track dumps.\n";

namespace {

class MlrSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kMlrCommandLineBaud;
    wire.flowControl = FlowControl::kNone;
  }
  void LineAfterOptions(WireConfig& wire) const override {
    // Only an expected speed still equal to 4800 is raised to 38400, so any other speed chosen for
    // the wire stays in force together with --fixed-speed.
    if (c_.fixedSpeed && wire.expectBaud == kMlrCommandLineBaud) wire.expectBaud = kMlrDumpLineBaud;
  }

  // Returns true when the option belongs to this instrument, after taking its value from the
  // reader if it has one. Recordings, waypoint files and identities add up when repeated; for the
  // other valued options the last one wins.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    if (option == "--igc") {
      const std::string path = in.Value(option);
      // The text is read at once, with the path as the recording's name. The order on the command
      // line becomes the order of flights in the track memory.
      c_.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--waypoints") {
      // Only the path is kept here; Build reads and parses the file.
      files_.push_back(in.Value(option));
    } else if (option == "--product") {
      c_.product = in.Value(option);
    } else if (option == "--serial") {
      c_.serial = in.Value(option);
    } else if (option == "--software") {
      c_.software = in.Value(option);
    } else if (option == "--text") {
      c_.productText = in.Value(option);
    } else if (option == "--gps-time") {
      c_.gpsTime = true;
    } else if (option == "--gpwpl") {
      c_.cyclicWaypoints = true;
    } else if (option == "--cycles") {
      c_.cycles = ParseIntOption(option, in.Value(option), 1, 1000);
    } else if (option == "--fixed-speed") {
      c_.fixedSpeed = true;
    } else if (option == "--first-sequence") {
      // The sequence number is one byte in the frame. Starting at 255 makes the first data frame
      // carry 0.
      c_.firstSequence = ParseIntOption(option, in.Value(option), 0, 255);
    } else if (option == "--per-frame") {
      // The data frame has a single count byte, hence the limit of 255; at least one record is
      // needed for a dump to advance.
      c_.trackPerFrame = ParseIntOption(option, in.Value(option), 1, 255);
    } else if (option == "--claim-count") {
      // Zero is not accepted because it is the stored default that means the true count.
      c_.claimCount = ParseIntOption(option, in.Value(option), 1, 255);
    } else if (option == "--skip-sequence") {
      c_.skipSequenceAt = ParseIntOption(option, in.Value(option), 1, 1000000);
    } else if (option == "--no-end-frame") {
      c_.noEndFrame = true;
    } else if (option == "--compid" || option == "--civlid") {
      // Held apart from the file waypoints so that they come last wherever the option stands on
      // the command line.
      identities_.push_back(GarminIdentityWaypoint(option == "--compid" ? "COMPID" : "CIVLID",
                                                   ParseIntOption(option, in.Value(option), 0, 17999999)));
    } else if (option == "--received") {
      c_.receivedPath = in.Value(option);
    } else {
      // Nothing has been taken from the reader at this point, so the caller can still handle the
      // option.
      return false;
    }
    return true;
  }

  std::unique_ptr<Protocol> Build() override {
    // Works on a copy, so the collected options stay as they are and a second call would not add
    // the waypoints twice.
    MlrInstrument c = c_;
    for (const std::string& path : files_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      c.waypoints.insert(c.waypoints.end(), read.begin(), read.end());
    }
    c.waypoints.insert(c.waypoints.end(), identities_.begin(), identities_.end());
    return std::make_unique<MlrProtocol>(std::move(c));
  }

 private:
  MlrInstrument c_;
  std::vector<std::string> files_;
  std::vector<SimWaypoint> identities_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeMlrSetup() { return std::make_unique<MlrSetup>(); }

}  // namespace kx::sim
