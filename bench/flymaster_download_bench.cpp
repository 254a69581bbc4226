// A long Flymaster track download from the demo instrument paced at its
// 57,600 baud. Every block of positions waits for the program's
// acknowledgement before the next leaves, so the reading must hand on a
// block as soon as it is complete rather than wait out a read time-out.
#include <memory>

#include "download_bench_support.h"
#include "sim/flymaster_protocol.h"

namespace kx {
namespace {

using namespace bench;

void BM_FlymasterDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kFlymasterBaud;
  line.flowControl = sim::FlowControl::kNone;
  // The track ends with its end block; the 3 s silence is only a time-out.
  RunFamily(state, "Flymaster", sim::kFlymasterBaud, line,
            {kProtocolFlymaster, 0, "Read Flymaster", IsTrackRequest, IsPointsReceived}, {}, [](const Flight& f) {
              sim::FlymasterInstrument instrument;
              instrument.recordings = {{f.name, f.text}};
              return std::make_unique<sim::FlymasterProtocol>(std::move(instrument));
            });
}
BENCHMARK(BM_FlymasterDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
