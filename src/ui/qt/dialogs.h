#pragma once
// The window's dialogs for the commands of the table marked Later, in
// groups. Each group says which commands it has a dialog for and runs one;
// the window asks the groups in turn. A command no group has stays
// disabled in the menus.
#include <vector>

namespace kx {

struct AppState;
class MainWindow;

struct DialogContext {
  AppState& state;
  MainWindow& window;
};

// Coordinates and distance, the port, the debug data and self test, the
// CSV parameters.
bool HasToolDialog(int commandId);
void RunToolDialog(int commandId, DialogContext& context);
// Waypoints and airspaces.
bool HasListDialog(int commandId);
void RunListDialog(int commandId, DialogContext& context);
// Track analysis: filters, gaps, rotation, the OLC statistics.
bool HasAnalysisDialog(int commandId);
void RunAnalysisDialog(int commandId, DialogContext& context);
// The graph views and their intervals.
bool HasGraphDialog(int commandId);
void RunGraphDialog(int commandId, DialogContext& context);
// Competition mode and the saves from the instrument.
bool HasCompetitionDialog(int commandId);
void RunCompetitionDialog(int commandId, DialogContext& context);

// The instrument settings: the Flymaster pilot data, altitude alarm and IDs.
bool HasDeviceDialog(int commandId);
void RunDeviceDialog(int commandId, DialogContext& context);
// The LogIt owner name and the Top Navigator's UTC offset.
bool HasInstrumentDialog(int commandId);
void RunInstrumentDialog(int commandId, DialogContext& context);

// All groups: whether a dialog exists, and running it (nothing when none).
bool HasWindowDialog(int commandId);
void RunWindowDialog(int commandId, DialogContext& context);

}  // namespace kx
