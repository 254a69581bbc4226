/*
 * Hands out option words in order and converts their values, throwing a SimError that names the
 * option when a value is missing or bad. Value has to follow directly on the Next that returned
 * its option, as both advance next_.
 */
#include "sim/sim_options.h"

#include <charconv>

#include "sim/sim_error.h"

namespace kx::sim {

// Takes the next word whatever it looks like: in "--dump --holux" the file name is "--holux".
std::string OptionReader::Value(const std::string& option) {
  if (AtEnd()) throw SimError(option + " needs a value");
  return args_[next_++];
}

int ParseIntOption(const std::string& option, const std::string& value, long min, long max) {
  long v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // The end test refuses trailing text, such as the "x" of "12x".
  if (ec != std::errc() || end != value.data() + value.size() || v < min || v > max) {
    throw SimError(option + ": bad number \"" + value + "\"");
  }
  return static_cast<int>(v);
}

double ParseDoubleOption(const std::string& option, const std::string& value) {
  double v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // Written as a negated range so that NaN, which from_chars accepts, fails as well.
  if (ec != std::errc() || end != value.data() + value.size() || !(v >= -1e9 && v <= 1e9)) {
    throw SimError(option + ": bad number \"" + value + "\"");
  }
  return v;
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

}  // namespace kx::sim
