/*
 * Turns the options of a simulated LogIt or Tracklogger into a LogItInstrument and makes the
 * protocol from it. One setup object gathers everything: TakeOption writes each option into the
 * same record, and Build hands a copy of that record to a new LogItProtocol. The wire's speed and
 * flow control do not pass through the record; LineDefaults sets them directly. Flight files are
 * read while the options are taken, not in Build.
 */
#include "sim/logit_options.h"

#include <cstdlib>

#include "sim/flytec_files.h"
#include "sim/logit_protocol.h"

namespace kx::sim {

// The defaults named here repeat the initial values in LogItInstrument and the model choice in
// LogItProtocol's constructor, so a change there needs one here too.
const char* const kLogItUsage =
    "Plays a LogIt flight logger or, with --tracklogger, a Tracklogger on a new\n"
    "pseudo-terminal: \"$PMLR\" commands at 4800 baud, the track dump at the\n"
    "speed its command names (19200 to 115200, or 4800). The first line on\n"
    "standard output is its device path; open that as the serial port. Runs\n"
    "until interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --tracklogger          a Tracklogger: point count, resume after errors\n"
    "  --igc FILE             a recorded flight for the track memory (repeatable)\n"
    "  --model TEXT           model (default LOGIT or TRACKLOGGER)\n"
    "  --user TEXT            owner name (default DEMO PILOT)\n"
    "  --serial TEXT          serial number (default 3107)\n"
    "  --software TEXT        software version (default 1.03; 1.02 sends a\n"
    "                         wrong identification checksum, as it did)\n"
    "  --per-frame N          records per frame (default 16)\n"
    "  --claim-count N        the first data frame claims N records\n"
    "  --data-first           the dump starts with a data frame\n"
    "  --transmission-errors N  the first N dumps damage a frame and stop\n"
    "                         (a Tracklogger's program resumes)\n"
    "  --error-frame N        the damaged data frame of such a dump (default 3)\n"
    "  --flag N:HEX           record N carries the flag byte HEX\n"
    "  --lower-case-hex       point count checksum in lower case\n"
    "\n"
    "The line has no flow control. --bad-checksum counts the identification\n"
    "and point count sentences and the data frames; track:N positions count\n"
    "the bytes of the dumps.\n";

namespace {

class LogItSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    // This is the speed for commands only; a dump command names the speed of its own dump.
    wire.expectBaud = kLogItCommandLineBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // An unknown option returns false before any value is taken from the reader, so the caller finds
  // the reader as it was.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    if (option == "--tracklogger") {
      c_.tracklogger = true;
    } else if (option == "--igc") {
      const std::string path = in.Value(option);
      // Repeated files keep their order, and the protocol joins their fixes into one track memory.
      c_.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--model") {
      // An empty text counts as no model; the protocol then picks the name from the tracklogger
      // flag, so the order of the two options does not matter.
      c_.model = in.Value(option);
    } else if (option == "--user") {
      c_.user = in.Value(option);
    } else if (option == "--serial") {
      c_.serial = in.Value(option);
    } else if (option == "--software") {
      c_.software = in.Value(option);
    } else if (option == "--per-frame") {
      c_.perFrame = ParseIntOption(option, in.Value(option), 1, 255);
    } else if (option == "--claim-count") {
      // Zero is the record's mark for "no false claim", so the option starts at 1.
      c_.claimCount = ParseIntOption(option, in.Value(option), 1, 255);
    } else if (option == "--data-first") {
      c_.dataFirst = true;
    } else if (option == "--transmission-errors") {
      c_.transmissionErrors = ParseIntOption(option, in.Value(option), 0, 1000);
    } else if (option == "--error-frame") {
      c_.errorFrame = ParseIntOption(option, in.Value(option), 1, 1000000);
    } else if (option == "--flag") {
      const std::vector<std::string> parts = SplitAt(in.Value(option), ':');
      if (parts.size() != 2) throw SimError("--flag: N:HEX");
      // "12:1F" gives record 12 the flag byte 0x1F. The mask keeps the low eight bits, so "12:1FF"
      // gives 0xFF. Records count from 1, and a later option for the same record replaces the
      // earlier one.
      c_.flags[ParseIntOption(option, parts[0], 1, 10000000)] =
          static_cast<std::uint8_t>(std::strtoul(parts[1].c_str(), nullptr, 16) & 0xFF);
    } else if (option == "--lower-case-hex") {
      c_.lowerCaseHex = true;
    } else {
      return false;
    }
    return true;
  }

  std::unique_ptr<Protocol> Build() override { return std::make_unique<LogItProtocol>(c_); }

 private:
  LogItInstrument c_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeLogItSetup() { return std::make_unique<LogItSetup>(); }

}  // namespace kx::sim
