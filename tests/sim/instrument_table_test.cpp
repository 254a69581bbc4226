// The instrument table and kestrix-sim's command line around it: every row
// is listed and reachable, the wire's options reach the wire for every
// instrument, and a name that is no row's is refused.
#include "sim/instruments.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/flytec_protocol.h"
#include "sim/sim_command_line.h"
#include "sim/sim_process.h"

namespace kx::sim {
namespace {

using simtest::Child;

TEST(InstrumentTable, RowsAreWholeAndDistinct) {
  ASSERT_FALSE(Instruments().empty());
  std::set<std::string_view> names;
  for (const InstrumentRow& row : Instruments()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    // A word to type: lower-case letters and digits.
    EXPECT_FALSE(row.name.empty());
    for (char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
    EXPECT_FALSE(row.description.empty());
    EXPECT_EQ(row.description.find('\n'), std::string_view::npos);
    EXPECT_FALSE(row.usage.empty());
    ASSERT_NE(row.make, nullptr);
    EXPECT_EQ(FindInstrument(row.name), &row);
    // With no options at all an instrument plays (an empty memory).
    EXPECT_NE(row.make()->Build(), nullptr);
  }
  EXPECT_EQ(FindInstrument("nosuch"), nullptr);
  EXPECT_EQ(FindInstrument(""), nullptr);
}

TEST(InstrumentTable, WireOptionsReachTheWireForEveryInstrument) {
  for (const InstrumentRow& row : Instruments()) {
    SCOPED_TRACE(row.name);
    WireConfig line;
    row.make()->LineDefaults(line);

    SimCommandLine plain = ParseInstrumentOptions(row, {});
    EXPECT_FALSE(plain.help);
    EXPECT_EQ(plain.instrument, &row);
    EXPECT_EQ(plain.wire.expectBaud, line.expectBaud);  // the instrument's line
    EXPECT_EQ(plain.wire.flowControl, line.flowControl);

    SimCommandLine cl = ParseInstrumentOptions(
        row, {"--baud", "9600", "--expect-baud", "9600", "--hangup-after", "track:5", "--verbose", "--help"});
    EXPECT_TRUE(cl.help);
    EXPECT_EQ(cl.wire.paceBaud, 9600u);
    EXPECT_EQ(cl.wire.expectBaud, 9600u);
    EXPECT_EQ(cl.wire.flowControl, line.flowControl);
    ASSERT_TRUE(cl.wire.hangUpAfter);
    EXPECT_EQ(cl.wire.hangUpAfter->n, 5u);
    EXPECT_TRUE(cl.wire.verbose);

    try {
      ParseInstrumentOptions(row, {"--verbose", "--no-such-option"});
      ADD_FAILURE() << "an unknown option was taken";
    } catch (const SimError& e) {
      EXPECT_STREQ(e.what(), "unknown option --no-such-option");
    }
  }
}

TEST(InstrumentTable, FlytecOptionsReachTheFlytecInstrument) {
  const InstrumentRow* flytec = FindInstrument("flytec");
  ASSERT_NE(flytec, nullptr);
  SimCommandLine cl = ParseInstrumentOptions(*flytec, {"--model", "COMPETINO", "--firmware", "1.13", "--compid", "7"});
  WireConfig line;
  flytec->make()->LineDefaults(line);
  EXPECT_EQ(line.expectBaud, 57600u);
  EXPECT_EQ(line.flowControl, FlowControl::kXonXoff);
  // The options are the instrument's, not the wire's: they show in what it
  // plays.
  const auto protocol = cl.setup->Build();
  const auto* f = dynamic_cast<const FlytecProtocol*>(protocol.get());
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->HasTrackList());
  EXPECT_NE(f->ProductSentence().find("COMPETINO"), std::string::npos);
  EXPECT_NE(f->WaypointText().find("COMPID"), std::string::npos);
  EXPECT_THROW(ParseInstrumentOptions(*flytec, {"--track-list", "maybe"}), SimError);
}

// Each row is listed as the command that plays it, one line each.
std::string Listed(const InstrumentRow& row) { return "kestrix-sim " + std::string(row.name) + " [options] "; }

TEST(InstrumentTable, TheProgramListsEveryRowAndRefusesOtherNames) {
  {
    Child help({"--help"});
    ASSERT_GT(help.pid, 0);
    EXPECT_EQ(help.Wait(), 0);
    const std::string text = Child::ReadAll(help.out);
    for (const InstrumentRow& row : Instruments()) {
      const std::size_t at = text.find("\n  " + Listed(row));
      ASSERT_NE(at, std::string::npos) << row.name << "\n" << text;
      const std::size_t end = text.find('\n', at + 1);
      EXPECT_NE(text.substr(at, end - at).find(row.description), std::string::npos) << row.name;
    }
    EXPECT_NE(text.find("--hangup-after POS"), std::string::npos);  // the wire's options, once for all
    EXPECT_EQ(text.find("--igc"), std::string::npos);               // no instrument's own
  }
  {
    // No arguments: the same list, as a refusal.
    Child bare(std::vector<std::string>{});
    EXPECT_EQ(bare.Wait(), 2);
    const std::string text = Child::ReadAll(bare.err);
    EXPECT_EQ(text.rfind("kestrix-sim: name the instrument to play\n", 0), 0u) << text;
    for (const InstrumentRow& row : Instruments()) EXPECT_NE(text.find("\n  " + Listed(row)), std::string::npos);
  }
  {
    std::string known;
    for (const InstrumentRow& row : Instruments()) known += (known.empty() ? "" : ", ") + std::string(row.name);
    Child unknown({"nosuch", "--help"});
    EXPECT_EQ(unknown.Wait(), 2);
    EXPECT_EQ(Child::ReadAll(unknown.err), "kestrix-sim: unknown instrument \"nosuch\"; known: " + known + "\n");
    EXPECT_EQ(Child::ReadAll(unknown.out), "");
  }
  for (const InstrumentRow& row : Instruments()) {
    SCOPED_TRACE(row.name);
    Child help({std::string(row.name), "--help"});
    EXPECT_EQ(help.Wait(), 0);
    const std::string text = Child::ReadAll(help.out);
    EXPECT_EQ(text.rfind("usage: kestrix-sim " + std::string(row.name) + " [options]\n", 0), 0u) << text;
    EXPECT_NE(text.find(row.usage), std::string::npos);
    EXPECT_NE(text.find("--hangup-after POS"), std::string::npos);

    Child bad({std::string(row.name), "--no-such-option"});
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_EQ(Child::ReadAll(bad.err).rfind("kestrix-sim: unknown option --no-such-option\n", 0), 0u);
  }
}

}  // namespace
}  // namespace kx::sim
