#pragma once
// The Competition Mode dialog without its widgets: what its fields show,
// what its buttons do to the state, and what the window does afterwards.
#include <optional>
#include <string>

namespace kx {

struct AppState;
class DesktopWindow;

class CompetitionModeSession {
 public:
  explicit CompetitionModeSession(AppState& state);

  bool ModeOnOpen() const;
  // The window's limits as "%d-%02d-%02d  %02d:%02d:%02d", or "No start
  // time" / "No stop time" when the limit is 0.
  std::string StartText() const;
  std::string StopText() const;
  // "&Read pilot list": the reader with its own dialogs. The "%d pilots"
  // text once a list was read, nothing when it was not.
  std::optional<std::string> ReadPilotList();
  // "&Set comp. time": the time dialog; a confirmed window is in force at
  // once, OK or Cancel of this dialog aside.
  bool SetCompetitionTime();
  // OK: the check box becomes the competition mode.
  void Accept(bool mode);
  // After OK or Cancel: the title follows the mode, and a list read during
  // the dialog is shown with "%d pilots registered".
  void Finish(DesktopWindow& window);

 private:
  AppState& state_;
  bool listRead_ = false;
};

}  // namespace kx
