#pragma once
// The MLR track download (ProtocolIds 1, 14 and 18).
#include "access/access_job.h"

namespace kx {

int MlrReadTrack(AccessJob& job);

}  // namespace kx
