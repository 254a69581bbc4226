#pragma once
// What the XC Trainer and Top Navigator jobs share: the instruments send on
// their own once the pilot starts the transfer, so every read listens for
// a push rather than asking.
#include <chrono>
#include <cstdint>
#include <string>

#include "access/receive.h"

namespace kx {

inline constexpr int kXctTrackBaud = 57600;     // the MXP modes and the XC Trainer's TNCM log
inline constexpr int kTopNavBaud = 9600;        // the Top Navigator's TNCM log and every waypoint transfer
inline constexpr std::size_t kXctChunk = 200;
inline constexpr const char* kXctTrackCaption = "Read GPS track log";
inline constexpr const char* kXctWaypointCaption = "Read GPS waypoints";

enum class PushEnd {
  kDone,       // the consumer stopped
  kSilence,    // data came, then the silence passed
  kNoPush,     // nothing came as long as an unattended run waits; "No valid response from GPS" is shown
  kAborted,    // "Transfer aborted" is on the status line
  kReadError,  // for the routine to report in its own words
};

// Receives what the instrument pushes. Before its first byte the job waits
// for the pilot: until an abort when a person runs it, and as many seconds
// as a TIMEOUT gives (30 without one) in an unattended run, since nobody
// there can abort. Once bytes flow, silence ends it.
PushEnd ReceivePush(AccessJob& job, Receiver& rx, std::chrono::milliseconds silence, const ByteConsumer& take,
                    const char* caption);

// Appends a received byte to the kept log; false when memory ran out
// ("E200 Log buffer allocation" is shown).
bool KeepLogByte(AccessJob& job, std::string& raw, std::uint8_t byte);

// The download time, as a waypoint's creation time.
TrackTime XctDownloadTime(const AccessJob& job);

}  // namespace kx
