/*
 * Gathers the rows of the instrument families into one constant array and serves what is derived
 * from it. The job table and the protocol traits are built from that array at their first request
 * and kept for the rest of the run, while the GPS type lookup walks it anew at each call.
 */
#include "devices/register.h"

#include <array>

#include "core/track_log.h"
#include "devices/ascent/ascent_family.h"
#include "devices/digifly/digifly_family.h"
#include "devices/dsx/dsx_family.h"
#include "devices/flymaster/flymaster_family.h"
#include "devices/flytec/flytec_family.h"
#include "devices/garmin/garmin_family.h"
#include "devices/graviter/graviter_family.h"
#include "devices/iqbasic/iqbasic_family.h"
#include "devices/logit/logit_family.h"
#include "devices/magellan/magellan_family.h"
#include "devices/mlr/mlr_family.h"
#include "devices/mtk/mtk_family.h"
#include "devices/xctrainer/xctrainer_family.h"

namespace kx {

namespace {

// One row per family, each from its own folder.
const std::array<FamilyRow, 13> kFamilies = {
    FlytecFamily(),
    GarminFamily(),
    MlrFamily(),
    XcTrainerFamily(),
    LogItFamily(),
    GraviterFamily(),
    MagellanFamily(),
    FlymasterFamily(),
    DsxFamily(),
    MtkFamily(),
    IqBasicFamily(),
    DigiflyFamily(),
    AscentFamily(),
};

}  // namespace

std::span<const FamilyRow> InstrumentFamilies() { return kFamilies; }

const JobTable& ProgramJobTable() {
  static const JobTable table = DeriveJobTable(InstrumentFamilies());
  return table;
}

const ProtocolTraitsTable& ProgramProtocolTraits() {
  static const ProtocolTraitsTable traits = DeriveProtocolTraits(InstrumentFamilies());
  return traits;
}

// Families are searched in array order and the first match wins, so a type number repeated in a
// later family would not be found. The pointer leads to the row itself, not to a copy.
const GpsTypeRow* FindGpsTypeRow(int gpsType) {
  for (const FamilyRow& family : InstrumentFamilies()) {
    for (const GpsTypeRow& row : family.gpsTypes) {
      if (row.gpsType == gpsType) return &row;
    }
  }
  return nullptr;
}

}  // namespace kx
