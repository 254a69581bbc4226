// kestrix-sim garmin's own options: they reach the unit, and values it
// cannot play are refused before it starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/garmin_protocol.h"
#include "sim/sim_command_line.h"

namespace kx::sim {
namespace {

// A protocol of another type makes the reference cast throw std::bad_cast. The result points into
// p, which must outlive it.
const GarminProtocol& Built(std::unique_ptr<Protocol>& p) { return dynamic_cast<const GarminProtocol&>(*p); }

// Options are handled in two steps, parsing and then Build(), and the refusals at the end are
// split by the step that throws.
TEST(GarminOptions, ReachTheUnitAndBadValuesAreRefused) {
  const InstrumentRow* garmin = FindInstrument("garmin");
  ASSERT_NE(garmin, nullptr);
  {
    SimCommandLine cl = ParseInstrumentOptions(
        *garmin, {"--track-type", "D304", "--waypoint-type", "109", "--civlid", "12345", "--nak", "3"});
    // No option sets the speed or flow control here; they come with the garmin instrument.
    EXPECT_EQ(cl.wire.expectBaud, 9600u);
    EXPECT_EQ(cl.wire.flowControl, FlowControl::kNone);
    auto p = cl.setup->Build();
    const GarminUnit& u = Built(p).Unit();
    EXPECT_EQ(u.trackType, 304);
    EXPECT_EQ(u.waypointType, 109);
    EXPECT_TRUE(u.protocolArray);
    EXPECT_EQ(u.nakPackets, std::vector<unsigned>{3});
    // The demo waypoints, then the identity.
    const auto transfer = Built(p).WaypointTransfer();
    // An opening packet, four waypoints and a closing packet. Index 4 is the last waypoint, the
    // identity.
    ASSERT_EQ(transfer.size(), 1u + 4 + 1);
    EXPECT_NE(transfer[4].data.find("CIVLID"), std::string::npos);
  }
  {
    // An old unit takes its types from its product.
    SimCommandLine cl = ParseInstrumentOptions(*garmin, {"--old-unit", "29", "--software-version", "400"});
    // Product 29 at version 400 gives waypoint type 102; at 399 it would be 101.
    auto p = cl.setup->Build();
    const GarminUnit& u = Built(p).Unit();
    EXPECT_FALSE(u.protocolArray);
    EXPECT_EQ(u.productId, 29);
    EXPECT_EQ(u.waypointType, 102);
    EXPECT_EQ(u.trackType, 300);
  }
  const std::vector<std::vector<std::string>> refused = {
      {"--track-type", "D303"}, {"--waypoint-type", "D150"}, {"--compid", "-1"}, {"--nak", "0"},
      {"--product-text", std::string(81, 'x')},
  };
  // A single value is enough to refuse these, so parsing itself throws.
  for (const auto& args : refused) EXPECT_THROW(ParseInstrumentOptions(*garmin, args), SimError) << args[0];
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--old-unit", "404"}, {"--old-unit", "77", "--track-type", "D301"}, {"--igc", "/nonexistent.igc"}}) {
    // Parsing must succeed here, as it stands outside the EXPECT_THROW. Unknown products, options
    // that clash and files that cannot be read come out in Build().
    SimCommandLine cl = ParseInstrumentOptions(*garmin, args);
    EXPECT_THROW(cl.setup->Build(), SimError) << args[1];
  }
}

}  // namespace
}  // namespace kx::sim
