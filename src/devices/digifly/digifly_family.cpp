#include "devices/digifly/digifly_family.h"

#include "core/track_log.h"
#include "devices/digifly/digifly_tracks.h"
#include "devices/digifly/digifly_waypoints.h"

namespace kx {

namespace {

// The speed follows the job's value (38400 or 115200), so the row names
// none; the line has no flow control.
constexpr ProtocolRow kProtocols[] = {
    {kProtocolDigiflyAir, "Digifly Air", {0, false}, kSourceDigiflyAir,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &DigiflyReadTrack;
       r[kFlightList] = &DigiflyFlightList;
       r[kReadWaypoints] = &DigiflyReadWaypoints;
       r[kWriteWaypoints] = &DigiflyWriteWaypoints;
       return r;
     }()},
};

// The job value: 0 Leonardo Pro, 1 Digifly Air; 2 and 3 their competition
// waypoints.
constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsLeonardo, "LEONARDO", "Leonardo (new protocol)", {kProtocolDigiflyAir, 0}, {kProtocolDigiflyAir, 2},
     {kProtocolDigiflyAir, 2}, kProtocolDigiflyAir, -1},
    {kGpsDigiflyAir, "DIGIFLYAIR", "Digifly Air", {kProtocolDigiflyAir, 1}, {kProtocolDigiflyAir, 3},
     {kProtocolDigiflyAir, 3}, -1, -1},
};

constexpr FamilyRow kFamily{"Digifly", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& DigiflyFamily() { return kFamily; }

}  // namespace kx
