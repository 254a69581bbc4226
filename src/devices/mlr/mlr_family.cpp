/*
 * Holds the constant tables that tie the MLR protocols and instrument types to their job routines.
 */
#include "devices/mlr/mlr_family.h"

#include "core/track_log.h"
#include "devices/mlr/mlr_tracks.h"
#include "devices/mlr/mlr_waypoints.h"

namespace kx {

namespace {

// Commands at 4800 baud, dumps at 38400 (ProtocolId 18 stays there): the
// routines choose the speed; no flow control.
constexpr ProtocolRow kProtocols[] = {
    {kProtocolMlr, "MLR", {0, false}, kSourceMlr,
     [] {
       // Access types not assigned below keep a null routine. The plain and fast protocols list
       // the same three; MlrReadWaypoints tells them apart by the job's protocolId.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &MlrReadTrack;
       r[kReadWaypoints] = &MlrReadWaypoints;
       r[kWriteWaypoints] = &MlrWriteWaypoints;
       return r;
     }()},
    {kProtocolMlrFast, "MLR fast", {0, false}, kSourceMlr,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &MlrReadTrack;
       r[kReadWaypoints] = &MlrReadWaypoints;
       r[kWriteWaypoints] = &MlrWriteWaypoints;
       return r;
     }()},
    {kProtocolMlrTrack, "MLR track", {0, false}, kSourceMlr,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &MlrReadTrack;
       return r;
     }()},
};

// Fills the slots in which an instrument type has no protocol.
constexpr JobProtocol kNone{};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsMlr, "MLR", "MLR family, NMEA", {kProtocolMlr, 0}, {kProtocolMlr, 0}, {kProtocolMlr, 0}, -1, -1},
    {kGpsMlrc, "MLRC", "MLR fast mode (waypoints only)", kNone, {kProtocolMlrFast, 0}, kNone, -1, -1},
};

constexpr FamilyRow kFamily{"MLR", kProtocols, kGpsTypes};

}  // namespace

// The row is a constant with static lifetime, so callers may keep the reference.
const FamilyRow& MlrFamily() { return kFamily; }

}  // namespace kx
