#pragma once
// "Competition Mode": the mode's check box, the pilot list reader, the
// competition time window. OK stores the check box; the time window and a
// list read are in force at once, whichever button closes the dialog.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include "shell/dlgcomp_competition_mode.h"

namespace kx {

class CompetitionModeDialog final : public QDialog {
 public:
  CompetitionModeDialog(CompetitionModeSession& session, QWidget* parent);
  void ReadPilotList();
  void SetCompetitionTime();

 private:
  void ShowTimes();

  CompetitionModeSession& session_;
  QCheckBox* mode_;
  QLabel* pilots_;
  QLabel* start_;
  QLabel* stop_;
};

// The dialog from its menu item: runs it and renews the window afterwards.
void RunCompetitionModeDialog(AppState& state, DesktopWindow& window, QWidget* parent);

}  // namespace kx
