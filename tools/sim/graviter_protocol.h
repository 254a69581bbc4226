#pragma once
// A Graviter on the simulator's wire: single-letter commands, "V" the
// identification, "y" the memory image, "T" and "W" the memory write that
// sets the owner's name.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // Recording
#include "sim/graviter_memory.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kGraviterLineBaud = 38400;

struct GraviterInstrument {
  std::string product = "G2-PRO";   // word 2 of the identification
  std::string serial = "40771";     // word 4
  std::string firmware = "2.14";    // word 3
  std::optional<std::string> identification;  // the whole reply to "V" instead (CR LF added)
  std::vector<Recording> recordings;          // the flights, in list order
  std::vector<GraviterStart> emptyFlights;    // flights without positions, after them
  GraviterLayout layout;
  std::string name;                 // the owner's name in memory at the start
  bool shortImage = false;          // the image is cut to 20 bytes in all
  std::optional<char> acknowledge = '!';  // the answer to "T"; none: silence
};

class GraviterProtocol final : public Protocol {
 public:
  // Lays the flights into memory; throws SimError.
  explicit GraviterProtocol(GraviterInstrument instrument);

  // The owner's name as memory holds it now (20 characters).
  std::string Name() const;
  std::vector<GraviterFlightPlace> Flights() const;
  // The reply to "y" as it stands (no fault applied).
  std::string Image() const;
  // Memory bytes written so far.
  int Writes() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnCommand(Link& link, char c);
  void OnWrite(Link& link, const std::string& digits);
  std::string ImageLocked(bool badCheck) const;

  GraviterInstrument instrument_;
  std::string write_;       // the digits of a "W" command so far
  bool inWrite_ = false;
  bool writeOpen_ = false;  // "T" came and was acknowledged
  bool noiseDone_ = false;

  mutable std::mutex mutex_;  // memory_ and writes_: the wire's thread writes, tests read
  GraviterMemory memory_;
  int writes_ = 0;
};

}  // namespace kx::sim
