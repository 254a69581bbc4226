#include "sim/sim_options.h"

#include <charconv>
#include <cstdlib>

namespace kx::sim {

const char* const kSimUsage =
    "usage: kestrix-sim flytec [options]\n"
    "\n"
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
    "  --no-demo-waypoints    start with no waypoints besides identities\n"
    "  --compid N             a COMPID identity waypoint for number N\n"
    "  --civlid N             a CIVLID identity waypoint for number N\n"
    "  --dashid N             a \"-N\" identity waypoint\n"
    "\n"
    "Line:\n"
    "  --baud N               pace output as a wire at N baud would (10 bits a byte)\n"
    "  --expect-baud N        speed the program must set (default 57600)\n"
    "  --inject-xonxoff N     send XOFF XON after every N track bytes\n"
    "\n"
    "Faults (POS is N, counting every byte sent from 1, or track:N, counting\n"
    "only the bytes of tracks):\n"
    "  --drop-byte POS        leave that byte out\n"
    "  --corrupt-byte POS[=HH]  send HH (hex; default '#') instead of that byte\n"
    "  --bad-checksum N       give the Nth sentence sent a wrong checksum\n"
    "  --stall S[@POS]        stop S seconds before that byte (default track:1)\n"
    "  --hangup-after POS     close the terminal after that byte and exit\n"
    "  --garbage N            N bytes of line noise before the first product reply\n"
    "\n"
    "  --verbose              log each request on standard error\n"
    "  --help                 this text\n";

namespace {

int ParseInt(const std::string& option, const std::string& value, long min, long max) {
  long v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < min || v > max) {
    throw SimError(option + ": bad number \"" + value + "\"");
  }
  return static_cast<int>(v);
}

double ParseDouble(const std::string& option, const std::string& value) {
  double v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || !(v >= -1e9 && v <= 1e9)) {
    throw SimError(option + ": bad number \"" + value + "\"");
  }
  return v;
}

OutputPosition ParsePosition(const std::string& option, const std::string& value) {
  const auto p = ParseOutputPosition(value);
  if (!p) throw SimError(option + ": bad position \"" + value + "\" (N or track:N, from 1)");
  return *p;
}

std::vector<std::string> SplitAt(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t at = s.find(sep, begin);
    out.push_back(s.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) break;
    begin = at + 1;
  }
  return out;
}

std::vector<SimWaypoint> DemoWaypoints() {
  return {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", 46.634950, 7.867233, 570},
  };
}

}  // namespace

SimCommandLine ParseSimCommandLine(const std::vector<std::string>& args) {
  SimCommandLine cl;
  bool demoWaypoints = true;
  std::vector<SimWaypoint> waypoints;
  std::size_t i = 0;
  if (!args.empty() && !args[0].starts_with("--")) cl.instrument = args[i++];
  auto value = [&](const std::string& option) -> std::string {
    if (i >= args.size()) throw SimError(option + " needs a value");
    return args[i++];
  };
  FlytecConfig& f = cl.flytec;
  while (i < args.size()) {
    const std::string option = args[i++];
    if (option == "--help" || option == "-h") {
      cl.help = true;
    } else if (option == "--igc") {
      cl.igcFiles.push_back(value(option));
    } else if (option == "--model") {
      f.product = value(option);
    } else if (option == "--pilot") {
      f.pilot = value(option);
    } else if (option == "--serial") {
      f.serial = value(option);
    } else if (option == "--firmware") {
      f.firmware = value(option);
    } else if (option == "--track-list") {
      const std::string v = value(option);
      if (v == "auto") {
        f.trackList = FlytecConfig::TrackList::kAuto;
      } else if (v == "yes") {
        f.trackList = FlytecConfig::TrackList::kYes;
      } else if (v == "no") {
        f.trackList = FlytecConfig::TrackList::kNo;
      } else {
        throw SimError("--track-list: auto, yes or no");
      }
    } else if (option == "--manufacturer") {
      f.present.manufacturer = value(option);
    } else if (option == "--logger-id") {
      f.loggerId = value(option);
    } else if (option == "--no-g") {
      f.present.gRecords = false;
    } else if (option == "--keep-b-extensions") {
      f.present.keepFixExtensions = true;
    } else if (option == "--waypoint") {
      const std::string v = value(option);
      const auto parts = SplitAt(v, ',');
      if (parts.size() != 5) throw SimError("--waypoint: ID,NAME,LAT,LON,ALT");
      SimWaypoint w{parts[0], parts[1], ParseDouble(option, parts[2]), ParseDouble(option, parts[3]),
                    ParseInt(option, parts[4], -9999, 99999)};
      if (w.id.size() > 6 || w.name.size() > 17 || w.latitude < -90 || w.latitude > 90 || w.longitude < -180 ||
          w.longitude > 180) {
        throw SimError("--waypoint: identifier up to 6, name up to 17 characters, a position in degrees");
      }
      waypoints.push_back(w);
    } else if (option == "--no-demo-waypoints") {
      demoWaypoints = false;
    } else if (option == "--compid") {
      f.compId = ParseInt(option, value(option), 0, 17999999);
    } else if (option == "--civlid") {
      f.civlId = ParseInt(option, value(option), 0, 17999999);
    } else if (option == "--dashid") {
      f.dashId = ParseInt(option, value(option), 0, 99999);
    } else if (option == "--baud") {
      f.paceBaud = static_cast<unsigned>(ParseInt(option, value(option), 0, 4000000));
    } else if (option == "--expect-baud") {
      f.expectBaud = static_cast<unsigned>(ParseInt(option, value(option), 1, 4000000));
    } else if (option == "--inject-xonxoff") {
      f.flowControlEvery = static_cast<unsigned>(ParseInt(option, value(option), 1, 1 << 30));
    } else if (option == "--drop-byte") {
      f.byteFaults.push_back({ParsePosition(option, value(option)), -1});
    } else if (option == "--corrupt-byte") {
      const std::string v = value(option);
      const std::size_t eq = v.find('=');
      ByteFault fault{ParsePosition(option, v.substr(0, eq)), '#'};
      if (eq != std::string::npos) {
        const std::string hex = v.substr(eq + 1);
        int b = 0;
        const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), b, 16);
        if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size() || b < 0 || b > 255) {
          throw SimError("--corrupt-byte: POS=HH with HH a byte in hexadecimal");
        }
        fault.replacement = b;
      }
      f.byteFaults.push_back(fault);
    } else if (option == "--bad-checksum") {
      f.badChecksumSentences.push_back(static_cast<unsigned>(ParseInt(option, value(option), 1, 1 << 30)));
    } else if (option == "--stall") {
      const std::string v = value(option);
      const std::size_t at = v.find('@');
      StallFault stall;
      stall.seconds = ParseDouble(option, v.substr(0, at));
      if (stall.seconds < 0) throw SimError("--stall: seconds must not be negative");
      stall.at = at == std::string::npos ? OutputPosition{OutputPosition::kTrack, 1}
                                         : ParsePosition(option, v.substr(at + 1));
      f.stalls.push_back(stall);
    } else if (option == "--hangup-after") {
      f.hangUpAfter = ParsePosition(option, value(option));
    } else if (option == "--garbage") {
      f.garbageBytes = static_cast<std::size_t>(ParseInt(option, value(option), 0, 1 << 20));
    } else if (option == "--verbose") {
      f.verbose = true;
    } else {
      throw SimError("unknown option " + option);
    }
  }
  if (!cl.help && cl.instrument != "flytec") {
    throw SimError(cl.instrument.empty() ? "name the instrument to play: flytec"
                                         : "unknown instrument \"" + cl.instrument + "\" (flytec)");
  }
  f.waypoints = demoWaypoints ? DemoWaypoints() : std::vector<SimWaypoint>{};
  f.waypoints.insert(f.waypoints.end(), waypoints.begin(), waypoints.end());
  return cl;
}

}  // namespace kx::sim
