#include "devices/logit/logit_family.h"

#include "core/track_log.h"
#include "devices/logit/logit_commands.h"
#include "devices/logit/logit_tracks.h"

namespace kx {

namespace {

// Commands at 4800 baud, the dump at the speed the job's value names: the
// routines choose it; no flow control.
constexpr ProtocolRow kProtocols[] = {
    {kProtocolLogIt, "LogIt", {0, false}, kSourceLogIt,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &LogItReadTrack;
       r[kReadDeviceData] = &LogItReadData;
       r[kEraseTracks] = &LogItErase;
       r[kWriteSettings] = &LogItWriteName;
       return r;
     }()},
};

constexpr JobProtocol kNone{};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsLogIt, "LOGIT", "LogIt", {kProtocolLogIt, 57600}, kNone, kNone, -1, -1},
};

constexpr FamilyRow kFamily{"LogIt", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& LogItFamily() { return kFamily; }

}  // namespace kx
