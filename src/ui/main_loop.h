#pragma once
// The loop of the user interface thread. Job threads post work to it (the
// job-finished message and the like); only the loop's thread runs it.
#include <functional>

namespace kx {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Thread-safe; the task runs later on the loop's thread, in posting order.
  virtual void Post(std::function<void()> task) = 0;
  // Sets the closing flag: the loop ends after the task it is running.
  virtual void Quit() = 0;
};

}  // namespace kx
