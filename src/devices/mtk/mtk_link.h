#pragma once
// What every MTK logger job shares: the reply reader, a second thread that
// assembles the logger's "$PMTK" lines and hands the one the routine waits
// for over through an event, and the commands with their replies.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access/access_job.h"

namespace kx {

inline constexpr std::size_t kMtkChunk = 256;

// The reply a command waits for: an address, fields that must be as given,
// and how many more must follow at least. Acknowledgements ("PMTK001")
// must end with "3"; a chunk reply carries the requested address and its
// data.
struct MtkExpect {
  enum Kind { kNone, kFields, kChunk };
  Kind kind = kNone;
  std::string address;
  std::vector<std::string> fields;
  std::size_t more = 0;
  std::uint32_t chunkAddress = 0;
};

// One complete line (without "$") against what is awaited: true when it is
// that reply, with the fields after the listed ones in values, or a
// chunk's bytes (the rest 0xFF) in chunk. badChecksum: the line carried a
// checksum that does not match.
bool MatchMtkReply(std::string_view line, const MtkExpect& expect, std::vector<std::string>& values,
                   std::array<std::uint8_t, kMtkChunk>& chunk, bool& badChecksum);

// Assembles lines from the logger's bytes: nothing before the first LF,
// after a LF nothing before "$", then up to NUL, CR or LF; a line of more
// than 3000 characters is dropped.
class MtkLineAssembler {
 public:
  static constexpr std::size_t kLineMax = 3000;
  // True when the byte ended a line; Line() holds it without the "$".
  bool Push(std::uint8_t byte);
  const std::string& Line() const { return line_; }

 private:
  enum State { kToLf, kToDollar, kInLine, kTooLong };
  State state_ = kToLf;
  std::string line_;
};

// The reader's side and the routine's side of one job, in its device data.
struct MtkJobData : JobData {
  ~MtkJobData() override;

  std::mutex mutex;          // expect, values, chunk, matched
  MtkExpect expect;
  bool matched = false;
  std::vector<std::string> values;
  std::array<std::uint8_t, kMtkChunk> chunk{};
  std::atomic<bool> readFailed{false};
  std::atomic<bool> stop{false};
  JobEvent event;
  std::thread reader;
};

// Starts the reader on the job's open port; false when the thread could not
// be made.
bool StartMtkReader(AccessJob& job, MtkJobData& data);
// Tells the reader to stop and waits for it.
void StopMtkReader(MtkJobData& data);

// The codes a step gives: its write error, read error, no reply, and wait
// failure, in that order from its first code.
struct MtkStepCodes {
  int writeError, readError, noReply, waitFailed;
};

// Sets what the reader waits for and sends command, tracing traceLine
// instead of it. False when the port would not take it.
bool MtkSend(AccessJob& job, MtkJobData& data, std::string_view command, std::string_view traceLine,
             const MtkExpect& expect);

enum class MtkWait { kReply, kAborted, kReadError, kTimeout, kFailed };
// Waits up to waitMs of job time for the awaited reply.
MtkWait MtkAwait(AccessJob& job, MtkJobData& data, std::uint64_t waitMs);

// Sends command (the trace gets traceLine instead) and waits up to waitMs
// for the reply, sending again up to sends times. 0, 1 (abort) or a code of
// the step.
int MtkConverse(AccessJob& job, MtkJobData& data, std::string_view command, std::string_view traceLine,
                const MtkExpect& expect, std::uint64_t waitMs, int sends, const MtkStepCodes& codes);

// The chunk request for address: "$PMTK182,7,AAAAAAAA,00000100*CC\r\n".
std::string MtkChunkCommand(std::uint32_t address);

}  // namespace kx
