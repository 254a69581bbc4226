#pragma once
// A Digifly Air or Leonardo Pro on the simulator's wire: "$PDGF" sentences
// that read and write the instrument's memory as hexadecimal text, the
// product query and the flight list.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/digifly_memory.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kDigiflyAirLineBaud = 115200;
inline constexpr unsigned kLeonardoLineBaud = 38400;

struct DigiflyInstrument {
  bool leonardo = false;  // the Leonardo Pro (38400 baud) instead of the Digifly Air
  std::string product;    // empty: "DIGIFLY AIR" or "LEONARDO PRO"
  std::string software = "3.12";
  std::string serial = "40123";
  std::string user = "DEMO PILOT";
  std::vector<Recording> recordings;  // the flights, in memory order
  std::vector<SimWaypoint> userWaypoints, compWaypoints;
  std::optional<int> compId, civlId;  // identity waypoints in the competition area
  DigiflyAddress trackStart;          // where the first flight's first record lies
  // Entries listed after the flights' own, as given (a list naming what
  // the memory does not hold).
  std::vector<DigiflyFlightEntry> extraFlights;
  std::optional<unsigned> listCount;  // the count the flight list claims, when not the truth
  bool lowerCaseHex = false;          // the instrument writes a-f
  // Records of both waypoint areas left empty (0xFF throughout); the
  // waypoints fill the other records in order.
  std::vector<int> emptyRecords;
  // Memory writes (counted from 1) answered "$PDGFWMM,ERR" and not stored.
  std::vector<int> refusedWrites;
  // Bytes ("Z") between the checksum and the CR LF of every flight list and
  // memory read reply: an instrument that keeps talking.
  std::size_t replyTail = 0;
  // When set, after every memory write the waypoints of the area written
  // go there as GPX (through a temporary name and a rename).
  std::string receivedPath;
};

class DigiflyProtocol final : public Protocol {
 public:
  // Lays the flights and waypoints into memory; throws SimError.
  explicit DigiflyProtocol(DigiflyInstrument instrument);

  unsigned Baud() const { return instrument_.leonardo ? kLeonardoLineBaud : kDigiflyAirLineBaud; }
  const std::vector<DigiflyFlightEntry>& Flights() const { return flights_; }
  // The waypoints of an area now (228 competition, 230 user).
  std::vector<SimWaypoint> AreaWaypoints(int basePage) const;
  // Memory writes received so far.
  int Writes() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnSentence(Link& link, const std::string& line);
  // tail: the reply carries the configured stray bytes before its CR LF.
  void Reply(Link& link, std::string_view body, Traffic traffic = Traffic::kReply, bool tail = false);
  void ReadMemory(Link& link, const std::vector<std::string>& fields);
  void WriteMemory(Link& link, const std::vector<std::string>& fields);
  std::string Hex(std::string_view bytes) const;

  DigiflyInstrument instrument_;
  std::vector<DigiflyFlightEntry> flights_;
  std::string line_;
  bool inLine_ = false;

  mutable std::mutex mutex_;  // memory_ and writes_: the wire's thread writes, tests read
  DigiflyMemory memory_;
  int writes_ = 0;
};

}  // namespace kx::sim
