/*
 * Scores the track under a chosen rule set while the window stays responsive. StartScoring starts
 * the session and a 50 ms timer, and each tick Poll asks whether the search has ended. When it
 * has, Poll stops the timer, gives the buttons back and shows the result as text and on the track
 * view.
 */
#include "ui/qt/dlg_analysis_score.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QThread>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_graph_windows.h"
#include "ui/qt/main_window.h"

namespace kx {

ScoreFlightDialog::ScoreFlightDialog(DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context), session_(context.state) {
  setWindowTitle(kScoreFlightCaption);
  rules_ = new QComboBox;
  rules_->setObjectName("Rules");
  for (const ScoreRuleSet& r : ScoreRuleSets()) rules_->addItem(r.name, QString(r.id));
  score_ = new QPushButton("&Score");
  score_->setObjectName("Score");
  stop_ = new QPushButton("S&top");
  stop_->setObjectName("Stop");
  stop_->setEnabled(false);
  result_ = new QLabel("Choose the rules and Score.");
  result_->setObjectName("Result");
  result_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result_->setMinimumWidth(460);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Rules"));
  top->addWidget(rules_, 1);
  top->addWidget(score_);
  top->addWidget(stop_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(result_, 1);
  layout->addWidget(buttons);
  connect(score_, &QPushButton::clicked, this, [this] { StartScoring(); });
  connect(stop_, &QPushButton::clicked, this, [this] { session_.Stop(); });
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

void ScoreFlightDialog::StartScoring() {
  const ScoreRuleSet* rules = FindScoreRuleSet(rules_->currentData().toString().toStdString());
  // An unknown rule set or a refused start leaves the buttons as they were, ready for another try.
  if (!rules || !session_.Start(*rules)) return;
  score_->setEnabled(false);
  rules_->setEnabled(false);
  stop_->setEnabled(true);
  result_->setText("Scoring...");
  timer_.start();
}

void ScoreFlightDialog::Poll() {
  // False means there is nothing to collect yet. Stop only asks the search to end, so a stopped
  // run also finishes here.
  if (!session_.Collect()) return;
  timer_.stop();
  score_->setEnabled(true);
  rules_->setEnabled(true);
  stop_->setEnabled(false);
  result_->setText(QString::fromStdString(session_.ResultText()).trimmed());
  ShowOnTrackView();
}

void ScoreFlightDialog::ShowOnTrackView() {
  // One track view is reused. Its parent is the main window, so it stays open after this dialog
  // closes.
  GraphViews& views = GraphViewsOf(context_.window);
  ProjectedTrack track = ProjectTrack(context_.state.track.points);
  if (views.track) {
    views.track->SetTrack(std::move(track));
  } else {
    views.track = new TrackViewWindow(context_.state, std::move(track), &context_.window);
  }
  views.track->SetScoreOverlay(session_.TrackIndices(), session_.Closed());
  views.track->show();
  views.track->raise();
}

void ScoreFlightDialog::reject() {
  // Poll cannot run while this blocks the event loop, so the loop collects the search itself. That
  // result is dropped, not drawn.
  if (session_.Running()) {
    session_.Stop();
    // The search gives up within milliseconds of the stop.
    while (!session_.Collect()) QThread::msleep(5);
  }
  timer_.stop();
  QDialog::reject();
}

}  // namespace kx
