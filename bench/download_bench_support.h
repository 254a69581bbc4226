#pragma once
// What the download benchmarks of the serial families share: the demo
// instrument played on a paced wire in this process with every byte each
// way counted, a program state that downloads from it through the job
// framework with each status line timed, and the report of how close the
// download came to what the wire allows.
//
// The wire's lower bound counts ten bits for every byte the instrument
// sends (8N1) plus the fixed pauses and the silence limits that the
// routines themselves must sit out inside the measured span. The demo
// instrument paces only its own output: the program's requests and
// acknowledgements reach it at once, so the bound the measurement is held
// to is the instrument's side; the bound of a real line, where the
// program's bytes take their time too before the next packet can leave,
// is printed beside it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_ui.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "core/clock.h"
#include "core/files.h"
#include "sim/garmin_records.h"
#include "sim/wire.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx::bench {

using Steady = std::chrono::steady_clock;

inline double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// The flight to download: tri.igc, or the file given with --igc FILE (a
// short one checks a bench in seconds before the long run).
inline std::string& IgcPath() {
  static std::string path = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  return path;
}

struct Flight {
  std::string name;   // the file name alone
  std::string text;
  std::size_t fixes = 0;  // the B records a reader keeps
  bool ok = false;
};

inline Flight ReadFlight() {
  Flight f;
  const std::string& path = IgcPath();
  const std::size_t slash = path.find_last_of('/');
  f.name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto file = ReadWholeFile(path);
  if (!file) return f;
  f.text = *file;
  try {
    f.fixes = sim::ReadIgcTrack(f.text, f.name, "bench").fixes.size();
  } catch (const std::exception&) {
    return f;
  }
  f.ok = f.fixes > 0;
  return f;
}

// The count of what went each way, readable from any thread.
struct WireCount {
  std::uint64_t device = 0;  // bytes the instrument sent
  std::uint64_t host = 0;    // bytes the program sent
  std::uint64_t sends = 0;   // runs of bytes the instrument queued (packets, replies)
};

// Stands between the wire and the instrument, counting every byte each
// way, whether the instrument answers or sends on its own (a pushed log).
class CountingProtocol final : public sim::Protocol {
 public:
  explicit CountingProtocol(sim::Protocol& inner) : inner_(inner) {}

  WireCount Count() const { return {device_.load(), host_.load(), sends_.load()}; }

  void OnNewSession() override { inner_.OnNewSession(); }
  void OnReceive(sim::Link& link, std::string_view bytes, bool afterXon) override {
    host_ += bytes.size();
    CountingLink counting(link, *this);
    inner_.OnReceive(counting, bytes, afterXon);
  }
  double OnLineOpen(sim::Link& link, double secondsOpen) override {
    CountingLink counting(link, *this);
    return inner_.OnLineOpen(counting, secondsOpen);
  }

 private:
  class CountingLink final : public sim::Link {
   public:
    CountingLink(sim::Link& link, CountingProtocol& owner) : link_(link), owner_(owner) {}
    void Send(std::string_view bytes, sim::Traffic traffic) override {
      owner_.device_ += bytes.size();
      ++owner_.sends_;
      link_.Send(bytes, traffic);
    }
    void SendNoiseOnce(std::string_view avoid) override { link_.SendNoiseOnce(avoid); }
    bool NextFrameChecksumBad() override { return link_.NextFrameChecksumBad(); }
    void Request(std::string text) override { link_.Request(std::move(text)); }
    void Error(std::string text) override { link_.Error(std::move(text)); }
    void Note(std::string text) override { link_.Note(std::move(text)); }
    void PauseOutput(double seconds) override { link_.PauseOutput(seconds); }

   private:
    sim::Link& link_;
    CountingProtocol& owner_;
  };

  sim::Protocol& inner_;
  std::atomic<std::uint64_t> device_{0}, host_{0}, sends_{0};
};

// A moment of the run: when, and what had gone each way by then.
struct Mark {
  Steady::time_point at{};
  WireCount count;
  std::string text;
};

// Remembers every status line with the wire's count at that moment; takes
// the first track offered.
class CountingUi final : public AbsentPersonUi {
 public:
  explicit CountingUi(const CountingProtocol& counter) : counter_(counter) {}
  std::vector<Mark> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void SetStatusLine(std::string_view text) override {
    Mark m{Steady::now(), counter_.Count(), std::string(text)};
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(m));
  }

 private:
  const CountingProtocol& counter_;
  mutable std::mutex mutex_;
  std::vector<Mark> lines_;
};

// How a family's track download is started and where its measured span
// lies: from the first status line that `begins` to the last that `ends`.
struct Download {
  int protocolId = 0;
  int value = 0;
  std::string caption;
  std::function<bool(std::string_view)> begins, ends;
};

struct Run {
  bool ok = false;
  std::string problem;  // why not
  std::size_t fixes = 0;
  Mark jobStart, spanStart, spanEnd, jobEnd;
  std::vector<std::string> protocolErrors;
};

inline bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
inline bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Plays `instrument` on a wire set up as `line` says and downloads from it.
inline Run RunKestrix(sim::Protocol& instrument, sim::WireConfig line, const Download& download) {
  Run run;
  line.keepTranscript = false;
  CountingProtocol counter(instrument);
  sim::Wire wire(std::move(line), counter);
  wire.Start();
  CountingUi ui(counter);
  FixedClock clock(1700000000);
  {
    AppState app(ui, clock);
    app.settings.PortName = wire.DevicePath();
    run.jobStart = {Steady::now(), counter.Count(), "start"};
    if (StartTrackDownload(app, download.protocolId, download.value, download.caption) != 0) {
      run.problem = "the job did not start";
      wire.Stop();
      return run;
    }
    while (app.jobs.HasCurrentJob() || app.BusyFlag.load() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.jobEnd = {Steady::now(), counter.Count(), "end"};
    WaitForAccessJobEnd(app);
    run.fixes = app.track.points.size();
  }
  wire.Stop();
  run.protocolErrors = wire.ProtocolErrors();
  bool begun = false, ended = false;
  for (const Mark& m : ui.Lines()) {
    if (!begun && download.begins(m.text)) {
      run.spanStart = m;
      begun = true;
    }
    if (begun && download.ends(m.text)) {
      run.spanEnd = m;
      ended = true;
    }
  }
  if (!ui.Errors().empty()) {
    run.problem = ui.Errors();
  } else if (!begun || !ended) {
    run.problem = "the status lines that mark the track transfer were not shown";
  } else {
    run.ok = true;
  }
  return run;
}

// A fixed wait the routine must sit out inside the measured span.
struct Pause {
  std::string what;
  double seconds = 0;
};

struct Figures {
  double deviceBytes = 0, hostBytes = 0, sends = 0;
  double wireSeconds = 0;      // the instrument's bytes at ten bits each
  double pauseSeconds = 0;
  double boundSeconds = 0;     // wire + pauses: what the measured span can reach here
  double lineBoundSeconds = 0; // with the program's bytes on the line too
  double measuredSeconds = 0;
  double ratio = 0;            // bound / measured
};

inline Figures Compute(const Run& run, unsigned baud, const std::vector<Pause>& pauses) {
  Figures f;
  const double bytesPerSecond = baud / 10.0;
  f.deviceBytes = static_cast<double>(run.spanEnd.count.device - run.spanStart.count.device);
  // The program's last acknowledgement may still be on its way when the
  // closing status line is shown: count up to the job's end.
  f.hostBytes = static_cast<double>(run.jobEnd.count.host - run.spanStart.count.host);
  f.sends = static_cast<double>(run.spanEnd.count.sends - run.spanStart.count.sends);
  // The demo instrument lets the first byte of a burst leave at once (its
  // pacing starts again when its queue was empty), so a burst of n bytes
  // takes (n - 1) byte times there; each send is taken for a burst, which
  // can only make the bound a few bytes short.
  f.wireSeconds = (f.deviceBytes - f.sends) / bytesPerSecond;
  for (const Pause& p : pauses) f.pauseSeconds += p.seconds;
  f.boundSeconds = f.wireSeconds + f.pauseSeconds;
  f.lineBoundSeconds = (f.deviceBytes + f.hostBytes) / bytesPerSecond + f.pauseSeconds;
  f.measuredSeconds = Seconds(run.spanEnd.at - run.spanStart.at);
  f.ratio = f.measuredSeconds > 0 ? f.boundSeconds / f.measuredSeconds : 0;
  return f;
}

// Prints the figures of one family's run and hands them to the benchmark.
inline void Report(benchmark::State& state, const std::string& family, unsigned baud, const Flight& flight,
                   const Run& run, const std::vector<Pause>& pauses, double target) {
  const Figures f = Compute(run, baud, pauses);
  std::printf("\n== %s at %u baud: %s (%zu fixes)\n", family.c_str(), baud, flight.name.c_str(), flight.fixes);
  std::printf("  fixes downloaded        %zu of %zu%s\n", run.fixes, flight.fixes,
              run.fixes == flight.fixes ? " (every fix came down)" : " (FIXES MISSING)");
  std::printf("  measured span           from \"%s\" to \"%s\"\n", run.spanStart.text.c_str(), run.spanEnd.text.c_str());
  std::printf("  bytes on the wire       instrument %.0f (in %.0f sends), program %.0f\n", f.deviceBytes, f.sends,
              f.hostBytes);
  std::printf("  instrument's bytes      (%.0f - %.0f sent at once) x 10 bits / %u baud = %.3f s\n", f.deviceBytes,
              f.sends, baud, f.wireSeconds);
  if (pauses.empty()) std::printf("  pauses and silences     none inside the span\n");
  for (const Pause& p : pauses) std::printf("  pause/silence           %-40s %.3f s\n", p.what.c_str(), p.seconds);
  std::printf("  wire's lower bound      %.3f s (a real line, the program's bytes too: %.3f s)\n", f.boundSeconds,
              f.lineBoundSeconds);
  std::printf("  Kestrix measured        %.3f s (whole job %.3f s)\n", f.measuredSeconds,
              Seconds(run.jobEnd.at - run.jobStart.at));
  std::printf("  ratio bound/measured    %.3f (target at least %.2f: %s)\n", f.ratio, target,
              f.ratio >= target ? "met" : "MISSED");
  for (std::size_t i = 0; i < run.protocolErrors.size() && i < 5; ++i) {
    std::printf("  instrument's complaint  %s\n", run.protocolErrors[i].c_str());
  }
  std::fflush(stdout);
  state.SetIterationTime(f.measuredSeconds);
  state.counters["fixes"] = static_cast<double>(run.fixes);
  state.counters["all_fixes"] = run.fixes == flight.fixes ? 1 : 0;
  state.counters["device_bytes"] = f.deviceBytes;
  state.counters["host_bytes"] = f.hostBytes;
  state.counters["bound_s"] = f.boundSeconds;
  state.counters["measured_s"] = f.measuredSeconds;
  state.counters["ratio"] = f.ratio;
}

// The benchmark library's main, after taking --igc FILE out of the
// arguments.
inline int Main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--igc") == 0 && i + 1 < argc) {
      IgcPath() = argv[++i];
      continue;
    }
    if (std::strncmp(argv[i], "--igc=", 6) == 0) {
      IgcPath() = argv[i] + 6;
      continue;
    }
    rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kx::bench

#define KESTRIX_DOWNLOAD_BENCH_MAIN() \
  int main(int argc, char** argv) { return kx::bench::Main(argc, argv); }

namespace kx::bench {

inline bool IsTrackRequest(std::string_view t) { return t == "Requesting track log 1"; }
inline bool IsPointsReceived(std::string_view t) { return EndsWith(t, " points received"); }

// One family's benchmark body: a fresh instrument from `make` each
// iteration, downloaded once and reported.
template <typename MakeProtocol>
void RunFamily(benchmark::State& state, const std::string& family, unsigned baud, sim::WireConfig line,
               const Download& download, const std::vector<Pause>& pauses, MakeProtocol make) {
  const Flight flight = ReadFlight();
  if (!flight.ok) {
    state.SkipWithError("test flight missing");
    return;
  }
  line.paceBaud = baud;
  for (auto _ : state) {
    auto protocol = make(flight);
    const Run run = RunKestrix(*protocol, line, download);
    if (!run.ok) {
      state.SkipWithError(("download failed: " + run.problem).c_str());
      break;
    }
    Report(state, family, baud, flight, run, pauses, 0.95);
  }
}

}  // namespace kx::bench
