/*
 * Gathers the MTK logger's command-line options into an MtkInstrument and settles the line it
 * talks on. LineDefaults fills the line in first, TakeOption then takes options one at a time, and
 * LineAfterOptions picks the speed once the layout is known. Build comes last and hands the
 * gathered settings to a new MtkProtocol, whose constructor turns the recordings into the flash
 * contents.
 */
#include "sim/mtk_options.h"

#include "sim/flytec_files.h"
#include "sim/mtk_protocol.h"

namespace kx::sim {

const char* const kMtkUsage =
    "Plays an MTK data logger (Pentagram and the like, or a Holux with --holux)\n"
    "on a new pseudo-terminal: \"$PMTK\" sentences, the product query, the\n"
    "logging switches, the log memory read in chunks and its erase. The first\n"
    "line on standard output is its device path; open that as the serial port.\n"
    "Runs until interrupted. Protocol errors go to standard error.\n"
    "\n"
    "Instrument:\n"
    "  --igc FILE             a recorded flight; the fixes of all of them are\n"
    "                         logged one after the other\n"
    "  --holux                the Holux marker leads the log and the fields are\n"
    "                         the short ones\n"
    "  --sector-records N     a sector closes after N records (default: when full)\n"
    "  --logging-off          logging is off (bit 1 of the status clear)\n"
    "  --no-erase-ack         the erase is done but never acknowledged\n"
    "  --firmware TEXT        first field of the product reply\n"
    "  --model TEXT           second field of the product reply\n"
    "  --dump FILE            write the memory image (the used sectors) to FILE\n"
    "                         at the start\n"
    "\n"
    "Faults of the log:\n"
    "  --midway-separator     half-way through the fixes a separator changes the\n"
    "                         log format (satellites, heading, HDOP added)\n"
    "  --no-fix-record        a record of validity 0x0001 after the first fix\n"
    "  --bad-header           the first sector's header lacks its \"*\"\n"
    "\n"
    "The line is 115200 baud (38400 with --holux) without flow control; --baud\n"
    "38400 or --baud 115200 sets it (and paces it). --bad-checksum N spoils the checksum of the Nth sentence\n"
    "sent; track:N positions count the bytes of the memory read's sentences.\n";

namespace {

class MtkSetup final : public InstrumentSetup {
 public:
  void LineDefaults(WireConfig& wire) const override {
    wire.expectBaud = kMtkDefaultBaud;
    wire.flowControl = FlowControl::kNone;
  }

  // Has to run after the last option, so that --holux and a speed may come in either order. A pace
  // of 38400 or 115200 wins over the layout: with paceBaud 115200 and holux set, 115200 is
  // expected. Another pace leaves the choice to the layout.
  void LineAfterOptions(WireConfig& wire) const override {
    // A Holux talks at 38400 unless told otherwise.
    if (wire.paceBaud == kMtkSlowBaud || wire.paceBaud == kMtkDefaultBaud) wire.expectBaud = wire.paceBaud;
    else if (instrument_.layout.holux) wire.expectBaud = kMtkSlowBaud;
  }

  // Returns false for a foreign option before reading anything from in, so the caller can still
  // refuse it by name.
  bool TakeOption(const std::string& option, OptionReader& in) override {
    MtkInstrument& m = instrument_;
    if (option == "--igc") {
      const std::string path = in.Value(option);
      // Appends, so the order of the --igc options is the order of the flights in the log.
      m.recordings.push_back({path, ReadTextFile(path)});
    } else if (option == "--holux") {
      m.layout.holux = true;
    } else if (option == "--sector-records") {
      // The lower bound is 1 because 0 in the layout already means as many records as fit.
      m.layout.sectorRecords = static_cast<std::uint32_t>(ParseIntOption(option, in.Value(option), 1, 65534));
    } else if (option == "--logging-off") {
      m.loggingOn = false;
    } else if (option == "--no-erase-ack") {
      m.eraseAnswered = false;
    } else if (option == "--firmware") {
      m.firmware = in.Value(option);
    } else if (option == "--model") {
      m.model = in.Value(option);
    } else if (option == "--dump") {
      // Only the name is kept here; the image exists once MtkProtocol has logged the fixes, and
      // its constructor writes the file.
      m.dump = in.Value(option);
    } else if (option == "--midway-separator") {
      m.layout.midwaySeparator = true;
    } else if (option == "--no-fix-record") {
      m.layout.noFixRecord = true;
    } else if (option == "--bad-header") {
      m.layout.badHeader = true;
    } else {
      return false;
    }
    return true;
  }

  // Passes a copy, so instrument_ keeps its settings.
  std::unique_ptr<Protocol> Build() override { return std::make_unique<MtkProtocol>(instrument_); }

 private:
  MtkInstrument instrument_;
};

}  // namespace

std::unique_ptr<InstrumentSetup> MakeMtkSetup() { return std::make_unique<MtkSetup>(); }

}  // namespace kx::sim
