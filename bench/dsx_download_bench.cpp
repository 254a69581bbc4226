// A DSX download from the simulated recorder paced at 38,400 baud: one
// flight's IGC text, from the flight request to the decoded track. The
// flight ends with its "ZZZZ" line, so no silence of the protocol is in it.
// The recorder starts at 9600 baud, so the line's speed is not checked.
#include <memory>

#include "download_bench_support.h"
#include "sim/dsx_protocol.h"

namespace kx {
namespace {

using namespace bench;

void BM_DsxDownloadAtWireSpeed(benchmark::State& state) {
  RunFamily(state, "DSX", 38400, sim::WireConfig{},
            {kProtocolDsx, 0, "Read DSX", [](std::string_view t) { return t == "Requesting track log"; },
             IsPointsReceived},
            {}, [](const Flight& f) {
              sim::DsxInstrument instrument;
              instrument.recordings = {{f.name, f.text}};
              return std::make_unique<sim::DsxProtocol>(std::move(instrument));
            });
}
BENCHMARK(BM_DsxDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
