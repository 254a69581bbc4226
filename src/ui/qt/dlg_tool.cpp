/*
 * Holds the dialogs for coordinate conversion, distance, port choice and csv parameters, together
 * with the switch that runs them and the self test. RunToolDialog gathers what a dialog needs from
 * the application state and the main window, then runs it until it is closed. The dialogs
 * themselves hold little logic: they pass widget texts to conversion and checking functions, then
 * show either the result or the error that comes back. Settings change only through OK, while the
 * distance tool's positions and coordinate form live in an object owned by the main window and so
 * outlast its dialog.
 */
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/serial_link.h"
#include "shell/command_table.h"
#include "shell/tool_self_test.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_tool_dialogs.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

QLineEdit* Field(const char* name, int maxLength) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  return e;
}

// With autoDefault off, Enter in a text field presses none of these buttons; a dialog built only
// from them has no default button.
QPushButton* Button(const char* text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QLabel* Buddy(const char* text, QWidget* buddy) {
  auto* l = new QLabel(text);
  l->setBuddy(buddy);
  return l;
}

// Returns void so that a handler can report an error and leave in one statement, as in "return
// Show(state_, *r.error);".
void Show(AppState& state, const ToolError& e) { state.ui.ShowError(e.text, e.caption); }

// What the distance tool keeps while the program runs: owned by the window,
// so it lasts as long as the program and no longer.
class DistanceToolHolder final : public QObject {
 public:
  // DistanceToolOf finds the object by this name, so the two strings must change together. The
  // class has no Q_OBJECT, so findChild cannot tell it from a plain QObject: no other direct child
  // of the window may carry the name.
  explicit DistanceToolHolder(QObject* parent) : QObject(parent) { setObjectName("DistanceToolState"); }
  DistanceToolState tool;
};

// Makes the holder on first use and finds the same one on later calls. The window is its parent
// and deletes it, so the returned reference is good for as long as the window exists.
DistanceToolState& DistanceToolOf(MainWindow& window) {
  auto* holder = window.findChild<DistanceToolHolder*>("DistanceToolState", Qt::FindDirectChildrenOnly);
  if (!holder) holder = new DistanceToolHolder(&window);
  return holder->tool;
}

}  // namespace

// Coordinate conversion

CoordinateConversionDialog::CoordinateConversionDialog(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
  setWindowTitle("Coordinate conversion");
  constexpr int kMax = 80;
  zone_ = Field("Zone", kMax);
  easting_ = Field("Easting", kMax);
  northing_ = Field("Northing", kMax);
  latitude_ = Field("Latitude", kMax);
  longitude_ = Field("Longitude", kMax);
  auto* toDegrees = Button("To &degrees", "ToDegrees");
  auto* toUtm = Button("To &UTM/UPS", "ToUtm");
  auto* exit = Button("E&xit", "Exit");

  auto* layout = new QVBoxLayout(this);
  auto* utm = new QFormLayout;
  // The Alt letters must stay distinct over both halves of the window and the buttons: Z, E, N and
  // D above, A, O and U below, X for Exit.
  utm->addRow(Buddy("&Zone", zone_), zone_);
  utm->addRow(Buddy("&Easting", easting_), easting_);
  utm->addRow(Buddy("&Northing", northing_), northing_);
  utm->addRow(QString(), toDegrees);
  layout->addLayout(utm);
  auto* geo = new QFormLayout;
  geo->addRow(Buddy("L&atitude (N/S)", latitude_), latitude_);
  geo->addRow(Buddy("L&ongitude (E/W)", longitude_), longitude_);
  geo->addRow(QString(), toUtm);
  layout->addLayout(geo);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("NOTE:  Only WGS84 is supported"));
  bottom->addStretch(1);
  bottom->addWidget(exit);
  layout->addLayout(bottom);

  connect(toDegrees, &QPushButton::clicked, this, &CoordinateConversionDialog::ToDegrees);
  connect(toUtm, &QPushButton::clicked, this, &CoordinateConversionDialog::ToUtm);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the UTM fields and writes the degree fields. After an error the degree fields keep their
// earlier text.
void CoordinateConversionDialog::ToDegrees() {
  const DegreesOrError r = ConvertUtmTextToDegrees(S(zone_), S(easting_), S(northing_));
  if (r.error) return Show(state_, *r.error);
  latitude_->setText(Q(r.texts.latitude));
  longitude_->setText(Q(r.texts.longitude));
}

// The zone field is input as well as output: its present text goes into the conversion with the
// degrees, and the resulting zone replaces it.
void CoordinateConversionDialog::ToUtm() {
  const UtmOrError r = ConvertDegreesTextToUtm(S(latitude_), S(longitude_), S(zone_));
  if (r.error) return Show(state_, *r.error);
  zone_->setText(Q(r.texts.zone));
  easting_->setText(Q(r.texts.easting));
  northing_->setText(Q(r.texts.northing));
}

// Calculate distance

CalculateDistanceDialog::CalculateDistanceDialog(AppState& state, DistanceToolState& tool,
                                                 std::vector<DistanceWaypoint> waypoints,
                                                 const std::vector<LatLonSemi>& selectedTrackPoints, QWidget* parent)
    : QDialog(parent), state_(state), tool_(tool), waypoints_(std::move(waypoints)) {
  setWindowTitle("Calculate distance");
  auto* layout = new QVBoxLayout(this);
  auto* ends = new QHBoxLayout;
  ends->addWidget(BuildEnd("&From", "From", from_));
  ends->addWidget(BuildEnd("&To", "To", to_));
  layout->addLayout(ends);

  utm_ = new QCheckBox("&UTM");
  utm_->setObjectName("Utm");
  // Set from the remembered form before the toggled signal is connected, so ToggleUtm does not run
  // on a half-built dialog.
  utm_->setChecked(tool_.utm);
  layout->addWidget(utm_);

  distance_ = new QLineEdit;
  distance_->setObjectName("Distance");
  distance_->setReadOnly(true);
  fai_ = new QLineEdit;
  fai_->setObjectName("Fai");
  fai_->setReadOnly(true);
  auto* results = new QFormLayout;
  results->addRow("Distance (m):", distance_);
  results->addRow(Buddy("&FAI:", fai_), fai_);
  layout->addLayout(results);

  auto* buttons = new QHBoxLayout;
  auto* calculate = Button("&Calculate", "Calculate");
  auto* exit = Button("E&xit", "Exit");
  buttons->addStretch(1);
  buttons->addWidget(calculate);
  buttons->addWidget(exit);
  layout->addLayout(buttons);

  SetLabels();
  // Kept in the same order as waypoints_ and the two lists, so one row number means the same
  // waypoint in all of them.
  std::vector<LatLonSemi> positions;
  for (const DistanceWaypoint& w : waypoints_) {
    from_.list->addItem(Q(w.identifier));
    to_.list->addItem(Q(w.identifier));
    positions.push_back(w.position);
  }
  // Adding the first item to an empty combo makes row 0 current, so the comment shown at the start
  // is that of the first waypoint. With no waypoints front() would be undefined, hence the check.
  if (!waypoints_.empty()) {
    from_.comment->setText(Q(waypoints_.front().comment));
    to_.comment->setText(Q(waypoints_.front().comment));
  }
  // The order matters: the tool state goes through ChooseDistanceEnds, ShowEnds writes its two
  // positions as text, and Compute reads that text.
  ChooseDistanceEnds(tool_, positions, selectedTrackPoints);
  ShowEnds();
  Compute();

  // QComboBox sends activated even when the current row is picked again, so choosing the same
  // waypoint puts its position back over edited text.
  connect(from_.list, &QComboBox::activated, this, [this](int row) { Choose(true, row); });
  connect(to_.list, &QComboBox::activated, this, [this](int row) { Choose(false, row); });
  connect(utm_, &QCheckBox::toggled, this, &CalculateDistanceDialog::ToggleUtm);
  connect(calculate, &QPushButton::clicked, this, &CalculateDistanceDialog::Compute);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

// Makes one end's widgets, stores their pointers in end and returns the box that holds them, which
// the caller must put into a layout. The prefix keeps the object names of the two ends apart:
// "From" gives "FromList" and "FromZone", "To" gives "ToList" and "ToZone".
QWidget* CalculateDistanceDialog::BuildEnd(const char* title, const char* prefix, End& end) {
  constexpr int kMax = 40;
  const std::string p = prefix;
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  end.list = new QComboBox;
  end.list->setObjectName(Q(p + "List"));
  end.comment = new QLabel;
  end.comment->setObjectName(Q(p + "Comment"));
  end.zone = Field((p + "Zone").c_str(), kMax);
  end.first = Field((p + "First").c_str(), kMax);
  end.second = Field((p + "Second").c_str(), kMax);
  // The three captions start empty, because they depend on the coordinate form; SetLabels fills
  // them in once both ends exist.
  end.zoneLabel = Buddy("", end.zone);
  end.firstLabel = Buddy("", end.first);
  end.secondLabel = Buddy("", end.second);
  end.zoneLabel->setObjectName(Q(p + "ZoneLabel"));
  end.firstLabel->setObjectName(Q(p + "FirstLabel"));
  end.secondLabel->setObjectName(Q(p + "SecondLabel"));
  grid->addWidget(Buddy(title, end.list), 0, 0);
  grid->addWidget(end.list, 0, 1);
  grid->addWidget(end.comment, 1, 1);
  grid->addWidget(end.zoneLabel, 2, 0);
  grid->addWidget(end.zone, 2, 1);
  grid->addWidget(end.firstLabel, 3, 0);
  grid->addWidget(end.first, 3, 1);
  grid->addWidget(end.secondLabel, 4, 0);
  grid->addWidget(end.second, 4, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

// Dereferences the widgets of both ends, so BuildEnd must have run for each of them first.
void CalculateDistanceDialog::SetLabels() {
  for (End* e : {&from_, &to_}) {
    e->zoneLabel->setText(tool_.utm ? "&Zone" : "");
    e->firstLabel->setText(tool_.utm ? "&Easting" : "&Latitude");
    e->secondLabel->setText(tool_.utm ? "&Northing" : "Lo&ngitude");
    e->zone->setEnabled(tool_.utm);
  }
}

void CalculateDistanceDialog::ShowEnd(const End& end, LatLonSemi position) {
  const DistanceEndTexts t = ShowDistanceEnd(position, tool_.utm);
  // In the degrees form the zone field is disabled but keeps its old text; Texts still passes it
  // on, along with the flag that tells which form applies.
  if (tool_.utm) end.zone->setText(Q(t.zone));
  end.first->setText(Q(t.first));
  end.second->setText(Q(t.second));
}

void CalculateDistanceDialog::ShowEnds() {
  ShowEnd(from_, tool_.from);
  ShowEnd(to_, tool_.to);
}

void CalculateDistanceDialog::Choose(bool from, int row) {
  // Guards the index into waypoints_: with three waypoints, rows 0 to 2 pass, while -1 and 3 are
  // ignored.
  if (row < 0 || row >= static_cast<int>(waypoints_.size())) return;
  const DistanceWaypoint& w = waypoints_[static_cast<std::size_t>(row)];
  End& end = from ? from_ : to_;
  (from ? tool_.from : tool_.to) = w.position;
  end.comment->setText(Q(w.comment));
  // The text has to be in place before Compute, which works from the fields and not from tool_.
  ShowEnd(end, w.position);
  Compute();
}

// Both ends are written anew from the positions in tool_, not converted from the text on the
// screen, so coordinates edited by hand do not carry over to the other form.
void CalculateDistanceDialog::ToggleUtm(bool on) {
  // Set first, since SetLabels, ShowEnd and Compute all read the form from here. It also decides
  // the form in which the dialog opens next time.
  tool_.utm = on;
  SetLabels();
  for (End* e : {&from_, &to_}) {
    e->first->clear();
    e->second->clear();
  }
  ShowEnds();
  Compute();
}

DistanceEndTexts CalculateDistanceDialog::Texts(const End& end) { return {S(end.zone), S(end.first), S(end.second)}; }

// Works from the texts on the screen, so coordinates typed by hand count, but they are not stored
// in tool_. After an error the previous distance and FAI texts stay as they were.
void CalculateDistanceDialog::Compute() {
  const DistanceOrError r = ComputeDistanceFromTexts(Texts(from_), Texts(to_), tool_.utm);
  if (r.error) return Show(state_, *r.error);
  distance_->setText(Q(r.distance));
  fai_->setText(Q(r.fai));
}

// Set COM port

SetComPortDialog::SetComPortDialog(AppState& state, const PortListRows& rows, std::function<void()> changed,
                                   QWidget* parent)
    : QDialog(parent), state_(state), changed_(std::move(changed)) {
  setWindowTitle("Set COM port");
  list_ = new QComboBox;
  list_->setObjectName("PortList");
  for (const std::string& name : rows.names) list_->addItem(Q(name));
  // With no names the index is -1, which Ok turns into an empty listed name.
  list_->setCurrentIndex(rows.names.empty() ? -1 : rows.selected);
  // Room for a device path as well as a port number.
  user_ = Field("UserSelect", 80);
  auto* form = new QFormLayout;
  form->addRow(Buddy("Select from Registry", list_), list_);
  form->addRow(Buddy("User select", user_), user_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &SetComPortDialog::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Hands over both the typed and the listed name and leaves the choice between them to
// ChoosePortName. The settings are touched only when that gives no error.
void SetComPortDialog::Ok() {
  const std::string listed = list_->currentIndex() >= 0 ? list_->currentText().toStdString() : std::string();
  const PortOrError r = ChoosePortName(S(user_), listed);
  if (r.error) {
    Show(state_, *r.error);
    // Only a missing row ends the dialog; a bad number is corrected here.
    if (S(user_).empty()) reject();
    return;
  }
  // Choosing the port already in use closes the dialog without writing the setting or calling
  // changed_.
  if (r.name != state_.settings.PortName) {
    state_.settings.PortName = r.name;
    // An empty std::function throws when called, so a caller that needs no notice may pass one.
    if (changed_) changed_();
  }
  accept();
}

// Set .csv parameters

CsvParametersDialog::CsvParametersDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setWindowTitle("Set additional csv parameters");
  auto check = [](const char* text, const char* name) {
    auto* c = new QCheckBox(text);
    c->setObjectName(name);
    return c;
  };
  absTime_ = check("Time (dd/mm/yyyy hh:mm:ss)", "AbsTime");
  relTime_ = check("Elapsed time", "RelTime");
  relDist_ = check("Distance from start", "RelDist");
  accDist_ = check("Accumulated distance (km)", "AccDist");
  units400_ = check("400 degrees", "Units400");
  speed_ = Field("Speed", 15);
  vario_ = Field("Vario", 15);
  bearing_ = Field("Bearing", 15);

  // Fills the widgets from the present settings, so OK without an edit hands the same choices back
  // to ApplyCsvParameters.
  const CsvParameterTexts t = CsvParametersOf(state.settings);
  absTime_->setChecked(t.absTime);
  relTime_->setChecked(t.relTime);
  relDist_->setChecked(t.relDist);
  accDist_->setChecked(t.accDist);
  units400_->setChecked(t.units400);
  speed_->setText(Q(t.speed));
  vario_->setText(Q(t.vario));
  bearing_->setText(Q(t.bearing));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select parameter(s)."));
  for (QCheckBox* c : {absTime_, relTime_, relDist_, accDist_}) layout->addWidget(c);
  layout->addWidget(new QLabel("To omit use blank or 0."));
  auto* form = new QFormLayout;
  form->addRow(Buddy("Speed last N seconds (km/h)", speed_), speed_);
  form->addRow(Buddy("Climb last N seconds (m/s)", vario_), vario_);
  form->addRow(Buddy("Bearing last N seconds", bearing_), bearing_);
  layout->addLayout(form);
  layout->addWidget(units400_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CsvParametersDialog::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Gathers all the widgets into one set and applies it in a single call. On an error the dialog
// stays open with the typed values, ready to be corrected.
void CsvParametersDialog::Ok() {
  CsvParameterTexts t;
  t.absTime = absTime_->isChecked();
  t.relTime = relTime_->isChecked();
  t.relDist = relDist_->isChecked();
  t.accDist = accDist_->isChecked();
  t.units400 = units400_->isChecked();
  t.speed = S(speed_);
  t.vario = S(vario_);
  t.bearing = S(bearing_);
  if (const auto error = ApplyCsvParameters(t, state_.settings)) return Show(state_, *error);
  accept();
}

// The group

bool HasToolDialog(int id) {
  // Keep these cases in step with RunToolDialog: an id listed only here would reach its default
  // branch and do nothing.
  switch (id) {
    case cmd::kConvertPosition:
    case cmd::kCalculateDistance:
    case cmd::kSetComPort:
    case cmd::kHelpTest:
    case cmd::kCsvParameters:
      return true;
    default:
      return false;
  }
}

// Each dialog is a local object and exec returns only after it has closed, so the references to
// state and window that it holds stay good throughout.
void RunToolDialog(int id, DialogContext& context) {
  AppState& state = context.state;
  MainWindow& window = context.window;
  switch (id) {
    case cmd::kConvertPosition: {
      CoordinateConversionDialog dialog(state, &window);
      dialog.exec();
      break;
    }
    case cmd::kCalculateDistance: {
      std::vector<DistanceWaypoint> waypoints;
      waypoints.reserve(state.waypoints.size());
      for (const Waypoint& w : state.waypoints)
        waypoints.push_back({w.identifier, w.comment, {w.latitude, w.longitude}});
      std::vector<LatLonSemi> selected;
      // The selected rows serve as track indices, which is right only while the tracklog is in
      // view. In another view, or with an empty track, the list stays empty.
      if (state.viewMode == kViewTracklog && !state.track.empty()) {
        for (const int row : window.SelectedRows()) {
          // Skips a row that has no point behind it: with 10 points the last one used is row 9.
          // The sign is tested first, because the cast would turn -1 into a huge number.
          if (row < 0 || static_cast<std::size_t>(row) >= state.track.count()) continue;
          const TrackPoint& p = state.track.points[static_cast<std::size_t>(row)];
          selected.push_back({p.latitude, p.longitude});
        }
      }
      // The waypoints are moved into the dialog, so the local vector must not be used after this
      // line.
      CalculateDistanceDialog dialog(state, DistanceToolOf(window), std::move(waypoints), selected, &window);
      dialog.exec();
      break;
    }
    case cmd::kSetComPort: {
      std::vector<std::string> found;
      for (const SerialPortEntry& e : EnumerateSerialPorts()) found.push_back(e.name);
      const PortListRows rows = PortRows(found, state.settings.PortName);
      // The message comes before the dialog opens, so the person knows why the list is short.
      if (rows.fallback) state.ui.ShowError("Error reading the registry, only COM1 is possible.", kSelectPortCaption);
      // The title is refreshed through this callback, which Ok calls only when the port name has
      // really changed.
      SetComPortDialog dialog(state, rows, [&window] { window.RefreshTitle(); }, &window);
      dialog.exec();
      break;
    }
    case cmd::kCsvParameters: {
      CsvParametersDialog dialog(state, &window);
      dialog.exec();
      break;
    }
    case cmd::kHelpTest: {
      const std::string path = SelfTestFilePath();
      std::string summary;
      // The work captures path and summary by reference, and summary is read on the next line, so
      // this relies on RunInBackground returning only when the work is done.
      window.RunInBackground("LZW compression", [&](BackgroundWork&) { RunSelfTest(state.ui, path, &summary); });
      // An empty summary leaves the status line as it was.
      if (!summary.empty()) state.ui.SetStatusLine(summary);
      break;
    }
    default:
      break;
  }
}

}  // namespace kx
