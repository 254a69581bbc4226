#pragma once
// A user interface for tests: answers come from queues, every box and
// question is recorded. With a queue empty it gives the answer that keeps
// what exists, as a runner without a person would. Safe to call from job
// threads.
#include <deque>
#include <mutex>

#include "ui/ui.h"

namespace kx {

class ScriptedUi final : public Ui {
 public:
  struct Record {
    std::string kind;  // "error", "info", "warning", "okcancel", "yesno", "yesnocancel",
                       // "overwrite", "choice", "text", "file", "clipboard"
    std::string text;
    std::string caption;
  };

  // Queue answers.
  void QueueAnswer(int answer);
  void QueueOverwriteAppend(OverwriteAppend answer);
  void QueueChoice(std::vector<int> picked);
  void QueueText(std::optional<std::string> text);
  void QueueFile(std::optional<FileDialogResult> file);
  // Whether the next notice is ticked "skip further notifications" (a
  // notice is recorded as a warning; without a queued answer it is not).
  void QueueNoticeSkip(bool skip);
  // The next clipboard call fails with this message (empty: succeeds).
  void QueueClipboardFailure(std::string message);
  // What the last successful clipboard call put there.
  std::string Clipboard() const;

  std::vector<Record> Records() const;
  // Only the error, information and warning boxes that were shown.
  std::vector<Record> Boxes() const;
  // Convenience: does a shown box or asked question carry this text?
  bool Saw(std::string_view text) const;
  void ClearRecords();
  std::string Status() const;
  std::string Product() const;
  std::vector<std::string> StatusHistory() const;
  // What the last choice question offered.
  ChoiceRequest LastChoice() const;
  // What the last file dialog was asked to show.
  FileDialogRequest LastFileRequest() const;

  void SetStatusLine(std::string_view text) override;
  void SetProductLine(std::string_view text) override;

 protected:
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                      int keepAnswer) override;
  OverwriteAppend PresentOverwriteAppend(const std::string& caption, const std::string& details) override;
  std::vector<int> PresentChoice(const ChoiceRequest& request) override;
  std::optional<std::string> PresentText(const TextRequest& request) override;
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest& request) override;
  std::string PresentClipboard(const std::string& text) override;
  bool PresentNotice(const std::string& text, const std::string& caption) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::deque<int> answers_;
  std::deque<OverwriteAppend> overwrite_;
  std::deque<std::vector<int>> choices_;
  std::deque<std::optional<std::string>> texts_;
  std::deque<std::optional<FileDialogResult>> files_;
  std::deque<bool> noticeSkips_;
  std::string status_;
  std::string product_;
  std::vector<std::string> statusHistory_;
  ChoiceRequest lastChoice_;
  FileDialogRequest lastFile_;
  std::deque<std::string> clipboardFailures_;
  std::string clipboard_;
};

}  // namespace kx
