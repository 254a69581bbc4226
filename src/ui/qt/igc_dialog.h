#pragma once
// "IGC File Format": the values of a signed IGC file. Save checks them,
// asks for the file and writes it; the dialog stays open after a failed
// check, a cancelled file dialog or a declined overwrite.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <vector>

#include "core/track_point.h"

namespace kx {

struct AppState;

class IgcFileFormatDialog final : public QDialog {
 public:
  IgcFileFormatDialog(AppState& state, std::vector<TrackPoint> points, QWidget* parent);
  void Save();

 private:
  AppState& state_;
  std::vector<TrackPoint> points_;
  QLineEdit* pilot_;
  QLineEdit* flight_;
  QLineEdit* serial_;
  QLineEdit* gliderType_;
  QLineEdit* gliderId_;
  QLineEdit* site_;
  QLineEdit* class_;
  QCheckBox* longName_;
  QCheckBox* shortName_;
  QCheckBox* enl_;
};

}  // namespace kx
