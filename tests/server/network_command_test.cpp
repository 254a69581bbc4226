// The command grammar, the error names and the small readers of the
// server's inputs, as pure functions.
#include <gtest/gtest.h>

#include <cerrno>

#include "server/network_command.h"

namespace kx {
namespace {

// Feeds fixed texts and numbers to the helpers behind the command server and compares what comes
// back, without opening a socket. A command text goes through DecodeNetworkCommand, which yields
// either a filled command or one error text, so the tests check ok() before they read the fields.
// The same protocol numbers turn up twice, once through the /gps parameter and once from
// GpsKeywordProtocol directly. The port and peer checks cover what the server takes before any
// command: where to listen and whom to let in. The tests share no state and can run in any order.
TEST(NetworkCommand, EveryDecodeErrorHasItsText) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"$kestrix /gps=garmin /com=1", "$Kestrix Error Bad command identifier"},
      {"$Kestrix/gps=garmin", "$Kestrix Error Bad command identifier"},
      {"GET / HTTP/1.0", "$Kestrix Error Bad command identifier"},
      {"", "$Kestrix Error Bad command identifier"},
      {"$Kestrix gps=garmin", "Missing parameter start '/'"},
      {"$Kestrix /gps=garmin com=1", "Missing parameter start '/'"},
      {"$Kestrix /gps", "Missing parameter assignment character '='"},
      {"$Kestrix /gps=\"garmin", "Missing '\"'"},
      {"$Kestrix /gps=", "Missing parameter value"},
      {"$Kestrix /gps= /com=1", "Missing parameter value"},
      {"$Kestrix /com=x", "Bad COM port value"},
      {"$Kestrix /com=-1", "Bad COM port value"},
      {"$Kestrix /com=99999999999", "Bad COM port value"},
      {"$Kestrix /gps=IQCOMPEO /com=3", "Unrecognized GPS type"},
      {"$Kestrix /gps=Garmin", "Unrecognized GPS type"},
      {"$Kestrix /abort=yes", "Bad abort value"},
      {"$Kestrix /track=2a", "Bad track select"},
      {"$Kestrix /GPS=garmin", "Unrecognized parameter"},
      {"$Kestrix /speed=9600", "Unrecognized parameter"},
  };
  // Both the prefix and the keywords are case sensitive: "$kestrix", "/GPS" and "Garmin" fail,
  // each with the error of its own stage. The failing text is printed because one loop serves all
  // rows.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeNetworkCommand(c.text).error, c.error) << c.text;
  }
}

TEST(NetworkCommand, ParametersValuesAndQuotes) {
  auto d = DecodeNetworkCommand("$Kestrix /gps=iqcompeo /com=3");
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.command.protocolId, 4);
  EXPECT_EQ(d.command.com, 3u);
  EXPECT_FALSE(d.command.track);

  // A quoted value may hold blanks; the next parameter may follow the quote.
  d = DecodeNetworkCommand("$Kestrix /com=\" 12 \"/gps=flymaster");
  ASSERT_TRUE(d.ok()) << d.error;
  // The blanks inside the quotes do not spoil the number: " 12 " reads as 12.
  EXPECT_EQ(d.command.com, 12u);
  EXPECT_EQ(d.command.protocolId, 12);

  // The last of a repeated parameter counts; an empty number is 0.
  d = DecodeNetworkCommand("$Kestrix /track=4 /track=\"\"   /abort=1 ");
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.command.track, 0u);
  EXPECT_EQ(d.command.abort, 1u);

  // Inside quotes a slash belongs to the value. Unquoted it is the parameter start, so a device
  // path is given in quotes here.
  d = DecodeNetworkCommand("$Kestrix /port=\"/dev/pts/7\" /gps=garmin");
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.command.portPath, "/dev/pts/7");

  // The prefix with its blank and no parameter at all still decodes; a wholly empty text does not.
  EXPECT_TRUE(DecodeNetworkCommand("$Kestrix ").ok());
}

TEST(NetworkCommand, GpsKeywordsSelectTheirProtocols) {
  const std::pair<const char*, int> table[] = {
      {"garmin", 0},   {"mlr", 1},      {"topnav", 2},    {"logit", 3},   {"iqcompeo", 4},
      {"graviter", 5}, {"magellan", 6}, {"xctrainer", 7}, {"garminusb", 8}, {"xct_mxp", 10},
      {"flymaster", 12}, {"dsx", 13},   {"mtk", 15},      {"iqbasic", 16},
  };
  for (const auto& [word, id] : table) EXPECT_EQ(GpsKeywordProtocol(word), id) << word;
  // Only the whole lower-case word counts: a trailing blank, upper case or a shortened word such
  // as "xct" finds no protocol.
  for (const char* none : {"GARMIN", "tnc", "xct", "ascent", "", "garmin "}) {
    EXPECT_FALSE(GpsKeywordProtocol(none)) << none;
  }
}

// The names are the Winsock ones although the numbers are the platform's errno values. An errno
// without an entry, and 0 for no error, both give "UNKNOWN".
TEST(NetworkCommand, SocketErrorsAreNamed) {
  EXPECT_EQ(SocketErrorName(EADDRINUSE), "WSAEADDRINUSE");
  EXPECT_EQ(SocketErrorName(EACCES), "WSAEACCES");
  EXPECT_EQ(SocketErrorName(ECONNRESET), "WSAECONNRESET");
  EXPECT_EQ(SocketErrorName(EAGAIN), "WSAEWOULDBLOCK");
  EXPECT_EQ(SocketErrorName(EADDRNOTAVAIL), "WSAEADDRNOTAVAIL");
  EXPECT_EQ(SocketErrorName(ENOENT), "UNKNOWN");
  EXPECT_EQ(SocketErrorName(0), "UNKNOWN");
}

TEST(NetworkCommand, ListenPortInput) {
  struct Case {
    const char* text;
    int port;
    const char* error;
  };
  const Case cases[] = {
      {"61234", 61234, ""}, {" 0 ", 0, ""},       {"65535", 65535, ""},
      {"", -1, "Missing port input"},
      {"12a", -1, "Bad port input"},        {"-1", -1, "Bad port input"}, {"  ", -1, "Bad port input"},
      {"65536", -1, "Port out of range"},   {"999999999999999999999", -1, "Port out of range"},
  };
  // Blanks around the number are accepted, but blanks alone are bad input, not missing input.
  // 65535 is the last port taken, and a number too long for any integer type is still reported as
  // out of range. Each failure leaves the port at -1, since 0 is a valid input.
  for (const Case& c : cases) {
    const PortInput in = ParsePortInput(c.text);
    EXPECT_EQ(in.error, c.error) << c.text;
    EXPECT_EQ(in.port, c.port) << c.text;
  }
}

TEST(NetworkCommand, AllowList) {
  // Addresses are plain numbers with the first octet in the highest byte: 0x7F is 127 and the last
  // byte 01 is 1.
  const std::uint32_t local = 0x7F000001;     // 127.0.0.1
  const std::uint32_t other = 0x7F000002;     // 127.0.0.2
  const std::uint32_t lan = 0xC0A80117;       // 192.168.1.23
  EXPECT_TRUE(PeerAllowed(local, "127.0.0.1"));
  EXPECT_FALSE(PeerAllowed(other, "127.0.0.1"));
  EXPECT_TRUE(PeerAllowed(other, "127.0.0.0/8"));
  EXPECT_TRUE(PeerAllowed(lan, "127.0.0.1, 192.168.1.0/24"));
  EXPECT_TRUE(PeerAllowed(lan, "10.0.0.1 192.168.1.23"));
  EXPECT_FALSE(PeerAllowed(lan, "192.168.2.0/24,127.0.0.1"));
  // A prefix of 0 compares no bits and admits every peer. It deserves its own case because
  // shifting a 32-bit value by 32 to build the mask is undefined in C++.
  EXPECT_TRUE(PeerAllowed(lan, "0.0.0.0/0"));
  // What is no address or network lets nothing in.
  for (const char* bad : {"", "localhost", "192.168.1.0/33", "192.168.1.0/", "192.168.1/24", "*"}) {
    EXPECT_FALSE(PeerAllowed(lan, bad)) << bad;
  }
  EXPECT_EQ(DottedAddress(lan), "192.168.1.23");
}

}  // namespace
}  // namespace kx
