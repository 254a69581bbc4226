#pragma once
#include <stdexcept>

namespace kx::sim {

// A simulator that cannot start: a bad option, file or terminal. The text
// is the reason as the user reads it.
class SimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kx::sim
