#pragma once
// The track downloads of the XC Trainer and the Top Navigator: the MXP log
// (ProtocolIds 9 and 10) and the TNCM log (2 and 7).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

struct MxpHeader {
  std::string version;  // "Top Navigator V2.105, S/N 4660" or "XC Trainer V2.1-05, S/N 4660"
  std::uint32_t serial = 0;
  TrackTime start = 0;
  std::uint32_t positions = 0;
  int format = 0;       // 0 pressure altitude, 1 GNSS altitude, 2 both
};
// The header line (without CR and LF) for the instrument whose identifier
// is id ("@tn" or "@xc"): the header, or its error code.
struct MxpHeaderRead {
  MxpHeader header;
  int code = 0;
};
MxpHeaderRead ParseMxpHeader(std::string_view line, std::string_view id);
// The text of an MXP error code ("E202 Bad checksum").
std::string MxpErrorText(int code);

int MxpReadTrack(AccessJob& job);
int TncmReadTrack(AccessJob& job);

}  // namespace kx
