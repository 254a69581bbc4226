// A DSX download through the simulated recorder paced as the wire at
// 38,400 baud carries it: how close the program's reading of one flight's
// IGC text comes to the wire's 3,840 bytes a second. The time counted runs
// from the flight request to the decoded track; the flight ends with its
// "ZZZZ" line, so no silence of the protocol is in it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_ui.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "core/clock.h"
#include "core/files.h"
#include "sim/dsx_protocol.h"
#include "sim/wire.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWireBytesPerSecond = 38400.0 / 10.0;  // 8N1: ten bits a byte

using bench::TimedUi;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DsxDownloadAtWireSpeed(benchmark::State& state) {
  const std::string name = "tri.igc";
  const auto file = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name);
  if (!file) {
    state.SkipWithError("test flight missing");
    return;
  }
  sim::DsxInstrument instrument;
  instrument.recordings = {{name, *file}};
  sim::WireConfig wire;
  wire.paceBaud = 38400;
  wire.keepTranscript = false;
  for (auto _ : state) {
    sim::DsxProtocol protocol(instrument);
    sim::Wire sim(wire, protocol);
    sim.Start();
    TimedUi ui;
    FixedClock clock(1700000000);
    AppState app(ui, clock);
    app.settings.PortName = sim.DevicePath();
    if (StartTrackDownload(app, kProtocolDsx, 0, "Read DSX") != 0) {
      state.SkipWithError("the job did not start");
      break;
    }
    while (app.jobs.HasCurrentJob() || app.BusyFlag.load() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    WaitForAccessJobEnd(app);
    sim.Stop();

    const std::size_t fixes = app.track.points.size();
    const std::string received = std::to_string(fixes) + " points received";
    Clock::time_point requested{}, ended{};
    for (const TimedUi::Line& line : ui.Lines()) {
      if (line.text == "Requesting track log") requested = line.at;
      if (line.text == received) ended = line.at;
    }
    if (!ui.Errors().empty() || fixes != 4514 || requested == Clock::time_point{} || ended == Clock::time_point{}) {
      state.SkipWithError(("download failed: " + ui.Errors()).c_str());
      break;
    }
    const double seconds = Seconds(ended - requested);
    const double bytes = static_cast<double>(protocol.FlightText(1).size());
    state.SetIterationTime(seconds);
    state.counters["fixes"] = static_cast<double>(fixes);
    state.counters["bytes"] = bytes;
    state.counters["bytes_per_second"] = bytes / seconds;
    state.counters["wire_fraction"] = bytes / seconds / kWireBytesPerSecond;  // goal: at least 0.95
  }
}
BENCHMARK(BM_DsxDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx
