/*
 * Shows the figures of one flight and fills in seven best-distance results that a background
 * search works out while the dialog is open. The constructor lays out the texts the session
 * already has and starts the search as its last step. The search reports on its own thread, and
 * its progress and result are queued to the dialog, where ShowResults fills the labels. Both
 * reject and the destructor close the session, so the search does not outlive the widgets it
 * reports to.
 */
#include "ui/qt/statistics_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/flight_statistics.h"
#include "state/app_state.h"

namespace kx {

namespace {

// The description holds up to 8000 characters with its terminator.
constexpr int kDescriptionMax = 7999;

// The name identifies the label for lookups from outside; the text can be marked with the mouse
// for copying.
QLabel* Value(const std::string& text, const char* name) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A form row has a single field, so two values are wrapped in one widget. The margins are zero to
// keep them level with the single values, and the stretch at the end holds them to the left.
QWidget* Pair(QLabel* a, QLabel* b) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(a);
  row->addSpacing(a->fontMetrics().averageCharWidth() * 3);
  row->addWidget(b);
  row->addStretch(1);
  return w;
}

}  // namespace

// The state and the session are kept by reference and must outlive the dialog. The watch function
// is copied into the progress callback and may be empty.
FlightStatisticsDialog::FlightStatisticsDialog(AppState& state, FlightStatisticsSession& session, QWidget* parent,
                                               std::function<void(std::string_view)> watch)
    : QDialog(parent), state_(state), session_(session) {
  setWindowTitle("Flight statistics");
  const FlightStatisticsTexts& t = session.Texts();
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow("Date (UTC)", Value(t.date, "Date"));
  form->addRow("Start / Finish (UTC)", Pair(Value(t.start, "Start"), Value(t.finish, "Finish")));
  form->addRow("Duration (hh:mm:ss)", Value(t.duration, "Duration"));
  form->addRow("Max./ min. height", Pair(Value(t.maxHeight, "MaxHeight"), Value(t.minHeight, "MinHeight")));
  form->addRow("Max. mean/top speed", Pair(Value(t.meanSpeed, "MeanSpeed"), Value(t.topSpeed, "TopSpeed")));
  form->addRow("Total distance", Value(t.totalDistance, "TotalDistance"));
  static const char* const kResultLabels[7] = {
      "Greatest dist. between any two points", "Greatest distance using 3 points",
      "Greatest distance using 4 points",      "Greatest distance using 5 points",
      "Greatest out-and-return",               "Greatest triangle",
      "Greatest FAI triangle"};
  // These names, the labels above and the texts in ShowResults are matched by position alone, so a
  // change of order has to be made in all three.
  static const char* const kResultNames[7] = {"Open", "ThreePoints", "FourPoints", "FivePoints",
                                              "OutAndReturn", "Triangle", "Fai"};
  for (int i = 0; i < 7; ++i) {
    results_[i] = Value("", kResultNames[i]);
    form->addRow(kResultLabels[i], results_[i]);
  }
  layout->addLayout(form);
  status_ = new QLabel;
  status_->setObjectName("SearchStatus");
  layout->addWidget(status_);
  auto* describe = new QLabel("&Log description (max. 8000 chars.):");
  description_ = new QPlainTextEdit;
  description_->setObjectName("Description");
  describe->setBuddy(description_);
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = description_->toPlainText();
    // Setting the shortened text emits textChanged again, inside this call. With 8010 characters
    // the first pass cuts to 7999; the nested one finds 7999 > 7999 false and stops there.
    if (text.size() > kDescriptionMax) {
      description_->setPlainText(text.left(kDescriptionMax));
      // Replacing the text puts the cursor at the start, so it is moved to the end for typing to
      // go on.
      description_->moveCursor(QTextCursor::End);
    }
  });
  layout->addWidget(describe);
  layout->addWidget(description_, 1);
  auto* buttons = new QHBoxLayout;
  auto* halt = new QPushButton("&Halt computation");
  halt->setObjectName("Halt");
  auto* save = new QPushButton("&Save");
  save->setObjectName("Save");
  auto* exit = new QPushButton("E&xit");
  exit->setObjectName("Exit");
  connect(halt, &QPushButton::clicked, this, &FlightStatisticsDialog::Halt);
  connect(save, &QPushButton::clicked, this, &FlightStatisticsDialog::Save);
  connect(exit, &QPushButton::clicked, this, &FlightStatisticsDialog::reject);
  buttons->addWidget(halt);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(exit);
  layout->addLayout(buttons);

  // The search reports from its own thread; its texts are shown from here.
  session_.StartSearch(
      [this, watch](std::string_view text) {
        // Called directly on the thread that reports, before the text is queued for the dialog, so
        // watch must not touch widgets.
        if (watch) watch(text);
        const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // The dialog is the receiver, so a text still queued when it is destroyed is dropped.
        QMetaObject::invokeMethod(this, [this, q] { status_->setText(q); }, Qt::QueuedConnection);
      },
      [this](int result) {
        QMetaObject::invokeMethod(this, [this, result] { ShowResults(result); }, Qt::QueuedConnection);
      });
}

// After an exit through reject this is a second Close, so Close has to accept being called again.
FlightStatisticsDialog::~FlightStatisticsDialog() { session_.Close(); }

void FlightStatisticsDialog::ShowResults(int result) {
  // Any result but zero is reported as lack of memory, and the seven labels stay empty.
  if (result != 0) {
    state_.ui.ShowError("Memory allocation error", "Analysing track");
    return;
  }
  // A search that ended without finishing has no results to show, so the labels keep their empty
  // texts.
  if (!session_.Finished()) return;
  const TripTexts r = session_.Results();
  const std::string* texts[7] = {&r.open, &r.threePoints, &r.fourPoints, &r.fivePoints,
                                 &r.outAndReturn, &r.triangle, &r.fai};
  for (int i = 0; i < 7; ++i) results_[i]->setText(QString::fromStdString(*texts[i]));
}

// An empty text from the session means there is nothing to report, and the status line keeps what
// it shows.
void FlightStatisticsDialog::Halt() {
  const std::string text = session_.Halt();
  if (!text.empty()) status_->setText(QString::fromStdString(text));
}

// Hands over the description as UTF-8 and leaves the dialog open.
void FlightStatisticsDialog::Save() { session_.Save(description_->toPlainText().toStdString()); }

// The Exit button, Escape and closing the window all arrive here.
void FlightStatisticsDialog::reject() {
  // The worker reads the record this dialog's session owns: it ends first.
  session_.Close();
  QDialog::reject();
}

}  // namespace kx
