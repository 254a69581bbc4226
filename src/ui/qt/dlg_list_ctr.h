#pragma once
// "Edit CTR": an airspace as OpenAir text with its warning distance, for
// Edit and New CTR. The command checks what OK gives and asks again after
// a failure; the dialog stays on the screen in between, so the person
// corrects the text where it stands instead of meeting a new window.
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <optional>

#include "commands/airspace_commands.h"

class QEventLoop;

namespace kx {

class CtrEditDialog final : public QDialog {
 public:
  explicit CtrEditDialog(QWidget* parent);
  // Shows input (the dialog opens on the first call and stays open) and
  // waits for OK (the fields) or Cancel (nothing; the dialog closes).
  std::optional<CtrDialogInput> Ask(const CtrDialogInput& shown);
  void accept() override;
  void reject() override;

 private:
  void Finish(bool ok);

  QPlainTextEdit* text_;
  QLineEdit* distance_;
  QPointer<QEventLoop> waiting_;
  bool ok_ = false;
};

// The OpenAir text as the edit field holds it (line feeds only) and back
// (the "\r\n" line ends the writers and files use).
QString CtrTextForEditor(const std::string& text);
std::string CtrTextFromEditor(const QString& text);

}  // namespace kx
