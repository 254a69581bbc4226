#pragma once
// "Score flight": the rule set to score under, Score and Stop, the result
// as text once the search (on a thread of its own) is done, and Close. The
// result is drawn over the track view, which opens on the whole track log.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "shell/score_flight.h"

namespace kx {

struct DialogContext;

class ScoreFlightDialog final : public QDialog {
 public:
  ScoreFlightDialog(DialogContext& context, QWidget* parent);
  void StartScoring();
  bool Scoring() const { return session_.Running(); }
  void reject() override;  // Close and the close box stop a running search first

 private:
  void Poll();
  void ShowOnTrackView();

  DialogContext& context_;
  ScoreFlightSession session_;
  QComboBox* rules_ = nullptr;
  QPushButton* score_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* result_ = nullptr;
  QTimer timer_;
};

}  // namespace kx
