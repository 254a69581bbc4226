#pragma once
// Reading kestrix-sim's options: the wire's and each instrument's parsers
// take them one by one from the same reader and refuse bad values alike.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kx::sim {

class OptionReader {
 public:
  explicit OptionReader(std::vector<std::string> args) : args_(std::move(args)) {}
  bool AtEnd() const { return next_ >= args_.size(); }
  const std::string& Next() { return args_.at(next_++); }
  // The value that follows an option; throws SimError when there is none.
  std::string Value(const std::string& option);

 private:
  std::vector<std::string> args_;
  std::size_t next_ = 0;
};

// Whole numbers within [min, max] and finite decimals; throw SimError
// naming the option.
int ParseIntOption(const std::string& option, const std::string& value, long min, long max);
double ParseDoubleOption(const std::string& option, const std::string& value);

std::vector<std::string> SplitAt(const std::string& s, char sep);

}  // namespace kx::sim
