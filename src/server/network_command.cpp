/*
 * Turns text from outside into checked values: a client's command line into a NetworkCommand, a
 * port field into a number, an allow list into a yes or no for one address. DecodeNetworkCommand
 * walks the line once from left to right and passes number and keyword values to the small
 * parsers, turning their empty result into the message for that parameter. Failures come back as
 * error text, an empty optional or false. The functions share no changing state, only the constant
 * keyword table.
 */
#include "server/network_command.h"

#include <cerrno>
#include <utility>

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Keyword {
  std::string_view word;
  int protocolId;
};
// The ids skip 9, 11 and 14, so an entry's position in the table cannot stand in for its id.
constexpr Keyword kGpsKeywords[] = {
    {"garmin", 0},    {"mlr", 1},        {"topnav", 2},     {"logit", 3},     {"iqcompeo", 4},
    {"graviter", 5},  {"magellan", 6},   {"xctrainer", 7},  {"garminusb", 8}, {"xct_mxp", 10},
    {"flymaster", 12}, {"dsx", 13},      {"mtk", 15},       {"iqbasic", 16},
};

}  // namespace

std::optional<int> GpsKeywordProtocol(std::string_view keyword) {
  for (const Keyword& k : kGpsKeywords) {
    if (k.word == keyword) return k.protocolId;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ParseUnsignedWithBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after every digit, so value never exceeds 4294967295 before the next multiplication
    // and the 64-bit sum cannot wrap. 4294967296 is refused at its tenth digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    ++i;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Whatever stopped the digit loop must have been trailing blanks: "1 2" stops at the 2 and "-1"
  // at the minus sign, and both are refused.
  if (i != text.size()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

DecodedNetworkCommand DecodeNetworkCommand(std::string_view text) {
  DecodedNetworkCommand out;
  // Moves out away, so a caller must return the result at once. Parameters read before the error
  // stay in command, which is why ok() has to be tested before command is used.
  const auto fail = [&out](std::string_view error) {
    out.error = std::string(error);
    return std::move(out);
  };
  // The prefix ends in a blank, so "$Kestrix" alone is refused while "$Kestrix " decodes to a
  // command without parameters. substr shortens its count for a short text and does not throw.
  if (text.substr(0, kNetworkCommandPrefix.size()) != kNetworkCommandPrefix) {
    return fail("$Kestrix Error Bad command identifier");
  }
  std::size_t i = kNetworkCommandPrefix.size();
  while (true) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    if (text[i] != '/') return fail("Missing parameter start '/'");
    ++i;
    // The search runs past blanks, so "/abort /com=3" yields the name "abort /com" and ends as an
    // unrecognized parameter, not as a missing '='.
    const std::size_t equals = text.find('=', i);
    if (equals == std::string_view::npos) return fail("Missing parameter assignment character '='");
    const std::string_view name = text.substr(i, equals - i);
    i = equals + 1;
    std::string_view value;
    // Quotes let a value hold blanks or be empty, but there is no escape for a quote inside.
    // /com="" therefore reads as 0, while a bare /com= is a missing value. After the closing quote
    // the next '/' may follow without a blank.
    if (i < text.size() && text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return fail("Missing '\"'");
      value = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < text.size() && !IsBlank(text[end])) ++end;
      if (end == i) return fail("Missing parameter value");
      value = text.substr(i, end - i);
      i = end;
    }
    NetworkCommand& c = out.command;
    if (name == "com") {
      const auto n = ParseUnsignedWithBlanks(value);
      if (!n) return fail("Bad COM port value");
      c.com = *n;
    } else if (name == "gps") {
      const auto id = GpsKeywordProtocol(value);
      if (!id) return fail("Unrecognized GPS type");
      c.protocolId = *id;
    } else if (name == "abort") {
      const auto n = ParseUnsignedWithBlanks(value);
      if (!n) return fail("Bad abort value");
      c.abort = *n;
    } else if (name == "track") {
      const auto n = ParseUnsignedWithBlanks(value);
      if (!n) return fail("Bad track select");
      c.track = *n;
    } else if (name == "port") {
      c.portPath = std::string(value);
    } else {
      return fail("Unrecognized parameter");
    }
  }
  return out;
}

std::string_view SocketErrorName(int errnum) {
  // EAGAIN has the same value as EWOULDBLOCK on Linux and shares its name; a separate case for it
  // would be a duplicate label.
  switch (errnum) {
    case EINTR: return "WSAEINTR";
    case EACCES: return "WSAEACCES";
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EWOULDBLOCK: return "WSAEWOULDBLOCK";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case EALREADY: return "WSAEALREADY";
    case ENOTSOCK: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case EAFNOSUPPORT: return "WSAEAFNOSUPPORT";
    case EADDRINUSE: return "WSAEADDRINUSE";
    case EADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETUNREACH: return "WSAENETUNREACH";
    case ENETRESET: return "WSAENETRESET";
    case ECONNABORTED: return "WSAECONNABORTED";
    case ECONNRESET: return "WSAECONNRESET";
    case ENOBUFS: return "WSAENOBUFS";
    case EISCONN: return "WSAEISCONN";
    case ENOTCONN: return "WSAENOTCONN";
    case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    case ECONNREFUSED: return "WSAECONNREFUSED";
    case EHOSTUNREACH: return "WSAEHOSTUNREACH";
    default: return "UNKNOWN";
  }
}

PortInput ParsePortInput(std::string_view text) {
  PortInput in;
  // The field is read as at most 79 characters.
  text = text.substr(0, 79);
  if (text.empty()) {
    in.error = "Missing port input";
    return in;
  }
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Stops adding digits once value is past 65536, so a long number cannot wrap back into the
    // valid range. The scan still runs on, so "700001x" is reported as bad input, not as out of
    // range.
    if (value <= 65536) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
    ++digits;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  // The digit count tells a field of blanks, which is refused, from a typed "0", which is accepted
  // as port 0.
  if (digits == 0 || i != text.size()) {
    in.error = "Bad port input";
    return in;
  }
  if (value > 65535) {
    in.error = "Port out of range";
    return in;
  }
  in.port = static_cast<int>(value);
  return in;
}

}  // namespace kx

#include <arpa/inet.h>

namespace kx {

namespace {

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // Host byte order puts the first octet in the top bits, where the prefix masks below expect it.
  return ntohl(a.s_addr);
}

bool EntryAllows(std::string_view entry, std::uint32_t address) {
  const std::size_t slash = entry.find('/');
  const auto net = ParseAddress(std::string(entry.substr(0, slash)));
  if (!net) return false;
  int bits = 32;
  if (slash != std::string_view::npos) {
    const std::string_view n = entry.substr(slash + 1);
    // Two digits at most keep bits under 100, so the sum below cannot overflow.
    if (n.empty() || n.size() > 2) return false;
    bits = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + (c - '0');
    }
    if (bits > 32) return false;
  }
  // Shifting a 32-bit value by 32 is undefined, so /0 gets its own mask, which matches every
  // address. For /24 the mask is 0xFFFFFF00.
  const std::uint32_t mask = bits == 0 ? 0u : ~0u << (32 - bits);
  return (address & mask) == (*net & mask);
}

}  // namespace

// One matching entry is enough, and a malformed one is passed over without ending the search. An
// empty list admits nobody.
bool PeerAllowed(std::uint32_t address, std::string_view allowList) {
  std::size_t i = 0;
  while (i < allowList.size()) {
    while (i < allowList.size() && (allowList[i] == ',' || IsBlank(allowList[i]))) ++i;
    std::size_t end = i;
    while (end < allowList.size() && allowList[end] != ',' && !IsBlank(allowList[end])) ++end;
    if (end > i && EntryAllows(allowList.substr(i, end - i), address)) return true;
    i = end;
  }
  return false;
}

std::string DottedAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

}  // namespace kx
