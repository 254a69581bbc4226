#pragma once
// The user interface of the headless program: boxes are lines on standard
// error ("Caption: text"); questions are asked on the terminal when there is
// one, otherwise they take the answer that keeps what exists and say so (a
// choice that needs a person is answered with ChoiceRequest::kNoPerson); the
// status and product lines follow the job on standard error, on a terminal
// as one line rewritten in place. Safe to call from job threads.
#include <cstdio>
#include <mutex>
#include <string>

#include "ui/ui.h"

namespace kx {

struct HeadlessStreams {
  std::FILE* in = nullptr;   // answers; nullptr: never ask
  std::FILE* err = nullptr;  // everything the person sees
  bool inIsTerminal = false;
  bool errIsTerminal = false;
  int columns = 0;  // width of the in-place line; 0: ask the terminal, else 80

  // The process's standard input and standard error, with isatty().
  static HeadlessStreams Standard();
  // Given streams, their terminal flags from isatty() on their descriptors.
  static HeadlessStreams ForFiles(std::FILE* in, std::FILE* err);
};

class HeadlessUi final : public Ui {
 public:
  explicit HeadlessUi(HeadlessStreams streams = HeadlessStreams::Standard());
  ~HeadlessUi() override;
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  void SetStatusLine(std::string_view text) override;
  void SetProductLine(std::string_view text) override;
  // Ends an in-place line so that what follows starts on a line of its own.
  void Finish();

 protected:
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                      int keepAnswer) override;
  OverwriteAppend PresentOverwriteAppend(const std::string& caption, const std::string& details) override;
  std::vector<int> PresentChoice(const ChoiceRequest& request) override;
  std::optional<std::string> PresentText(const TextRequest& request) override;
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest& request) override;
  // A terminal session has no clipboard to put a track on.
  std::string PresentClipboard(const std::string& text) override;

 private:
  bool CanAsk() const { return streams_.in != nullptr && streams_.inIsTerminal; }
  // With outMutex_ held.
  void ClearLiveLine();
  void DrawLiveLine();
  void LineChanged(std::string& slot, std::string_view text);
  std::string lastPrinted_;  // the last line written to a log (not a terminal)
  // Writes a line to err, keeping an in-place line below it.
  void PrintLine(const std::string& line);
  // Prompts and reads one line; nothing at end of input.
  std::optional<std::string> Ask(const std::string& prompt);
  // The line saying which answer a run without a person took.
  void Told(const std::string& what, const std::string& answer);

  HeadlessStreams streams_;
  std::mutex questionMutex_;  // one question at a time
  std::mutex outMutex_;       // guards what follows and writes to err
  std::string status_;
  std::string product_;
  bool liveShown_ = false;
  bool asking_ = false;       // a prompt is on the line; status waits
};

}  // namespace kx
