/*
 * Ties the Graviter's protocol, its GPS type and its two job routines into one constant family
 * row.
 */
#include "devices/graviter/graviter_family.h"

#include "core/track_log.h"
#include "devices/graviter/graviter_link.h"
#include "devices/graviter/graviter_name.h"
#include "devices/graviter/graviter_tracks.h"

namespace kx {

namespace {

constexpr ProtocolRow kProtocols[] = {
    {kProtocolGraviter, "Graviter", {kGraviterBaud, false}, kSourceGraviter,
     [] {
       // Built by a lambda so that routines can be placed by access type; job types not named here
       // keep their empty entry.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &GraviterReadTrack;
       r[kWriteSettings] = &GraviterWriteName;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsGraviter, "GRAVITER", "Graviter", {kProtocolGraviter, 0}, {}, {}, -1, -1},
};

constexpr FamilyRow kFamily{"Graviter", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& GraviterFamily() { return kFamily; }

}  // namespace kx
