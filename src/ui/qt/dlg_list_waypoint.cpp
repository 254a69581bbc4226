/*
 * Shows one waypoint as text fields and gives back a record once the field check has passed. The
 * position sits in two shared fields, which stand for easting and northing or for latitude and
 * longitude, as the UTM box says. Show writes a set of fields into the widgets and Typed reads
 * them back. OK hands the typed set to the check, and the record becomes available through Record
 * only when that succeeds.
 */
#include "ui/qt/dlg_list_waypoint.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/dlglist_waypoint_form.h"
#include "ui/ui.h"

namespace kx {

namespace {

QLineEdit* Field(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  return edit;
}

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

WaypointEditDialog::WaypointEditDialog(Ui& ui, const Waypoint& shown, bool utm, QWidget* parent)
    : QDialog(parent), ui_(ui), lastGood_(shown) {
  setWindowTitle("Edit Waypoint");
  id_ = Field("WaypointId");
  // The limit holds for setText as well as for typing: an identifier of seven characters is cut to
  // six when it is shown.
  id_->setMaxLength(6);
  utm_ = new QCheckBox("UTM");
  utm_->setObjectName("Utm");
  zone_ = Field("Zone");
  first_ = Field("EastingOrLatitude");
  second_ = Field("NorthingOrLongitude");
  height_ = Field("Height");
  comment_ = Field("Comment");
  timestamp_ = Field("Timestamp");
  type_ = new QComboBox;
  type_->setObjectName("Type");
  // The order of the two items matters, because Show selects by row, 0 for Point and 1 for
  // Airfield. Typed reads the value attached to the item instead.
  type_->addItem("Point", kWaypointPoint);
  type_->addItem("Airfield", kWaypointAirfield);

  auto* idLabel = new QLabel("Waypoint ID");
  idLabel->setBuddy(id_);
  zoneLabel_ = new QLabel;
  zoneLabel_->setBuddy(zone_);
  firstLabel_ = new QLabel;
  firstLabel_->setBuddy(first_);
  secondLabel_ = new QLabel;
  secondLabel_->setBuddy(second_);
  auto* heightLabel = new QLabel("&Height (m)");
  heightLabel->setBuddy(height_);
  auto* commentLabel = new QLabel("Co&mment");
  commentLabel->setBuddy(comment_);
  auto* timeLabel = new QLabel("&Timestamp");
  timeLabel->setBuddy(timestamp_);
  auto* typeLabel = new QLabel("T&ype");
  typeLabel->setBuddy(type_);

  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(idLabel, row, 0);
  grid->addWidget(id_, row++, 1);
  grid->addWidget(utm_, row, 0);
  grid->addWidget(new QLabel("NOTE:  Only WGS84 is supported"), row++, 1);
  grid->addWidget(zoneLabel_, row, 0);
  grid->addWidget(zone_, row++, 1);
  grid->addWidget(firstLabel_, row, 0);
  grid->addWidget(first_, row++, 1);
  grid->addWidget(secondLabel_, row, 0);
  grid->addWidget(second_, row++, 1);
  grid->addWidget(heightLabel, row, 0);
  grid->addWidget(height_, row++, 1);
  grid->addWidget(commentLabel, row, 0);
  grid->addWidget(comment_, row++, 1);
  grid->addWidget(timeLabel, row, 0);
  grid->addWidget(timestamp_, row++, 1);
  grid->addWidget(typeLabel, row, 0);
  grid->addWidget(type_, row++, 1);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("Ok");
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &WaypointEditDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  Show(ShowWaypointFields(shown, utm));
  connect(utm_, &QCheckBox::toggled, this, [this](bool on) {
    WaypointFields typed = Typed();
    typed.utm = !on;  // what is in the fields was typed in the other form
    Show(SwitchWaypointPositionForm(typed, lastGood_, on));
  });
}

// Fills only the position members that belong to the state of the UTM box. With the box ticked,
// the text of first_ goes to easting, and latitude keeps its initial value.
WaypointFields WaypointEditDialog::Typed() const {
  WaypointFields f;
  f.identifier = S(id_);
  f.height = S(height_);
  f.comment = S(comment_);
  f.timestamp = S(timestamp_);
  f.type = type_->currentData().toInt();
  f.utm = utm_->isChecked();
  if (f.utm) {
    f.zone = S(zone_);
    f.easting = S(first_);
    f.northing = S(second_);
  } else {
    f.latitude = S(first_);
    f.longitude = S(second_);
  }
  return f;
}

void WaypointEditDialog::Show(const WaypointFields& f) {
  id_->setText(Q(f.identifier));
  height_->setText(Q(f.height));
  comment_->setText(Q(f.comment));
  timestamp_->setText(Q(f.timestamp));
  // Any type other than kWaypointAirfield is shown as Point, and Typed then returns kWaypointPoint
  // for it.
  type_->setCurrentIndex(f.type == kWaypointAirfield ? 1 : 0);
  {
    // Without the blocker, setting the box from here would run the toggle handler, which calls
    // Show again while this call is still filling the fields.
    const QSignalBlocker quiet(utm_);
    utm_->setChecked(f.utm);
  }
  SetForm(f.utm);
  // In the degrees form the zone is emptied as well as disabled, so no old zone stays in view.
  zone_->setText(f.utm ? Q(f.zone) : QString());
  first_->setText(Q(f.utm ? f.easting : f.latitude));
  second_->setText(Q(f.utm ? f.northing : f.longitude));
}

// Changes captions and the enabled state only; the texts in the fields are left to Show. The
// second field keeps Alt+N in both forms.
void WaypointEditDialog::SetForm(bool utm) {
  zoneLabel_->setText("&Zone");
  firstLabel_->setText(utm ? "&Easting" : "&Latitude");
  secondLabel_->setText(utm ? "&Northing" : "Lo&ngitude");
  zone_->setEnabled(utm);
  zoneLabel_->setEnabled(utm);
}

// The check fills a local record, so a failed attempt leaves record_ as it was and the dialog
// open.
void WaypointEditDialog::accept() {
  Waypoint record;
  if (CheckWaypointFields(ui_, Typed(), record) != 0) return;
  record_ = record;
  QDialog::accept();
}

}  // namespace kx
