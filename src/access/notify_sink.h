#pragma once
// Where notify messages for a controlling program go. The transport (a
// local socket the controlling program listens on) implements it; tests
// record. Send may be called from any thread; messages keep their order.
#include <string_view>

namespace kx {

class NotifySink {
 public:
  virtual ~NotifySink() = default;
  virtual void Send(std::string_view text) = 0;
};

}  // namespace kx
