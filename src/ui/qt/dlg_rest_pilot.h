#pragma once
// The two dialogs around an identity upload: "Select pilot" (whose ids go
// into the instrument, typed or taken from the pilot list) and "No pilot
// ID" (the offer after a download whose instrument knew nobody). OK of
// "Select pilot" stays open after a failed check.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "commands/pilot_list_choice.h"
#include "commands/waypoint_commands.h"

namespace kx {

class UploadPilotDialog final : public QDialog {
 public:
  UploadPilotDialog(UploadPilotForm& form, const QString& title, QWidget* parent);
  void Accept();
  void BrowseList();

 private:
  void FillCombo();
  void Show(const UploadPilotFields& fields);
  UploadPilotFields Typed() const;

  UploadPilotForm& form_;
  QLabel* listLabel_;
  QLineEdit* listFile_;
  QComboBox* pilots_;
  QLineEdit* comp_;
  QLineEdit* civl_;
  QCheckBox* nnn_;
};

class PilotIdOfferDialog final : public QDialog {
 public:
  PilotIdOfferDialog(const PilotIdOfferForm& form, const QString& title, QWidget* parent);
};

}  // namespace kx
