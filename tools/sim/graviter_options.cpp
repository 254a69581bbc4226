/*
 * Turns the command line of a simulated Graviter into the record its protocol is built from.
 * MakeGraviterSetup hands out a fresh setup whose TakeOption files each option's value in one
 * GraviterInstrument, and Build then copies that record into a GraviterProtocol. Options taken
 * after Build would not reach a protocol already made. Flight files are read as their option
 * comes, but are parsed and laid into memory by the protocol's constructor.
 */
#include "sim/graviter_options.h"

#include "sim/flytec_files.h"
#include "sim/graviter_protocol.h"

namespace kx::sim {

const char* const kGraviterUsage =
    "Plays a Graviter on a new pseudo-terminal: single-letter commands, \"V\"\n"
    "the identification, \"y\" the image of the whole flight memory, \"T\" and\n"
    "\"W\" the memory write of the owner's name. The first line on standard\n"
    "output is its device path; open that as the serial port. Runs until\n"
    "interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; each one is a flight record of\n"
    "                         the memory's list, in the order given\n"
    "  --empty-flight YYYY-MM-DD-HH:MM  a flight without positions after them\n"
    "  --first-flight ADDR    where the first flight record lies (1700 to\n"
    "                         131071, default 1700): the ring wraps after 131071\n"
    "  --repeat-records       every position record twice\n"
    "  --product TEXT         product text, word 2 of the identification\n"
    "                         (default G2-PRO)\n"
    "  --serial TEXT          serial number, word 4 (default 40771)\n"
    "  --identification TEXT  the whole identification line instead\n"
    "  --name TEXT            the owner's name in memory (addresses 208 to 227)\n"
    "  --no-ack               no answer to \"T\"\n"
    "  --ack CHAR             answer \"T\" with CHAR instead of \"!\"\n"
    "\n"
    "Faults of the memory:\n"
    "  --short-image          the image is cut to 20 bytes in all\n"
    "  --day-byte N           the first flight's day byte is N (32: no such day)\n"
    "  --list-loops           the last flight points back to the first instead\n"
    "                         of to the end of the list\n"
    "\n"
    "The line is 38400 baud without flow control. --bad-checksum N spoils the\n"
    "check byte of the Nth image sent; track:N positions count the image's\n"
    "bytes; the --garbage noise comes before the first identification.\n";

namespace {

// Cuts the value at '-' and then the last part at ':', so "2021-07-04-10:30" gives 2021, 07, 04
// and "10:30", which gives 10 and 30. A wrong number of parts is refused before any number is
// read, so the indexing stays in range.
GraviterStart ParseStart(const std::string& option, const std::string& value) {
  // YYYY-MM-DD-HH:MM
  const std::vector<std::string> parts = SplitAt(value, '-');
  if (parts.size() != 4) throw SimError(option + ": YYYY-MM-DD-HH:MM");
  const std::vector<std::string> time = SplitAt(parts[3], ':');
  if (time.size() != 2) throw SimError(option + ": YYYY-MM-DD-HH:MM");
  GraviterStart s;
  s.year = ParseIntOption(option, parts[0], 2000, 2255);
  s.month = ParseIntOption(option, parts[1], 1, 12);
  s.day = ParseIntOption(option, parts[2], 1, 31);
  s.hour = ParseIntOption(option, time[0], 0, 23);
  s.minute = ParseIntOption(option, time[1], 0, 59);
  return s;
}

class GraviterSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kGraviterLineBaud;
    wire.flowControl = FlowControl::kNone;
  }

  bool TakeOption(const std::string& option, OptionReader& in) override {
    GraviterInstrument& g = instrument_;
    if (option == "--igc") {
      const std::string path = in.Value(option);
      g.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--empty-flight") {
      g.emptyFlights.push_back(ParseStart(option, in.Value(option)));
    } else if (option == "--first-flight") {
      // The bounds repeat kGraviterRingFirst and kGraviterRingLast as plain numbers; a change of
      // the ring has to be made here and in the usage text too.
      g.layout.firstFlight = static_cast<std::uint32_t>(ParseIntOption(option, in.Value(option), 1700, 131071));
    } else if (option == "--repeat-records") {
      g.layout.repeatRecords = true;
    } else if (option == "--product") {
      g.product = in.Value(option);
    } else if (option == "--serial") {
      g.serial = in.Value(option);
    } else if (option == "--identification") {
      g.identification = in.Value(option);
    } else if (option == "--name") {
      g.name = in.Value(option);
    } else if (option == "--no-ack") {
      // An empty answer also keeps writing closed: "T" then does not set writeOpen_, and the
      // digits of a later "W" leave memory unchanged. A later --ack undoes this.
      g.acknowledge.reset();
    } else if (option == "--ack") {
      const std::string v = in.Value(option);
      // Just v[0] is kept, so an empty or longer text is refused rather than cut.
      if (v.size() != 1) throw SimError("--ack: one character");
      g.acknowledge = v[0];
    } else if (option == "--short-image") {
      g.shortImage = true;
    } else if (option == "--day-byte") {
      // 0 is a usable day byte; the layout's -1 stands for the flight's own day.
      g.layout.firstDayByte = ParseIntOption(option, in.Value(option), 0, 255);
    } else if (option == "--list-loops") {
      g.layout.listLoops = true;
    } else {
      // Reached before anything is read from `in`, so the option's value is still there for the
      // caller.
      return false;
    }
    return true;
  }

  // Passes a copy, so the setup keeps its options; flights that do not fit in memory throw
  // SimError here.
  std::unique_ptr<Protocol> Build() override { return std::make_unique<GraviterProtocol>(instrument_); }

 private:
  GraviterInstrument instrument_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeGraviterSetup() { return std::make_unique<GraviterSetup>(); }

}  // namespace kx::sim
