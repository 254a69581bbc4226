#pragma once
// One unattended run of the command line against a demo instrument that
// misbehaves: the instrument is kestrix-sim's, played in-process on its
// pseudo-terminal with one fault of the wire, and the job is the headless
// program's (RunHeadlessJob) on a fast job clock. What the run left behind
// is gathered for the fault table to judge: its exit code, the notify
// messages, the boxes shown, the files in its folders, what the instrument
// received and how much it sent.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/job_clock.h"
#include "access/notify_channel.h"
#include "automation/command_line.h"
#include "automation/unattended.h"
#include "core/clock.h"
#include "sim/instruments.h"
#include "sim/sim_error.h"
#include "state/app_state.h"
#include "ui/headless_loop.h"
#include "ui/settings_store.h"
#include "ui/scripted_ui.h"

namespace kx::fault_test {

using Texts = std::vector<std::string>;

// A folder of its own, removed with what is in it.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-fault-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Every name in a folder (none when it is missing), sorted.
inline Texts Names(const std::string& folder) {
  Texts names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The B records of an IGC text, as the lines stand.
inline Texts BRecords(const std::string& text) {
  Texts records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == 'B') records.push_back(line);
  }
  return records;
}

class RecordingChannel final : public IdentifiedNotifySink {
 public:
  void SetIdentifier(std::uint32_t) override {}
  void Send(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  Texts Texts_() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  Texts texts_;
};

// One fault of the wire, or none.
struct Fault {
  enum Kind { kNone, kDrop, kCorrupt, kChecksum, kStall, kHangUp };
  Kind kind = kNone;
  sim::OutputPosition at;   // drop, corrupt, stall, hang-up
  unsigned frame = 0;       // checksum: the frame counted from 1
  double stallSeconds = 0;  // wall-clock seconds

  std::string Text() const {
    const std::string pos = (at.scope == sim::OutputPosition::kTrack ? "track:" : "") + std::to_string(at.n);
    switch (kind) {
      case kNone: return "no fault";
      case kDrop: return "drop byte " + pos;
      case kCorrupt: return "corrupt byte " + pos;
      case kChecksum: return "bad checksum of frame " + std::to_string(frame);
      case kStall: return "stall " + std::to_string(stallSeconds) + " s before byte " + pos;
      case kHangUp: return "hang up after byte " + pos;
    }
    return "?";
  }
};

struct RunResult {
  int exitCode = -1;
  Texts notify;
  Texts boxes;          // "kind caption: text"
  Texts errorBoxes;     // "caption: text" of the error boxes
  Texts statuses;       // the status lines, in order
  Texts outFiles;       // in the job's target folder
  Texts rescueFiles;
  std::string savedIgc;  // the IGC file the job wrote, when it wrote one
  std::string rescuedIgc;  // the signed IGC file of the rescue folder, when one was kept
  std::string received;  // what the instrument wrote of an upload
  sim::Wire::Counts counts;
  Texts wireErrors;      // what the instrument says the program did wrong
  std::string simFailure;
};

// A run of the command line `line`, in which {dev} stands for the
// instrument's device, {out} for the job's folder and {in} for the run's
// folder (files to upload are there). simArgs name the instrument as
// kestrix-sim's command line does ({in} is replaced there too); received:
// the file (under {in}) the instrument writes an upload to, "" for none.
struct RunPlan {
  std::string simulator;
  Texts simArgs;
  std::string line;
  std::string received;
  double speedUp = 5;
  std::function<void(const std::string& in)> prepare;  // writes the run's input files
};

inline std::string Replace(std::string text, const std::string& mark, const std::string& value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

inline RunResult RunWithFault(const RunPlan& plan, const Fault& fault) {
  RunResult r;
  Folder in;
  const std::string out = in / "out";
  const std::string rescue = in / "rescue";
  std::filesystem::create_directory(out);
  if (plan.prepare) plan.prepare(in.path);

  const sim::InstrumentRow* instrument = sim::FindInstrument(plan.simulator);
  if (instrument == nullptr) {
    r.simFailure = "kestrix-sim plays no " + plan.simulator;
    return r;
  }
  auto setup = instrument->make();
  sim::WireConfig config;
  setup->LineDefaults(config);
  std::unique_ptr<sim::Protocol> protocol;
  try {
    Texts args;
    for (const std::string& a : plan.simArgs) args.push_back(Replace(a, "{in}", in.path));
    sim::OptionReader reader(args);
    while (!reader.AtEnd()) {
      const std::string option = reader.Next();
      if (!setup->TakeOption(option, reader)) throw sim::SimError(plan.simulator + " takes no " + option);
    }
    setup->LineAfterOptions(config);
    protocol = setup->Build();
  } catch (const sim::SimError& e) {
    r.simFailure = e.what();
    return r;
  }
  config.keepTranscript = false;
  switch (fault.kind) {
    case Fault::kNone: break;
    case Fault::kDrop: config.byteFaults.push_back({fault.at, -1}); break;
    case Fault::kCorrupt: config.byteFaults.push_back({fault.at, '#'}); break;
    case Fault::kChecksum: config.badChecksumSentences.push_back(fault.frame); break;
    case Fault::kStall: config.stalls.push_back({fault.at, fault.stallSeconds}); break;
    case Fault::kHangUp: config.hangUpAfter = fault.at; break;
  }
  sim::Wire wire(config, *protocol);
  wire.Start();
  {
    ScriptedUi ui;
    FixedClock clock{1700000000};
    HeadlessLoop loop;
    AppState state{ui, clock, &loop};
    auto channel = std::make_shared<RecordingChannel>();
    std::string line = Replace(Replace(Replace(plan.line, "{dev}", wire.DevicePath()), "{out}", out), "{in}", in.path);
    CommandLineEnv env(ui, clock);
    env.connectNotify = [&](const std::string&, std::string*) { return channel; };
    CommandLineParse parse = ParseCommandLine(line, env);
    if (parse.refused) {
      r.simFailure = "command line refused: " + parse.error;
      wire.Stop();
      return r;
    }
    state.commandLineJob = std::move(parse.job);
    state.jobs.SetClock(std::make_shared<ScaledJobClock>(plan.speedUp));
    HeadlessRunOptions options;
    options.settingsPaths = SettingsPaths{in / "settings.ini", {}};
    options.rescueFolders = Texts{rescue};
    r.exitCode = RunHeadlessJob(state, loop, options);
    r.notify = channel->Texts_();
    r.statuses = ui.StatusHistory();
    for (const auto& b : ui.Boxes()) {
      r.boxes.push_back(b.kind + " " + b.caption + ": " + b.text);
      if (b.kind == "error") r.errorBoxes.push_back(b.caption + ": " + b.text);
    }
  }
  // An instrument writes what it was sent once it has read it all, which
  // may be a moment after the program has ended; it has then seen the
  // program close the line.
  if (!plan.received.empty() && r.exitCode == 0) {
    const std::string path = in / plan.received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r.received = TextOf(path);
  }
  wire.Stop();
  r.counts = wire.SentCounts();
  r.wireErrors = wire.ProtocolErrors();
  r.outFiles = Names(out);
  r.rescueFiles = Names(rescue);
  const auto isIgc = [](const std::string& name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".igc" && name.find(".raw.igc") == std::string::npos;
  };
  for (const std::string& name : r.outFiles) {
    if (isIgc(name)) r.savedIgc = TextOf(out + "/" + name);
  }
  for (const std::string& name : r.rescueFiles) {
    if (isIgc(name)) r.rescuedIgc = TextOf(rescue + "/" + name);
  }
  return r;
}

}  // namespace kx::fault_test
