#pragma once
// The main loop of the headless program: job threads post their finished
// messages, the thread that called Run() carries them out in posting order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "ui/main_loop.h"

namespace kx {

class HeadlessLoop final : public MainLoop {
 public:
  // Thread-safe. Tasks posted after Quit() are dropped.
  void Post(std::function<void()> task) override;
  // Thread-safe; Run() returns after the task it is running, if any.
  void Quit() override;
  // Runs posted tasks until Quit(); returns at once when it was called.
  void Run();
  bool Closing() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
};

}  // namespace kx
