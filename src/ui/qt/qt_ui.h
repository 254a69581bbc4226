#pragma once
// The person's side of the program in Qt: message boxes, questions, the
// choice and text dialogs, file dialogs, the clipboard and the window's two
// text lines. Any thread may call it: a call from a job or worker thread is
// carried out on the user interface thread, and a question's caller waits
// for the answer there, so no widget is ever touched off that thread.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/ui.h"

namespace kx {

class QtUi final : public Ui {
 public:
  QtUi();
  ~QtUi() override;

  // The window the boxes belong to, and where the two lines are shown.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  QWidget* Owner() const { return owner_; }
  using LineSink = std::function<void(const QString&)>;
  void SetLineSinks(LineSink status, LineSink product);

  void SetStatusLine(std::string_view text) override;
  void SetProductLine(std::string_view text) override;

  // Runs fn on the user interface thread and waits for it (at once when
  // called there).
  void RunOnUiThread(const std::function<void()>& fn);

  bool HasFormDialog(ChoiceKind kind) const override;

 protected:
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                      int keepAnswer) override;
  OverwriteAppend PresentOverwriteAppend(const std::string& caption, const std::string& details) override;
  std::vector<int> PresentChoice(const ChoiceRequest& request) override;
  std::optional<std::string> PresentText(const TextRequest& request) override;
  std::optional<std::vector<std::string>> PresentForm(const FormRequest& request) override;
  bool HasTextNotes() const override { return true; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest& request) override;
  std::string PresentClipboard(const std::string& text) override;
  int PresentButtons(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons,
                     int escapeAnswer) override;
  bool PresentNotice(const std::string& text, const std::string& caption) override;

 private:
  // A plain list, and one with columns (the track lists).
  std::vector<int> PresentListChoice(const ChoiceRequest& request);
  std::vector<int> PresentTableChoice(const ChoiceRequest& request);
  std::optional<std::string> PresentNotedText(const TextRequest& request);
  // Moves a box to POSX/POSY of the unattended job when both are set.
  void Place(QWidget& box) const;

  QPointer<QWidget> owner_;
  QObject* uiThreadObject_;  // lives on the user interface thread
  LineSink status_;
  LineSink product_;
};

}  // namespace kx
