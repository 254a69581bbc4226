#include "devices/mtk/mtk_family.h"

#include "core/track_log.h"
#include "devices/mtk/mtk_jobs.h"

namespace kx {

namespace {

constexpr ProtocolRow kProtocols[] = {
    // The speed is the job's (its value), so the row names none.
    {kProtocolMtk, "MTK", {0, false}, kSourceMtk,
     [] {
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &MtkReadTrack;
       r[kEraseTracks] = &MtkErase;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsMtk, "MTK", "MTK logger", {kProtocolMtk, 0}, {}, {}, -1, -1},
};

constexpr FamilyRow kFamily{"MTK", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& MtkFamily() { return kFamily; }

}  // namespace kx
