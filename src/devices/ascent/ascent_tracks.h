#pragma once
// The Ascent's jobs: the flight list, the download of the chosen flights
// joined into one track, and the sector-by-sector erase of the log memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "core/track_point.h"

namespace kx {

// Why a flight's log could not be decoded.
enum class AscentLogFault {
  kNone,
  kIncompleteHeader,
  kBadHeaderType,
  kBadFlightNumber,
  kTruncatedTime,
  kTruncatedLocation,
  kBadRecordType,
  kNoMemory,
};
// The message of a fault ("Truncated time record" and the like).
std::string_view AscentLogFaultText(AscentLogFault fault);

// The concatenated log payloads of flight `flight` into points (appended):
// the header, then time and location records to the end exactly. The first
// point is a segment start; onPoint sees each point stored.
AscentLogFault DecodeAscentLog(std::span<const std::uint8_t> log, int flight, std::vector<TrackPoint>& points,
                               const std::function<void(const TrackPoint&)>& onPoint = {});

// A position field pair of a location record (degrees x 100 + minutes, then
// ten-thousandths of a minute) in semicircles, rounded half up, before the
// hemisphere's sign.
std::int32_t AscentSemicircles(int degreesMinutes, int tenThousandths);

// Reads the flight list into the job's directory, latest flight first. 0,
// or -1 after its one message.
int ReadAscentFlightList(AccessJob& job);

int AscentReadTrack(AccessJob& job);
int AscentFlightList(AccessJob& job);
int AscentErase(AccessJob& job);

// The erase gives up after this many requests.
inline constexpr int kAscentEraseRoundsMax = 1024;

}  // namespace kx
