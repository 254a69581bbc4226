/*
 * Binds two protocols, one GPS type and the family name into a single compile-time row, where a
 * table indexed by access type picks the job routine to run.
 */
#include "devices/flytec/flytec_family.h"

#include "core/track_log.h"
#include "devices/flytec/flytec_all_tracks.h"
#include "devices/flytec/flytec_link.h"
#include "devices/flytec/flytec_airspace.h"
#include "devices/flytec/flytec_tracks.h"
#include "devices/flytec/flytec_waypoints.h"

namespace kx {

namespace {

// The instruments pause their output with XON/XOFF while they look up a
// track, at every speed.
constexpr LineSettings kFlytecLine{kFlytecBaud, true};

constexpr ProtocolRow kProtocols[] = {
    {kProtocolFlytec, "Flytec", kFlytecLine, kSourceFlytec,
     [] {
       // The empty braces clear the whole table first, so an access type that gets no assignment
       // below holds no routine. Because this runs at compile time, an index outside the table
       // does not compile.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &FlytecReadTrack;
       r[kFlightList] = &FlytecFlightList;
       r[kReadWaypoints] = &FlytecReadWaypoints;
       r[kWriteWaypoints] = &FlytecWriteWaypoints;
       r[kUploadCtr] = &FlytecUploadCtr;
       r[kReadCtr] = &FlytecReadCtrList;
       return r;
     }()},
    {kProtocolFlytecAllTracks, "Flytec all tracks", kFlytecLine, kSourceFlytec,
     [] {
       // Reading tracks is all this protocol offers; the other entries stay empty, though line
       // settings and source match the row above.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &FlytecReadAllTracks;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsIqCompeo, "IQCOMPEO", "Flytec/Braeuniger family", {kProtocolFlytec, 0}, {kProtocolFlytec, 0},
     {kProtocolFlytec, 0}, kProtocolFlytec, -1},
};

constexpr FamilyRow kFamily{"Flytec", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& FlytecFamily() { return kFamily; }

}  // namespace kx
