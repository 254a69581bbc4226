#pragma once
// An MTK data logger on the simulator's wire: "$PMTK" sentences, the
// product query, the logging switches and status queries, the memory read
// in chunks of any size and the erase.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // Recording
#include "sim/mtk_log.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kMtkDefaultBaud = 115200;
inline constexpr unsigned kMtkSlowBaud = 38400;
// What a logger sends of a large read in one sentence.
inline constexpr std::uint32_t kMtkSentenceData = 0x800;

struct MtkInstrument {
  std::vector<Recording> recordings;  // logged one after the other
  MtkLayout layout;
  std::string firmware = "AXN_1.0-B_1.3_C01";  // first field of the product reply
  std::string model = "0001";                  // second
  bool loggingOn = true;            // bit 1 of the logging status
  bool eraseAnswered = true;        // the erase is acknowledged
  std::optional<std::string> dump;  // the memory image goes to this file at the start
};

class MtkProtocol final : public Protocol {
 public:
  // Logs the fixes; throws SimError.
  explicit MtkProtocol(MtkInstrument instrument);

  std::uint32_t Used() const;
  std::size_t Fixes() const;
  bool LoggingOn() const;
  int Erases() const;
  std::string Image() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnSentence(Link& link, const std::string& body);
  void Reply(Link& link, const std::string& body, Traffic traffic = Traffic::kReply);
  void Ack(Link& link, const std::string& command, int flag = 3);

  MtkInstrument instrument_;
  std::string line_;
  bool inLine_ = false;

  mutable std::mutex mutex_;  // flash_, logging_, erases_: the wire's thread writes, tests read
  MtkFlash flash_;
  bool logging_ = true;
  int erases_ = 0;
};

}  // namespace kx::sim
