/*
 * Turns the words after the instrument's name into a SimCommandLine and composes the help and
 * refusal texts. The instrument sets its line defaults first, the options then change them, and
 * LineAfterOptions has the last word. The general help and the refusal walk Instruments(), so a
 * new row shows up in both without a change here.
 */
#include "sim/sim_command_line.h"

#include <algorithm>

#include "sim/wire_options.h"

namespace kx::sim {

SimCommandLine ParseInstrumentOptions(const InstrumentRow& instrument, const std::vector<std::string>& args) {
  SimCommandLine cl;
  cl.instrument = &instrument;
  cl.setup = instrument.make();
  cl.setup->LineDefaults(cl.wire);
  OptionReader in(args);
  while (!in.AtEnd()) {
    const std::string option = in.Next();
    if (option == "--help" || option == "-h") {
      // Does not end the loop: later options are still parsed, and a bad one still throws.
      cl.help = true;
    } else if (!TakeWireOption(option, in, cl.wire) && !cl.setup->TakeOption(option, in)) {
      // Reached when both have declined. The wire is asked first, so it gets an option that both
      // would take.
      throw SimError("unknown option " + option);
    }
  }
  cl.setup->LineAfterOptions(cl.wire);
  return cl;
}

std::string GeneralUsage() {
  std::size_t width = 0;
  // Each row as the command that plays it.
  const auto command = [](const InstrumentRow& row) { return "kestrix-sim " + std::string(row.name) + " [options]"; };
  for (const InstrumentRow& row : Instruments()) width = std::max(width, command(row).size());
  std::string text =
      "usage: kestrix-sim INSTRUMENT [options]\n"
      "       kestrix-sim INSTRUMENT --help   its own options\n"
      "\n"
      "Plays a demo instrument on a new pseudo-terminal. The first line on\n"
      "standard output is its device path; open that as the serial port.\n"
      "Runs until interrupted. Protocol errors go to standard error.\n"
      "\n"
      "Instruments:\n";
  for (const InstrumentRow& row : Instruments()) {
    // Pads to the widest command plus three: beside one of 31 characters, a command of 27 gets 7
    // spaces.
    text += "  " + command(row) + std::string(width - command(row).size() + 3, ' ') +
            std::string(row.description) + "\n";
  }
  return text + "\n" + WireUsage(std::nullopt);
}

std::string InstrumentUsage(const InstrumentRow& instrument) {
  WireConfig line;
  // A temporary setup supplies the defaults, so the wire's part of the help can show this
  // instrument's own line.
  instrument.make()->LineDefaults(line);
  return "usage: kestrix-sim " + std::string(instrument.name) + " [options]\n\n" + std::string(instrument.usage) +
         "\n" + WireUsage(line);
}

std::string UnknownInstrumentMessage(std::string_view name) {
  std::string known;
  for (const InstrumentRow& row : Instruments()) known += (known.empty() ? "" : ", ") + std::string(row.name);
  return "unknown instrument \"" + std::string(name) + "\"; known: " + known;
}

}  // namespace kx::sim
