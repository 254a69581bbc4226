// Flytec downloads end to end, the tables of many downloads: models with
// and without a track list, and the pilot identities of competition mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/flytec/flytec_test_support.h"

namespace kx {
namespace {

using flytec_test::ExpectPointsAreFixes;
using flytec_test::FixesOf;
using flytec_test::FlytecRig;
using flytec_test::ReadIgc;
using flytec_test::Recording;

// Runs whole downloads from table rows, one fresh simulated instrument per row, and checks which
// requests were sent and what ended up in the application state. WithFiles fills the slots in the
// order of the names, and Requested looks for an exact sentence, checksum included, among those
// the simulator received. The settings and the simulated identity must be in place before
// Download, which runs the job to its end.
sim::FlytecConfig WithFiles(std::initializer_list<const char*> names) {
  sim::FlytecConfig c;
  for (const char* n : names) c.recordings.push_back(Recording(n));
  return c;
}

bool Requested(const sim::FlytecSimulator& sim, const std::string& sentence) {
  const auto r = sim.Requests();
  return std::find(r.begin(), r.end(), sentence) != r.end();
}

// The firmware matters as well as the model: COMPETINO changes from no list at 1.13 to a list at
// 1.14, while IQ-ONE has none even at 9.99. Either way the points must equal the fixes of the
// file.
TEST(FlytecDownloadTables, ModelsWithoutTrackListSendTheCurrentTrack) {
  const struct {
    const char* model;
    const char* firmware;
    bool list;
  } cases[] = {
      {"COMPETINO", "1.13", false}, {"COMPETINO", "1.14", true}, {"COMPEO", "2.19", false},
      {"GALILEO", "2.2", true},     {"6020", "0.01", true},      {"IQ-ONE", "9.99", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.firmware);
    sim::FlytecConfig config = WithFiles({"tri.igc"});
    config.product = c.model;
    config.firmware = c.firmware;
    FlytecRig rig(config);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    // The two digits after the asterisk are the XOR of the characters between "$" and "*"; for
    // "PBRTL," that is hex 74.
    EXPECT_EQ(Requested(rig.sim, "$PBRTL,*74"), c.list);
    EXPECT_EQ(Requested(rig.sim, "$PBRIGC,*21"), !c.list);
    EXPECT_EQ(rig.StatusSeen("Track position 101"), !c.list);
    ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
    EXPECT_TRUE(rig.sim.ProtocolErrors().empty()) << rig.sim.ProtocolErrors().front();
  }
}

TEST(FlytecDownloadTables, IdentityWaypointsGiveThePilotNumbersInCompetitionMode) {
  const struct {
    std::optional<int> comp, civl, dash;
    bool special;
    int wantComp, wantCivl;
    const char* status;
  } cases[] = {
      {123, std::nullopt, std::nullopt, false, 123, -1, "Comp ID = 123"},
      {std::nullopt, 4567, std::nullopt, false, -1, 4567, "CIVL ID = 4567"},
      // Both in the instrument: the later one decides.
      {17, 98765, std::nullopt, false, -1, 98765, "CIVL ID = 98765"},
      {std::nullopt, std::nullopt, std::nullopt, false, -1, -1, nullptr},
      {123, std::nullopt, 42, true, 42, -1, "Comp ID = 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status ? c.status : "none");
    sim::FlytecConfig config = WithFiles({"tri.igc"});
    // An ordinary waypoint is present in every row. The row without identities shows that it is
    // not mistaken for one, as both numbers stay -1.
    config.waypoints = {{"TOP", "Summit", 46.5, 8.25, 2500}};
    config.compId = c.comp;
    config.civlId = c.civl;
    config.dashId = c.dash;
    FlytecRig rig(config);
    rig.state.settings.CompMode = 1;
    rig.state.settings.CompSpecial = c.special ? 1 : 0;
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.source.competitionId, c.wantComp);
    EXPECT_EQ(rig.state.source.civlId, c.wantCivl);
    if (c.status) {
      EXPECT_TRUE(rig.StatusSeen(c.status));
    }
    EXPECT_TRUE(rig.state.waypoints.empty());  // identification keeps no list
    const auto r = rig.sim.Requests();
    const auto wps = std::find(r.begin(), r.end(), "$PBRWPS,*38");
    ASSERT_NE(wps, r.end());
    // The identity has to be asked for before the track list, so its request must have the smaller
    // index.
    EXPECT_LT(wps - r.begin(), std::find(r.begin(), r.end(), "$PBRTL,*74") - r.begin());
  }
  // Outside competition mode the waypoints are not read.
  sim::FlytecConfig config = WithFiles({"tri.igc"});
  // The instrument does hold an identity here, so the -1 below comes from not asking and not from
  // a lack of data.
  config.compId = 5;
  FlytecRig rig(config);
  ASSERT_TRUE(rig.Download());
  EXPECT_FALSE(Requested(rig.sim, "$PBRWPS,*38"));
  EXPECT_EQ(rig.state.source.competitionId, -1);
}

}  // namespace
}  // namespace kx
