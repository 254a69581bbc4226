#pragma once
// The tool dialogs of the Edit, Misc and Help menus: coordinate conversion,
// the distance between two positions, the port, the CSV columns. Each only
// collects its fields and shows what the logic of shell/tool_dialogs gives.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "shell/tool_dialogs.h"

namespace kx {

struct AppState;

class CoordinateConversionDialog final : public QDialog {
 public:
  explicit CoordinateConversionDialog(AppState& state, QWidget* parent = nullptr);

 private:
  void ToDegrees();
  void ToUtm();

  AppState& state_;
  QLineEdit* zone_;
  QLineEdit* easting_;
  QLineEdit* northing_;
  QLineEdit* latitude_;
  QLineEdit* longitude_;
};

// The waypoint lists' rows: identifier, comment, position.
struct DistanceWaypoint {
  std::string identifier;
  std::string comment;
  LatLonSemi position;
};

class CalculateDistanceDialog final : public QDialog {
 public:
  // tool is the state kept between openings; selectedTrackPoints are the
  // selected points of the shown track log (empty when none is shown).
  CalculateDistanceDialog(AppState& state, DistanceToolState& tool, std::vector<DistanceWaypoint> waypoints,
                          const std::vector<LatLonSemi>& selectedTrackPoints, QWidget* parent = nullptr);

 private:
  struct End {
    QComboBox* list;
    QLabel* comment;
    QLabel* zoneLabel;
    QLineEdit* zone;
    QLabel* firstLabel;
    QLineEdit* first;
    QLabel* secondLabel;
    QLineEdit* second;
  };
  QWidget* BuildEnd(const char* title, const char* prefix, End& end);
  void SetLabels();
  void ShowEnd(const End& end, LatLonSemi position);
  void ShowEnds();
  void Choose(bool from, int row);
  void ToggleUtm(bool on);
  void Compute();
  static DistanceEndTexts Texts(const End& end);

  AppState& state_;
  DistanceToolState& tool_;
  std::vector<DistanceWaypoint> waypoints_;
  End from_{};
  End to_{};
  QCheckBox* utm_;
  QLineEdit* distance_;
  QLineEdit* fai_;
};

class SetComPortDialog final : public QDialog {
 public:
  // rows as PortRows gives them; changed runs after PortName changed.
  SetComPortDialog(AppState& state, const PortListRows& rows, std::function<void()> changed,
                   QWidget* parent = nullptr);

 private:
  void Ok();

  AppState& state_;
  std::function<void()> changed_;
  QComboBox* list_;
  QLineEdit* user_;
};

class CsvParametersDialog final : public QDialog {
 public:
  explicit CsvParametersDialog(AppState& state, QWidget* parent = nullptr);

 private:
  void Ok();

  AppState& state_;
  QCheckBox* absTime_;
  QCheckBox* relTime_;
  QCheckBox* relDist_;
  QCheckBox* accDist_;
  QCheckBox* units400_;
  QLineEdit* speed_;
  QLineEdit* vario_;
  QLineEdit* bearing_;
};

}  // namespace kx
