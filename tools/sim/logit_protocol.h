#pragma once
// A LogIt logger or a Tracklogger on the simulator's wire: "$PMLR"
// commands with their 16-bit check at 4800 baud, the identification, the
// point count, the binary track dump at the speed the dump command names,
// the resume after a transmission error, the erase and the name write.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/mlr_frames.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kLogItCommandLineBaud = 4800;

struct LogItInstrument {
  bool tracklogger = false;       // model TRACKLOGGER: point count and resume
  std::string model;              // empty: LOGIT or TRACKLOGGER
  std::string user = "DEMO PILOT";
  std::string serial = "3107";
  std::string software = "1.03";  // 1.02 sends a wrong identification checksum
  std::vector<Recording> recordings;
  int perFrame = 16;
  int claimCount = 0;             // the first data frame claims this many records
  bool dataFirst = false;         // the dump begins with a data frame, no start frame
  int transmissionErrors = 0;     // dumps (from the first) in which a frame arrives damaged
  int errorFrame = 3;             // the data frame of a dump that is damaged
  std::map<int, std::uint8_t> flags;  // record number (from 1) -> flag byte
  bool lowerCaseHex = false;      // point count checksum in lower case
  double switchSeconds = 0.6;     // between the dump command and the first frame
};

class LogItProtocol final : public Protocol {
 public:
  explicit LogItProtocol(LogItInstrument instrument);

  std::size_t Points() const;
  std::string User() const;
  int Erases() const;
  std::vector<long long> Resumes() const;  // points asked for, in order
  std::vector<int> DumpSpeeds() const;     // speed codes of the dump commands (0100 ...)

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnLine(Link& link, const std::string& line);
  void Dump(Link& link, int speedCode);

  LogItInstrument instrument_;
  PmlrLineCollector lines_;
  std::optional<long long> resumeAt_;
  int dumps_ = 0;
  mutable std::mutex mutex_;
  std::vector<PmlrFix> fixes_;
  std::string user_;
  int erases_ = 0;
  std::vector<long long> resumes_;
  std::vector<int> speeds_;
};

}  // namespace kx::sim
