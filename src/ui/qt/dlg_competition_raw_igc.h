#pragma once
// "Save IGC track log from GPS": the flight number and the name form of
// the IGC text an instrument sent, saved unchanged. Save stays open after
// a failed check, a cancelled file dialog or a declined overwrite.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

namespace kx {

struct AppState;

class RawIgcDialog final : public QDialog {
 public:
  RawIgcDialog(AppState& state, QWidget* parent);
  void Save();

 private:
  AppState& state_;
  QLineEdit* flight_;
  QCheckBox* longName_;
  QCheckBox* shortName_;
};

// The menu item: the guard ("No raw IGC log stored"), then the dialog.
void RunRawIgcDialog(AppState& state, QWidget* parent);

}  // namespace kx
