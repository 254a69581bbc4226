/*
 * Chooses between the command-line program and the desktop window, and runs the latter from
 * argument parsing to its exit code. A conversion asked for on the command line is parsed first
 * and handed to the session through AppState; the window then loads its view and the event loop
 * runs until it closes.
 */
#include "ui/qt/desktop_program.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "automation/cli.h"
#include "automation/command_line.h"
#include "core/clock.h"
#include "shell/program_session.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_main_loop.h"
#include "ui/qt/qt_ui.h"

namespace kx {

namespace {

bool HasDisplay() {
  // One variable with a value is enough; one that is set but empty does not count.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int RunDesktopProgram(int argc, char** argv) {
  // Decided before QApplication is constructed, because that ends the process when it finds no
  // display.
  if ((argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) || !HasDisplay()) {
    return RunCli(argc, argv, CliStreams::Standard(), ProgramCliHooks());
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kestrix");
  QApplication::setApplicationVersion(KESTRIX_VERSION);
  QGuiApplication::setDesktopFileName("io.kestrix.Kestrix");
  return RunDesktopInApplication(argc, argv);
}

// Needs a QApplication that already exists and outlives the call.
int RunDesktopInApplication(int argc, char** argv, const std::function<void(MainWindow&)>& started) {
  // The program ends through its close sequence, not when a window goes.
  QApplication::setQuitOnLastWindowClosed(false);

  // The order of these locals matters: state refers to the ones above it and the window to state,
  // so they must be destroyed in reverse.
  QtUi ui;
  QtMainLoop loop;
  SystemClock clock;
  AppState state(ui, clock, &loop);

  const CliHooks hooks = ProgramCliHooks();
  CommandLineEnv env(ui, clock);
  env.runConversion = hooks.runConversion;
  env.fileJobsAvailable = hooks.fileJobsAvailable;
  CommandLineParse parse = ParseCommandLineArgs(argc, argv, env);
  if (parse.refused) return kExitRefused;
  if (parse.result < 0) return parse.exitCode;
  int windowState = kWindowNormal;
  if (parse.job) {
    // Read here because the job is moved into state below.
    windowState = parse.job->windowState;
    ui.SetHiddenUnattended(windowState == kWindowHidden);
    ui.SetPlacement(parse.job->posX, parse.job->posY);
    state.commandLineJob = std::move(parse.job);
  }

  ProgramSession session(state, SettingsStore());
  MainWindow window(state, ui, session);
  if (!session.Initialise(window)) {
    window.Close();
    return state.LastJobFailed.load();
  }
  window.LoadView();
  // LoadView or the started callback may already have closed the window. Entering the loop then
  // would wait for a quit that has passed.
  if (!window.Closed()) {
    // A hidden window is not shown at all, yet the loop still runs for it.
    if (windowState == kWindowMinimised) window.showMinimized();
    else if (windowState == kWindowNormal) window.show();
    if (started) started(window);
    if (!window.Closed()) QApplication::exec();
  }
  window.Close();
  return state.LastJobFailed.load();
}

}  // namespace kx
