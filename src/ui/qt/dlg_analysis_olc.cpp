/*
 * Shows an OLC statistics session in a window and passes the buttons on to it. The constructor
 * builds all widgets, keeps pointers to the labels that change, and starts the search last. Each
 * report from the search queues a Refresh on the window's thread, which reads the session's whole
 * display again, while a timer fetches the progress text separately. Saving gathers the fields
 * with Typed and hands them to the session. The session belongs to the caller and must outlive the
 * window, which closes it both in reject() and in the destructor.
 */
#include "ui/qt/dlg_analysis_olc.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/olc_statistics.h"
#include "state/app_state.h"

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The object name lets findChild reach the label. Its text stays empty until something sets it,
// for most cells the first Refresh.
QLabel* Cell(const QString& name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLineEdit* Field(const char* name, const std::string& text, int maxLength) {
  auto* edit = new QLineEdit(Q(text));
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

// Each user field holds up to 80 characters.
constexpr int kUserFieldMax = 80;

}  // namespace

OlcStatisticsDialog::OlcStatisticsDialog(AppState& state, OlcStatisticsSession& session, QWidget* parent)
    : QDialog(parent), state_(state), session_(session) {
  setWindowTitle("OLC statistics");
  // The fields start from the session's data. After this the widgets hold the values, and the
  // session sees changes only when Save passes them on.
  const OlcUserData data = session.UserData();
  auto* layout = new QHBoxLayout(this);

  // The pilot's data.
  auto* left = new QVBoxLayout;
  auto* form = new QFormLayout;
  firstName_ = Field("FirstName", data.firstName, kUserFieldMax);
  lastName_ = Field("LastName", data.lastName, kUserFieldMax);
  birthDate_ = Field("BirthDate", data.birthDate, kUserFieldMax);
  gliderType_ = Field("GliderType", data.gliderType, kUserFieldMax);
  callSign_ = Field("CallSign", data.callSign, kUserFieldMax);
  startPlace_ = Field("StartPlace", data.startPlace, kUserFieldMax);
  flightNumber_ = Field("FlightNumber", data.flightNumber, 8);
  class_ = new QComboBox;
  class_->setObjectName("Class");
  for (const OlcClass& c : OlcClasses()) {
    // The class number travels as the row's item data, and Typed reads it back from there, so the
    // visible text can change freely. If no number matches, the combo box stays on its first row,
    // which Qt selects when the first item is added.
    class_->addItem(c.text, c.number);
    if (c.number == data.classNumber) class_->setCurrentIndex(class_->count() - 1);
  }
  region_ = new QComboBox;
  region_->setObjectName("Region");
  for (const OlcRegion& r : OlcRegions()) {
    region_->addItem(r.text, QString(r.code));
    // The row just added is the last one, so count() - 1 is its index: for the third region
    // count() is 3 and row 2 is chosen.
    if (data.regionCode == r.code) region_->setCurrentIndex(region_->count() - 1);
  }
  form->addRow("&First name", firstName_);
  form->addRow("&Last name", lastName_);
  form->addRow("&Birth date (DD.MM.YY)", birthDate_);
  form->addRow("&Class", class_);
  form->addRow("Glider &type", gliderType_);
  form->addRow("Call si&gn", callSign_);
  form->addRow("Start &place", startPlace_);
  form->addRow("&Region", region_);
  form->addRow("Flight n&umber", flightNumber_);
  left->addLayout(form);
  longName_ = new QCheckBox("Long file&name");
  longName_->setObjectName("LongFileName");
  longName_->setChecked(data.longFileName);
  addEnl_ = new QCheckBox("Add ENL from track depth");
  addEnl_->setObjectName("AddEnl");
  addEnl_->setChecked(data.addEnl);
  left->addWidget(longName_);
  left->addWidget(addEnl_);
  status_ = Cell("Status");
  progress_ = Cell("SearchProgress");
  progress_->setText(" ");
  best_ = Cell("BestResult");
  left->addWidget(status_);
  left->addWidget(progress_);
  left->addWidget(best_);
  left->addStretch(1);
  auto* buttons = new QHBoxLayout;
  auto* halt = new QPushButton("&Halt");
  halt->setObjectName("Halt");
  auto* save = new QPushButton("&Save");
  save->setObjectName("Save");
  auto* saveIgc = new QPushButton("&Save with IGC");
  saveIgc->setObjectName("SaveWithIgc");
  auto* exit = new QPushButton("E&xit");
  exit->setObjectName("Exit");
  for (QPushButton* b : {halt, save, saveIgc, exit}) {
    // Push buttons in a dialog are auto-default, so Enter in a text field could press one of them.
    // Here that could halt the search or save a claim.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(halt, &QPushButton::clicked, this, &OlcStatisticsDialog::Halt);
  connect(save, &QPushButton::clicked, this, [this] { Save(false); });
  connect(saveIgc, &QPushButton::clicked, this, [this] { Save(true); });
  connect(exit, &QPushButton::clicked, this, &OlcStatisticsDialog::reject);
  left->addLayout(buttons);
  layout->addLayout(left);

  // The results.
  auto* right = new QVBoxLayout;
  // Box fills the row vectors and label pointers passed to it, all of them members. Refresh writes
  // through every one without a null check, so each box must be built before Refresh can run.
  right->addWidget(Box("MAX. DISTANCE (Start point A, end point B)  (Not an OLC parameter)", "MaxDistance",
                       {"A", "B"}, maxRows_, {{"Distance", &maxKm_}}));
  right->addWidget(Box("MAX. DISTANCE (Start point A, turnpoints BCD, end point E)", "FreeDistance",
                       {"A", "B", "C", "D", "E"}, freeRows_, {{"Sum", &freeSum_}}));
  right->addWidget(Box("FREE TRIANGLE (Triangle ABC. Start point D, end point E)", "FreeTriangle",
                       {"A", "B", "C", "D", "E"}, triRows_,
                       {{"Sum", &triSum_}, {"Result", &triResult_}, {"Check:   DE=", &triGap_}, {"", &triGapPercent_}}));
  right->addWidget(Box("FAI TRIANGLE (Triangle ABC. Start point D, end point E)", "FaiTriangle",
                       {"A", "B", "C", "D", "E"}, faiRows_,
                       {{"Sum", &faiSum_},
                        {"Result", &faiResult_},
                        {"Check:  DE=", &faiGap_},
                        {"AB", &faiAb_},
                        {"BC", &faiBc_},
                        {"CA", &faiCa_}}));
  right->addWidget(Box("OUT-AND-RETURN (Start point A, end point C)  (Not an OLC parameter)", "OutAndReturn",
                       {"A", "B", "C"}, oarRows_, {{"Sum", &oarSum_}, {"Check:  AC=", &oarCheck_}}));
  layout->addLayout(right, 1);

  // The timer fires in the window's event loop, so the progress text is read on this thread even
  // though the search runs on another.
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, [this] { progress_->setText(Q(session_.ProgressText())); });
  timer_.start();

  // The search reports from its own thread; this window reads the session
  // on its own.
  QPointer<OlcStatisticsDialog> self(this);
  // The callback runs on the search thread and only queues a call, so Refresh itself runs on the
  // window's thread. A report that arrives while the constructor is still running waits for the
  // event loop. The pointer is tested again inside the queued call, because the window may have
  // gone in the meantime.
  started_ = session_.Start([self] {
    if (!self) return;
    QMetaObject::invokeMethod(self.data(), [self] {
      if (self) self->Refresh();
    }, Qt::QueuedConnection);
  });
}

// Covers a window destroyed without reject(), as when the search did not start and exec() was
// never called. The session has to be closed while the widgets and the timer still exist.
OlcStatisticsDialog::~OlcStatisticsDialog() {
  timer_.stop();
  session_.Close();
}

// Builds one result box as a grid: heads in row 0, letters in column 0, five cells beside each
// letter. Cell names join box, letter and column: for OutAndReturn, letter B and the last column
// give OutAndReturn_B_Leg at row 2, column 5. Rows are appended, so the vector should come in
// empty. The box has no parent until the caller adds it to a layout.
QWidget* OlcStatisticsDialog::Box(const char* title, const char* name, const std::vector<const char*>& letters,
                                  std::vector<RowCells>& rows,
                                  const std::vector<std::pair<const char*, QLabel**>>& extras) {
  auto* box = new QGroupBox(title);
  box->setObjectName(name);
  auto* grid = new QGridLayout(box);
  static const char* const kColumns[5] = {"Number", "Time", "Latitude", "Longitude", "Leg"};
  static const char* const kHeads[5] = {"Pos.", "Time", "Latitude", "Longitude", "km"};
  for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(kHeads[c]), 0, c + 1);
  int line = 1;
  for (const char* letter : letters) {
    RowCells r;
    grid->addWidget(new QLabel(letter), line, 0);
    for (int c = 0; c < 5; ++c) {
      r.cells[c] = Cell(QString("%1_%2_%3").arg(name, letter, kColumns[c]));
      grid->addWidget(r.cells[c], line, c + 1);
    }
    rows.push_back(r);
    ++line;
  }
  auto* extra = new QHBoxLayout;
  int k = 0;
  for (const auto& [label, cell] : extras) {
    // A caption with no characters adds no label, so its cell follows the one before directly. The
    // free triangle's percentage stands next to its DE gap this way.
    if (*label) extra->addWidget(new QLabel(label));
    *cell = Cell(QString("%1_Extra%2").arg(name).arg(k++));
    extra->addWidget(*cell);
  }
  extra->addStretch(1);
  // After the loop, line is the first free row, 6 for a box of five letters. The extras span all
  // six columns: the letter and the five cells.
  grid->addLayout(extra, line, 0, 1, 6);
  return box;
}

// Writes as many rows as both sides have. Rows beyond n keep their old text, and texts beyond the
// box's rows are ignored.
void OlcStatisticsDialog::Fill(std::vector<RowCells>& rows, const OlcRowTexts* texts, std::size_t n) {
  for (std::size_t i = 0; i < n && i < rows.size(); ++i) {
    const OlcRowTexts& t = texts[i];
    // This order must match kColumns in Box, since the cells are found by position alone.
    const std::string* values[5] = {&t.number, &t.time, &t.latitude, &t.longitude, &t.leg};
    for (int c = 0; c < 5; ++c) rows[i].cells[c]->setText(Q(*values[c]));
  }
}

// Takes one copy of the display and rewrites every result label from it. Nothing depends on the
// previous call, so several reports in a row need no particular handling.
void OlcStatisticsDialog::Refresh() {
  const OlcDisplay d = session_.Display();
  status_->setText(Q(d.status));
  best_->setText(Q(d.best));
  const OlcBoxTexts& b = d.boxes;
  Fill(maxRows_, b.maxDistance.data(), b.maxDistance.size());
  maxKm_->setText(Q(b.maxDistanceKm));
  Fill(freeRows_, b.freeDistance.data(), b.freeDistance.size());
  freeSum_->setText(Q(b.freeDistanceSum));
  Fill(triRows_, b.freeTriangle.rows.data(), b.freeTriangle.rows.size());
  triSum_->setText(Q(b.freeTriangle.sum));
  triResult_->setText(Q(b.freeTriangle.result));
  triGap_->setText(Q(b.freeTriangle.gap));
  // The free triangle shows only the first percentage. The FAI triangle below shows three, in the
  // order AB, BC, CA.
  triGapPercent_->setText(Q(b.freeTriangle.percents[0]));
  Fill(faiRows_, b.faiTriangle.rows.data(), b.faiTriangle.rows.size());
  faiSum_->setText(Q(b.faiTriangle.sum));
  faiResult_->setText(Q(b.faiTriangle.result));
  faiGap_->setText(Q(b.faiTriangle.gap));
  faiAb_->setText(Q(b.faiTriangle.percents[0]));
  faiBc_->setText(Q(b.faiTriangle.percents[1]));
  faiCa_->setText(Q(b.faiTriangle.percents[2]));
  Fill(oarRows_, b.outAndReturn.data(), b.outAndReturn.size());
  oarSum_->setText(Q(b.outAndReturnSum));
  oarCheck_->setText(Q(b.outAndReturnCheck));
}

// Collects the widgets without checking or trimming anything. Class and region come from the item
// data set in the constructor, not from the visible text.
OlcUserData OlcStatisticsDialog::Typed() const {
  OlcUserData d;
  d.firstName = firstName_->text().toStdString();
  d.lastName = lastName_->text().toStdString();
  d.birthDate = birthDate_->text().toStdString();
  // No row chosen reads as a number no class has: the check names it.
  d.classNumber = class_->currentIndex() >= 0 ? class_->currentData().toInt() : 0;
  d.gliderType = gliderType_->text().toStdString();
  d.callSign = callSign_->text().toStdString();
  d.startPlace = startPlace_->text().toStdString();
  d.regionCode = region_->currentIndex() >= 0 ? region_->currentData().toString().toStdString() : "?";
  d.flightNumber = flightNumber_->text().toStdString();
  d.longFileName = longName_->isChecked();
  d.addEnl = addEnl_->isChecked();
  return d;
}

// Unlike reject(), this leaves the session open and the timer running, so the results stay on
// screen and can still be saved.
void OlcStatisticsDialog::Halt() { session_.Halt(); }

void OlcStatisticsDialog::Save(bool withIgc) {
  const OlcUserData typed = Typed();
  // When the session does not save, the fields stay exactly as typed.
  if (!session_.Save(typed, withIgc)) return;
  // The field shows the birth date as the claim wrote it (two digits each).
  OlcUserData written = typed;
  // The check rewrites the birth date in the data it is given. The session received a const value,
  // so the check is repeated on a copy to get the written form back into the field.
  if (CheckOlcUserData(written).empty()) birthDate_->setText(Q(written.birthDate));
}

void OlcStatisticsDialog::reject() {
  // The worker reads the positions the session owns: it ends first.
  timer_.stop();
  session_.Close();
  // This ends exec() but does not destroy the window. The destructor follows when the caller's
  // block ends and closes the session a second time.
  QDialog::reject();
}

}  // namespace kx
