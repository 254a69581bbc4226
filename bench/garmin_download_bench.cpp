// A long Garmin track log download from the demo unit paced at its 9600
// baud, by Kestrix, by gpsbabel and by a bare acknowledging host, each from
// a unit of its own, in the same run: Kestrix must be at least as fast as
// gpsbabel, and its track transfer within 5 % of what the wire and the
// acknowledgements allow. The unit sends one packet and waits for its
// acknowledgement, so every packet costs a round trip: a reader that waits
// out its read time-out once per packet shows here at once.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "download_bench_support.h"
#include "sim/garmin_protocol.h"

namespace kx {
namespace {

using namespace bench;

constexpr unsigned kBaud = sim::kGarminBaud;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// gpsbabel's whole run against a fresh unit: its seconds, the fixes in its
// GPX and what went each way; seconds < 0 when it failed or is missing.
struct Referee {
  double seconds = -1;
  std::size_t fixes = 0;
  WireCount count;
  std::string problem;
};

Referee RunGpsbabel(const sim::GarminUnit& unit) {
  Referee r;
  if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) {
    r.problem = "gpsbabel is not on PATH";
    return r;
  }
  sim::GarminProtocol protocol(unit);
  CountingProtocol counter(protocol);
  sim::WireConfig line;
  line.paceBaud = kBaud;
  line.expectBaud = 0;  // it leaves the speed as it finds it when it reopens
  line.keepTranscript = false;
  sim::Wire wire(line, counter);
  wire.Start();
  char dir[] = "/tmp/kx_garmin_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    r.problem = "no temporary folder";
    return r;
  }
  const std::string out = std::string(dir) + "/out.gpx";
  const std::string command = "timeout 1800 gpsbabel -t -i garmin -f " + wire.DevicePath() + " -o gpx -F " + out +
                              " > " + dir + "/log 2>&1";
  const Steady::time_point start = Steady::now();
  const int status = std::system(command.c_str());
  const Steady::time_point end = Steady::now();
  wire.Stop();
  r.count = counter.Count();
  std::ifstream in(out);
  std::stringstream gpx;
  gpx << in.rdbuf();
  r.fixes = Count(gpx.str(), "<trkpt ");
  if (status != 0) {
    std::ifstream log(std::string(dir) + "/log");
    std::stringstream s;
    s << log.rdbuf();
    r.problem = "gpsbabel failed: " + s.str();
  } else {
    r.seconds = Seconds(end - start);
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
  return r;
}

// The floor of the demo unit itself: a bare host that asks for the track
// log and acknowledges each packet the moment its last byte is read, with
// nothing else to do. What Kestrix takes beyond this is its own; what this
// takes beyond the wire's bound is the demo unit's pacing (its wake-ups
// come on whole milliseconds) and the hand-over between two threads on
// each round trip.
struct BareHost {
  double seconds = -1;
  std::size_t points = 0;
  WireCount count;
};

BareHost RunBareHost(const sim::GarminUnit& unit) {
  BareHost r;
  sim::GarminProtocol protocol(unit);
  CountingProtocol counter(protocol);
  sim::WireConfig line;
  line.paceBaud = kBaud;
  line.keepTranscript = false;
  sim::Wire wire(line, counter);
  wire.Start();
  const int fd = ::open(wire.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return r;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  const auto send = [&](const std::string& frame) { return ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()); };
  sim::GarminDeframer deframer;
  std::vector<sim::GarminPacket> packets;
  const Steady::time_point start = Steady::now();
  bool done = !send(sim::GarminFrame(sim::kGarminCommand, std::string("\x06\x00", 2)));
  char buffer[512];
  while (!done) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    packets.clear();
    deframer.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), packets);
    for (const sim::GarminPacket& packet : packets) {
      if (packet.id == sim::kGarminAck || packet.id == sim::kGarminNak) continue;
      send(sim::GarminFrame(sim::kGarminAck, std::string{static_cast<char>(packet.id), 0}));
      if (packet.id == sim::kGarminTrackData) ++r.points;
      if (packet.id == sim::kGarminTransferComplete) {
        r.seconds = Seconds(Steady::now() - start);
        done = true;
      }
    }
  }
  ::close(fd);
  wire.Stop();
  r.count = counter.Count();
  return r;
}

void BM_GarminDownloadAgainstGpsbabel(benchmark::State& state) {
  const Flight flight = ReadFlight();
  if (!flight.ok) {
    state.SkipWithError("test flight missing");
    return;
  }
  sim::GarminUnit unit;
  unit.tracks = {sim::ReadIgcTrack(flight.text, flight.name, "bench")};
  const Download download{kProtocolGarminSerial, 0, "Read Garmin",
                          [](std::string_view t) { return t == "Requesting track log download"; },
                          [](std::string_view t) { return t.find("track positions read (") != std::string_view::npos; }};
  for (auto _ : state) {
    sim::GarminProtocol protocol(unit);
    sim::WireConfig line;
    line.paceBaud = kBaud;
    line.expectBaud = kBaud;
    // The three hosts download at the same time, each from a unit of its
    // own: the machine's load, which shifts over minutes, is then the same
    // for all of them.
    BareHost bare;
    Referee referee;
    std::thread bareThread([&] { bare = RunBareHost(unit); });
    std::thread refereeThread([&] { referee = RunGpsbabel(unit); });
    const Run run = RunKestrix(protocol, line, download);
    bareThread.join();
    refereeThread.join();
    if (!run.ok) {
      state.SkipWithError(("download failed: " + run.problem).c_str());
      break;
    }
    // Every packet of the transfer is acknowledged and none of it waits on a
    // fixed pause; the 5 s packet time-out is never reached.
    Report(state, "Garmin", kBaud, flight, run, {}, 0.95);

    if (bare.seconds > 0) {
      const double bound = (static_cast<double>(bare.count.device) - static_cast<double>(bare.count.sends)) / (kBaud / 10.0);
      std::printf("  a bare acknowledging host %.3f s for %zu points (bound %.3f s, ratio %.3f): the demo unit's floor\n",
                  bare.seconds, bare.points, bound, bound / bare.seconds);
      // The bare host is what the wire and the acknowledgements allow on
      // this unit and this machine at this moment.
      const double share = bare.seconds / Seconds(run.spanEnd.at - run.spanStart.at);
      std::printf("  bare host / Kestrix     %.3f over the same transfer (at least 0.95: %s)\n", share,
                  share >= 0.95 ? "met" : "MISSED");
      state.counters["bare_share"] = share;
      state.counters["bare_host_s"] = bare.seconds;
    } else {
      std::printf("  a bare acknowledging host did not finish\n");
    }
    std::fflush(stdout);

    const double kestrixJob = Seconds(run.jobEnd.at - run.jobStart.at);
    if (referee.seconds < 0) {
      std::printf("  gpsbabel                %s\n", referee.problem.c_str());
      continue;
    }
    std::printf("  gpsbabel, whole run     %.3f s, %zu of %zu fixes%s; instrument %llu bytes, program %llu bytes\n",
                referee.seconds, referee.fixes, flight.fixes, referee.fixes == flight.fixes ? " (every fix)" : " (MISSING)",
                static_cast<unsigned long long>(referee.count.device),
                static_cast<unsigned long long>(referee.count.host));
    std::printf("  Kestrix, whole job      %.3f s, %zu fixes; instrument %llu bytes, program %llu bytes\n", kestrixJob,
                run.fixes, static_cast<unsigned long long>(run.jobEnd.count.device),
                static_cast<unsigned long long>(run.jobEnd.count.host));
    std::printf("  Kestrix / gpsbabel      %.3f (at most 1: %s)\n", kestrixJob / referee.seconds,
                kestrixJob <= referee.seconds ? "met" : "MISSED");
    std::fflush(stdout);
    state.counters["gpsbabel_s"] = referee.seconds;
    state.counters["gpsbabel_fixes"] = static_cast<double>(referee.fixes);
    state.counters["kestrix_job_s"] = kestrixJob;
  }
}
BENCHMARK(BM_GarminDownloadAgainstGpsbabel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kx

KESTRIX_DOWNLOAD_BENCH_MAIN()
