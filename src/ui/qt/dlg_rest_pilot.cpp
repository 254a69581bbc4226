/*
 * Lets the person choose the pilot ids for an upload, and in a second dialog shows ids, pilot name
 * and product for OK or Cancel. The first dialog works on the caller's form by reference, so the
 * form must outlive it: the pilot list and settings are read from form.state, and the result is
 * left in form.accepted. Show and Typed carry data between the widgets and a plain set of fields.
 * Opening, picking a pilot, reading another list and OK all use that set, while functions outside
 * the class do the lookups and checks.
 */
#include "ui/qt/dlg_rest_pilot.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/app_state.h"

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* Text(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// Text in a label cannot be selected by default; this lets the person mark an id or name and copy
// it.
QLabel* Value(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A negative id counts as no id and gives an empty text, while 0 is shown as "0".
QString IdShown(std::int32_t id) { return id >= 0 ? QString::number(id) : QString(); }

}  // namespace

UploadPilotDialog::UploadPilotDialog(UploadPilotForm& form, const QString& title, QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(kUploadPilotText, "Prompt"));

  auto* listGrid = new QGridLayout;
  listFile_ = new QLineEdit;
  listFile_->setObjectName("PilotListFile");
  listFile_->setReadOnly(true);
  auto* browse = new QPushButton("Browse...");
  browse->setObjectName("BrowseList");
  // Keeps this button from becoming the dialog's default, so that Enter in a text field does not
  // press it.
  browse->setAutoDefault(false);
  listGrid->addWidget(listFile_, 0, 0);
  listGrid->addWidget(browse, 0, 1);
  listLabel_ = new QLabel;
  listLabel_->setObjectName("PilotsLabel");
  pilots_ = new QComboBox;
  pilots_->setObjectName("Pilots");
  listLabel_->setBuddy(pilots_);
  listGrid->addWidget(listLabel_, 1, 0, 1, 2);
  listGrid->addWidget(pilots_, 2, 0, 1, 2);
  listGrid->setColumnStretch(0, 1);
  layout->addLayout(listGrid);

  auto* ids = new QGroupBox(kUploadPilotIdsText);
  auto* idGrid = new QGridLayout(ids);
  comp_ = new QLineEdit;
  comp_->setObjectName("CompId");
  civl_ = new QLineEdit;
  civl_->setObjectName("CivlId");
  nnn_ = new QCheckBox("-NNN");
  nnn_->setObjectName("Nnn");
  auto* compLabel = new QLabel("COMPID");
  compLabel->setBuddy(comp_);
  auto* civlLabel = new QLabel("CIVLID");
  civlLabel->setBuddy(civl_);
  idGrid->addWidget(compLabel, 0, 0);
  idGrid->addWidget(comp_, 0, 1);
  idGrid->addWidget(nnn_, 0, 2);
  idGrid->addWidget(civlLabel, 1, 0);
  idGrid->addWidget(civl_, 1, 1);
  idGrid->setColumnStretch(1, 1);
  layout->addWidget(ids);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  layout->addWidget(buttons);

  listFile_->setText(Q(form_.state.settings.PilotListName));
  // The combo has to be filled before Show, which compares the selected row with the number of
  // items.
  FillCombo();
  Show(OpenUploadPilotFields(form_.state, form_.ids));

  connect(buttons, &QDialogButtonBox::accepted, this, &UploadPilotDialog::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &UploadPilotDialog::BrowseList);
  // QComboBox sends activated only for a choice made by the person, so the setCurrentIndex in Show
  // does not lead back here. Starting from Typed keeps whatever the chosen row does not replace.
  connect(pilots_, &QComboBox::activated, this, [this](int index) {
    UploadPilotFields fields = Typed();
    ChooseUploadPilotRow(form_.state.pilots, index, fields);
    Show(fields);
  });
}

// Item i stands for entries[i]. The row number goes straight to ChooseUploadPilotRow with the same
// list, so sorting or filtering the items here would pick the wrong pilot.
void UploadPilotDialog::FillCombo() {
  pilots_->clear();
  for (const PilotEntry& e : form_.state.pilots.entries) pilots_->addItem(Q(PilotEntryText(e)));
  pilots_->setEnabled(!form_.state.pilots.empty());
  listLabel_->setText(Q(UploadPilotListLabel(form_.state.pilots)));
}

void UploadPilotDialog::Show(const UploadPilotFields& fields) {
  comp_->setText(Q(fields.competitionId));
  civl_->setText(Q(fields.civlId));
  nnn_->setChecked(fields.withNnn);
  // A row outside the combo leaves the present choice alone. With five items, -1 and 5 are both
  // passed over.
  if (fields.selectedRow >= 0 && fields.selectedRow < pilots_->count()) pilots_->setCurrentIndex(fields.selectedRow);
}

UploadPilotFields UploadPilotDialog::Typed() const {
  UploadPilotFields fields;
  fields.competitionId = comp_->text().toStdString();
  fields.civlId = civl_->text().toStdString();
  // A disabled combo means an empty pilot list, reported as row -1 whatever the combo's own index
  // is.
  fields.selectedRow = pilots_->isEnabled() ? pilots_->currentIndex() : -1;
  fields.withNnn = nnn_->isChecked();
  return fields;
}

// form_.accepted is written only after the check has passed, so after Cancel or a failed check it
// still holds what the caller put there.
void UploadPilotDialog::Accept() {
  UploadPilotChoice choice;
  if (AcceptUploadPilotFields(form_.state, Typed(), choice) != 0) return;
  form_.accepted = choice;
  accept();
}

// A nonzero result returns before a widget is touched, so the dialog goes on with the fields as
// they were.
void UploadPilotDialog::BrowseList() {
  if (ReadPilotList(form_.state, std::string()) != 0) return;
  listFile_->setText(Q(form_.state.settings.PilotListName));
  // Saved because the fields are opened afresh below and bring their own -NNN setting. The ids in
  // the text fields are not saved and give way to the newly opened ones.
  const bool nnn = nnn_->isChecked();
  FillCombo();
  UploadPilotFields fields = OpenUploadPilotFields(form_.state, form_.ids);
  fields.withNnn = nnn;
  Show(fields);
}

// The form is read only while the labels are built; no reference to it is kept.
PilotIdOfferDialog::PilotIdOfferDialog(const PilotIdOfferForm& form, const QString& title, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(kNoPilotIdText, "Text"));
  layout->addWidget(Text(kNoPilotIdQuestion, "Question"));
  auto* grid = new QGridLayout;
  const auto row = [grid](int r, const char* caption, QLabel* value) {
    grid->addWidget(new QLabel(caption), r, 0);
    grid->addWidget(value, r, 1);
  };
  row(0, "COMPID", Value(IdShown(form.choice.competitionId), "CompId"));
  row(1, "CIVLID", Value(IdShown(form.choice.civlId), "CivlId"));
  row(2, "Pilot", Value(Q(form.choice.name), "PilotName"));
  row(3, "Product", Value(Q(form.product), "Product"));
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace kx
