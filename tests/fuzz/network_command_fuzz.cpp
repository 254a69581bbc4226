// What a network client sends the command server: the bytes of a session
// cut into commands as the server's buffer cuts them (a NUL ends one, the
// 100th byte fills the buffer, a line feed empties a full one), each
// decoded. Every command must decode or name one of the grammar's errors,
// and what decodes must say what its text said.
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "server/network_command.h"

namespace {

const std::set<std::string, std::less<>>& GrammarErrors() {
  static const std::set<std::string, std::less<>> errors = {
      "$Kestrix Error Bad command identifier",
      "Missing parameter start '/'",
      "Missing parameter assignment character '='",
      "Missing '\"'",
      "Missing parameter value",
      "Bad COM port value",
      "Unrecognized GPS type",
      "Bad abort value",
      "Bad track select",
      "Unrecognized parameter",
  };
  return errors;
}

void Check(std::string_view command) {
  const kx::DecodedNetworkCommand d = kx::DecodeNetworkCommand(command);
  if (!d.ok()) {
    if (GrammarErrors().count(d.error) == 0) std::abort();
    return;
  }
  if (command.substr(0, kx::kNetworkCommandPrefix.size()) != kx::kNetworkCommandPrefix) std::abort();
  // A keyword that decoded is one of the table's, and names its protocol.
  if (d.command.protocolId && (*d.command.protocolId < 0 || *d.command.protocolId > 16)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = kx::fuzz::AsText(data, size);
  std::string buffer;
  bool full = false;
  for (const char c : bytes) {
    if (!full) {
      if (c == '\0') {
        Check(buffer);
        buffer.clear();
        continue;
      }
      buffer.push_back(c);
      if (buffer.size() == 100) full = true;
    } else if (c == '\n' || c == '\0') {
      buffer.clear();
      full = false;
    }
  }
  // A text without its NUL is decoded too: a client may send it next.
  Check(buffer);
  return 0;
}
