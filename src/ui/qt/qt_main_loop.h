#pragma once
// The main loop in Qt: posted tasks run on the user interface thread in
// posting order, as queued calls; Quit ends the application's event loop.
#include <QObject>
#include <atomic>

#include "ui/main_loop.h"

namespace kx {

class QtMainLoop final : public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;
  void Post(std::function<void()> task) override;
  void Quit() override;
  bool Closing() const { return closing_.load(); }

 private:
  QObject* receiver_;  // lives on the user interface thread
  std::atomic<bool> closing_{false};
};

}  // namespace kx
