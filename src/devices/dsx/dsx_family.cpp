#include "devices/dsx/dsx_family.h"

#include "core/track_log.h"
#include "devices/dsx/dsx_pilot_data.h"
#include "devices/dsx/dsx_tracks.h"

namespace kx {

namespace {

// The routines choose the speed: the connection opens at 9600 baud and
// goes on at 38400. No flow control, so every byte is data.
constexpr LineSettings kDsxLine{0, false};

constexpr ProtocolRow kProtocols[] = {
    {kProtocolDsx, "DSX", kDsxLine, kSourceDsx,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &DsxReadTrack;
       r[kWriteSettings] = &DsxWritePilotData;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsDsx, "DSX", "DSX", {kProtocolDsx, 0}, {}, {}, -1, -1},
};

constexpr FamilyRow kFamily{"DSX", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& DsxFamily() { return kFamily; }

}  // namespace kx
