// The downloads of the instruments that push their log or keep it in
// memory, each from its demo instrument paced at its own speed: the XC
// Trainer's MXP log at 57,600 baud (pushed by the pilot), the MTK logger's
// memory at 115,200 baud read in 256-byte chunks, the Ascent's numbered
// blocks at 128,000 baud.
#include <memory>

#include "download_bench_support.h"
#include "sim/ascent_protocol.h"
#include "sim/mtk_protocol.h"
#include "sim/xctrainer_protocol.h"

namespace kx {
namespace {

using namespace bench;

bool StartsWith(std::string_view t, std::string_view p) { return t.substr(0, p.size()) == p; }

// The pilot starts the push a second after the port opened; the routine
// says "Waiting for data" after the port's 200 ms of settling, so 0.8 s of
// the wait lie inside the measured span. The push is queued whole when it
// starts, so it must start inside the span to be counted there.
constexpr double kPushAfter = 1.0;
constexpr double kPortSettling = 0.2;

void BM_XcTrainerMxpDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kXctTrackBaud;
  line.flowControl = sim::FlowControl::kXonXoff;
  RunFamily(state, "XC Trainer (MXP)", sim::kXctTrackBaud, line,
            {kProtocolXcTrainerMxp, 57600, "Read XC Trainer", [](std::string_view t) { return t == "Waiting for data"; },
             IsPointsReceived},
            {{"the pilot starts the push", kPushAfter - kPortSettling}}, [](const Flight& f) {
              sim::XctInstrument x;
              x.mxp = true;
              x.pushAfter = kPushAfter;
              x.fixes = sim::ReadIgcFixes(f.text, f.name);
              return std::make_unique<sim::XctProtocol>(std::move(x));
            });
}
BENCHMARK(BM_XcTrainerMxpDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_MtkDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kMtkDefaultBaud;
  line.flowControl = sim::FlowControl::kNone;
  // From the first chunk to the points: each 256-byte chunk is asked for.
  RunFamily(state, "MTK", sim::kMtkDefaultBaud, line,
            {kProtocolMtk, 115200, "Read MTK", [](std::string_view t) { return StartsWith(t, "Time left (s): "); },
             IsPointsReceived},
            {}, [](const Flight& f) {
              sim::MtkInstrument m;
              m.recordings = {{f.name, f.text}};
              return std::make_unique<sim::MtkProtocol>(std::move(m));
            });
}
BENCHMARK(BM_MtkDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_AscentDownloadAtWireSpeed(benchmark::State& state) {
  sim::WireConfig line;
  line.expectBaud = sim::kAscentLineBaud;
  line.flowControl = sim::FlowControl::kNone;
  RunFamily(state, "Ascent", sim::kAscentLineBaud, line,
            {kProtocolAscent, 0, "Read Ascent", IsTrackRequest, IsPointsReceived}, {}, [](const Flight& f) {
              sim::AscentInstrument a;
              a.recordings = {{f.name, f.text}};
              return std::make_unique<sim::AscentProtocol>(std::move(a));
            });
}
BENCHMARK(BM_AscentDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
