/*
 * Holds the constant tables that describe the Magellan receivers: a protocol row with its serial
 * speed and job routines, a type row pointing at that protocol, and the family row joining both,
 * which MagellanFamily returns by reference.
 */
#include "devices/magellan/magellan_family.h"

#include "core/track_log.h"
#include "devices/magellan/magellan_link.h"
#include "devices/magellan/magellan_tracks.h"
#include "devices/magellan/magellan_waypoints.h"

namespace kx {

namespace {

constexpr ProtocolRow kProtocols[] = {
    {kProtocolMagellan, "Magellan", {kMagellanBaud, false}, kSourceMagellan,
     [] {
       // Value-initialised, so a job type with no assignment below keeps an empty routine.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &MagellanReadTrack;
       r[kReadWaypoints] = &MagellanReadWaypoints;
       r[kWriteWaypoints] = &MagellanWriteWaypoints;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsMagellan, "MAGELLAN", "Magellan", {kProtocolMagellan, 0}, {}, {kProtocolMagellan, 0}, -1, -1},
};

constexpr FamilyRow kFamily{"Magellan", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& MagellanFamily() { return kFamily; }

}  // namespace kx
