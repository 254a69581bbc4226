#pragma once
// "Flight statistics": the basic statistics at once, the trip search's
// results as they come, a description, Save and Halt. The session does the
// work; this window only shows it and forwards its buttons.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <functional>
#include <string_view>

namespace kx {

struct AppState;
class FlightStatisticsSession;

class FlightStatisticsDialog final : public QDialog {
 public:
  // watch, when given, sees each progress text on the search's own thread
  // before the dialog shows it (a test holds the search there).
  FlightStatisticsDialog(AppState& state, FlightStatisticsSession& session, QWidget* parent,
                         std::function<void(std::string_view)> watch = {});
  ~FlightStatisticsDialog() override;
  void Halt();
  void Save();
  void reject() override;  // E&xit and the close box

 private:
  void ShowResults(int result);

  AppState& state_;
  FlightStatisticsSession& session_;
  QLabel* status_ = nullptr;
  QLabel* results_[7] = {};
  QPlainTextEdit* description_ = nullptr;
};

}  // namespace kx
