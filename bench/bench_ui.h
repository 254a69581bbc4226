#pragma once
// The user interface of a bench run: nobody is there, so every question
// keeps its default, the first track offered is taken, and the error boxes
// are remembered for the run's report.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace kx::bench {

class AbsentPersonUi : public Ui {
 public:
  std::string Errors() const {
    std::lock_guard lock(errorsMutex_);
    return errors_;
  }
  void SetProductLine(std::string_view) override {}

 protected:
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override {
    std::lock_guard lock(errorsMutex_);
    if (kind == BoxKind::Error) errors_ += caption + ": " + text + "\n";
  }
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keepAnswer) override {
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest&) override { return {0}; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  mutable std::mutex errorsMutex_;
  std::string errors_;
};

// Remembers when each status line was shown.
class TimedUi final : public AbsentPersonUi {
 public:
  struct Line {
    std::chrono::steady_clock::time_point at;
    std::string text;
  };
  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void SetStatusLine(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::chrono::steady_clock::now(), std::string(text)});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace kx::bench
