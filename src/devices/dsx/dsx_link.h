#pragma once
// What both DSX jobs share: the connection that opens at 9600 baud and
// goes on at 38400 once the recorder has answered, its short commands
// ending in CR, and the farewell that ends every job.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr int kDsxOpenBaud = 9600;
inline constexpr int kDsxBaud = 38400;
// Every read asks for up to this many bytes.
inline constexpr std::size_t kDsxChunk = 100;
inline constexpr char kDsxConnectCaption[] = "Opening connection to DSX";
// The recorder's answer to "V1\r", byte for byte.
inline constexpr std::string_view kDsxConnectReply = "Conn\n\r\r\n#";

// Follows the received bytes for the connection reply: each byte equal to
// the next expected one advances, any other starts again from the
// beginning (it is not taken as a first byte).
class DsxConnectMatcher {
 public:
  // True once the whole reply has matched.
  bool Push(std::uint8_t byte);
  bool Matched() const { return matched_ == kDsxConnectReply.size(); }
  void Reset() { matched_ = 0; }

 private:
  std::size_t matched_ = 0;
};

// The command text, as given (the caller puts the CR). 0 or -1.
int SendDsxCommand(AccessJob& job, std::string_view command);

// Opens the port at 9600 baud, repeats "V1\r" until the connection reply
// has come (the run's connection attempts, 30 when it gave none, two per
// round), then moves both ends to 38400 baud. 0, or -1 after its one
// message (none after an abort).
int ConnectDsx(AccessJob& job);

// Ends the conversation: "V0\r" and the recorder's moment to take it. Sent
// whatever happened before, as long as the port is open.
void CloseDsx(AccessJob& job);

}  // namespace kx
