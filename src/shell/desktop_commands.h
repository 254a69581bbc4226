#pragma once
// Running a command of the main window on the state object. What a command
// needs of the window itself (the selection, switching the view, the
// dialogs of the window, work that must not freeze it) it asks through
// DesktopWindow, which the Qt window implements and a test fakes.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct AppState;

// Long work running off the user interface thread: it reports what it is
// doing and stops when asked.
struct BackgroundWork {
  std::function<void(std::string_view)> progress;  // may be called from the worker
  const std::atomic<bool>* stop = nullptr;         // set when the person stops it
  bool Stopped() const { return stop && stop->load(); }
};

class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
  // The selected rows of the list, ascending.
  virtual std::vector<int> SelectedRows() = 0;
  virtual bool UtmDisplay() = 0;
  // Shows the view (state.viewMode is already set) or reloads it after its
  // data changed.
  virtual void LoadView() = 0;
  virtual void SelectAllRows() = 0;
  virtual void SetListSize(int size) = 0;  // 0 small, 1 default, 2 large
  virtual void RefreshTitle() = 0;
  virtual void Close() = 0;
  virtual void ChooseFont() = 0;
  virtual void ShowAbout() = 0;
  // The window's own dialogs.
  virtual void RunIgcFileFormatDialog() = 0;
  virtual void RunFlightStatisticsDialog() = 0;
  // Runs work on a worker thread while the window shows its progress and a
  // way to stop it, and returns when it has ended. Questions and boxes the
  // work shows through the state's Ui reach the person meanwhile.
  virtual void RunInBackground(std::string_view caption, const std::function<void(BackgroundWork&)>& work) = 0;
  // The dialogs of the commands the table marks Later: whether the window
  // has the command's dialog, and running it. A command without one stays
  // disabled.
  virtual bool HasDialog(int /*commandId*/) { return false; }
  virtual void RunDialog(int /*commandId*/) {}
};

// Runs the command of a table row. Refused commands show their one error
// box and change nothing; a command whose dialog is not built yet does
// nothing. A command that changed the shown data or the view mode ends
// with LoadView. A device job changes them later, on its own thread, when
// it completes: the window reloads its view once BusyFlag is back to 0
// (the list must not read the data while a completion may replace it).
void RunDesktopCommand(AppState& state, DesktopWindow& window, int commandId);

// The check mark of a checkable command, from its setting.
bool CommandChecked(const AppState& state, int commandId);

// ShowView: switches to the view (nothing when it is shown already and
// force is false). "Busy GPS driver" titled "Change view mode" while a job
// runs. 0, or -1 when refused.
int ShowView(AppState& state, DesktopWindow& window, int viewMode, bool force);

// The window title: "Kestrix 4.84, <PortName>" and the competition mode.
std::string WindowTitle(const AppState& state);

// The job-finished message on the user interface thread, outside an
// unattended run: code 2 with success runs the competition-mode save
// (pilot selection, save, identity upload offer) in the background.
void HandleCompetitionJobFinished(AppState& state, DesktopWindow& window, bool success);

}  // namespace kx
