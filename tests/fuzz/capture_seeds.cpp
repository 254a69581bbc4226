// kestrix_fuzz_capture CORPUS_DIR IGC_FILE: runs every download of every
// device target against the demo instrument (kestrix-sim on a
// pseudo-terminal; the demo Garmin USB unit behind the pipes) and keeps
// what the instrument sent, as the device target reads it, in
// CORPUS_DIR/<target>/capture-<case>. A capture is cut to kMaxSeed bytes
// (the Graviter's to its memory image):
// the fuzzer needs the shape of a conversation, not a whole flight.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "access/serial_link.h"
#include "devices/garmin/garmin_usb_sim.h"
#include "fuzz_support.h"
#include "sim/garmin_records.h"

extern char** environ;

namespace {

using namespace kx;

// Applied in main to the finished capture, so the length fields count towards it; the case byte
// does not.
constexpr std::size_t kMaxSeed = 48 * 1024;
// The Graviter sends its whole flight memory before anything is decoded.
constexpr std::size_t kMaxGraviterSeed = 140 * 1024;

// Passes calls through to the real link and files the received bytes under the write they
// followed. ReplayLink releases one answer per write, so this grouping is what lets a replay keep
// step with the routine.
class RecordingLink final : public ByteLink {
 public:
  RecordingLink(std::unique_ptr<ByteLink> inner, std::vector<std::string>& answers)
      : inner_(std::move(inner)), answers_(answers) {
    // This entry takes what arrives before the first write, which ReplayLink hands out at the
    // start. Keep also relies on it, since it appends to back() and the vector must not be empty.
    answers_.emplace_back();
  }
  int Open(std::string_view name) override { return inner_->Open(name); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  int SetLine(int baud, bool xonXoff) override { return inner_->SetLine(baud, xonXoff); }
  int Purge() override { return inner_->Purge(); }
  long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Keep(buffer, inner_->Read(buffer, max, timeout));
  }
  long ReadAvailable(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Keep(buffer, inner_->ReadAvailable(buffer, max, timeout));
  }
  int Write(const std::uint8_t* data, std::size_t size) override {
    // Two writes with nothing read between them leave an empty entry. It has to stay, or later
    // answers would come one request too early in the replay.
    answers_.emplace_back();
    return inner_->Write(data, size);
  }
  void ClearError() override { inner_->ClearError(); }

 private:
  // Zero and negative results add nothing to the capture but still reach the routine unchanged.
  long Keep(const std::uint8_t* buffer, long n) {
    if (n > 0) answers_.back().append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    return n;
  }
  std::unique_ptr<ByteLink> inner_;
  // Owned by RunCase, which reads it after the download, so it has to outlive the link.
  std::vector<std::string>& answers_;
};

// What the instrument sent, in the replay's form (fuzz_support.h): each
// answer (what came after one write of the routine) with its length, a
// long one in pieces of 0xFFFF bytes.
std::string AnswersOf(const std::vector<std::string>& answers) {
  std::string out;
  for (const std::string& a : answers) {
    std::size_t at = 0;
    // A piece of exactly 0xFFFF bytes tells the replay that the answer goes on, so the loop ends
    // at the first shorter one. 70000 bytes become pieces of 65535 and 4465; an answer of exactly
    // 65535 is followed by a piece of length 0. An empty answer still writes its two zero length
    // bytes.
    for (;;) {
      const std::size_t n = std::min<std::size_t>(a.size() - at, 0xFFFF);
      out.push_back(static_cast<char>(n >> 8));
      out.push_back(static_cast<char>(n & 0xFF));
      out.append(a, at, n);
      at += n;
      if (n != 0xFFFF) break;
    }
  }
  return out;
}

// The pipes' reads in the replay's form (fuzz_support.h).
class RecordingPipes final : public UsbPipes {
 public:
  RecordingPipes(std::unique_ptr<UsbPipes> inner, std::string& got) : inner_(std::move(inner)), got_(got) {}
  UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds timeout) override {
    const UsbTransfer t = inner_->ReadApiVersion(out, timeout);
    // Four bytes are kept whatever the transfer's status, because the replay takes the first four
    // bytes as the version before it looks for any packet.
    got_.append(reinterpret_cast<const char*>(out), 4);
    return t;
  }
  UsbTransfer WriteBulk(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout) override {
    return inner_->WriteBulk(data, size, timeout);
  }
  UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    // The length is recorded in a single byte, so a read may not return more than 255 bytes.
    return Keep(buffer, inner_->ReadBulk(buffer, std::min<std::size_t>(max, 255), timeout));
  }
  UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Keep(buffer, inner_->ReadInterrupt(buffer, std::min<std::size_t>(max, 255), timeout));
  }

 private:
  UsbTransfer Keep(const std::uint8_t* buffer, const UsbTransfer& t) {
    // A transfer that did not complete is recorded as length 0, which ReplayUsbPipes plays as a
    // time-out, even if it reports a count.
    const std::size_t n = t.status == UsbStatus::kDone ? t.count : 0;
    if (n == 0 && !got_.empty() && got_.back() == '\0') return t;  // one time-out stands for a run of them
    got_.push_back(static_cast<char>(n));
    got_.append(reinterpret_cast<const char*>(buffer), n);
    return t;
  }
  std::unique_ptr<UsbPipes> inner_;
  std::string& got_;
};

// Hands out recording pipes in place of the unit's own, so the routine under capture needs no
// change; a failed open is passed on as it is.
class RecordingSource final : public UsbDeviceSource {
 public:
  RecordingSource(std::shared_ptr<UsbDeviceSource> inner, std::string& got) : inner_(std::move(inner)), got_(got) {}
  std::vector<std::string> FindUnits() override { return inner_->FindUnits(); }
  std::unique_ptr<UsbPipes> Open(const std::string& name) override {
    auto pipes = inner_->Open(name);
    if (!pipes) return nullptr;
    return std::make_unique<RecordingPipes>(std::move(pipes), got_);
  }

 private:
  std::shared_ptr<UsbDeviceSource> inner_;
  std::string& got_;
};

// kestrix-sim as a child: its first line is the device path.
struct Sim {
  // Stays -1 when nothing was started, which the destructor tests: kill with -1 would signal every
  // process the user may signal.
  pid_t pid = -1;
  std::string device;
  // Returns once the child has printed its first line or closed its output, so the device path is
  // ready for use. On failure device is left empty, and RunCase gives up the case.
  Sim(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::vector<std::string> all{KESTRIX_SIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // Pointers are taken after the vector is complete, since a later insertion could move the
    // strings.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    // The parent's write end is closed before the reading starts. While it stayed open, a child
    // that exits without printing a line would leave the read below waiting for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') device.push_back(c);
    ::close(out[0]);
  }
  // Waiting after the signal reaps the child, so the simulators of successive cases do not overlap
  // or pile up as zombies.
  ~Sim() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct Target {
  const char* name;
  const char* family;
  // Empty means all protocols of the family, as FamilyCases takes it.
  std::vector<int> protocols;
  std::vector<int> extraValues;
  const char* sim;  // nullptr: the Garmin USB unit in-process
};

// What the demo instrument is told to be for one case.
std::vector<std::string> CaseArgs(const Target& t, const fuzz::DeviceCase& c, const std::string& igc) {
  std::vector<std::string> args{t.sim, "--igc", igc};
  // Compared as string_view because == on two char pointers would compare addresses. t.sim must
  // not be null here; RunCase calls this for simulated serial devices only.
  if (std::string_view(t.sim) == "xctrainer") {
    // The Top Navigator MXP protocol matches both tests and gets both flags. Any access other than
    // waypoints, the flight list included, is answered with a pushed track.
    if (c.protocolId == kProtocolTopNavigator || c.protocolId == kProtocolTopNavigatorMxp) args.push_back("--topnav");
    if (c.protocolId == kProtocolTopNavigatorMxp || c.protocolId == kProtocolXcTrainerMxp) args.push_back("--mxp");
    args.insert(args.end(), {"--push", c.accessType == kReadWaypoints ? "waypoints" : "track", "--push-after", "0.3"});
  }
  if (std::string_view(t.sim) == "mlr" && c.accessType == kReadWaypoints) args.push_back("--gpwpl");
  if (std::string_view(t.sim) == "digifly" && c.value % 2 == 0) args.push_back("--leonardo");
  if (std::string_view(t.sim) == "mtk" && c.value == 38400) args.insert(args.end(), {"--expect-baud", "38400"});
  return args;
}

std::string RunCase(const Target& t, const fuzz::DeviceCase& c, const std::string& igc) {
  std::string got;
  std::vector<std::string> answers;
  ScriptedUi ui;
  // The same four choices and answers as in RunDeviceInput, so that the replayed routine meets the
  // same replies from the person as the captured one did.
  for (int i = 0; i < 4; ++i) {
    ui.QueueChoice({0});
    ui.QueueAnswer(kIdYes);
  }
  std::atomic<int> busy{1};
  std::atomic<int> failed{0};
  JobControl jobs(ui, busy, failed, &ProgramJobTable(), &ProgramProtocolTraits());
  jobs.SetClock(std::make_shared<ScaledJobClock>(4));
  std::unique_ptr<Sim> sim;
  Settings settings = Settings::Defaults();
  if (t.sim) {
    sim = std::make_unique<Sim>(CaseArgs(t, c, igc));
    if (sim->device.empty()) return {};
    settings.PortName = sim->device;
    // The factory refers to the local answers, which is declared before jobs and so is destroyed
    // after it.
    jobs.SetLinkFactory([&answers](const AccessJob& job) {
      return std::make_unique<RecordingLink>(std::make_unique<SerialLink>(PortMapOf(job.settings)), answers);
    });
  } else {
    std::ifstream in(igc, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    sim::GarminUnit unit;
    unit.tracks.push_back(sim::ReadIgcTrack(text.str(), igc, "DEMO"));
    // The IGC file supplies just a track; this waypoint gives the waypoint download something to
    // send.
    unit.waypoints.push_back({"TAKEOF", "Take-off", 45.3, 5.9, 900});
    auto usbUnit = std::make_shared<sim::GarminUsbUnit>(std::move(unit));
    jobs.SetUsbDeviceSource(
        std::make_shared<RecordingSource>(std::make_shared<garmin_test::SimUsbSource>(usbUnit), got));
  }
  JobRequest request;
  request.accessType = c.accessType;
  request.protocolId = c.protocolId;
  request.value = c.value;
  // No presets: the capture is an attended run, matching the false given to CaseByte in main.
  std::shared_ptr<AccessJob> job = jobs.NewJob(settings, nullptr, std::move(request));
  // A download that waits for a key the demo instrument never presses is
  // aborted: what came until then is the seed.
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  // Sleeps until the routine is done or 20 s of real time have passed. Setting abort is a request:
  // the routine has to notice it and return by itself, and what it received so far is kept.
  std::thread watchdog([&] {
    std::unique_lock lock(doneMutex);
    if (!doneCv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) job->abort = 1;
  });
  const int result =
      ProgramJobTable()[static_cast<std::size_t>(c.accessType)][static_cast<std::size_t>(c.protocolId)](*job);
  {
    // Set under the mutex so that the change cannot fall between the watchdog's test of done and
    // its going to sleep. The notification would then be lost and join would wait out the rest of
    // the 20 s.
    std::lock_guard lock(doneMutex);
    done = true;
  }
  doneCv.notify_all();
  watchdog.join();
  if (job->port) job->port->Close();
  if (t.sim) {
    // Trailing answers that stayed empty tell the fuzzer nothing.
    while (!answers.empty() && answers.back().empty()) answers.pop_back();
    // On USB the pipes have already filled got in its final form. If no answer held a byte, got
    // stays empty and main writes no file.
    got = AnswersOf(answers);
  }
  std::cerr << t.name << " access " << c.accessType << " protocol " << c.protocolId << " value " << c.value
            << ": result " << result << ", " << job->points.size() << " points, " << job->waypoints.size()
            << " waypoints, " << got.size() << " bytes\n";
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: kestrix_fuzz_capture CORPUS_DIR IGC_FILE [TARGET]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string igc = std::filesystem::absolute(argv[2]).string();
  // Name is the corpus directory, and family has to equal a row name of InstrumentFamilies or
  // there are no cases. Protocols and extra values must agree with those the fuzz target passes to
  // FamilyCases: a differing list shifts the case numbers, and a seed would start another download
  // than the one captured.
  const std::vector<Target> targets = {
      {"device_flytec", "Flytec", {}, {}, "flytec"},
      {"device_garmin_serial", "Garmin", {kProtocolGarminSerial}, {}, "garmin"},
      {"device_garmin_usb", "Garmin", {kProtocolGarminUsb}, {}, nullptr},
      {"device_mlr", "MLR", {}, {}, "mlr"},
      {"device_xctrainer", "XC Trainer and Top Navigator", {}, {}, "xctrainer"},
      {"device_logit", "LogIt", {}, {}, "logit"},
      {"device_graviter", "Graviter", {}, {}, "graviter"},
      {"device_magellan", "Magellan", {}, {}, "magellan"},
      {"device_flymaster", "Flymaster", {}, {}, "flymaster"},
      {"device_dsx", "DSX", {}, {}, "dsx"},
      {"device_mtk", "MTK", {}, {115200, 38400}, "mtk"},
      {"device_iqbasic", "IQ Basic", {}, {}, "iqbasic"},
      {"device_digifly", "Digifly", {}, {}, "digifly"},
      {"device_ascent", "Ascent", {}, {}, "ascent"},
  };
  for (const Target& t : targets) {
    if (argc > 3 && t.name != std::string_view(argv[3])) continue;
    const auto cases = fuzz::FamilyCases(t.family, t.protocols, t.extraValues);
    std::filesystem::create_directories(root / t.name);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::string got = RunCase(t, cases[i], igc);
      // A case without data leaves a gap in the file numbers, so the number in a name remains the
      // case index.
      if (got.empty()) continue;
      // The null test comes first because a string_view cannot be built from a null pointer.
      const std::size_t max = t.sim && std::string_view(t.sim) == "graviter" ? kMaxGraviterSeed : kMaxSeed;
      // The cut may fall inside an answer or packet; both replays accept a last piece shorter than
      // its length says.
      if (got.size() > max) got.resize(max);
      std::ofstream out(root / t.name / ("capture-" + std::to_string(i)), std::ios::binary);
      // RunDeviceInput takes this byte off again to find the case. With 8 cases, case 3 is written
      // as 3: 3 % 8 picks case 3, and 3 / 8 is 0, an attended run.
      out.put(static_cast<char>(fuzz::CaseByte(i, false, cases.size())));
      out << got;
    }
  }
  return 0;
}
