// A long Magellan track log download from the demo receiver paced at its
// 9600 baud: one stream of PMGNTRK sentences ended by the end command.
#include <memory>

#include "download_bench_support.h"
#include "sim/magellan_protocol.h"

namespace kx {
namespace {

using namespace bench;

void BM_MagellanDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kMagellanBaud;
  line.flowControl = sim::FlowControl::kNone;
  // The transfer ends with the end command; its 1 s silence is only a
  // time-out.
  RunFamily(state, "Magellan", sim::kMagellanBaud, line,
            {kProtocolMagellan, 0, "Read Magellan", [](std::string_view t) { return t == "Requesting track log"; },
             IsPointsReceived},
            {}, [](const Flight& f) {
              sim::MagellanUnit unit;
              unit.tracks = {sim::ReadIgcTrack(f.text, f.name, "bench")};
              return std::make_unique<sim::MagellanProtocol>(std::move(unit));
            });
}
BENCHMARK(BM_MagellanDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
