#pragma once
// A DSX flight recorder on the simulator's wire: short commands ending in
// CR, the connection opened with "V1" at 9600 baud and moved to 38400 with
// "V4", the flight list, each flight as IGC text up to "ZZZZ", and the
// pilot data the recorder writes into its headers.
#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // Recording
#include "sim/wire.h"

namespace kx::sim {

inline constexpr std::string_view kDsxConnectReply = "Conn\n\r\r\n#";

struct DsxInstrument {
  std::vector<Recording> recordings;  // the flights, oldest first
  int firstNumber = 1;                // the recorder's number of the first flight
  std::vector<std::string> extraListLines;  // sent as given (CR LF added) after the flights' lines
  // Fields 1 to 5 (pilot, competition ID, class or CIVL ID, glider or call
  // sign, sponsor or aircraft type) and the telephone number.
  std::array<std::string, 6> fields{"Max Muster", "D-42", "12345", "Sigma 9", "Nobody", ""};
  bool fieldsAnswered = true;         // false: "E1".."E5" get no reply
  // Connection replies ("V1") with one wrong byte in the middle, from the first.
  int badConnectReplies = 0;
  // A reply with the wrong byte is followed at once by the whole right one.
  bool resendConnect = false;
  bool endMark = true;                // false: a flight ends without "ZZZZ"
  // The recorder's own A record in every flight it sends; empty: the
  // file's own lines as they are.
  std::string aRecord = "AXDX001";
};

// What the program wrote.
struct DsxWrite {
  std::string command;  // "H1", "H2" ... "C1"
  std::string value;
};

class DsxProtocol final : public Protocol {
 public:
  explicit DsxProtocol(DsxInstrument instrument);

  // The reply to "FL" and to "F<nnn>" as they stand (no fault applied).
  std::string FlightList() const;
  std::string FlightText(int number) const;

  // What the pilot-data writes sent, in order, and the fields now.
  std::vector<DsxWrite> Writes() const;
  std::array<std::string, 6> Fields() const;
  // "V1" replies given, whether the line was moved to 38400, "V0" received.
  int ConnectReplies() const;
  bool Fast() const;
  int Farewells() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnCommand(Link& link, const std::string& command);

  DsxInstrument instrument_;
  std::string command_;
  bool noiseDone_ = false;

  mutable std::mutex mutex_;  // the wire's thread writes, tests read
  std::vector<DsxWrite> writes_;
  int connectReplies_ = 0;
  bool connected_ = false;
  bool fast_ = false;
  int farewells_ = 0;
};

}  // namespace kx::sim
