/*
 * Shows a form for the values of an IGC file, filled from the settings, and hands what was typed
 * to SaveIgcLogFile together with the track points. The constructor builds the fields and connects
 * the buttons; Save gathers the fields into one IgcParameters. The dialog holds its own points
 * from opening to saving, so a change to the track in between does not reach the file.
 */
#include "ui/qt/igc_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/igc_commands.h"
#include "state/app_state.h"
#include "track_files/igc_save.h"

namespace kx {

namespace {

// The field starts without a parent; adding it to the form, whose layout belongs to the dialog,
// makes the dialog its owner.
QLineEdit* Field(const std::string& text, const char* name) {
  auto* edit = new QLineEdit(QString::fromStdString(text));
  edit->setObjectName(name);
  return edit;
}

}  // namespace

IgcFileFormatDialog::IgcFileFormatDialog(AppState& state, std::vector<TrackPoint> points, QWidget* parent)
    : QDialog(parent), state_(state), points_(std::move(points)) {
  setWindowTitle("IGC File Format");
  const IgcParameters start = IgcParametersFromSettings(state.settings);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  pilot_ = Field(start.pilot, "Pilot");
  flight_ = Field(start.flightNumber, "FlightNumber");
  serial_ = Field(start.frSerial, "FrSerial");
  gliderType_ = Field(start.gliderType, "GliderType");
  gliderId_ = Field(start.gliderId, "GliderId");
  site_ = Field(start.site, "Site");
  class_ = Field(start.competitionClass, "Class");
  form->addRow("&Pilot", pilot_);
  form->addRow("&Flight # (1-35)", flight_);
  form->addRow("FR se&rial number", serial_);
  form->addRow("&Glider type", gliderType_);
  form->addRow("Glider &ID", gliderId_);
  form->addRow("Si&te", site_);
  form->addRow("C&lass", class_);
  layout->addLayout(form);
  longName_ = new QCheckBox("Save with IGC &long file name");
  longName_->setObjectName("LongName");
  shortName_ = new QCheckBox("Save with IGC s&hort file name");
  shortName_->setObjectName("ShortName");
  enl_ = new QCheckBox("Add &ENL from trk depth");
  enl_->setObjectName("AddEnl");
  // Set before the toggled handlers are connected, so the start values need their own rule: with
  // both names on in the settings, the long one wins and the short box starts clear.
  longName_->setChecked(start.longName);
  shortName_->setChecked(start.shortName && !start.longName);
  enl_->setChecked(start.addEnl);
  // One name form or none: checking one clears the other.
  connect(longName_, &QCheckBox::toggled, this, [this](bool on) {
    // Clearing the other box fires its toggled with on false, which does nothing, so the two
    // handlers cannot set each other off in turn.
    if (on) shortName_->setChecked(false);
  });
  connect(shortName_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) longName_->setChecked(false);
  });
  layout->addWidget(longName_);
  layout->addWidget(shortName_);
  layout->addWidget(enl_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* save = buttons->addButton("&Save", QDialogButtonBox::AcceptRole);
  save->setObjectName("Save");
  save->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  // Connected to Save and not to accept, because the outcome of saving decides whether the dialog
  // closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &IgcFileFormatDialog::Save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void IgcFileFormatDialog::Save() {
  IgcParameters typed;
  typed.pilot = pilot_->text().toStdString();
  typed.flightNumber = flight_->text().toStdString();
  typed.frSerial = serial_->text().toStdString();
  typed.gliderType = gliderType_->text().toStdString();
  typed.gliderId = gliderId_->text().toStdString();
  typed.site = site_->text().toStdString();
  typed.competitionClass = class_->text().toStdString();
  typed.longName = longName_->isChecked();
  typed.shortName = shortName_->isChecked();
  typed.addEnl = enl_->isChecked();
  // Any outcome but Saved leaves the dialog open with the fields as typed.
  if (SaveIgcLogFile(state_, points_, typed) == IgcDialogOutcome::Saved) accept();
}

}  // namespace kx
