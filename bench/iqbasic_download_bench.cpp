// A long IQ Basic / Flytec 6015 track download from the demo instrument
// paced at its 57,600 baud: the track comes as IGC text in one stream and
// ends with the line falling silent.
#include <memory>

#include "download_bench_support.h"
#include "sim/iqbasic_protocol.h"

namespace kx {
namespace {

using namespace bench;

void BM_IqBasicDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kIqBasicBaud;
  line.flowControl = sim::FlowControl::kNone;
  RunFamily(state, "IQ Basic / Flytec 6015", sim::kIqBasicBaud, line,
            {kProtocolIqBasic, 0, "Read IQ Basic / Flytec 6015", IsTrackRequest, IsPointsReceived},
            {{"pause before the track request", 0.5}, {"silence that ends the track", 2.0}}, [](const Flight& f) {
              sim::IqBasicInstrument instrument;
              instrument.recordings = {{f.name, f.text}};
              return std::make_unique<sim::IqBasicProtocol>(std::move(instrument));
            });
}
BENCHMARK(BM_IqBasicDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
