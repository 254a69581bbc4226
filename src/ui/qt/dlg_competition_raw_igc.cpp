/*
 * Turns three input widgets into a RawIgcSaveParameters and lets SaveRawIgcLog decide whether the
 * window may close. The constructor fills the widgets from the settings and Save reads them again
 * at each press, so between tries the widgets themselves are the only store of what was typed.
 * RunRawIgcDialog is the way in: it asks CanSaveRawIgcLog first and builds the dialog only when
 * that agrees.
 */
#include "ui/qt/dlg_competition_raw_igc.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/igc_commands.h"
#include "state/app_state.h"
#include "track_files/igc_save.h"

namespace kx {

RawIgcDialog::RawIgcDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setWindowTitle("Save IGC track log from GPS");
  const RawIgcSaveParameters start = RawIgcSaveParametersFromSettings(state.settings);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  flight_ = new QLineEdit(QString::fromStdString(start.flightNumber));
  flight_->setObjectName("FlightNumber");
  form->addRow("&Flight # (1-35)", flight_);
  layout->addLayout(form);
  longName_ = new QCheckBox("Save with IGC &long file name");
  longName_->setObjectName("LongName");
  shortName_ = new QCheckBox("Save with IGC s&hort file name");
  shortName_->setObjectName("ShortName");
  longName_->setChecked(start.longName);
  // The handlers below are not connected yet, so the stored pair is made exclusive by hand. With
  // longName and shortName both true, the long box is checked and the short one stays clear.
  shortName_->setChecked(start.shortName && !start.longName);
  // One name form or none: checking one clears the other.
  connect(longName_, &QCheckBox::toggled, this, [this](bool on) {
    // Clearing the other box fires its own toggled signal with on false, which does nothing, so
    // the two handlers can't chase each other.
    if (on) shortName_->setChecked(false);
  });
  connect(shortName_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) longName_->setChecked(false);
  });
  layout->addWidget(longName_);
  layout->addWidget(shortName_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* save = buttons->addButton("&Save", QDialogButtonBox::AcceptRole);
  save->setObjectName("Save");
  save->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &RawIgcDialog::Save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void RawIgcDialog::Save() {
  RawIgcSaveParameters typed;
  typed.flightNumber = flight_->text().toStdString();
  typed.longName = longName_->isChecked();
  typed.shortName = shortName_->isChecked();
  if (SaveRawIgcLog(state_, typed) == IgcDialogOutcome::Saved) accept();
}

void RunRawIgcDialog(AppState& state, QWidget* parent) {
  if (!CanSaveRawIgcLog(state)) return;
  RawIgcDialog dialog(state, parent);
  dialog.exec();
}

}  // namespace kx
