#include "devices/ascent/ascent_family.h"

#include "core/track_log.h"
#include "devices/ascent/ascent_link.h"
#include "devices/ascent/ascent_tracks.h"

namespace kx {

namespace {

// Its downloads are tagged with the source kind it shares with the Digifly
// Air (12).
constexpr ProtocolRow kProtocols[] = {
    {kProtocolAscent, "Ascent", {kAscentBaud, false}, kSourceDigiflyAir,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &AscentReadTrack;
       r[kFlightList] = &AscentFlightList;
       r[kEraseTracks] = &AscentErase;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsAscent, "ASCENT", "Ascent", {kProtocolAscent, 0}, {}, {}, kProtocolAscent, -1},
};

constexpr FamilyRow kFamily{"Ascent", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& AscentFamily() { return kFamily; }

}  // namespace kx
