#include "devices/register.h"

#include <array>

#include "core/track_log.h"
#include "devices/digifly/digifly_family.h"
#include "devices/flymaster/flymaster_family.h"
#include "devices/flytec/flytec_family.h"
#include "devices/garmin/garmin_family.h"
#include "devices/graviter/graviter_family.h"
#include "devices/iqbasic/iqbasic_family.h"
#include "devices/magellan/magellan_family.h"
#include "devices/mtk/mtk_family.h"

namespace kx {

namespace {

// The families whose routines are still to come: who they are, so the
// command line knows their names and the unattended jobs their protocols.
// Each moves to a row of its own folder when its routines arrive.
constexpr JobProtocol kNone{};

constexpr ProtocolRow kMlrProtocols[] = {
    {kProtocolMlr, "MLR", {0, false}, kSourceMlr, {}},
    {kProtocolMlrFast, "MLR fast", {0, false}, kSourceMlr, {}},
    {kProtocolMlrTrack, "MLR track", {0, false}, kSourceMlr, {}},
};
constexpr GpsTypeRow kMlrGpsTypes[] = {
    {kGpsMlr, "MLR", "MLR family, NMEA", {kProtocolMlr, 0}, {kProtocolMlr, 0}, {kProtocolMlr, 0}, -1, -1},
    {kGpsMlrc, "MLRC", "MLR fast mode (waypoints only)", kNone, {kProtocolMlrFast, 0}, kNone, -1, -1},
};

// XON/XOFF stays on for the XC Trainer across its speed changes.
constexpr ProtocolRow kXcTrainerProtocols[] = {
    {kProtocolTopNavigator, "Top Navigator", {0, false}, kSourceTopNavigator, {}},
    {kProtocolXcTrainer, "XC Trainer", {0, true}, kSourceTopNavigator, {}},
    {kProtocolTopNavigatorMxp, "Top Navigator MXP", {0, false}, kSourceTopNavigator, {}},
    {kProtocolXcTrainerMxp, "XC Trainer MXP", {0, true}, kSourceTopNavigator, {}},
};
constexpr GpsTypeRow kXcTrainerGpsTypes[] = {
    {kGpsTopNav, "TOPNAV", "Top Navigator", {kProtocolTopNavigator, 0}, kNone, {kProtocolTopNavigator, 0}, -1, -1},
    {kGpsXcTrainer, "XCTRAINER", "XC Trainer", {kProtocolXcTrainer, 0}, kNone, {kProtocolXcTrainer, 0}, -1, -1},
    {kGpsXctMxp, "XCT_MXP", "XC Trainer in MXP mode", {kProtocolXcTrainerMxp, 57600}, kNone, kNone, -1, -1},
};

constexpr ProtocolRow kLogItProtocols[] = {{kProtocolLogIt, "LogIt", {0, false}, kSourceLogIt, {}}};
constexpr GpsTypeRow kLogItGpsTypes[] = {
    {kGpsLogIt, "LOGIT", "LogIt", {kProtocolLogIt, 57600}, kNone, kNone, -1, -1},
};

constexpr ProtocolRow kDsxProtocols[] = {{kProtocolDsx, "DSX", {0, false}, kSourceDsx, {}}};
constexpr GpsTypeRow kDsxGpsTypes[] = {
    {kGpsDsx, "DSX", "DSX", {kProtocolDsx, 0}, kNone, kNone, -1, -1},
};

constexpr ProtocolRow kAscentProtocols[] = {{kProtocolAscent, "Ascent", {0, false}, kSourceDigiflyAir, {}}};
constexpr GpsTypeRow kAscentGpsTypes[] = {
    {kGpsAscent, "ASCENT", "Ascent", {kProtocolAscent, 0}, kNone, kNone, kProtocolAscent, -1},
};

const std::array<FamilyRow, 13> kFamilies = {
    FlytecFamily(),
    GarminFamily(),
    FamilyRow{"MLR", kMlrProtocols, kMlrGpsTypes},
    FamilyRow{"XC Trainer and Top Navigator", kXcTrainerProtocols, kXcTrainerGpsTypes},
    FamilyRow{"LogIt", kLogItProtocols, kLogItGpsTypes},
    GraviterFamily(),
    MagellanFamily(),
    FlymasterFamily(),
    FamilyRow{"DSX", kDsxProtocols, kDsxGpsTypes},
    MtkFamily(),
    IqBasicFamily(),
    DigiflyFamily(),
    FamilyRow{"Ascent", kAscentProtocols, kAscentGpsTypes},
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

const GpsTypeRow* FindGpsTypeRow(int gpsType) {
  for (const FamilyRow& family : InstrumentFamilies()) {
    for (const GpsTypeRow& row : family.gpsTypes) {
      if (row.gpsType == gpsType) return &row;
    }
  }
  return nullptr;
}

}  // namespace kx
