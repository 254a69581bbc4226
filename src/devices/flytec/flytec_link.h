#pragma once
// What every Flytec-family job shares: the instrument's product record and
// track list kept in the job, the model rules, how its replies are
// received, its requests, and the product query that opens each
// conversation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/access_job.h"
#include "access/receive.h"
#include "devices/common/track_directory.h"

namespace kx {

inline constexpr int kFlytecBaud = 57600;

struct FlytecProduct {
  std::string name;      // trimmed, upper case, at most 16 characters
  std::string pilot;     // trimmed, at most 40
  std::string serial;    // trimmed, at most 7
  std::string software;  // trimmed, at most 6
};

// The family's working data in AccessJob::deviceData.
struct FlytecJobData final : JobData {
  FlytecProduct product;
  TrackDirectory directory;
};
// Creates it on first use.
FlytecJobData& FlytecDataOf(AccessJob& job);

// "Compeo+", "5030" and the like, or "Unknown".
std::string FlytecModelName(std::string_view productName);
// Whether the model and software offer a track list; versions compare
// character by character, so "1.2" is above "1.13".
bool FlytecHasTrackList(std::string_view productName, std::string_view software);
// Fills DeviceModel, DeviceDescription and DeviceIdentity of the job.
void SetFlytecDeviceTexts(AccessJob& job, const FlytecProduct& product);

// Every reply is read in chunks of 100 bytes, with XON and XOFF dropped
// wherever they arrive as the family's line says (ReceiveOptions::OnLine).

// A reply line: "$", at most maxLength characters from it up to the CR,
// completed by the LF after the CR.
inline LinePolicy FlytecLine(std::size_t maxLength) { return {'$', maxLength, true}; }

// The XON byte, the sentence as given (fixed requests keep the checksum
// the instrument expects, whatever it is), CR LF. 0 or -1.
int SendFlytecRequest(AccessJob& job, std::string_view sentence);

// The track request for a slot: "$PBRTR,", two digits, its checksum. A slot
// of 100 or more writes "0" plus its tens as the first character.
std::string FlytecTrackRequest(int slot);

// Opens the port and asks for the product until the instrument answers or
// the attempts are used up; fills the job's product record and device
// texts. 0, or -1 after its one message.
int QueryFlytecProduct(AccessJob& job);

}  // namespace kx
