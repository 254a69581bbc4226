// The register of instrument families against the tables it replaces: the
// JobTable as the framework's description gives it (which cells hold a
// routine, which cells share one), the protocols that keep XON/XOFF, the
// command line's GPS names and the unattended jobs' protocol tables.
#include "devices/register.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/command_line.h"
#include "automation/unattended.h"
#include "devices/ascent/ascent_tracks.h"
#include "devices/digifly/digifly_tracks.h"
#include "devices/digifly/digifly_waypoints.h"
#include "devices/dsx/dsx_pilot_data.h"
#include "devices/dsx/dsx_tracks.h"
#include "devices/flymaster/flymaster_settings.h"
#include "devices/flymaster/flymaster_tracks.h"
#include "devices/flymaster/flymaster_waypoints.h"
#include "devices/flytec/flytec_airspace.h"
#include "devices/flytec/flytec_all_tracks.h"
#include "devices/flytec/flytec_tracks.h"
#include "devices/flytec/flytec_waypoints.h"
#include "devices/garmin/garmin_transfers.h"
#include "devices/garmin/garmin_uploads.h"
#include "devices/garmin/garmin_usb.h"
#include "devices/graviter/graviter_name.h"
#include "devices/graviter/graviter_tracks.h"
#include "devices/iqbasic/iqbasic_tracks.h"
#include "devices/iqbasic/iqbasic_waypoints.h"
#include "devices/logit/logit_commands.h"
#include "devices/logit/logit_tracks.h"
#include "devices/magellan/magellan_tracks.h"
#include "devices/magellan/magellan_waypoints.h"
#include "devices/mlr/mlr_tracks.h"
#include "devices/mlr/mlr_waypoints.h"
#include "devices/xctrainer/xctrainer_tracks.h"
#include "devices/xctrainer/xctrainer_waypoints.h"
#include "devices/mtk/mtk_jobs.h"

namespace kx {
namespace {

// The filled cells of the JobTable, row by row, and the cells that share
// one routine.
const std::vector<std::set<int>> kFilledCells = {
    /* 0 ReadWaypoints         */ {0, 1, 2, 4, 6, 7, 8, 12, 14, 16, 17},
    /* 1 ReadTrack             */ {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
    /* 2 ReadDeviceData        */ {3},
    /* 3 WriteWaypoints        */ {0, 1, 2, 4, 6, 7, 8, 12, 14, 16, 17},
    /* 4 EraseTracks           */ {3, 15, 19},
    /* 5 WriteSettings         */ {3, 5, 12, 13},
    /* 6 WriteWaypointsAsTrack */ {0, 8},
    /* 7 UploadCtr             */ {0, 4, 8},
    /* 8 ReadCtr               */ {4},
    /* 9 FlightList            */ {4, 12, 16, 17, 19},
};
// Names cells of one row of the table that must hold the same routine. The first protocol in the
// list is the reference for the others.
struct Shared {
  int accessType;
  std::vector<int> protocols;
};
// Sharing is stated per access type, because two protocols may share one routine and not another:
// kBuilt gives TopNavigator and XcTrainer the same track reader and waypoint writer, but different
// waypoint readers.
const Shared kSharedCells[] = {
    {kReadWaypoints, {1, 14}}, {kReadTrack, {1, 14, 18}}, {kReadTrack, {2, 7}},
    {kReadTrack, {9, 10}},     {kWriteWaypoints, {1, 14}}, {kWriteWaypoints, {2, 7}},
};

// The routines built so far, by cell. Every other filled cell belongs to a
// family whose routines are still to come; it must stay empty until they
// arrive, and then this list grows.
struct Built {
  int accessType;
  int protocolId;
  // Compared by address, so the register has to name this very function; a wrapper with the same
  // effect would not pass.
  JobRoutine routine;
};
// The list works in both directions. A routine registered without a row here fails the test, since
// its cell is expected to be empty, and so does a row here without a registered routine. Each row
// must also name a cell that kFilledCells allows, so a new routine may need a change in both
// tables.
const Built kBuilt[] = {
    {kReadTrack, kProtocolFlytec, &FlytecReadTrack},
    {kFlightList, kProtocolFlytec, &FlytecFlightList},
    {kReadTrack, kProtocolFlytecAllTracks, &FlytecReadAllTracks},
    {kReadWaypoints, kProtocolFlytec, &FlytecReadWaypoints},
    {kWriteWaypoints, kProtocolFlytec, &FlytecWriteWaypoints},
    {kUploadCtr, kProtocolFlytec, &FlytecUploadCtr},
    {kReadCtr, kProtocolFlytec, &FlytecReadCtrList},
    {kReadTrack, kProtocolGarminSerial, &GarminReadTrack},
    {kReadWaypoints, kProtocolGarminSerial, &GarminReadWaypoints},
    {kWriteWaypoints, kProtocolGarminSerial, &GarminWriteWaypoints},
    {kWriteWaypointsAsTrack, kProtocolGarminSerial, &GarminWriteWaypointsAsTrack},
    {kUploadCtr, kProtocolGarminSerial, &GarminUploadCtr},
    {kReadTrack, kProtocolGarminUsb, &GarminUsbReadTrack},
    {kReadWaypoints, kProtocolGarminUsb, &GarminUsbReadWaypoints},
    {kWriteWaypoints, kProtocolGarminUsb, &GarminUsbWriteWaypoints},
    {kWriteWaypointsAsTrack, kProtocolGarminUsb, &GarminUsbWriteWaypointsAsTrack},
    {kUploadCtr, kProtocolGarminUsb, &GarminUsbUploadCtr},
    {kReadTrack, kProtocolIqBasic, &IqReadTrack},
    {kFlightList, kProtocolIqBasic, &IqFlightList},
    {kReadWaypoints, kProtocolIqBasic, &IqReadWaypoints},
    {kWriteWaypoints, kProtocolIqBasic, &IqWriteWaypoints},
    {kReadTrack, kProtocolMagellan, &MagellanReadTrack},
    {kReadWaypoints, kProtocolMagellan, &MagellanReadWaypoints},
    {kWriteWaypoints, kProtocolMagellan, &MagellanWriteWaypoints},
    {kReadTrack, kProtocolDigiflyAir, &DigiflyReadTrack},
    {kFlightList, kProtocolDigiflyAir, &DigiflyFlightList},
    {kReadWaypoints, kProtocolDigiflyAir, &DigiflyReadWaypoints},
    {kWriteWaypoints, kProtocolDigiflyAir, &DigiflyWriteWaypoints},
    {kReadTrack, kProtocolFlymaster, &FlymasterReadTrack},
    {kFlightList, kProtocolFlymaster, &FlymasterFlightList},
    {kReadWaypoints, kProtocolFlymaster, &FlymasterReadWaypoints},
    {kWriteWaypoints, kProtocolFlymaster, &FlymasterWriteWaypoints},
    {kWriteSettings, kProtocolFlymaster, &FlymasterWriteSettings},
    {kReadTrack, kProtocolGraviter, &GraviterReadTrack},
    {kWriteSettings, kProtocolGraviter, &GraviterWriteName},
    {kReadTrack, kProtocolMlr, &MlrReadTrack},
    {kReadTrack, kProtocolMlrFast, &MlrReadTrack},
    {kReadTrack, kProtocolMlrTrack, &MlrReadTrack},
    {kReadWaypoints, kProtocolMlr, &MlrReadWaypoints},
    {kReadWaypoints, kProtocolMlrFast, &MlrReadWaypoints},
    {kWriteWaypoints, kProtocolMlr, &MlrWriteWaypoints},
    {kWriteWaypoints, kProtocolMlrFast, &MlrWriteWaypoints},
    {kReadTrack, kProtocolLogIt, &LogItReadTrack},
    {kReadDeviceData, kProtocolLogIt, &LogItReadData},
    {kEraseTracks, kProtocolLogIt, &LogItErase},
    {kWriteSettings, kProtocolLogIt, &LogItWriteName},
    {kReadTrack, kProtocolTopNavigator, &TncmReadTrack},
    {kReadWaypoints, kProtocolTopNavigator, &TopNavReadWaypoints},
    {kWriteWaypoints, kProtocolTopNavigator, &TopNavWriteWaypoints},
    {kReadTrack, kProtocolXcTrainer, &TncmReadTrack},
    {kReadWaypoints, kProtocolXcTrainer, &XcTrainerReadWaypoints},
    {kWriteWaypoints, kProtocolXcTrainer, &TopNavWriteWaypoints},
    {kReadTrack, kProtocolTopNavigatorMxp, &MxpReadTrack},
    {kReadTrack, kProtocolXcTrainerMxp, &MxpReadTrack},
    {kReadTrack, kProtocolAscent, &AscentReadTrack},
    {kFlightList, kProtocolAscent, &AscentFlightList},
    {kEraseTracks, kProtocolAscent, &AscentErase},
    {kReadTrack, kProtocolDsx, &DsxReadTrack},
    {kWriteSettings, kProtocolDsx, &DsxWritePilotData},
    {kReadTrack, kProtocolMtk, &MtkReadTrack},
    {kEraseTracks, kProtocolMtk, &MtkErase},
};

// Visits every cell rather than just the listed ones, which is how a routine that landed in a
// wrong cell is found: the cell it should be in is empty and the one it is in was expected to be.
TEST(FamilyRegister, DerivedJobTableHoldsEveryBuiltRoutineInItsCellAndNothingElse) {
  const JobTable& table = ProgramJobTable();
  for (int type = 0; type < kAccessTypeCount; ++type) {
    for (int id = 0; id < kProtocolIdCount; ++id) {
      SCOPED_TRACE("access type " + std::to_string(type) + ", protocol " + std::to_string(id));
      const JobRoutine cell = table[static_cast<std::size_t>(type)][static_cast<std::size_t>(id)];
      // Stays null when no row of kBuilt names the cell. The search does not stop at the first
      // match, so if two rows named one cell the later would count.
      JobRoutine expected = nullptr;
      for (const Built& b : kBuilt) {
        if (b.accessType == type && b.protocolId == id) expected = b.routine;
      }
      EXPECT_EQ(cell, expected);
      if (expected != nullptr) {
        // Checked in this direction only: a built routine needs a filled cell, while a filled cell
        // without a routine passes.
        EXPECT_TRUE(kFilledCells[static_cast<std::size_t>(type)].count(id)) << "a cell the table leaves empty";
      }
    }
  }
  for (const Shared& s : kSharedCells) {
    const auto& row = table[static_cast<std::size_t>(s.accessType)];
    for (int id : s.protocols) {
      // The loop above already compares each cell with kBuilt; this one would also catch a kBuilt
      // that was edited along with the register and so lost a sharing. Two empty cells count as
      // equal.
      EXPECT_EQ(row[static_cast<std::size_t>(id)], row[static_cast<std::size_t>(s.protocols.front())])
          << "access type " << s.accessType << ", protocol " << id << " shares its routine";
    }
  }
}

TEST(FamilyRegister, EveryProtocolHasExactlyOneRowAndTheLineRuleOfTheFramework) {
  // One counter per protocol id, filled from all families together, so that an id claimed by two
  // different families shows up as 2.
  std::vector<int> owners(kProtocolIdCount, 0);
  for (const FamilyRow& family : InstrumentFamilies()) {
    for (const ProtocolRow& row : family.protocols) {
      // These have to be ASSERTs: the id is used as an index into owners right after, and an id
      // out of range would write outside the vector.
      ASSERT_GE(row.protocolId, 0);
      ASSERT_LT(row.protocolId, kProtocolIdCount);
      ++owners[static_cast<std::size_t>(row.protocolId)];
    }
  }
  // A count of 0 means that no family has the protocol, and 2 or more that several rows compete
  // for it.
  for (int id = 0; id < kProtocolIdCount; ++id) EXPECT_EQ(owners[static_cast<std::size_t>(id)], 1) << id;

  // XON/XOFF stays on across speed changes for the Flytec and XC Trainer
  // families only.
  const std::set<int> xon = {kProtocolFlytec, kProtocolXcTrainer, kProtocolXcTrainerMxp, kProtocolFlytecAllTracks};
  const ProtocolTraitsTable& traits = ProgramProtocolTraits();
  for (int id = 0; id < kProtocolIdCount; ++id) {
    // A set holds an id once at most, so count is 0 or 1. Comparing both ways makes the test fail
    // for a protocol that keeps XON/XOFF without being in the set as well as for one that lost it.
    EXPECT_EQ(traits[static_cast<std::size_t>(id)].line.xonXoff, xon.count(id) == 1) << id;
  }
  // One row is followed through to its values, to show that the derived traits carry the source
  // kind and line speed and not just the flag above.
  EXPECT_EQ(traits[kProtocolFlytec].sourceKind, kSourceFlytec);
  EXPECT_EQ(traits[kProtocolFlytec].line.baud, 57600);
}

TEST(FamilyRegister, TwoRowsNamingOneProtocolAreRefused) {
  // The rows hold an id and a name and otherwise only empty values, so what is refused is the
  // repeated id itself. Each family is valid alone; the clash appears only when both are derived
  // together.
  const ProtocolRow a[] = {{kProtocolMtk, "a", {}, 0, {}}};
  const ProtocolRow b[] = {{kProtocolMtk, "b", {}, 0, {}}};
  const FamilyRow families[] = {{"A", a, {}}, {"B", b, {}}};
  EXPECT_THROW(DeriveJobTable(families), std::logic_error);
  // Valid ids run from 0 to kProtocolIdCount - 1, so this is the first one past the end. The
  // repeated id is tried on DeriveJobTable and the id out of range on DeriveProtocolTraits.
  const ProtocolRow bad[] = {{kProtocolIdCount, "c", {}, 0, {}}};
  const FamilyRow badFamily[] = {{"C", bad, {}}};
  EXPECT_THROW(DeriveProtocolTraits(badFamily), std::logic_error);
}

TEST(FamilyRegister, CommandLineNamesComeFromTheRowsInKeywordOrder) {
  // The position in this array is the GPS type number, and the tables of the next test are indexed
  // by the same number. Moving a keyword would therefore hand its neighbours' protocols to the
  // wrong name.
  const char* keywords[kGpsTypeCount] = {"GARMIN", "MLR",     "TOPNAV",    "LOGIT", "IQCOMPEO", "GRAVITER",
                                         "MAGELLAN", "XCTRAINER", "XCT_MXP", "FLYMASTER", "DSX", "MLRC",
                                         "IQBASIC", "MTK",     "LEONARDO",  "ASCENT", "DIGIFLYAIR"};
  for (int g = 0; g < kGpsTypeCount; ++g) {
    // Compares the characters, including their case; comparing the pointers would say nothing
    // about the text.
    EXPECT_STREQ(GpsTypeNames()[static_cast<std::size_t>(g)].keyword, keywords[g]);
    EXPECT_NE(std::string(GpsTypeNames()[static_cast<std::size_t>(g)].instrument), "");
  }
  // Both ends are tried: the first number past the last type and -1 give a null row instead of
  // reading outside the rows.
  EXPECT_EQ(FindGpsTypeRow(kGpsTypeCount), nullptr);
  EXPECT_EQ(FindGpsTypeRow(-1), nullptr);
}

// The unattended jobs' protocol tables by GPS type, as they stood when they
// were literal tables: {protocol, value}, -1 for none.
TEST(FamilyRegister, UnattendedTablesAsTheyStood) {
  using P = std::pair<int, int>;
  // Indexed by GPS type. LOGIT, at 3, and XCT_MXP, at 8, carry 57600 with their protocol, and
  // MLRC, at 11, has no track download. LEONARDO, at 14, and DIGIFLYAIR, at 16, use protocol 17
  // both, so only the value, 0 or 1, keeps them apart.
  const P track[kGpsTypeCount] = {{0, 0},  {1, 0},     {2, 0},  {3, 57600}, {4, 0},  {5, 0},
                                  {6, 0},  {7, 0},     {10, 57600}, {12, 0}, {13, 0}, {-1, 0},
                                  {16, 0}, {15, 0},    {17, 0}, {19, 0},    {17, 1}};
  // MLRC appears here with protocol 14 although it has no track download or upload. For protocol
  // 17 the values are now 2 and 3, so the value depends on the kind of job as well as on the type.
  const P down[kGpsTypeCount] = {{0, 0},  {1, 0},  {-1, 0}, {-1, 0}, {4, 0},  {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
                                 {12, 0}, {-1, 0}, {14, 0}, {16, 0}, {-1, 0}, {17, 2}, {-1, 0}, {17, 3}};
  // Upload is not the mirror of download: TOPNAV, MAGELLAN and XCTRAINER can only be written to,
  // and MLRC can only be read.
  const P up[kGpsTypeCount] = {{0, 0},  {1, 0},  {2, 0},  {-1, 0}, {4, 0},  {-1, 0}, {6, 0},  {7, 0},  {-1, 0},
                               {12, 0}, {-1, 0}, {-1, 0}, {16, 0}, {-1, 0}, {17, 2}, {-1, 0}, {17, 3}};
  // Protocol 17 gives a flight list for LEONARDO, at 14, but not for DIGIFLYAIR, at 16, so the
  // answer belongs to the GPS type and cannot be derived from the protocol.
  const int flightList[kGpsTypeCount] = {-1, -1, -1, -1, 4, -1, -1, -1, -1, 12, -1, -1, 16, -1, 17, 19, -1};
  // Without a protocol the value has no meaning, so it is taken as 0 and whatever the row holds
  // there cannot fail the comparison.
  const auto pair = [](JobProtocol p) { return P{p.protocolId, p.protocolId < 0 ? 0 : p.value}; };
  for (int g = 0; g < kGpsTypeCount; ++g) {
    SCOPED_TRACE(GpsTypeNames()[static_cast<std::size_t>(g)].keyword);
    EXPECT_EQ(pair(TrackDownloadProtocol(g, false)), track[g]);
    EXPECT_EQ(pair(WaypointDownloadProtocol(g, false)), down[g]);
    EXPECT_EQ(pair(WaypointUploadProtocol(g, false)), up[g]);
    EXPECT_EQ(FindGpsTypeRow(g)->flightList, flightList[g]);
    // The USB flag changes the protocol for GARMIN only. Every other type must answer as it did
    // without the flag, including -1 for MLRC.
    const int usb = g == kGpsGarmin ? kProtocolGarminUsb : track[g].first;
    EXPECT_EQ(TrackDownloadProtocol(g, true).protocolId, usb);
  }
  // A type out of range answers like a type that cannot do the job, so callers need to test for -1
  // only.
  EXPECT_EQ(TrackDownloadProtocol(kGpsTypeCount, false).protocolId, -1);
}

}  // namespace
}  // namespace kx
