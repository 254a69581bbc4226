#pragma once
// A notify sink that keeps every message, as the controlling program would
// receive them; any thread may send.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "access/notify_sink.h"

namespace kx::test_support {

class RecordingSink final : public NotifySink {
 public:
  void Send(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<std::string> Lines() const { return Texts(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace kx::test_support
