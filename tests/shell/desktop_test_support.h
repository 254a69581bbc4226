#pragma once
// The window the desktop commands talk to, faked: it records what it was
// asked to do, hands out the selection a test sets and runs background work
// on a thread of its own, as the real window does.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/desktop_commands.h"

namespace kx::shell_test {

class FakeWindow final : public DesktopWindow {
 public:
  std::vector<int> selection;
  bool utm = false;
  // Background work: run at all, and with the stop flag set from the start.
  bool runWork = true;
  bool stopAtOnce = false;
  std::atomic<bool> stop{false};

  std::vector<std::string> calls;      // "LoadView", "SetListSize 2", "Background <caption>" ...
  std::thread::id workThread;          // where the last background work ran

  std::vector<int> SelectedRows() override { return selection; }
  bool UtmDisplay() override { return utm; }
  void LoadView() override { calls.push_back("LoadView"); }
  void SelectAllRows() override { calls.push_back("SelectAllRows"); }
  void SetListSize(int size) override { calls.push_back("SetListSize " + std::to_string(size)); }
  void RefreshTitle() override { calls.push_back("RefreshTitle"); }
  void Close() override { calls.push_back("Close"); }
  void ChooseFont() override { calls.push_back("ChooseFont"); }
  void ShowAbout() override { calls.push_back("ShowAbout"); }
  void RunIgcFileFormatDialog() override { calls.push_back("IgcFileFormatDialog"); }
  void RunFlightStatisticsDialog() override { calls.push_back("FlightStatisticsDialog"); }
  void RunInBackground(std::string_view caption, const std::function<void(BackgroundWork&)>& work) override {
    calls.push_back("Background " + std::string(caption));
    if (!runWork) return;
    stop = stopAtOnce;
    BackgroundWork w;
    w.stop = &stop;
    w.progress = [](std::string_view) {};
    std::thread worker([&] {
      workThread = std::this_thread::get_id();
      work(w);
    });
    worker.join();
  }

  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

}  // namespace kx::shell_test
