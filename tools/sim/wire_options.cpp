/*
 * Turns command-line words into settings of a WireConfig, one option for each call, and writes the
 * matching help text. The wire reads the filled config later; nothing is sent from here. A
 * position such as track:5 goes through ParsePosition, so a malformed one ends as a SimError that
 * names the option. Byte faults, stalls and bad checksums add up when repeated, while the other
 * values keep the last one given.
 */
#include "sim/wire_options.h"

#include <charconv>

namespace kx::sim {

namespace {

OutputPosition ParsePosition(const std::string& option, const std::string& value) {
  const auto p = ParseOutputPosition(value);
  if (!p) throw SimError(option + ": bad position \"" + value + "\" (N, track:N or ctr:N, from 1)");
  return *p;
}

}  // namespace

// An unknown option returns false before anything is read from `in`, so the caller can still offer
// the same option to another reader.
bool TakeWireOption(const std::string& option, OptionReader& in, WireConfig& w) {
  if (option == "--baud") {
    w.paceBaud = static_cast<unsigned>(ParseIntOption(option, in.Value(option), 0, 4000000));
  } else if (option == "--expect-baud") {
    w.expectBaud = static_cast<unsigned>(ParseIntOption(option, in.Value(option), 1, 4000000));
  } else if (option == "--inject-xonxoff") {
    w.flowControlEvery = static_cast<unsigned>(ParseIntOption(option, in.Value(option), 1, 1 << 30));
  } else if (option == "--drop-byte") {
    w.byteFaults.push_back({ParsePosition(option, in.Value(option)), -1});
  } else if (option == "--corrupt-byte") {
    const std::string v = in.Value(option);
    const std::size_t eq = v.find('=');
    // Without "=" eq is npos and substr takes the whole value as the position. "track:5=1A" splits
    // into position track:5 and replacement 26.
    ByteFault fault{ParsePosition(option, v.substr(0, eq)), '#'};
    if (eq != std::string::npos) {
      const std::string hex = v.substr(eq + 1);
      int b = 0;
      const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), b, 16);
      // from_chars stops quietly at the first character that is no hex digit and accepts a minus
      // sign, so the end pointer and the range are both checked: "1G" stops early and "100" gives
      // 256, and both are refused.
      if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size() || b < 0 || b > 255) {
        throw SimError("--corrupt-byte: POS=HH with HH a byte in hexadecimal");
      }
      fault.replacement = b;
    }
    w.byteFaults.push_back(fault);
  } else if (option == "--bad-checksum") {
    w.badChecksumSentences.push_back(static_cast<unsigned>(ParseIntOption(option, in.Value(option), 1, 1 << 30)));
  } else if (option == "--stall") {
    const std::string v = in.Value(option);
    const std::size_t at = v.find('@');
    StallFault stall;
    stall.seconds = ParseDoubleOption(option, v.substr(0, at));
    if (stall.seconds < 0) throw SimError("--stall: seconds must not be negative");
    // "2.5" alone stalls before the first track byte; "2.5@ctr:3" stalls before the third airspace
    // byte.
    stall.at = at == std::string::npos ? OutputPosition{OutputPosition::kTrack, 1}
                                       : ParsePosition(option, v.substr(at + 1));
    w.stalls.push_back(stall);
  } else if (option == "--hangup-after") {
    w.hangUpAfter = ParsePosition(option, in.Value(option));
  } else if (option == "--garbage") {
    w.garbageBytes = static_cast<std::size_t>(ParseIntOption(option, in.Value(option), 0, 1 << 20));
  } else if (option == "--verbose") {
    w.verbose = true;
  } else {
    return false;
  }
  return true;
}

// An empty `line` stands for the general list, so the wording stays neutral; otherwise the speed,
// or its absence as 0, is filled in from the instrument.
std::string WireUsage(const std::optional<WireConfig>& line) {
  std::string expect = "  --expect-baud N        speed the program must set ";
  if (!line) {
    expect += "(default: the instrument's)";
  } else if (line->expectBaud == 0) {
    expect += "(default: any)";
  } else {
    expect += "(default " + std::to_string(line->expectBaud) + ")";
  }
  std::string inject = "  --inject-xonxoff N     send XOFF XON after every N track bytes";
  if (!line) {
    inject += "\n                         (instruments with XON/XOFF flow control)";
  } else if (line->flowControl != FlowControl::kXonXoff) {
    inject += "\n                         (not on this instrument: it has no XON/XOFF)";
  }
  return "Line:\n"
         "  --baud N               pace output as a wire at N baud would (10 bits a byte)\n" +
         expect + "\n" + inject +
         "\n"
         "\n"
         "Faults (POS is N, counting every byte sent from 1, track:N, counting\n"
         "only the bytes of tracks, or ctr:N, only those of airspace lists):\n"
         "  --drop-byte POS        leave that byte out\n"
         "  --corrupt-byte POS[=HH]  send HH (hex; default '#') instead of that byte\n"
         "  --bad-checksum N       give the Nth checksummed frame sent a wrong checksum\n"
         "  --stall S[@POS]        stop S seconds before that byte (default track:1)\n"
         "  --hangup-after POS     close the terminal after that byte and exit\n"
         "  --garbage N            N bytes of line noise, once, where the instrument allows\n"
         "\n"
         "  --verbose              log each request on standard error\n"
         "  --help                 this text\n";
}

}  // namespace kx::sim
