#pragma once
// What every Magellan job shares: the framer and the product kept in the
// job, the product query that opens each conversation, and the receive
// loop of a transfer.
#include <cstdint>
#include <functional>
#include <string_view>

#include "access/access_job.h"
#include "devices/magellan/magellan_sentences.h"

namespace kx {

inline constexpr int kMagellanBaud = 9600;

// The family's working data in AccessJob::deviceData.
struct MagellanJobData final : JobData {
  MagellanFramer framer;
  std::int32_t product = 0;     // the product number of the reply
  std::int32_t version100 = 0;  // its software version times 100
};
// Creates it on first use.
MagellanJobData& MagellanDataOf(AccessJob& job);

// Opens the port and asks for the product until a reply comes or the
// attempts are used up; fills the job's product and device texts. 0, or
// -1 after its one message (an abort only says so on the status line).
int QueryMagellanProduct(AccessJob& job);

// The messages of one kind of transfer; each "%" shows the code.
struct MagellanTransferTexts {
  std::string_view readError;
  std::string_view framerError;
  std::string_view parseError;
  std::string_view caption;
};

// Receives a transfer the receiver has been asked for. take gets each
// complete sentence and answers 0 (the end of the transfer), 1 (go on) or
// -n (a format error n). The transfer finishes with 0 on the end command
// or once a second passes after the request or the last sentence without
// another (then the stop sentence goes out); -1 after one message, or on
// an abort (status only, the stop sentence sent).
int ReceiveMagellanTransfer(AccessJob& job, const MagellanTransferTexts& texts,
                            const std::function<int(std::string_view sentence)>& take);

}  // namespace kx
