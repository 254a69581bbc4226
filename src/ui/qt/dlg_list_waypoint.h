#pragma once
// "Edit Waypoint": one record's fields, for New and Edit waypoint alike.
// OK runs the field checks; a failing one shows its box and the dialog
// stays open with what was typed.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <optional>

#include "waypoints/waypoint.h"
#include "waypoints/waypoint_fields.h"

namespace kx {

class Ui;

class WaypointEditDialog final : public QDialog {
 public:
  WaypointEditDialog(Ui& ui, const Waypoint& shown, bool utm, QWidget* parent);
  // The checked record after OK.
  const std::optional<Waypoint>& Record() const { return record_; }
  // OK: the checks; the dialog closes only when they pass.
  void accept() override;

 private:
  WaypointFields Typed() const;
  void Show(const WaypointFields& fields);
  void SetForm(bool utm);

  Ui& ui_;
  Waypoint lastGood_;  // the position shown when a typed one does not read
  std::optional<Waypoint> record_;
  QLineEdit* id_;
  QCheckBox* utm_;
  QLabel* zoneLabel_;
  QLabel* firstLabel_;
  QLabel* secondLabel_;
  QLineEdit* zone_;
  QLineEdit* first_;   // easting or latitude
  QLineEdit* second_;  // northing or longitude
  QLineEdit* height_;
  QLineEdit* comment_;
  QLineEdit* timestamp_;
  QComboBox* type_;
};

}  // namespace kx
