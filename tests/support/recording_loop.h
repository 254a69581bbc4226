#pragma once
// A main loop for tests: posted tasks wait until the test runs them.
#include <deque>
#include <functional>
#include <mutex>

#include "ui/main_loop.h"

namespace kx::test {

class RecordingLoop final : public MainLoop {
 public:
  void Post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void Quit() override {}
  void RunAll() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace kx::test
