/*
 * Describes the Flymaster family to the program in constant tables. One protocol row ties the line
 * settings to the job routines, which are indexed by access type, and the one GPS type row points
 * back to that protocol. FlymasterFamily returns a reference to static data, so it stays valid for
 * the whole run.
 */
#include "devices/flymaster/flymaster_family.h"

#include "core/track_log.h"
#include "devices/flymaster/flymaster_link.h"
#include "devices/flymaster/flymaster_settings.h"
#include "devices/flymaster/flymaster_tracks.h"
#include "devices/flymaster/flymaster_waypoints.h"

namespace kx {

namespace {

// No flow control: the track comes as binary blocks, where XON and XOFF
// are data.
constexpr LineSettings kFlymasterLine{kFlymasterBaud, false};

constexpr ProtocolRow kProtocols[] = {
    {kProtocolFlymaster, "Flymaster", kFlymasterLine, kSourceFlymaster,
     [] {
       // Value-initialised, so an access type that gets no routine below stays empty.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &FlymasterReadTrack;
       r[kFlightList] = &FlymasterFlightList;
       r[kReadWaypoints] = &FlymasterReadWaypoints;
       r[kWriteWaypoints] = &FlymasterWriteWaypoints;
       r[kWriteSettings] = &FlymasterWriteSettings;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsFlymaster, "FLYMASTER", "Flymaster", {kProtocolFlymaster, 0}, {kProtocolFlymaster, 0},
     {kProtocolFlymaster, 0}, kProtocolFlymaster, -1},
};

constexpr FamilyRow kFamily{"Flymaster", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& FlymasterFamily() { return kFamily; }

}  // namespace kx
