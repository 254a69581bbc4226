#pragma once
// The main window: the quick download buttons, the product and status
// lines, the list with its four views, Save log, UTM, Abort transfer and
// Exit, and the menus of the command table. Every command goes to
// RunDesktopCommand; the window only offers what commands need of it.
#include <array>

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <map>

#include "analysis/rotation.h"
#include "commands/waypoint_commands.h"
#include "shell/desktop_commands.h"
#include "shell/program_session.h"
#include "ui/qt/qt_ui.h"
#include "ui/qt/view_model.h"

class QAction;

namespace kx {

// What the window's dialogs remember between uses while the program runs
// (not stored in the settings).
struct DialogMemory {
  RotationVector rotation;         // Rotate Track: the last confirmed vector
  WaypointDialogMemory waypoint;   // the waypoint dialog: the position shown last
};

class MainWindow final : public QMainWindow, public DesktopWindow {
 public:
  MainWindow(AppState& state, QtUi& ui, ProgramSession& session);
  ~MainWindow() override;

  // Runs a command as its menu item, button or accelerator would.
  void Run(int commandId);
  QTableView* List() const { return list_; }
  ViewModel* Model() const { return model_; }
  QAction* Action(int commandId) const;
  DialogMemory& Memory() { return memory_; }
  QLabel* StatusLine() const { return status_; }
  QLabel* ProductLine() const { return product_; }
  bool Closed() const { return closed_; }
  // The window's height in dialog units for a list size (0, 1, 2).
  int ListSizeHeightUnits(int size) const;

  // DesktopWindow
  std::vector<int> SelectedRows() override;
  bool UtmDisplay() override;
  void LoadView() override;
  void SelectAllRows() override;
  void SetListSize(int size) override;
  void RefreshTitle() override;
  void Close() override;
  void ChooseFont() override;
  void ShowAbout() override;
  void RunIgcFileFormatDialog() override;
  void RunFlightStatisticsDialog() override;
  void RunInBackground(std::string_view caption, const std::function<void(BackgroundWork&)>& work) override;
  bool HasDialog(int commandId) override;
  void RunDialog(int commandId) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildControls();
  void RefreshChecks();
  void ApplyColumnWidths();
  void WatchJobs();
  QSizeF DialogUnit() const;  // one dialog unit in pixels, from the window font

  AppState& state_;
  QtUi& ui_;
  ProgramSession& session_;
  ViewModel* model_ = nullptr;
  QTableView* list_ = nullptr;
  QLabel* product_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* utm_ = nullptr;
  QTimer jobWatch_;
  int lastBusy_ = 0;
  // What the list showed when it was last loaded (see ShapeOf): a job
  // quicker than the watch's tick leaves BusyFlag as it found it, and only
  // its data tells that it ran.
  std::array<std::size_t, 6> shown_{};
  int listSize_ = 1;
  bool closed_ = false;
  std::map<int, QAction*> actions_;
  DialogMemory memory_;
};

}  // namespace kx
