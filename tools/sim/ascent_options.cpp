/*
 * Collects the command-line options of a simulated Ascent and builds its protocol from them.
 * TakeOption stores each accepted option in one AscentInstrument, and Build hands a copy of it to
 * AscentProtocol, whose constructor parses the recordings and lays out the log memory. Options
 * therefore have to be taken before Build, as a later one would not reach a protocol already
 * built. A value out of range is reported while options are taken, a recording without a date or
 * fix not until Build.
 */
#include "sim/ascent_options.h"

#include "sim/ascent_protocol.h"
#include "sim/flytec_files.h"

namespace kx::sim {

// The defaults named here repeat the initial values in AscentInstrument, so a change to one needs
// the same change to the other.
const char* const kAscentUsage =
    "Plays an Ascent on a new pseudo-terminal: binary requests, 0x01 the\n"
    "18-byte status message, 0x03 0x05 the next block of the flight list,\n"
    "0x03 0x03 and a flight number the next block of that flight's log,\n"
    "0x03 0x02 the erase of one log sector. The first line on standard\n"
    "output is its device path; open that as the serial port. Runs until\n"
    "interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight, logged one position a second;\n"
    "                         each one a flight in memory, in the order given\n"
    "  --serial HEX8          serial number, four bytes (default 0012AB3C)\n"
    "  --software N           software version x 1000 (default 1005: SW 1.5)\n"
    "  --hardware N           hardware version (default 3)\n"
    "  --first-flight N       number of the first flight (default 1)\n"
    "  --sector-size N        log bytes per sector (default 4096)\n"
    "  --time-every N         a further time record after every N positions\n"
    "  --location-before-time a position before each flight's time record\n"
    "\n"
    "Faults:\n"
    "  --short-status N       the first N status messages are 17 bytes\n"
    "  --status-type-03 N     the first N status messages start with 0x03\n"
    "  --list-from-block-2    the first list begins with a stray block 2\n"
    "  --list-skips-block     the list's block 2 is numbered 3\n"
    "  --overlap              each flight after the first starts halfway\n"
    "                         through the one before\n"
    "  --stuck-erase          an erase never lowers the sector count\n"
    "\n"
    "The line is 128000 baud without flow control; an erase empties the\n"
    "memory sector by sector, and the list read again shows what is left.\n"
    "track:N positions count the bytes of the log blocks; the --garbage noise\n"
    "comes before the first status message.\n";

namespace {

class AscentSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kAscentLineBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // False means the option is not one of the instrument's; neither the reader nor the settings
  // have been touched then. A repeated option replaces its earlier value, except --igc, which adds
  // a flight.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    AscentInstrument& g = instrument_;
    if (option == "--igc") {
      const std::string path = in.Value(option);
      g.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--serial") {
      const std::string v = in.Value(option);
      // Checking each character first keeps out the signs, spaces and 0x prefix that std::stoul
      // would accept. 0012AB3C then becomes the bytes 00, 12, AB and 3C.
      if (v.size() != 8 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw SimError("--serial: eight hexadecimal digits");
      }
      for (std::size_t i = 0; i < 4; ++i) g.serial[i] = static_cast<std::uint8_t>(std::stoul(v.substr(2 * i, 2), nullptr, 16));
    } else if (option == "--software") {
      g.software = ParseIntOption(option, in.Value(option), 0, 65535);
    } else if (option == "--hardware") {
      g.hardware = ParseIntOption(option, in.Value(option), 0, 65535);
    } else if (option == "--first-flight") {
      // Starts at 1 because flight number 0 marks the end of the list; numbers that run past 65535
      // are caught when the protocol is built.
      g.firstFlightNumber = ParseIntOption(option, in.Value(option), 1, 65535);
    } else if (option == "--sector-size") {
      // At least 1, since SectorsLocked divides by it.
      g.sectorSize = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 1, 1 << 24));
    } else if (option == "--time-every") {
      // 0 means no further time records; FlightLog tests for it before it takes the remainder.
      g.timeEvery = ParseIntOption(option, in.Value(option), 0, 1000000);
    } else if (option == "--location-before-time") {
      g.locationBeforeTime = true;
    } else if (option == "--short-status") {
      g.shortStatusReplies = ParseIntOption(option, in.Value(option), 0, 1000000);
    } else if (option == "--status-type-03") {
      g.blockTypedStatusReplies = ParseIntOption(option, in.Value(option), 0, 1000000);
    } else if (option == "--list-from-block-2") {
      g.listStartsAtBlock2 = true;
    } else if (option == "--list-skips-block") {
      g.listSkipsBlock = true;
    } else if (option == "--overlap") {
      g.overlap = true;
    } else if (option == "--stuck-erase") {
      g.stuckErase = true;
    } else {
      return false;
    }
    return true;
  }

  // Copies the settings, so the setup keeps its own and the protocol can change its copy freely.
  std::unique_ptr<Protocol> Build() override { return std::make_unique<AscentProtocol>(instrument_); }

 private:
  AscentInstrument instrument_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeAscentSetup() { return std::make_unique<AscentSetup>(); }

}  // namespace kx::sim
