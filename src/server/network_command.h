#pragma once
// The command a network client sends to the command server, decoded: the
// "$Kestrix " line with its /name=value parameters. A pure function of the
// text, so every error the client can hear is decided here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kNetworkCommandPrefix = "$Kestrix ";
inline constexpr std::string_view kDecodeCaption = "Decode network command";

// What a command asked for; a parameter not given stays empty. A repeated
// parameter keeps its last value.
struct NetworkCommand {
  std::optional<int> protocolId;         // /gps=keyword
  std::optional<std::uint32_t> com;      // /com=n
  std::optional<std::string> portPath;   // /port=PATH, the port by its device
  std::optional<std::uint32_t> abort;    // /abort=n
  std::optional<std::uint32_t> track;    // /track=n (1 is the first entry of the list)
};

struct DecodedNetworkCommand {
  NetworkCommand command;
  std::string error;  // empty: decoded
  bool ok() const { return error.empty(); }
};

// text is the command without its NUL.
DecodedNetworkCommand DecodeNetworkCommand(std::string_view text);

// The ProtocolId a /gps keyword selects ("garmin" 0 ... "iqbasic" 16), or
// nothing for a word that is none (the keywords are lower case).
std::optional<int> GpsKeywordProtocol(std::string_view keyword);

// An unsigned decimal with blanks around it (an empty one is 0); nothing
// when it is not one or does not fit 32 bits.
std::optional<std::uint32_t> ParseUnsignedWithBlanks(std::string_view text);

// The name the server's texts give an errno value ("WSAEADDRINUSE" for
// EADDRINUSE ...; "UNKNOWN" for one without a name).
std::string_view SocketErrorName(int errnum);

// The "Listen port" field as the dialog and the command line read it: the
// port, or the refusal's text ("Missing port input", "Bad port input",
// "Port out of range").
struct PortInput {
  int port = -1;
  std::string error;
};
PortInput ParsePortInput(std::string_view text);

}  // namespace kx

namespace kx {

// Is the IPv4 address (host byte order) one the list lets in? The list
// holds addresses and a.b.c.d/n networks separated by commas or blanks;
// an entry that is neither lets nothing in.
bool PeerAllowed(std::uint32_t address, std::string_view allowList);

// "a.b.c.d" of an address in host byte order.
std::string DottedAddress(std::uint32_t address);

}  // namespace kx
