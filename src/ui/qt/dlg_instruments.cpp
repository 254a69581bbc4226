// The instrument dialogs of the Misc menu beside the Flymaster ones: each
// lays out what shell/dlgdev_instruments gives and hands OK back to it.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/command_table.h"
#include "shell/dlgdev_instruments.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

// "Write GPS name": the name, or nothing when the dialog ended as Cancel.
std::optional<std::string> AskGpsName(const GpsNameDialog& nameDialog, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(kGpsNameTitle);
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new QLineEdit;
  edit->setObjectName("Name");
  // The limit comes from the chosen GpsNameDialog, so it can differ between commands.
  edit->setMaxLength(nameDialog.width);
  layout->addWidget(new QLabel(kGpsNamePrompt));
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ReadGpsNameForm(nameDialog, edit->text().toStdString());
}

// Works with list positions throughout: item i of each box is the text made for index i,
// UtcOffsetChoiceOf turns the stored offset into two positions, and StoreUtcOffset takes two back.
// Sorting the boxes or adding an item at the front would therefore store another offset than the
// one shown.
void RunUtcOffsetDialog(DialogContext& context) {
  QDialog dialog(&context.window);
  dialog.setWindowTitle(kUtcOffsetTitle);
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(kUtcOffsetText);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* grid = new QGridLayout;
  auto* hours = new QComboBox;
  hours->setObjectName("Hours");
  for (int i = 0; i < kUtcOffsetHourCount; ++i) hours->addItem(QString::fromStdString(UtcOffsetHourItem(i)));
  auto* minutes = new QComboBox;
  minutes->setObjectName("Minutes");
  for (int i = 0; i < kUtcOffsetMinuteCount; ++i) minutes->addItem(QString::fromStdString(UtcOffsetMinuteItem(i)));
  const UtcOffsetChoice stored = UtcOffsetChoiceOf(context.state.settings.UtcOffsetForTN);
  // Has to follow the filling, because an empty box has no item to select and the first item added
  // would become the current one.
  hours->setCurrentIndex(stored.hourIndex);
  minutes->setCurrentIndex(stored.minuteIndex);
  grid->addWidget(new QLabel("Hours"), 0, 0);
  grid->addWidget(new QLabel("Mins."), 0, 1);
  grid->addWidget(hours, 1, 0);
  grid->addWidget(minutes, 1, 1);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Cancel leaves here, before anything is written to the settings.
  if (dialog.exec() != QDialog::Accepted) return;
  // Choosing the third hour item and the second minute item passes {2, 1}.
  StoreUtcOffset(context.state.settings, UtcOffsetChoice{hours->currentIndex(), minutes->currentIndex()});
}

}  // namespace

// Must stay in step with RunInstrumentDialog, which does nothing for an id outside these two
// cases.
bool HasInstrumentDialog(int commandId) {
  return FindGpsNameDialog(commandId) != nullptr || commandId == cmd::kTopNavUtcOffset;
}

// The UTC offset is only a stored setting, so it runs without the check the name dialog needs. For
// a name, a non-zero result from RequireGpsNameDialog ends the command before any window is shown.
// The write starts once AskGpsName has returned and its dialog is gone.
void RunInstrumentDialog(int commandId, DialogContext& context) {
  if (commandId == cmd::kTopNavUtcOffset) {
    RunUtcOffsetDialog(context);
    return;
  }
  const GpsNameDialog* nameDialog = FindGpsNameDialog(commandId);
  if (!nameDialog || RequireGpsNameDialog(context.state) != 0) return;
  std::optional<std::string> name = AskGpsName(*nameDialog, &context.window);
  // This tests whether there is a name, not whether it has characters: an optional holding an
  // empty string would still start the write.
  if (name) StartGpsNameWrite(context.state, *nameDialog, std::move(*name));
}

}  // namespace kx
