/*
 * Lets the user type a pilot's ids and name or pick the pilot from the loaded list, and leaves the
 * choice in the form on OK. Every edit takes the same path: Typed gathers the widgets into one
 * value, a lookup function changes it, and Show writes it back. The list and folder buttons change
 * the application state at once, so Cancel does not undo them.
 */
#include "ui/qt/dlg_competition_pilot.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/app_state.h"

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* Edit(const char* name, bool readOnly = false) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setReadOnly(readOnly);
  return edit;
}

}  // namespace

CompetitionPilotDialog::CompetitionPilotDialog(CompetitionPilotForm& form, const QString& title, QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  comp_ = Edit("CompId");
  civl_ = Edit("CivlId");
  name_ = Edit("PilotName");
  listFile_ = Edit("PilotListFile", true);
  folder_ = Edit("TrackLogFolder", true);
  pilots_ = new QComboBox;
  pilots_->setObjectName("Pilots");
  auto* browseList = new QPushButton("Browse");
  browseList->setObjectName("BrowseList");
  browseList->setAutoDefault(false);
  auto* browseFolder = new QPushButton("Browse");
  browseFolder->setObjectName("BrowseFolder");
  browseFolder->setAutoDefault(false);
  // One grid row: label, field and, if given, a button. The buddy lets a label's shortcut, such as
  // the S in the pilot row, move the focus to its field.
  const auto row = [grid](int r, const char* text, QWidget* field, QWidget* button = nullptr) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    grid->addWidget(label, r, 0);
    grid->addWidget(field, r, 1);
    if (button) grid->addWidget(button, r, 2);
  };
  row(0, "COMP ID", comp_);
  row(1, "CIVL ID", civl_);
  row(2, "Pilot name", name_);
  row(3, "Pilot list file", listFile_, browseList);
  row(4, "&Select pilot from list", pilots_);
  row(5, "Track log folder", folder_, browseFolder);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  layout->addWidget(buttons);

  listFile_->setText(Q(form_.state.settings.PilotListName));
  folder_->setText(Q(form_.state.competition.folder));
  // The combo box must be filled before Show, which selects a row only if it exists.
  FillCombo();
  Show(OpenCompetitionPilotFields(form_.state.pilots, form_.ids.competitionId, form_.ids.civlId));

  connect(buttons, &QDialogButtonBox::accepted, this, &CompetitionPilotDialog::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browseList, &QPushButton::clicked, this, &CompetitionPilotDialog::BrowseList);
  connect(browseFolder, &QPushButton::clicked, this, &CompetitionPilotDialog::BrowseFolder);
  // activated comes only from the user's own choice, so the setCurrentIndex in Show does not lead
  // back here.
  connect(pilots_, &QComboBox::activated, this, [this](int index) {
    CompetitionPilotFields fields = Typed();
    ChooseCompetitionPilotRow(form_.state.pilots, index, fields);
    Show(fields);
  });
  // Only what the person types looks the other id up, not what a row fills in.
  connect(comp_, &QLineEdit::textEdited, this, [this] {
    CompetitionPilotFields fields = Typed();
    CompetitionIdTyped(form_.state.pilots, fields);
    Show(fields);
  });
  connect(civl_, &QLineEdit::textEdited, this, [this] {
    CompetitionPilotFields fields = Typed();
    CivlIdTyped(form_.state.pilots, fields);
    Show(fields);
  });
}

void CompetitionPilotDialog::FillCombo() {
  filling_ = true;
  pilots_->clear();
  // Rows are added in the order of the entries, so a combo index is also the index into the pilot
  // list. Sorting or filtering here would make the lookups pick another pilot.
  for (const PilotEntry& e : form_.state.pilots.entries) pilots_->addItem(Q(PilotEntryText(e)));
  pilots_->setEnabled(!form_.state.pilots.empty());
  filling_ = false;
}

void CompetitionPilotDialog::Show(const CompetitionPilotFields& fields) {
  // Keep the cursor where the person types.
  const auto set = [](QLineEdit* edit, const std::string& text) {
    if (edit->text() != Q(text)) edit->setText(Q(text));
  };
  set(comp_, fields.competitionId);
  set(civl_, fields.civlId);
  set(name_, fields.name);
  // A row outside the list, such as -1, leaves the selection alone. With three pilots, rows 0 to 2
  // are taken.
  if (fields.selectedRow >= 0 && fields.selectedRow < pilots_->count()) pilots_->setCurrentIndex(fields.selectedRow);
}

CompetitionPilotFields CompetitionPilotDialog::Typed() const {
  CompetitionPilotFields fields;
  fields.competitionId = comp_->text().toStdString();
  fields.civlId = civl_->text().toStdString();
  fields.name = name_->text().toStdString();
  // The combo box is disabled when the list is empty, and the row then reads as -1, no pilot.
  fields.selectedRow = pilots_->isEnabled() ? pilots_->currentIndex() : -1;
  return fields;
}

void CompetitionPilotDialog::Accept() {
  SelectedPilot pilot;
  // A result other than 0 keeps the dialog open with the typed texts, and the form's accepted
  // pilot is not touched.
  if (AcceptCompetitionPilotFields(form_.state.ui, Typed(), pilot) != 0) return;
  form_.accepted = pilot;
  accept();
}

void CompetitionPilotDialog::BrowseList() {
  // On any result but 0 the file name, the rows and the fields stay as they are.
  if (ReadPilotList(form_.state, std::string()) != 0) return;
  listFile_->setText(Q(form_.state.settings.PilotListName));
  FillCombo();
  // The fields are filled again from the ids the form came with, looked up in the new list, so
  // anything typed before is replaced.
  Show(OpenCompetitionPilotFields(form_.state.pilots, form_.ids.competitionId, form_.ids.civlId));
}

void CompetitionPilotDialog::BrowseFolder() {
  // The label is read back from the state, where the chosen folder is kept. If none is chosen it
  // stays unchanged.
  if (ChooseCompetitionFolder(form_.state)) folder_->setText(Q(form_.state.competition.folder));
}

}  // namespace kx
