#include "ui/headless_loop.h"

namespace kx {

void HeadlessLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessLoop::Quit() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  // The dropped tasks are destroyed here, outside the lock, in case what
  // they hold posts on its way out.
}

bool HeadlessLoop::Closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

void HeadlessLoop::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
      if (closing_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the lock: a task may post more work or quit.
    task();
  }
}

}  // namespace kx
