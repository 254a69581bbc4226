/*
 * Collects the command-line options of a simulated Digifly instrument and builds its protocol from
 * them. TakeOption fills a DigiflyInstrument, except that waypoint files are noted by path; Build
 * reads those files and passes the completed settings to DigiflyProtocol. The line speed is
 * settled in two steps, a default first and a correction in LineAfterOptions, which has to run
 * after the options since it depends on --leonardo.
 */
#include "sim/digifly_options.h"

#include "sim/digifly_protocol.h"
#include "sim/flytec_files.h"

namespace kx::sim {

// The limits given here, such as records 0 to 185, repeat the ranges that TakeOption enforces, so
// the two have to change together.
const char* const kDigiflyUsage =
    "Plays a Digifly Air (115200 baud) or, with --leonardo, a Leonardo Pro\n"
    "(38400 baud) on a new pseudo-terminal: \"$PDGF\" sentences that read and\n"
    "write its memory. The first line on standard output is its device path;\n"
    "open that as the serial port. Runs until interrupted. Protocol errors go\n"
    "to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --leonardo             the Leonardo Pro instead of the Digifly Air\n"
    "  --igc FILE             a recorded flight; each one is a flight of the\n"
    "                         memory's flight list, laid one after the other\n"
    "  --waypoints FILE       the user waypoints (GPX: <name> the identifier,\n"
    "                         <desc> or <cmt> the comment, <ele>)\n"
    "  --comp-waypoints FILE  the competition waypoints (GPX)\n"
    "  --compid N             a COMPID identity waypoint in the competition area\n"
    "  --civlid N             a CIVLID identity waypoint in the competition area\n"
    "  --track-start PAGE:OFFSET  where the first flight begins (default 0:0)\n"
    "  --list-count N         the number of flights the flight list claims\n"
    "  --lower-case-hex       write the hexadecimal digits a to f in lower case\n"
    "  --empty-records N,...  records (0 to 185) of both waypoint areas left\n"
    "                         empty; the waypoints fill the others in order\n"
    "  --refuse-write N       answer the Nth memory write (from 1) with\n"
    "                         \"$PDGFWMM,ERR\" and keep nothing of it (repeatable)\n"
    "  --reply-tail N         N stray bytes before the CR LF of every flight\n"
    "                         list and memory read reply\n"
    "  --product TEXT         product name (default DIGIFLY AIR or LEONARDO PRO)\n"
    "  --serial TEXT          serial number (default 40123)\n"
    "  --software TEXT        software version (default 3.12)\n"
    "  --user TEXT            user name (default DEMO PILOT; empty is allowed)\n"
    "  --received FILE        after every waypoint write, the waypoints of the\n"
    "                         area written, as GPX\n"
    "\n"
    "The line has no flow control. --bad-checksum counts the sentences sent\n"
    "(product, flight list, memory reads); the --garbage noise comes before the\n"
    "first product data; track:N positions count the bytes of track memory\n"
    "reads.\n";

namespace {

class DigiflySetup final : public InstrumentSetup {
 public:
  // Assumes the Air, because the model is not known until the options have been read.
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kDigiflyAirLineBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // --leonardo may follow the wire's options; an --expect-baud of another
  // speed stays.
  void LineAfterOptions(WireConfig& wire) const override {
    // Acts when the speed still equals the Air's: with --leonardo, 115200 becomes 38400, while
    // 9600 stays 9600.
    if (instrument_.leonardo && wire.expectBaud == kDigiflyAirLineBaud) wire.expectBaud = kLeonardoLineBaud;
  }

  // False means that the option is not one of the instrument's. The file options, --empty-records
  // and --refuse-write add to what came before; the others that take a value replace it.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    DigiflyInstrument& c = instrument_;
    if (option == "--leonardo") {
      c.leonardo = true;
    } else if (option == "--igc") {
      const std::string path = in.Value(option);
      // The flight's text is loaded at once, so an unreadable file shows up here, while a waypoint
      // file is not opened until Build.
      c.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--waypoints") {
      const std::string path = in.Value(option);
      userFiles_.push_back(path);
    } else if (option == "--comp-waypoints") {
      compFiles_.push_back(in.Value(option));
    } else if (option == "--compid") {
      c.compId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--civlid") {
      c.civlId = ParseIntOption(option, in.Value(option), 0, 17999999);
    } else if (option == "--track-start") {
      const std::vector<std::string> parts = SplitAt(in.Value(option), ':');
      // 12:100 gives page 12 and offset 100; a bare 12 has one part and is refused. Both numbers
      // are limited to the memory's 256 pages of 4096 bytes, but a flight that starts on a
      // waypoint page is not refused until AddFlight lays it.
      if (parts.size() != 2) throw SimError("--track-start: PAGE:OFFSET");
      c.trackStart.page = ParseIntOption(option, parts[0], 0, 255);
      c.trackStart.offset = ParseIntOption(option, parts[1], 0, 4095);
    } else if (option == "--list-count") {
      // The range excludes negative numbers, so the cast cannot turn one into a huge count.
      c.listCount = static_cast<unsigned>(ParseIntOption(option, in.Value(option), 0, 100000));
    } else if (option == "--empty-records") {
      // 185 is the last of the two pages' 93 records each, counted from 0. Each number is checked
      // on its own, and one bad entry fails the option.
      for (const std::string& n : SplitAt(in.Value(option), ',')) c.emptyRecords.push_back(ParseIntOption(option, n, 0, 185));
    } else if (option == "--refuse-write") {
      // Writes are counted from 1, so 0 is refused as a number that could match none.
      c.refusedWrites.push_back(ParseIntOption(option, in.Value(option), 1, 1000000));
    } else if (option == "--reply-tail") {
      c.replyTail = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 0, 10000000));
    } else if (option == "--lower-case-hex") {
      c.lowerCaseHex = true;
    } else if (option == "--product") {
      c.product = in.Value(option);
    } else if (option == "--serial") {
      c.serial = in.Value(option);
    } else if (option == "--software") {
      c.software = in.Value(option);
    } else if (option == "--user") {
      c.user = in.Value(option);
    } else if (option == "--received") {
      c.receivedPath = in.Value(option);
    } else {
      return false;
    }
    return true;
  }

  // Works on a copy of the settings, so the waypoints read here do not pile up in instrument_ if
  // Build is called again. Errors in reading or parsing a GPX file come out of this call.
  std::unique_ptr<Protocol> Build() override {
    DigiflyInstrument c = instrument_;
    for (const std::string& path : userFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      // Several files are joined in command-line order, which is also the order SetWaypoints gives
      // to the records of an area.
      c.userWaypoints.insert(c.userWaypoints.end(), read.begin(), read.end());
    }
    for (const std::string& path : compFiles_) {
      const auto read = ParseGpxWaypoints(ReadTextFile(path), path);
      c.compWaypoints.insert(c.compWaypoints.end(), read.begin(), read.end());
    }
    return std::make_unique<DigiflyProtocol>(std::move(c));
  }

 private:
  DigiflyInstrument instrument_;
  // Paths as given, kept apart so that the two areas' waypoints do not mix.
  std::vector<std::string> userFiles_, compFiles_;
};

}  // namespace

// The class is local to this source, so callers get it through this function and use it by its
// InstrumentSetup interface.
std::unique_ptr<InstrumentSetup> MakeDigiflySetup() { return std::make_unique<DigiflySetup>(); }

}  // namespace kx::sim
