/*
 * Collects command line options into a FlymasterInstrument and turns the result into a protocol
 * object. TakeOption is called once per option and only records values, so no named file is opened
 * while options are parsed. Build then reads the recordings and waypoint files, makes the broken
 * tracks and constructs the protocol, so it has to run after the last option. Bad values and
 * unreadable files surface as SimError.
 */
#include "sim/flymaster_options.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/flymaster_protocol.h"
#include "sim/flytec_files.h"

namespace kx::sim {

// The defaults and accepted words quoted here repeat the initialisers of FlymasterInstrument and
// the literals in TakeOption, so a change to one needs the same change in the other.
const char* const kFlymasterUsage =
    "Plays a Flymaster instrument (F1 family or B1 NAV) on a new pseudo-terminal.\n"
    "The first line on standard output is its device path; open that as the\n"
    "serial port. Runs until interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; each one is an entry of the track list\n"
    "  --model NAME           product name (default F1; B1NAV is the B1 NAV)\n"
    "  --serial N             serial number (default 10203)\n"
    "  --software TEXT        software version (default 1.22; 1.14 acknowledges an\n"
    "                         uploaded waypoint by echoing its name)\n"
    "  --upload-answer echo|ack|none  answer uploads so regardless of the software\n"
    "  --firmware MAJOR.MINOR firmware version in the flight information (default 1.22)\n"
    "  --no-flight-info       tracks carry no flight information block\n"
    "  --list-count N         the count each track list line states (default: the\n"
    "                         number of tracks; more plays a list that lost a line)\n"
    "  --broken-track KIND    one more track, after the --igc ones, that a reader\n"
    "                         must refuse: wrapping-delta (a delta record carries the\n"
    "                         longitude past 180 degrees), no-positions (flight\n"
    "                         information and the end, nothing between) or\n"
    "                         short-delta (a delta block of 10 bytes)\n"
    "  --waypoints FILE       the waypoints of a GPX file in memory, instead of the\n"
    "                         demo ones (<desc> or <cmt> or <name> the name)\n"
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --received FILE        after every waypoint uploaded, the upload so far as GPX;\n"
    "                         the settings sentences received go to FILE.settings\n"
    "\n"
    "The line is 57600 baud without flow control. --bad-checksum counts the\n"
    "sentences and track blocks sent; track:N positions count the bytes of the\n"
    "track blocks; the --garbage noise comes before the first product reply.\n";

namespace {

std::vector<FmWaypoint> DemoWaypoints() {
  return {
      {{"", "Launch", 46.557722, 7.902517, 1580}, false},
      {{"", "Summit", 46.577350, 7.944683, 2340}, false},
      {{"", "Landing field", 46.634950, 7.867233, 570}, true},
  };
}

// Only the input stream is tested after the copy. An empty file makes the insertion set failbit on
// the output stream, which is ignored, so it yields an empty string and is refused later by
// FmFixesOfIgc for its missing date record.
std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw SimError("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SimError("cannot read " + path);
  return text.str();
}

class FlymasterSetup final : public InstrumentSetup {
 public:
  // These are the same two values FlymasterConfig sets for a simulator built directly, without
  // options.
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kFlymasterBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // Returns false for an option that is not a Flymaster one, without taking a value from the
  // reader. Repeating an option replaces its value, except for the file and broken track options,
  // which accumulate in order.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    FlymasterInstrument& f = instrument_;
    if (option == "--igc") {
      igcFiles_.push_back(in.Value(option));
    } else if (option == "--model") {
      f.product = in.Value(option);
    } else if (option == "--serial") {
      // Converting the parsed number back to text drops leading zeros and leaves plain digits,
      // which the std::stoul in BrokenTrack relies on.
      f.serial = std::to_string(ParseIntOption(option, in.Value(option), 0, 2147483647));
    } else if (option == "--software") {
      f.software = in.Value(option);
    } else if (option == "--firmware") {
      const auto parts = SplitAt(in.Value(option), '.');
      if (parts.size() != 2) throw SimError("--firmware: MAJOR.MINOR");
      // Each part is limited to 255 because it becomes a single byte of the flight information
      // payload.
      f.firmwareMajor = ParseIntOption(option, parts[0], 0, 255);
      f.firmwareMinor = ParseIntOption(option, parts[1], 0, 255);
    } else if (option == "--upload-answer") {
      const std::string v = in.Value(option);
      using Answer = FlymasterInstrument::UploadAnswer;
      if (v == "echo") {
        f.uploadAnswer = Answer::kEcho;
      } else if (v == "ack") {
        f.uploadAnswer = Answer::kAck;
      } else if (v == "none") {
        f.uploadAnswer = Answer::kNone;
      } else {
        throw SimError("--upload-answer: echo, ack or none");
      }
    } else if (option == "--no-flight-info") {
      f.flightInfo = false;
    } else if (option == "--list-count") {
      // Zero is a real setting here: the optional is then set, and every list line states 0
      // instead of the number of tracks.
      f.listCount = ParseIntOption(option, in.Value(option), 0, 9999);
    } else if (option == "--broken-track") {
      const std::string kind = in.Value(option);
      // An unknown kind has to be refused here, because BrokenTrack treats whatever is not one of
      // the first two kinds as short-delta.
      if (kind != "wrapping-delta" && kind != "no-positions" && kind != "short-delta") {
        throw SimError("--broken-track: wrapping-delta, no-positions or short-delta");
      }
      brokenTracks_.push_back(kind);
    } else if (option == "--waypoints") {
      waypointFiles_.push_back(in.Value(option));
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints_ = false;
    } else if (option == "--compid") {
      // The upper limit keeps the longitude of the identity waypoint below 180 degrees: 17999999 /
      // 100000 is 179.
      f.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      f.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--received") {
      f.receivedFile = in.Value(option);
    } else {
      return false;
    }
    return true;
  }

  std::unique_ptr<Protocol> Build() override {
    // Works on a copy, so the collected options stay as they were given.
    FlymasterInstrument f = instrument_;
    // The path doubles as the recording's name and so appears in front of the errors found while
    // parsing it.
    for (const std::string& path : igcFiles_) f.recordings.push_back({path, ReadBinaryFile(path)});
    // Built now: they carry the firmware and serial of all the options.
    for (const std::string& kind : brokenTracks_) f.blockTracks.push_back(BrokenTrack(kind, f.blockTracks.size()));
    // Any --waypoints file displaces the demo set, even one that turns out to hold no waypoints.
    // Identity waypoints are added later, by the protocol's constructor.
    f.waypoints = demoWaypoints_ && waypointFiles_.empty() ? DemoWaypoints() : std::vector<FmWaypoint>{};
    for (const std::string& path : waypointFiles_) {
      for (const SimWaypoint& w : ParseGpxWaypoints(ReadTextFile(path), path)) f.waypoints.push_back({w, false});
    }
    return std::make_unique<FlymasterProtocol>(std::move(f));
  }

 private:
  FlymasterInstrument instrument_;
  std::vector<std::string> igcFiles_;
  std::vector<std::string> waypointFiles_;
  std::vector<std::string> brokenTracks_;
  // Not the whole condition: Build also needs waypointFiles_ to be empty before it uses the demo
  // waypoints.
  bool demoWaypoints_ = true;

  // The n-th broken track, an hour after the one before it from noon of
  // 2020-01-01 (no recorded flight of the demo starts then).
  FmTrack BrokenTrack(const std::string& kind, std::size_t n) const {
    FmTrack t;
    t.name = kind;
    // The remainder keeps the start on the same day: n = 0 gives 12:00 and n = 11 gives 23:00.
    // Distinct starts matter because the program asks for a track by its start time.
    t.start = FmSecondsOf(2020, 1, 1, 12 * 3600 + static_cast<std::uint32_t>(n % 12) * 3600);
    t.duration = 60;
    const std::uint32_t serial = static_cast<std::uint32_t>(std::stoul(instrument_.serial));
    const std::string info =
        FmBlock(kFmFlightInfo, FmFlightInfoPayload(instrument_.firmwareMajor, instrument_.firmwareMinor, serial));
    FmFix key;
    key.latitude = 46 * 60000;
    // In thousandths of a minute, west positive, this is 10799950, which is 50 short of 180
    // degrees (10800000). The delta of 100 below therefore lands on 10800050.
    key.longitude = 179 * 60000 + 59950;  // 179 59.950' W
    key.gnss = 1000;
    key.pressure = FmPressureFor(1000);
    key.time = t.start;
    const std::string keyBlock = FmBlock(kFmKey, FmKeyPayload(key));
    // The delta string needs its explicit length of 6, since it begins with zero bytes and would
    // otherwise end at once. Its bytes follow the record order of FmEncodeTrack: a zero, latitude,
    // longitude, altitude, pressure, time.
    if (kind == "wrapping-delta") {
      // One step of 100 thousandths of a minute west, one second on.
      t.blocks = {info, keyBlock, FmBlock(kFmDeltas, std::string("\0\0\x64\0\0\x01", 6)), FmEndOfTrack()};
    } else if (kind == "no-positions") {
      t.blocks = {info, FmEndOfTrack()};
    } else {  // short-delta
      // Ten bytes are one whole six-byte record and four left over. FmBlock still gives the block
      // a matching length and check byte, so only the record size is wrong.
      t.blocks = {info, keyBlock, FmBlock(kFmDeltas, std::string(10, '\0')), FmEndOfTrack()};
    }
    return t;
  }
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeFlymasterSetup() { return std::make_unique<FlymasterSetup>(); }

}  // namespace kx::sim
