/*
 * Shows a competition mode session and turns clicks into calls on it. The pilot list and time
 * buttons work on the session directly, so Cancel does not take them back, while the check box
 * reaches it only through OK. RunCompetitionModeDialog owns the session and finishes it after the
 * dialog.
 */
#include "ui/qt/dlg_competition_mode.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* ReadOnlyField(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

CompetitionModeDialog::CompetitionModeDialog(CompetitionModeSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle("Competition Mode");
  auto* layout = new QVBoxLayout(this);
  mode_ = new QCheckBox("Competition &mode enabled");
  mode_->setObjectName("CompetitionMode");
  mode_->setChecked(session_.ModeOnOpen());
  layout->addWidget(mode_);

  auto* grid = new QGridLayout;
  auto* read = new QPushButton("&Read pilot list");
  read->setObjectName("ReadPilotList");
  read->setAutoDefault(false);
  pilots_ = ReadOnlyField("Pilots");
  grid->addWidget(read, 0, 0);
  grid->addWidget(pilots_, 0, 1);
  auto* time = new QPushButton("&Set comp. time");
  time->setObjectName("SetCompTime");
  time->setAutoDefault(false);
  start_ = ReadOnlyField("StartTime");
  stop_ = ReadOnlyField("StopTime");
  grid->addWidget(time, 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(stop_, 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  // Needs start_ and stop_ to exist already. The pilot field has no such first fill and stays
  // empty until a list is read.
  ShowTimes();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The session gets the check box before accept() lets exec() return, so Finish already sees
    // the new mode.
    session_.Accept(mode_->isChecked());
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(read, &QPushButton::clicked, this, &CompetitionModeDialog::ReadPilotList);
  connect(time, &QPushButton::clicked, this, &CompetitionModeDialog::SetCompetitionTime);
  layout->addWidget(buttons);
}

void CompetitionModeDialog::ReadPilotList() {
  // Without a count the field keeps what it showed before.
  if (const auto count = session_.ReadPilotList()) pilots_->setText(Q(*count));
}

void CompetitionModeDialog::SetCompetitionTime() {
  if (session_.SetCompetitionTime()) ShowTimes();
}

void CompetitionModeDialog::ShowTimes() {
  start_->setText(Q(session_.StartText()));
  stop_->setText(Q(session_.StopText()));
}

void RunCompetitionModeDialog(AppState& state, DesktopWindow& window, QWidget* parent) {
  // Declared before the dialog, which holds a reference to it, and so destroyed after it.
  CompetitionModeSession session(state);
  CompetitionModeDialog dialog(session, parent);
  dialog.exec();
  // Runs after Cancel too, because a list read or a new time window may have changed things the
  // window shows.
  session.Finish(window);
}

}  // namespace kx
