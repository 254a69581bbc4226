// A long Digifly track download from the demo instrument paced at its line
// speed (the Digifly Air's 115,200 baud, the Leonardo Pro's 38,400): the
// track is read from memory four records a request, each request waiting
// for its reply, so every round trip counts.
#include <memory>

#include "download_bench_support.h"
#include "sim/digifly_protocol.h"

namespace kx {
namespace {

using namespace bench;

void DigiflyDownload(benchmark::State& state, bool leonardo) {
  const unsigned baud = leonardo ? sim::kLeonardoLineBaud : sim::kDigiflyAirLineBaud;
  sim::WireConfig line;
  line.expectBaud = baud;
  line.flowControl = sim::FlowControl::kNone;
  // The 2 s silence of a memory read is only a time-out.
  RunFamily(state, leonardo ? "Leonardo Pro" : "Digifly Air", baud, line,
            {kProtocolDigiflyAir, leonardo ? 0 : 1, "Read Digifly", IsTrackRequest, IsPointsReceived},
            {{"pause before the first memory read", 0.5}}, [leonardo](const Flight& f) {
              sim::DigiflyInstrument instrument;
              instrument.leonardo = leonardo;
              instrument.recordings = {{f.name, f.text}};
              return std::make_unique<sim::DigiflyProtocol>(std::move(instrument));
            });
}

void BM_DigiflyAirDownloadAtWireSpeed(benchmark::State& state) { DigiflyDownload(state, false); }
void BM_LeonardoProDownloadAtWireSpeed(benchmark::State& state) { DigiflyDownload(state, true); }
BENCHMARK(BM_DigiflyAirDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LeonardoProDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
