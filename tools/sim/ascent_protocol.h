#pragma once
// An Ascent on the simulator's wire: binary requests of one or two bytes
// (four for a log block), answered by the 18-byte status message or by
// numbered blocks of the flight list and of a flight's log; "erase one
// sector" empties the log memory sector by sector.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // Recording
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kAscentLineBaud = 128000;

struct AscentInstrument {
  std::array<std::uint8_t, 4> serial{0x00, 0x12, 0xAB, 0x3C};
  int hardware = 3;
  int software = 1005;                // version x 1000
  std::vector<Recording> recordings;  // the flights, oldest first in memory
  int firstFlightNumber = 1;          // the flights are numbered on from it
  std::size_t sectorSize = 4096;      // log bytes per sector
  int timeEvery = 0;                  // a further time record after every N positions (0: none)
  bool locationBeforeTime = false;    // a position record before each flight's time record

  // Faults.
  int shortStatusReplies = 0;         // the first N status messages lack their last byte
  int blockTypedStatusReplies = 0;    // the first N status messages start with 0x03
  bool listStartsAtBlock2 = false;    // each list begins with a stray block 2
  bool listSkipsBlock = false;        // the list's block 2 is numbered 3
  bool overlap = false;               // each flight after the first starts halfway through the one before
  bool stuckErase = false;            // an erase never lowers the sector count
};

// One flight as laid into memory.
struct AscentFlight {
  int number = 0;
  std::int64_t start = 0;  // Unix seconds of its first position
  std::int64_t end = 0;    // of its last
  std::string log;         // header and records
  std::size_t offset = 0;  // where it lies in the log memory
};

class AscentProtocol final : public Protocol {
 public:
  // Lays the flights into memory; throws SimError.
  explicit AscentProtocol(AscentInstrument instrument);

  std::vector<AscentFlight> Flights() const;
  int Sectors() const;
  int Erases() const;  // erase requests received

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnRequest(Link& link, const std::string& request);
  std::string StatusLocked();
  void SendListBlock(Link& link);
  void SendLogBlock(Link& link, int flight);
  int SectorsLocked() const;

  AscentInstrument instrument_;
  std::string request_;  // bytes of a request so far
  bool noiseDone_ = false;

  // The list sequence: the next block to send (-1: none begun).
  int listNext_ = -1;
  bool strayDone_ = false;
  // The log sequence: its flight and next chunk (-1: none begun).
  int logFlight_ = -1;
  int logNext_ = -1;

  mutable std::mutex mutex_;  // flights_, erased_, erases_: the wire's thread writes, tests read
  std::vector<AscentFlight> flights_;
  std::size_t memoryUsed_ = 0;
  int erased_ = 0;
  int erases_ = 0;
  int statusReplies_ = 0;
};

}  // namespace kx::sim
