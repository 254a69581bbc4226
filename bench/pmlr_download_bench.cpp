// The MLR (38,400 baud) and LogIt (57,600 baud) track dumps through the
// simulated instrument paced as the wire carries them: how close the
// program's reading comes to what the wire allows. The time counted runs
// from the first frame's status to the end frame's; the wire's bytes are
// the frames' own (mark, sequence, kind, records, check, CR LF).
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
#include "sim/mlr_sim.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;

using bench::TimedUi;

// Runs one whole download job per iteration but times only the stretch between two status lines,
// which TimedUi stamps as they arrive. perFrame is the number of records in a full frame and
// serves only to work out the wire's bytes; firstStatus is the beginning of the line that starts
// the time.
template <typename Simulator, typename Config>
void Run(benchmark::State& state, Config config, int protocol, int value, int baud, int perFrame,
         const std::string& firstStatus) {
  const std::string name = "tri.igc";
  const auto file = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name);
  if (!file) {
    state.SkipWithError("test flight missing");
    return;
  }
  config.recordings = {{name, *file}};
  config.paceBaud = static_cast<unsigned>(baud);
  config.keepTranscript = false;
  config.log = nullptr;
  for (auto _ : state) {
    // The simulator and the application state are new in each iteration, so no points or status
    // lines carry over.
    Simulator sim(config);
    sim.Start();
    TimedUi ui;
    FixedClock clock(1700000000);
    AppState app(ui, clock);
    app.settings.PortName = sim.DevicePath();
    if (StartTrackDownload(app, protocol, value, "Read") != 0) {
      state.SkipWithError("the job did not start");
      break;
    }
    while (app.jobs.HasCurrentJob() || app.BusyFlag.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WaitForAccessJobEnd(app);
    sim.Stop();
    const std::size_t fixes = app.track.points.size();
    // Built from the final count, so the same text with a smaller number, reported along the way,
    // does not match as the end.
    const std::string received = std::to_string(fixes) + " points received";
    // A default time point means "not seen yet".
    Clock::time_point first{}, ended{};
    for (const TimedUi::Line& line : ui.Lines()) {
      // Only the first match counts, since later lines can begin the same way; rfind from position
      // 0 is a prefix test.
      if (first == Clock::time_point{} && line.text.rfind(firstStatus, 0) == 0) first = line.at;
      if (line.text == received) ended = line.at;
    }
    if (!ui.Errors().empty() || fixes == 0 || first == Clock::time_point{} || ended == Clock::time_point{}) {
      state.SkipWithError(("download failed: " + ui.Errors()).c_str());
      break;
    }
    // Rounds up, as the last frame may be part full: 100 fixes at 27 per frame give 126 / 27 = 4
    // frames.
    const double frames = static_cast<double>((fixes + perFrame - 1) / perFrame);
    // Ten bytes of framing per frame and 18 per record: 4 frames with 100 fixes make 40 + 1800 =
    // 1840 bytes.
    const double bytes = frames * 10 + static_cast<double>(fixes) * 18;
    const double seconds = std::chrono::duration<double>(ended - first).count();
    state.SetIterationTime(seconds);
    state.counters["fixes"] = static_cast<double>(fixes);
    // A byte takes ten bits on the line, so 38,400 baud carries 3840 bytes a second; 1840 bytes
    // read in 0.5 s give a share of about 0.96.
    state.counters["wire_share"] = bytes / seconds / (baud / 10.0);
  }
}

void BM_MlrDumpAtWireSpeed(benchmark::State& state) {
  Run<sim::MlrSimulator>(state, sim::MlrConfig{}, kProtocolMlr, 0, 38400, 27, "Sentence number");
}
void BM_LogItDumpAtWireSpeed(benchmark::State& state) {
  Run<sim::LogItSimulator>(state, sim::LogItConfig{}, kProtocolLogIt, 57600, 57600, 16, "1 points received");
}
BENCHMARK(BM_MlrDumpAtWireSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LogItDumpAtWireSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx
