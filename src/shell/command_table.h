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
  Later,     // runs a dialog of the window's own; disabled while the window has none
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
  // A row that starts a device job: what the job is. accessType is -1 for
  // every other row. value is the job's value (a baud rate, the instrument
  // variant); nameMode is how a waypoint upload prepares the names.
  int accessType = -1;
  int protocolId = -1;
  int value = 0;
  int nameMode = 0;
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

// The other rows, for the code that runs them and for tests.
// File
inline constexpr int kSaveLogAs = 101;
inline constexpr int kOpenLog = 102;
inline constexpr int kSaveAnimation = 103;
inline constexpr int kSaveWaypointsAs = 104;
inline constexpr int kOpenWaypoints = 105;
inline constexpr int kSaveIgc = 106;
inline constexpr int kSaveIgcFromGps = 107;
inline constexpr int kVerifyIgc = 108;
inline constexpr int kAddIgcToCompOut = 109;
inline constexpr int kSavePilotListCsv = 110;
inline constexpr int kConvertKmlToIgc = 111;
inline constexpr int kConvertIgcToKml = 112;
// Edit
inline constexpr int kNewWaypoint = 200;
inline constexpr int kEditWaypoint = 201;
inline constexpr int kDeleteWaypoints = 202;
inline constexpr int kConvertPosition = 203;
inline constexpr int kCalculateDistance = 204;
inline constexpr int kSelectAll = 205;
// Logs
inline constexpr int kReadAllIqTracks = 330;
inline constexpr int kReadAllFlytecTracks = 331;
inline constexpr int kReadXcTrainer = 306;
inline constexpr int kReadTopNavMxp = 307;
inline constexpr int kReadTopNavigatorTncm = 308;
inline constexpr int kReadLogIt57600 = 309;
inline constexpr int kReadLogIt38400 = 310;
inline constexpr int kReadLogIt19200 = 311;
inline constexpr int kReadTracklogger = 312;
inline constexpr int kReadLeonardoMlr = 316;
inline constexpr int kReadLeonardoNew = 317;
inline constexpr int kReadGraviter = 319;
inline constexpr int kReadMagellan = 320;
inline constexpr int kReadDsx = 322;
inline constexpr int kReadIqBasic = 323;
inline constexpr int kReadAscent = 324;
inline constexpr int kReadMtk38400 = 325;
inline constexpr int kReadMtk115200 = 326;
// Read Wpts
inline constexpr int kReadWptsGarmin = 400;
inline constexpr int kReadWptsGarminUsb = 401;
inline constexpr int kReadWptsCompeo = 402;
inline constexpr int kReadWptsFlytec = 403;
inline constexpr int kReadWptsIqBasic = 404;
inline constexpr int kReadWptsMlrNmea = 405;
inline constexpr int kReadWptsMlrFast = 406;
inline constexpr int kReadWptsMagellan = 407;
inline constexpr int kReadWptsTopNavigator = 408;
inline constexpr int kReadWptsXcTrainer = 409;
inline constexpr int kReadWptsFlymaster = 410;
inline constexpr int kReadWptsLeonardoUser = 411;
inline constexpr int kReadWptsLeonardoComp = 412;
inline constexpr int kReadWptsDigiflyUser = 413;
inline constexpr int kReadWptsDigiflyComp = 414;
// Write Wpts
inline constexpr int kSendWptsGarmin = 500;
inline constexpr int kSendWptsGarminUsb = 501;
inline constexpr int kSendWptsMlr = 502;
inline constexpr int kSendWptsMagellan = 503;
inline constexpr int kSendWptsTopNavigator = 504;
inline constexpr int kSendWptsXcTrainer = 505;
inline constexpr int kSendWptsDigiflyLeonardo = 506;
inline constexpr int kSendWptsCompeoName = 510;
inline constexpr int kSendWptsCompeoIdName = 511;
inline constexpr int kSendWptsCompeoId = 512;
inline constexpr int kSendWptsFlytecName = 513;
inline constexpr int kSendWptsFlytecIdName = 514;
inline constexpr int kSendWptsFlytecId = 515;
inline constexpr int kSendWptsIqBasicName = 516;
inline constexpr int kSendWptsIqBasicIdName = 517;
inline constexpr int kSendWptsIqBasicId = 518;
inline constexpr int kSendWptsFlymasterName = 519;
inline constexpr int kSendWptsFlymasterIdName = 520;
inline constexpr int kSendWptsFlymasterId = 521;
inline constexpr int kSendWptsLeonardoUser = 530;
inline constexpr int kSendWptsLeonardoComp = 531;
inline constexpr int kSendWptsDigiflyUser = 532;
inline constexpr int kSendWptsDigiflyComp = 533;
// CTR
inline constexpr int kSendCtrCompeo = 600;
inline constexpr int kSendCtrFlytec = 601;
inline constexpr int kSendCtrGarmin = 602;
inline constexpr int kSendCtrGarminUsb = 603;
inline constexpr int kReadCtrCompeo = 604;
inline constexpr int kReadCtrFlytec = 605;
inline constexpr int kReadCtrFile = 606;
inline constexpr int kWriteCtrOpenAir = 607;
inline constexpr int kWriteCtrOpenAirNoArcs = 608;
inline constexpr int kEditCtr = 609;
inline constexpr int kNewCtr = 610;
inline constexpr int kDeleteCtrs = 611;
inline constexpr int kSetSegmentAccuracy = 612;
inline constexpr int kShowCtrAsWaypoints = 613;
inline constexpr int kWriteCtrGpx = 614;
inline constexpr int kWriteCtrGoogleApi = 615;
// Misc
inline constexpr int kSetComPort = 700;
inline constexpr int kCompetitionMode = 701;
inline constexpr int kRotateTrack = 702;
inline constexpr int kSendTrackFtp = 703;
inline constexpr int kServer = 704;
inline constexpr int kSetLoopFlightGap = 705;
inline constexpr int kSetTrackGapTime = 706;
inline constexpr int kLogFilter = 707;
inline constexpr int kVarioFilter = 708;
inline constexpr int kTimestampFilter = 709;
inline constexpr int kDownloadFilter = 710;
inline constexpr int kAscentErase = 720;
inline constexpr int kLogItErase = 721;
inline constexpr int kLogItWriteName = 722;
inline constexpr int kLogItReadData = 723;
inline constexpr int kFlymasterWriteIds = 724;
inline constexpr int kFlymasterWriteName = 725;
inline constexpr int kFlymasterAltitudeAlarm = 726;
inline constexpr int kFlymasterPwrOff = 727;
inline constexpr int kGarminWptsAsLog = 728;
inline constexpr int kGarminWptsAsLogUsb = 729;
inline constexpr int kGarminPowerOff = 730;
inline constexpr int kGarminUsbCheckWpts = 731;
inline constexpr int kMtkErase38400 = 732;
inline constexpr int kMtkErase115200 = 733;
inline constexpr int kDsxWritePilotData = 734;
inline constexpr int kTopNavUtcOffset = 735;
inline constexpr int kOlcIgcBuffer = 736;
inline constexpr int kOlcSelected = 737;
inline constexpr int kCsvParameters = 738;
inline constexpr int kScoreFlight = 739;
// View (beside the four views above)
inline constexpr int kShowTrack = 1010;
inline constexpr int kShowVario = 1011;
inline constexpr int kShowGlide = 1012;
inline constexpr int kShowPolar = 1013;
inline constexpr int kSetIntervals = 1014;
inline constexpr int kListSmall = 1020;
inline constexpr int kListDefault = 1021;
inline constexpr int kListLarge = 1022;
inline constexpr int kFont = 1030;
// Help
inline constexpr int kAbout = 1100;
inline constexpr int kDumpDebugData = 1101;
inline constexpr int kClearDebugData = 1102;
inline constexpr int kHelpTest = 1103;
// Accelerators without a menu item
inline constexpr int kCopyTrack = 1200;
inline constexpr int kToggleCompSpecial = 1201;       // Ctrl+Alt+C
inline constexpr int kToggleCompSpecialShift = 1202;  // Ctrl+Shift+C
}  // namespace cmd

}  // namespace kx
