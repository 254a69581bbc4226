#pragma once
// "Save competition log": the pilot a competition save is named after,
// typed or taken from the pilot list, and the folder the files go to. OK
// stays open after a failed check of the ids.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "commands/pilot_list_choice.h"

namespace kx {

class CompetitionPilotDialog final : public QDialog {
 public:
  CompetitionPilotDialog(CompetitionPilotForm& form, const QString& title, QWidget* parent);
  void Accept();
  void BrowseList();
  void BrowseFolder();

 private:
  void FillCombo();
  void Show(const CompetitionPilotFields& fields);
  CompetitionPilotFields Typed() const;

  CompetitionPilotForm& form_;
  QLineEdit* comp_;
  QLineEdit* civl_;
  QLineEdit* name_;
  QLineEdit* listFile_;
  QComboBox* pilots_;
  QLineEdit* folder_;
  bool filling_ = false;
};

}  // namespace kx
