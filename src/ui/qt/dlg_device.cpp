// The instrument settings dialogs of the Misc menu: each lays out the
// fields shell/dlgdev_flymaster names and shows what its checks give.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <vector>

#include "shell/dlgdev_flymaster.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

// Makes one line edit per entry of flymaster.fields and turns the typed texts into
// InstrumentSettings. The edits in fields_ keep the order of flymaster.fields, because Ok passes
// bare texts without names. The FlymasterDialog is held by reference and must outlive this window.
// Settings() has the form's result only after exec() has returned Accepted.
class FlymasterSettingsDialog final : public QDialog {
 public:
  FlymasterSettingsDialog(AppState& state, const FlymasterDialog& flymaster, QWidget* parent)
      : QDialog(parent), state_(state), flymaster_(flymaster) {
    setWindowTitle(flymaster.title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const FlymasterField& f : flymaster.fields) {
      auto* edit = new QLineEdit;
      edit->setObjectName(f.name);
      edit->setMaxLength(f.maxLength);
      // The pattern also matches an empty text, so a digits-only field can still be left blank.
      // The edit is the validator's parent and deletes it.
      if (f.digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
      auto* label = new QLabel(f.label);
      label->setBuddy(edit);
      form->addRow(label, edit);
      fields_.push_back(edit);
    }
    layout->addLayout(form);
    // Tests the first character of the text: an empty note adds no label, and the pointer must not
    // be null.
    if (*flymaster.note) layout->addWidget(new QLabel(flymaster.note));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FlymasterSettingsDialog::Ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }

  const InstrumentSettings& Settings() const { return settings_; }

 private:
  void Ok() {
    std::vector<std::string> typed;
    for (const QLineEdit* e : fields_) typed.push_back(e->text().toStdString());
    FlymasterFormResult r = ReadFlymasterForm(flymaster_, typed);
    if (r.error) {
      // The dialog stays open with what was typed.
      state_.ui.ShowError(r.error->text, r.error->caption);
      return;
    }
    // A form without an error can still have nothing to send. Closing as rejected then makes
    // RunDeviceDialog return before it starts a transfer.
    if (!r.send) {
      reject();
      return;
    }
    settings_ = std::move(r.settings);
    accept();
  }

  AppState& state_;
  const FlymasterDialog& flymaster_;
  std::vector<QLineEdit*> fields_;
  InstrumentSettings settings_;
};

}  // namespace

bool HasDeviceDialog(int commandId) { return FindFlymasterDialog(commandId) != nullptr; }

// An id with no Flymaster dialog, or a non-zero result from RequireFlymasterDialog, ends the
// command before a window is built. StartFlymasterSettings runs after exec() has returned, so the
// dialog is no longer on the screen, but the object still lives and its Settings() reference is
// valid.
void RunDeviceDialog(int commandId, DialogContext& context) {
  const FlymasterDialog* flymaster = FindFlymasterDialog(commandId);
  if (!flymaster || RequireFlymasterDialog(context.state, *flymaster) != 0) return;
  FlymasterSettingsDialog dialog(context.state, *flymaster, &context.window);
  if (dialog.exec() != QDialog::Accepted) return;
  StartFlymasterSettings(context.state, *flymaster, dialog.Settings());
}

}  // namespace kx
