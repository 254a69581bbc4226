// A Graviter download from the simulated instrument paced at 38,400 baud:
// one memory image, from the image request to the decoded track. The pause
// before the request (300 ms) and the silence that ends the image (2 s) are
// the protocol's and lie inside the span.
#include <memory>

#include "download_bench_support.h"
#include "sim/graviter_protocol.h"

namespace kx {
namespace {

using namespace bench;

void BM_GraviterDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kGraviterLineBaud;
  RunFamily(state, "Graviter", sim::kGraviterLineBaud, line,
            {kProtocolGraviter, 0, "Read Graviter (all tracks)",
             [](std::string_view t) { return t == "Requesting track log"; }, IsPointsReceived},
            {{"the pause before the image request", 0.3}, {"the silence that ends the image", 2.0}},
            [](const Flight& f) {
              sim::GraviterInstrument instrument;
              instrument.recordings = {{f.name, f.text}};
              return std::make_unique<sim::GraviterProtocol>(std::move(instrument));
            });
}
BENCHMARK(BM_GraviterDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
