/*
 * Stands in for a person: each question is recorded, then answered with the oldest entry of the
 * queue for its type, or with a fallback when that queue is empty. No call waits, so a test must
 * queue its answers before the code under test asks. One mutex guards the queues, the records and
 * the status texts, and the getters return copies, which stay valid while job threads go on
 * recording.
 */
#include "ui/scripted_ui.h"

namespace kx {

void ScriptedUi::QueueAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}
void ScriptedUi::QueueOverwriteAppend(OverwriteAppend answer) {
  std::lock_guard lock(mutex_);
  overwrite_.push_back(answer);
}
void ScriptedUi::QueueChoice(std::vector<int> picked) {
  std::lock_guard lock(mutex_);
  choices_.push_back(std::move(picked));
}
void ScriptedUi::QueueText(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(std::move(text));
}
void ScriptedUi::QueueFile(std::optional<FileDialogResult> file) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(file));
}

void ScriptedUi::QueueNoticeSkip(bool skip) {
  std::lock_guard lock(mutex_);
  noticeSkips_.push_back(skip);
}

// Recorded under the same kind as a warning from PresentBox, so Boxes() returns both. A queued
// skip serves one notice: after a single true, the first call returns true and the second false.
bool ScriptedUi::PresentNotice(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  records_.push_back({"warning", text, caption});
  if (noticeSkips_.empty()) return false;
  const bool skip = noticeSkips_.front();
  noticeSkips_.pop_front();
  return skip;
}

std::vector<ScriptedUi::Record> ScriptedUi::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<ScriptedUi::Record> ScriptedUi::Boxes() const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  for (const auto& r : records_)
    if (r.kind == "error" || r.kind == "info" || r.kind == "warning") out.push_back(r);
  return out;
}

// Compares the whole text, not a part of it, and searches records of every kind: for a file dialog
// the text is the request's file name, for an overwrite question its details.
bool ScriptedUi::Saw(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_)
    if (r.text == text) return true;
  return false;
}

// Queued answers, the status history and the last requests stay, so an answer left over from one
// step of a test is still taken by the next.
void ScriptedUi::ClearRecords() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::string ScriptedUi::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}
std::string ScriptedUi::Product() const {
  std::lock_guard lock(mutex_);
  return product_;
}
std::vector<std::string> ScriptedUi::StatusHistory() const {
  std::lock_guard lock(mutex_);
  return statusHistory_;
}
ChoiceRequest ScriptedUi::LastChoice() const {
  std::lock_guard lock(mutex_);
  return lastChoice_;
}
FileDialogRequest ScriptedUi::LastFileRequest() const {
  std::lock_guard lock(mutex_);
  return lastFile_;
}

void ScriptedUi::SetStatusLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  status_ = text;
  statusHistory_.emplace_back(text);
}
void ScriptedUi::SetProductLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  product_ = text;
}

void ScriptedUi::PresentBox(BoxKind kind, const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  const char* k = kind == BoxKind::Error ? "error" : kind == BoxKind::Info ? "info" : "warning";
  records_.push_back({k, text, caption});
}

int ScriptedUi::PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                                int keepAnswer) {
  std::lock_guard lock(mutex_);
  const char* k = kind == QuestionKind::OkCancel ? "okcancel" : kind == QuestionKind::YesNo ? "yesno" : "yesnocancel";
  records_.push_back({k, text, caption});
  // All three question kinds draw on this one queue, so answers must be queued in the order the
  // questions will come.
  if (answers_.empty()) return keepAnswer;
  int a = answers_.front();
  answers_.pop_front();
  return a;
}

OverwriteAppend ScriptedUi::PresentOverwriteAppend(const std::string& caption, const std::string& details) {
  std::lock_guard lock(mutex_);
  records_.push_back({"overwrite", details, caption});
  if (overwrite_.empty()) return OverwriteAppend::Cancel;
  auto a = overwrite_.front();
  overwrite_.pop_front();
  return a;
}

std::vector<int> ScriptedUi::PresentChoice(const ChoiceRequest& request) {
  std::lock_guard lock(mutex_);
  records_.push_back({"choice", request.prompt, request.caption});
  lastChoice_ = request;
  // A queued pick wins even when it is an empty list. Without one the preselected items are
  // returned, and failing those, every index if several may be picked, else the first. Three items
  // with nothing preselected give 0, 1, 2 for a multiple choice and 0 for a single one; no items
  // give an empty list.
  if (!choices_.empty()) {
    auto c = choices_.front();
    choices_.pop_front();
    return c;
  }
  if (!request.preselected.empty()) return request.preselected;
  std::vector<int> all;
  if (request.multiple) {
    for (int i = 0; i < static_cast<int>(request.items.size()); ++i) all.push_back(i);
  } else if (!request.items.empty()) {
    all.push_back(0);
  }
  return all;
}

std::optional<std::string> ScriptedUi::PresentText(const TextRequest& request) {
  std::lock_guard lock(mutex_);
  records_.push_back({"text", request.prompt, request.caption});
  if (texts_.empty()) return std::nullopt;
  auto t = texts_.front();
  texts_.pop_front();
  return t;
}

std::optional<FileDialogResult> ScriptedUi::PresentFile(const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  records_.push_back({"file", request.fileName, request.title});
  lastFile_ = request;
  if (files_.empty()) return std::nullopt;
  auto f = files_.front();
  files_.pop_front();
  return f;
}

void ScriptedUi::QueueClipboardFailure(std::string message) {
  std::lock_guard lock(mutex_);
  clipboardFailures_.push_back(std::move(message));
}

std::string ScriptedUi::Clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::string ScriptedUi::PresentClipboard(const std::string& text) {
  std::lock_guard lock(mutex_);
  records_.push_back({"clipboard", text, ""});
  if (!clipboardFailures_.empty()) {
    std::string failure = std::move(clipboardFailures_.front());
    clipboardFailures_.pop_front();
    // A queued empty message uses up its turn and lets this call succeed, so queueing "" and then
    // "full" fails the second call. A failure returns before clipboard_ changes, so Clipboard()
    // keeps the earlier text.
    if (!failure.empty()) return failure;
  }
  clipboard_ = text;
  return {};
}

}  // namespace kx
