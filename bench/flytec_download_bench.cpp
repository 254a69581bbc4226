// A long Flytec download through the simulated instrument paced as the
// wire at 57,600 baud carries it: how close the program's reading comes to
// the wire's 5,760 bytes a second. The time counted runs from the track
// request to the last byte; the silence that ends a track (2 s) is the
// protocol's, not the reader's, and is left out.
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
#include "sim/flytec_sim.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWireBytesPerSecond = 57600.0 / 10.0;  // 8N1: ten bits a byte
constexpr double kRequestPauseSeconds = 0.5;            // before each track request
constexpr double kTrackSilenceSeconds = 2.0;            // what ends a track

using bench::TimedUi;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_FlytecDownloadAtWireSpeed(benchmark::State& state) {
  const std::string name = "freeflight-xcontest-465.33.igc";
  const auto file = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name);
  if (!file) {
    state.SkipWithError("test flight missing");
    return;
  }
  sim::FlytecConfig config;
  config.recordings = {{name, *file}};
  config.paceBaud = 57600;
  config.keepTranscript = false;
  for (auto _ : state) {
    sim::FlytecSimulator sim(config);
    sim.Start();
    TimedUi ui;
    FixedClock clock(1700000000);
    AppState app(ui, clock);
    app.settings.PortName = sim.DevicePath();
    if (StartTrackDownload(app, kProtocolFlytec, 0, "Read Flytec") != 0) {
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
      if (line.text == "Requesting track log 1") requested = line.at;
      if (line.text == received) ended = line.at;
    }
    if (!ui.Errors().empty() || fixes != 38675 || requested == Clock::time_point{} || ended == Clock::time_point{}) {
      state.SkipWithError(("download failed: " + ui.Errors()).c_str());
      break;
    }
    const double seconds = Seconds(ended - requested) - kRequestPauseSeconds - kTrackSilenceSeconds;
    const double bytes = static_cast<double>(sim.SlotText(0).size());
    state.SetIterationTime(seconds);
    state.counters["fixes"] = static_cast<double>(fixes);
    state.counters["bytes"] = bytes;
    state.counters["bytes_per_second"] = bytes / seconds;
    state.counters["wire_fraction"] = bytes / seconds / kWireBytesPerSecond;  // goal: at least 0.95
  }
}
BENCHMARK(BM_FlytecDownloadAtWireSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx
