// The track analysis dialogs of the Misc menu: the loop flight gap, the
// track rotation and the OLC statistics. Their checks and messages come
// from the shell; these windows collect the fields and show the answers.
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/analysis_dialogs.h"
#include "shell/command_table.h"
#include "shell/olc_statistics.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_analysis_olc.h"
#include "ui/qt/dlg_analysis_score.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

// Shell texts are UTF-8. The size is passed along, so a zero byte inside the text does not cut it
// short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* Text(const char* text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

// Only Cancel is wired here. Each caller connects accepted itself, because OK must check the
// fields first and may have to keep the dialog open.
QDialogButtonBox* OkCancel(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

void RunLoopGapDialog(DialogContext& c) {
  AppState& state = c.state;
  QDialog dialog(&c.window);
  dialog.setWindowTitle(kLoopGapTitle);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(Text("Set the maximum allowable loop flight gap distance in meters, e.g. 2 x 400m = 800m."));
  layout->addWidget(
      Text("Setting the value to zero disables the out-and-return and triangle optimisation calculation."));
  auto* field = new QLineEdit(Q(LoopFlightGapText(state.settings)));
  field->setObjectName("Gap");
  layout->addWidget(field);
  QDialogButtonBox* buttons = OkCancel(dialog);
  layout->addWidget(buttons);
  // The slot captures this function's locals by reference. That holds because exec() blocks below,
  // so they live as long as the dialog can emit.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const std::string message = ApplyLoopFlightGap(field->text().toStdString(), state.settings);
    if (message.empty()) {
      dialog.accept();
      return;
    }
    state.ui.ShowError(message, kLoopGapCaption);
    // The refused text is replaced by the gap the settings hold now. The rotation dialog does the
    // opposite and leaves the typed texts standing.
    field->setText(Q(LoopFlightGapText(state.settings)));
    field->setFocus();
  });
  dialog.exec();
}

// The dialog of the rotation vector; true when a new vector was stored.
bool RunRotationVectorDialog(DialogContext& c) {
  AppState& state = c.state;
  QDialog dialog(&c.window);
  dialog.setWindowTitle("Rotate Track");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(
      Text("Select the vector determined by the start and end positions. This vector is rotated so that the "
           "start position is placed at latitude 0, longitude 0. The vector is then rotated so that it is "
           "placed along the equator and with direction eastwards."));
  layout->addWidget(Text("The selected track is then moved using the same rotation constants."));
  // The fields open with the vector kept in the window's memory, the one OK writes below, so the
  // last accepted vector comes up again the next time.
  const RotationFields shown = RotationFieldTexts(c.window.Memory().rotation);
  const auto field = [](const char* name, const std::string& text) {
    auto* edit = new QLineEdit(Q(text));
    edit->setObjectName(name);
    // The limit also cuts a text that is already in the field, not only later typing.
    edit->setMaxLength(static_cast<int>(kRotationFieldMax));
    return edit;
  };
  QLineEdit* startLat = field("StartLat", shown.startLat);
  QLineEdit* startLon = field("StartLon", shown.startLon);
  QLineEdit* endLat = field("EndLat", shown.endLat);
  QLineEdit* endLon = field("EndLon", shown.endLon);
  const auto position = [](const char* title, QLineEdit* lat, QLineEdit* lon) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    auto* latLabel = new QLabel("lat.");
    latLabel->setBuddy(lat);
    auto* lonLabel = new QLabel("lon.");
    lonLabel->setBuddy(lon);
    grid->addWidget(latLabel, 0, 0);
    grid->addWidget(lat, 0, 1);
    grid->addWidget(lonLabel, 1, 0);
    grid->addWidget(lon, 1, 1);
    return box;
  };
  layout->addWidget(position("Start position", startLat, startLon));
  layout->addWidget(position("End position", endLat, endLon));
  auto* formats = new QGroupBox("Formats:");
  auto* formatLines = new QVBoxLayout(formats);
  for (const char* line : {"N/S/E/W or +/-", "DDD.dddddd", "DDD MM.mmm", "DDD MM SS.ss"}) {
    formatLines->addWidget(new QLabel(line));
  }
  layout->addWidget(formats);
  QDialogButtonBox* buttons = OkCancel(dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // All four texts are read together into a local vector. The window's memory changes only once
    // they all read well, so a bad field cannot leave a half-new vector behind.
    const RotationFields typed{startLat->text().toStdString(), startLon->text().toStdString(),
                               endLat->text().toStdString(), endLon->text().toStdString()};
    RotationVector v;
    // The typed texts stay for correcting.
    if (const std::string m = ReadRotationFields(typed, &v); !m.empty()) {
      state.ui.ShowError(m, kDecodePositionCaption);
      return;
    }
    c.window.Memory().rotation = v;
    dialog.accept();
  });
  return dialog.exec() == QDialog::Accepted;
}

// Rotates the selected track in three steps: Begin checks the selection and is given the vector of
// points to fill, the dialog asks for the rotation, and Finish takes the points over. A refusal or
// Cancel returns before Finish, and the local points are simply dropped.
void RunRotateTrack(DialogContext& c) {
  std::vector<TrackPoint> copy;
  if (!BeginTrackRotation(c.state, c.window.SelectedRows(), &copy)) return;
  if (!RunRotationVectorDialog(c)) return;
  // The vector comes from the window's memory, where the dialog's OK has just stored it. The
  // dialog itself returns only whether that happened.
  FinishTrackRotation(c.state, c.window.Memory().rotation, std::move(copy));
  // The view is loaded again only on this path, after Finish has run.
  c.window.LoadView();
}

void RunScoreFlight(DialogContext& c) {
  // The check comes before the dialog is built, so a refused command opens no window.
  if (!CanScoreFlight(c.state)) return;
  ScoreFlightDialog dialog(c, &c.window);
  dialog.exec();
}

// Serves both OLC commands: igcBuffer is true for the IGC buffer and false for the selected rows.
// The session is declared outside the dialog's block, so the dialog, which keeps a reference to
// it, is destroyed first.
void RunOlcStatistics(DialogContext& c, bool igcBuffer) {
  if (!CanShowOlcStatistics(c.state, igcBuffer)) return;
  OlcStatisticsSession session(c.state);
  if (session.Open(igcBuffer, c.window.SelectedRows())) {
    OlcStatisticsDialog dialog(c.state, session, &c.window);
    // The constructor has already tried to start the search. If that failed the dialog is never
    // shown, but its destructor still closes the session.
    if (dialog.Started()) dialog.exec();
  }
  // Close must bear being called again: after Exit it has run in reject() and in the dialog's
  // destructor before this call. It also runs when Open returned false.
  session.Close();
}

}  // namespace

// Keep these ids in step with the switch in RunAnalysisDialog. An id listed only here would be
// claimed by this group and then do nothing.
bool HasAnalysisDialog(int commandId) {
  switch (commandId) {
    case cmd::kSetLoopFlightGap:
    case cmd::kRotateTrack:
    case cmd::kOlcIgcBuffer:
    case cmd::kOlcSelected:
    case cmd::kScoreFlight:
      return true;
    default:
      return false;
  }
}

void RunAnalysisDialog(int commandId, DialogContext& context) {
  switch (commandId) {
    case cmd::kSetLoopFlightGap:
      RunLoopGapDialog(context);
      break;
    case cmd::kRotateTrack:
      RunRotateTrack(context);
      break;
    case cmd::kOlcIgcBuffer:
      RunOlcStatistics(context, true);
      break;
    case cmd::kOlcSelected:
      RunOlcStatistics(context, false);
      break;
    case cmd::kScoreFlight:
      RunScoreFlight(context);
      break;
    default:
      break;
  }
}

}  // namespace kx
