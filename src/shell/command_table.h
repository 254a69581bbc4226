#pragma once
// Every menu item, quick button and accelerator of the main window, in menu
// order, with what it runs. The window builds its menus from this table and
// hands the id of what was chosen to RunDesktopCommand, so a command exists
// once, whichever way it is reached.
#include <span>
#include <string_view>

namespace kx {

struct AppState;

enum class CommandState {
  Enabled,
  Later,     // its dialog is not built yet: shown disabled
  Disabled,  // shown disabled for good (the command server)
};

struct CommandRow {
  int id;                 // unique, stable; what RunDesktopCommand takes
  const char* menu;       // "&File", "&Edit", "&Logs", ... in menu-bar order
  const char* submenu;    // nullptr, or the submenu inside menu ("Ascent")
  const char* text;       // the item's text; "&" marks the mnemonic, "&&" is "&"
  const char* shortcut;   // "Ctrl+S", "Ctrl+Alt+D" ...; "" for none
  CommandState state;
  bool checkable;         // an option with a check mark (CommandChecked)
  bool separatorBefore;
};

// The menu items, menu by menu, item by item.
std::span<const CommandRow> DesktopCommandTable();
// Accelerators without a menu item (copy to clipboard, the CompSpecial
// toggle); their rows have a null menu.
std::span<const CommandRow> DesktopAcceleratorTable();
// The row of an id, from either table; nullptr for an unknown id.
const CommandRow* FindCommand(int id);

// The quick buttons of the window: their texts and the command each runs.
struct QuickButton {
  const char* text;
  int commandId;
};
std::span<const QuickButton> DesktopQuickButtons();

// The ids the window itself needs to name.
namespace cmd {
inline constexpr int kSaveLog = 100;         // File, Save log; the Save log button
inline constexpr int kExit = 199;             // File, Exit; the Exit button
inline constexpr int kReadGarmin = 300;      // Logs ...
inline constexpr int kReadGarminUsb = 301;
inline constexpr int kReadCompeo = 302;
inline constexpr int kReadFlytec = 303;
inline constexpr int kReadXcTrainerMxp = 305;
inline constexpr int kReadMlr = 315;
inline constexpr int kReadDigifly = 318;
inline constexpr int kReadFlymaster = 321;
inline constexpr int kViewTracklog = 1000;
inline constexpr int kViewWaypoints = 1001;
inline constexpr int kViewPilotList = 1002;
inline constexpr int kViewCtr = 1003;
}  // namespace cmd

}  // namespace kx
