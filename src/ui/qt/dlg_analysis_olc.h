#pragma once
// "OLC statistics": the pilot's data for the claim, the five result boxes
// filled as the search delivers them, its status, its progress every
// 500 ms, Halt, the two saves and Exit. The session does the work; this
// window only shows it and forwards its buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <vector>

#include "track_files/contest_claim.h"

namespace kx {

struct AppState;
class OlcStatisticsSession;
struct OlcRowTexts;

class OlcStatisticsDialog final : public QDialog {
 public:
  OlcStatisticsDialog(AppState& state, OlcStatisticsSession& session, QWidget* parent);
  ~OlcStatisticsDialog() override;
  void Halt();
  void Save(bool withIgc);
  void reject() override;  // E&xit and the close box
  // The fields as typed.
  OlcUserData Typed() const;
  // Shows what the session has now (the worker's changes arrive here).
  void Refresh();
  // False when the worker could not be started: the window is not shown.
  bool Started() const { return started_; }

 private:
  struct RowCells {
    std::array<QLabel*, 5> cells{};  // number, time, latitude, longitude, leg
  };
  QWidget* Box(const char* title, const char* name, const std::vector<const char*>& letters,
               std::vector<RowCells>& rows, const std::vector<std::pair<const char*, QLabel**>>& extras);
  static void Fill(std::vector<RowCells>& rows, const OlcRowTexts* texts, std::size_t n);

  AppState& state_;
  OlcStatisticsSession& session_;
  QLineEdit *firstName_ = nullptr, *lastName_ = nullptr, *birthDate_ = nullptr, *gliderType_ = nullptr,
            *callSign_ = nullptr, *startPlace_ = nullptr, *flightNumber_ = nullptr;
  QComboBox *class_ = nullptr, *region_ = nullptr;
  QCheckBox *longName_ = nullptr, *addEnl_ = nullptr;
  QLabel *status_ = nullptr, *progress_ = nullptr, *best_ = nullptr;
  std::vector<RowCells> maxRows_, freeRows_, triRows_, faiRows_, oarRows_;
  QLabel *maxKm_ = nullptr, *freeSum_ = nullptr;
  QLabel *triSum_ = nullptr, *triResult_ = nullptr, *triGap_ = nullptr, *triGapPercent_ = nullptr;
  QLabel *faiSum_ = nullptr, *faiResult_ = nullptr, *faiGap_ = nullptr, *faiAb_ = nullptr, *faiBc_ = nullptr,
         *faiCa_ = nullptr;
  QLabel *oarSum_ = nullptr, *oarCheck_ = nullptr;
  QTimer timer_;
  bool started_ = false;
};

}  // namespace kx
