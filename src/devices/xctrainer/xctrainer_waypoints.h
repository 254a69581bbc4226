#pragma once
// Waypoints of the XC Trainer and the Top Navigator: received as 31-byte
// records (XC Trainer) or text lines (Top Navigator), sent as records to
// both.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr std::size_t kXctRecordSize = 31;
using XctRecord = std::array<std::uint8_t, kXctRecordSize>;

// The record the program sends for w.
XctRecord EncodeXctRecord(const Waypoint& w);
// A received record: 0 and the waypoint (its time left 0), or the format
// code (2 checksum, 3 to 6 the four characters of "@@WP").
int DecodeXctRecord(const XctRecord& record, Waypoint& w);
// A trimmed Top Navigator waypoint line, or nothing when it is not one.
std::optional<Waypoint> ParseTopNavWaypointLine(std::string_view line);

int XcTrainerReadWaypoints(AccessJob& job);
int TopNavReadWaypoints(AccessJob& job);
int TopNavWriteWaypoints(AccessJob& job);

}  // namespace kx
