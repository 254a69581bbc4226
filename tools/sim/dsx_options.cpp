/*
 * Turns command-line options into the settings of a simulated DSX recorder and builds the protocol
 * that plays it. Options are gathered one at a time in a DsxInstrument, and Build then hands a
 * copy of it to a new DsxProtocol. All options must therefore be taken before Build is called.
 */
#include "sim/dsx_options.h"

#include "sim/dsx_protocol.h"
#include "sim/flytec_files.h"
#include "sim/sim_options.h"

namespace kx::sim {

// The header's extern declaration must stay visible here: without it, a const at namespace scope
// would be local to this source file and the linker would not find it.
const char* const kDsxUsage =
    "Plays a DSX flight recorder on a new pseudo-terminal: commands ending in\n"
    "CR, \"V1\" opens the connection at 9600 baud, \"V4\" moves it to 38400,\n"
    "\"FL\" the flight list, \"F<nnn>\" one flight as IGC text up to \"ZZZZ\",\n"
    "\"E1\"..\"E5\" the pilot data, \"H1\"..\"H5\" and \"C1\" its writes (logged on\n"
    "standard error with --verbose). The first line on standard output is its\n"
    "device path; open that as the serial port. Runs until interrupted.\n"
    "Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; each one is a flight of the\n"
    "                         list, oldest first\n"
    "  --first-number N       the recorder's number of the first flight (0 to\n"
    "                         999, default 1)\n"
    "  --list-line TEXT       one more line of the flight list, as given\n"
    "  --field N:TEXT         pilot-data field N (1 to 5; 6 the telephone)\n"
    "  --no-field-reply       no answer to \"E1\"..\"E5\"\n"
    "  --a-record TEXT        the A record of the flights it sends (default\n"
    "                         AXDX001); \"\" keeps each file's own\n"
    "\n"
    "Faults of the recorder:\n"
    "  --bad-connect N        the first N connection replies carry one wrong\n"
    "                         byte in the middle\n"
    "  --resend-connect       each such reply is followed by the right one\n"
    "  --no-end-mark          flights end without \"ZZZZ\"\n"
    "\n"
    "The line starts at 9600 baud and goes on at 38400, without flow control.\n"
    "track:N positions count the bytes of the flights sent; the --garbage\n"
    "noise comes before the first connection reply.\n";

namespace {

class DsxSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    // Two speeds in one conversation: the wire cannot hold the program to one.
    wire.expectBaud = 0;
    wire.flowControl = FlowControl::kNone;
  }

  // Returns false for an option that is not the recorder's own, without reading a value for it.
  // Repeated --igc and --list-line options add up in the order given; for the other options that
  // take a value, the last one wins, for --field separately for each N.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    DsxInstrument& d = instrument_;
    if (option == "--igc") {
      const std::string path = in.Value(option);
      // The file is read at once, and its path serves as the recording's name. The order of these
      // options decides the flight numbers, since the protocol counts up from firstNumber.
      d.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--first-number") {
      d.firstNumber = ParseIntOption(option, in.Value(option), 0, 999);
    } else if (option == "--list-line") {
      d.extraListLines.push_back(in.Value(option));
    } else if (option == "--field") {
      const std::string v = in.Value(option);
      // Only the first colon separates, so the text may contain more: "2:D:42" sets field 2 to
      // "D:42". "3:" sets field 3 to an empty text.
      const std::size_t colon = v.find(':');
      if (colon == std::string::npos) throw SimError("--field: N:TEXT");
      const int n = ParseIntOption(option, v.substr(0, colon), 1, 6);
      // N counts from 1 and the array from 0, so the telephone, N = 6, lands in the last of the
      // six elements.
      d.fields[static_cast<std::size_t>(n - 1)] = v.substr(colon + 1);
    } else if (option == "--a-record") {
      d.aRecord = in.Value(option);
    } else if (option == "--no-field-reply") {
      d.fieldsAnswered = false;
    } else if (option == "--bad-connect") {
      d.badConnectReplies = ParseIntOption(option, in.Value(option), 0, 1000);
    } else if (option == "--resend-connect") {
      d.resendConnect = true;
    } else if (option == "--no-end-mark") {
      d.endMark = false;
    } else {
      return false;
    }
    return true;
  }

  // The protocol gets its own copy, so pilot data written during a session does not change the
  // settings kept here.
  std::unique_ptr<Protocol> Build() override { return std::make_unique<DsxProtocol>(instrument_); }

 private:
  DsxInstrument instrument_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeDsxSetup() { return std::make_unique<DsxSetup>(); }

}  // namespace kx::sim
