/*
 * Builds the window's menus, accelerators and quick buttons as constant arrays at compile time and
 * hands them out as read-only spans. Row fills a plain command; Later and Job build on it, the
 * four read and send helpers build on Job, and In, Sep and Option take a finished row and set one
 * more field. The choice of helper fixes the state and accessType that RunDesktopCommand branches
 * on, so it decides how a command runs. Ids tie the pieces together: a quick button holds the id
 * of a menu row, and FindCommand searches the menu rows first, then the accelerators.
 */
#include "shell/command_table.h"

#include "access/access_job.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

using S = CommandState;

// Each menu label is spelt once here, so that all rows of a menu carry the same text, mnemonic
// included. The mnemonic letters F, E, L, R, W, C, M, V and H are all different; a new menu needs
// a letter outside that set to keep its own Alt key.
constexpr const char* kFile = "&File";
constexpr const char* kEdit = "&Edit";
constexpr const char* kLogs = "&Logs";
constexpr const char* kReadWpts = "&Read Wpts";
constexpr const char* kWriteWpts = "&Write Wpts";
constexpr const char* kCtr = "&CTR";
constexpr const char* kMisc = "&Misc";
constexpr const char* kView = "&View";
constexpr const char* kHelp = "&Help";

// The base of every row. The four job fields are not listed in the initializer, so they keep their
// defaults: accessType and protocolId are -1, value and nameMode are 0. With accessType at -1 an
// enabled row passes the device branch of RunDesktopCommand and needs a case in its switch.
constexpr CommandRow Row(int id, const char* menu, const char* text, const char* shortcut = "",
                         CommandState state = S::Enabled) {
  // The values are positional and must follow the member order of CommandRow. The nullptr is the
  // submenu, which In sets afterwards; the two false values are checkable and separatorBefore, set
  // by Option and Sep.
  return CommandRow{id, menu, nullptr, text, shortcut, state, false, false};
}
// A row for a dialog that the window itself supplies. RunDesktopCommand opens it when HasDialog
// accepts the id and otherwise does nothing, so such a row needs no case in the switch.
constexpr CommandRow Later(int id, const char* menu, const char* text, const char* shortcut = "") {
  return Row(id, menu, text, shortcut, S::Later);
}
// A row that starts a device job. Since accessType is then not -1, RunDesktopCommand passes the
// whole row to StartCommandJob and never reaches its switch, which is why these ids have no case
// there. What value means depends on the protocol: 38400 is a baud rate for kMtkErase38400, while
// 2 is an instrument variant for kReadWptsLeonardoComp.
constexpr CommandRow Job(int id, const char* menu, const char* text, const char* shortcut, int accessType,
                         int protocolId, int value = 0, int nameMode = 0) {
  // Row leaves the state at Enabled, so a job row can always be chosen from the table's point of
  // view; whether the device work can start is decided when the job is started.
  CommandRow r = Row(id, menu, text, shortcut);
  r.accessType = accessType;
  r.protocolId = protocolId;
  r.value = value;
  r.nameMode = nameMode;
  return r;
}
// Fixes the menu and the access type of a track download. RunDeviceCommand looks for kReadTrack to
// know that the old track may be cleared before the job starts. A rate in the item's text is not
// necessarily in the row: kReadLogIt38400 passes 38400, but kReadMagellan, whose text says 9600,
// leaves value at 0.
constexpr CommandRow ReadTrack(int id, const char* text, const char* shortcut, int protocolId, int value = 0) {
  return Job(id, kLogs, text, shortcut, kReadTrack, protocolId, value);
}
// Takes no shortcut parameter, so all waypoint downloads are reached through the menu alone. For
// the Digifly protocol value picks instrument and list: 0 and 2 are the Leonardo Pro user and
// competition lists, 1 and 3 those of the Digifly Air.
constexpr CommandRow ReadWpts(int id, const char* text, int protocolId, int value = 0) {
  return Job(id, kReadWpts, text, "", kReadWaypoints, protocolId, value);
}
// The job value of a waypoint upload is its name mode, except for the
// Digifly protocol, which takes the names as they are and the instrument
// variant as its value.
constexpr CommandRow SendWpts(int id, const char* text, int protocolId, int nameMode) {
  // nameMode is passed twice, once as value and once as nameMode, and the two must stay equal. For
  // kSendWptsFlytecId both fields become kNameOnlyId.
  return Job(id, kWriteWpts, text, "", kWriteWaypoints, protocolId, nameMode, nameMode);
}
// Uses the same variant numbers as the waypoint downloads, so a list is read and sent under one
// number: kReadWptsDigiflyComp and kSendWptsDigiflyComp both carry 3. Sending this protocol
// through SendWpts would put a name mode where the variant belongs.
constexpr CommandRow SendDigifly(int id, const char* text, int variant) {
  return Job(id, kWriteWpts, text, "", kWriteWaypoints, kProtocolDigiflyAir, variant, 0);
}
// Moves a finished row into a submenu of its own menu. The row is taken by value, so the change is
// made to a copy that becomes the table entry. In, Sep and Option touch different fields and can
// be nested in any order, as in the Ascent row, where Sep encloses In.
constexpr CommandRow In(const char* submenu, CommandRow r) {
  r.submenu = submenu;
  return r;
}
// The separator belongs to the row that follows it. When such a row is moved or removed, the line
// between the groups goes with it, so the mark has to pass to the new first row of the group.
constexpr CommandRow Sep(CommandRow r) {
  r.separatorBefore = true;
  return r;
}
// Marks a row as checkable, but stores no check state. The mark comes from CommandChecked, which
// needs a case for the id; without one it answers false and the item would never appear checked.
// The eight option rows of the table and the eight cases there match.
constexpr CommandRow Option(CommandRow r) {
  r.checkable = true;
  return r;
}

// The array order is the order in which the items are shown, and rows of one submenu stand next to
// each other. Ids do not rise with the position: 330 and 331 come between 303 and 305. Each id and
// each non-empty shortcut occurs once across this table and kAccelerators, which a new row must
// preserve. Some rows start the same job and differ only in id and text, such as kReadCompeo and
// kReadFlytec. kServer is the only row with state Disabled; RunDesktopCommand ignores its id.
constexpr CommandRow kCommands[] = {
    // File
    Row(cmd::kSaveLog, kFile, "&Save log (Volmark/.kml)", "Ctrl+S"),
    Row(cmd::kSaveLogAs, kFile, "Save log &As..."),
    Row(cmd::kOpenLog, kFile, "&Open log", "Ctrl+O"),
    Row(cmd::kSaveAnimation, kFile, "Save log for animation in &GE"),
    Sep(Row(cmd::kSaveWaypointsAs, kFile, "Save &wpts. As...")),
    Row(cmd::kOpenWaypoints, kFile, "Open w&pts.", "Ctrl+W"),
    Sep(Row(cmd::kSaveIgc, kFile, "Save log in &IGC format", "Ctrl+I")),
    Later(cmd::kSaveIgcFromGps, kFile, "Save IGC log f&rom GPS"),
    Row(cmd::kVerifyIgc, kFile, "&Verify IGC log from Kestrix", "Ctrl+V"),
    Sep(Option(Row(cmd::kAddIgcToCompOut, kFile, "A&dd IGC file to comp. output"))),
    Row(cmd::kSavePilotListCsv, kFile, "Save pi&lot list as .csv"),
    Sep(Row(cmd::kConvertKmlToIgc, kFile, "&Convert .kml files to .igc")),
    Row(cmd::kConvertIgcToKml, kFile, "Co&nvert .igc files to .kml"),
    Sep(Row(cmd::kExit, kFile, "E&xit")),

    // Edit
    Later(cmd::kNewWaypoint, kEdit, "&New waypoint"),
    Later(cmd::kEditWaypoint, kEdit, "&Edit waypoint"),
    Row(cmd::kDeleteWaypoints, kEdit, "&Delete waypoint(s)"),
    Sep(Later(cmd::kConvertPosition, kEdit, "Convert &Position")),
    Later(cmd::kCalculateDistance, kEdit, "&Calculate distance", "Ctrl+Alt+D"),
    Sep(Row(cmd::kSelectAll, kEdit, "Select &all", "Ctrl+A")),

    // Logs
    ReadTrack(cmd::kReadGarmin, "Read &Garmin", "Ctrl+G", kProtocolGarminSerial),
    ReadTrack(cmd::kReadGarminUsb, "Read Garmin &USB", "Ctrl+U", kProtocolGarminUsb),
    Sep(ReadTrack(cmd::kReadCompeo, "Read &IQ-Compeo(+)/Competino(+)", "Ctrl+E", kProtocolFlytec)),
    ReadTrack(cmd::kReadFlytec, "Read &Flytec 50xx/60xx", "Ctrl+F", kProtocolFlytec),
    ReadTrack(cmd::kReadAllIqTracks, "Read all &IQ Tracks", "", kProtocolFlytecAllTracks),
    ReadTrack(cmd::kReadAllFlytecTracks, "Read all &Flytec Tracks", "", kProtocolFlytecAllTracks),
    Sep(ReadTrack(cmd::kReadXcTrainerMxp, "Read &XC Trainer (MXP at 57600)", "Ctrl+X", kProtocolXcTrainerMxp,
                  57600)),
    ReadTrack(cmd::kReadXcTrainer, "Read &XC Trainer (57600)", "", kProtocolXcTrainer),
    ReadTrack(cmd::kReadTopNavMxp, "Read &Top Nav (MXP at 57600)", "Ctrl+T", kProtocolTopNavigatorMxp, 57600),
    ReadTrack(cmd::kReadTopNavigatorTncm, "Read &Top Navigator (TNCM)", "Ctrl+Alt+T", kProtocolTopNavigator),
    Sep(ReadTrack(cmd::kReadLogIt57600, "Read Log It (&57600)", "Ctrl+L", kProtocolLogIt, 57600)),
    ReadTrack(cmd::kReadLogIt38400, "Read Log It (&38400)", "", kProtocolLogIt, 38400),
    ReadTrack(cmd::kReadLogIt19200, "Read Log It (&19200)", "", kProtocolLogIt, 19200),
    ReadTrack(cmd::kReadTracklogger, "Read Tracklogger (115&200)", "", kProtocolLogIt, 115200),
    Sep(ReadTrack(cmd::kReadMlr, "Read &MLR", "Ctrl+M", kProtocolMlr)),
    ReadTrack(cmd::kReadLeonardoMlr, "Read Leonardo (MLR)", "Ctrl+R", kProtocolMlr),
    ReadTrack(cmd::kReadLeonardoNew, "Read Leonardo (New)", "", kProtocolDigiflyAir, 0),
    ReadTrack(cmd::kReadDigifly, "Read Digifly Air", "", kProtocolDigiflyAir, 1),
    Sep(ReadTrack(cmd::kReadGraviter, "Read Graviter (all tracks)", "", kProtocolGraviter)),
    ReadTrack(cmd::kReadMagellan, "Read Magella&n (9600)", "Ctrl+N", kProtocolMagellan),
    ReadTrack(cmd::kReadFlymaster, "Read Fl&ymaster", "Ctrl+Y", kProtocolFlymaster),
    ReadTrack(cmd::kReadDsx, "Read DSX", "", kProtocolDsx),
    ReadTrack(cmd::kReadIqBasic, "Read IQ Basic / Flytec 6015", "", kProtocolIqBasic),
    ReadTrack(cmd::kReadAscent, "Read Ascent", "", kProtocolAscent),
    Sep(ReadTrack(cmd::kReadMtk38400, "Read MTK/Pentagram (38400)", "", kProtocolMtk, 38400)),
    ReadTrack(cmd::kReadMtk115200, "Read MTK/Pentagram (115200)", "", kProtocolMtk, 115200),

    // Read Wpts
    ReadWpts(cmd::kReadWptsGarmin, "Read &Garmin", kProtocolGarminSerial),
    ReadWpts(cmd::kReadWptsGarminUsb, "Read Garmin (&USB)", kProtocolGarminUsb),
    Sep(ReadWpts(cmd::kReadWptsCompeo, "Read &Compeo(+)/Competino(+)", kProtocolFlytec)),
    ReadWpts(cmd::kReadWptsFlytec, "Read &Flytec 50xx/60xx", kProtocolFlytec),
    ReadWpts(cmd::kReadWptsIqBasic, "Read &IqBasic/Flytec 6015", kProtocolIqBasic),
    Sep(ReadWpts(cmd::kReadWptsMlrNmea, "Read &MLR (NMEA)", kProtocolMlr)),
    ReadWpts(cmd::kReadWptsMlrFast, "Read &MLR (Fast)", kProtocolMlrFast),
    ReadWpts(cmd::kReadWptsMagellan, "Read M&agellan (9600)", kProtocolMagellan),
    ReadWpts(cmd::kReadWptsTopNavigator, "Read &Top Navigator", kProtocolTopNavigator),
    ReadWpts(cmd::kReadWptsXcTrainer, "Read &XC Trainer", kProtocolXcTrainer),
    ReadWpts(cmd::kReadWptsFlymaster, "Read Fl&ymaster", kProtocolFlymaster),
    Sep(ReadWpts(cmd::kReadWptsLeonardoUser, "Read &Leonardo Pro User Wpts", kProtocolDigiflyAir, 0)),
    ReadWpts(cmd::kReadWptsLeonardoComp, "Read &Leonardo Pro Comp Wpts", kProtocolDigiflyAir, 2),
    ReadWpts(cmd::kReadWptsDigiflyUser, "Read Digifly &Air User Wpts", kProtocolDigiflyAir, 1),
    ReadWpts(cmd::kReadWptsDigiflyComp, "Read Digifly &Air Comp Wpts", kProtocolDigiflyAir, 3),

    // Write Wpts
    SendWpts(cmd::kSendWptsGarmin, "Send to &Garmin", kProtocolGarminSerial, kNamePlain),
    SendWpts(cmd::kSendWptsGarminUsb, "Send to Garmin (&USB)", kProtocolGarminUsb, kNamePlain),
    SendWpts(cmd::kSendWptsMlr, "Send to &MLR", kProtocolMlr, kNamePlain),
    SendWpts(cmd::kSendWptsMagellan, "Send to M&agellan (9600)", kProtocolMagellan, kNamePlain),
    SendWpts(cmd::kSendWptsTopNavigator, "Send to &Top Navigator", kProtocolTopNavigator, kNamePlain),
    SendWpts(cmd::kSendWptsXcTrainer, "Send to &XC Trainer", kProtocolXcTrainer, kNamePlain),
    SendWpts(cmd::kSendWptsDigiflyLeonardo, "Send to &Digifly Leonardo", kProtocolMlr, kNamePlain),
    Sep(SendWpts(cmd::kSendWptsCompeoName, "Send to &Compeo(+)/Competino(+) (Only Name)", kProtocolFlytec,
                 kNameOnlyName)),
    SendWpts(cmd::kSendWptsCompeoIdName, "Send to Compeo(+)/Competino(+) (ID+Name)", kProtocolFlytec, kNameIdAndName),
    SendWpts(cmd::kSendWptsCompeoId, "Send to Compeo(+)/Competino(+) (Only ID)", kProtocolFlytec, kNameOnlyId),
    SendWpts(cmd::kSendWptsFlytecName, "Send to &Flytec 50xx/60xx (Only Name)", kProtocolFlytec, kNameOnlyName),
    SendWpts(cmd::kSendWptsFlytecIdName, "Send to Flytec 50xx/60xx (ID+Name)", kProtocolFlytec, kNameIdAndName),
    SendWpts(cmd::kSendWptsFlytecId, "Send to Flytec 50xx/60xx (Only ID)", kProtocolFlytec, kNameOnlyId),
    Sep(SendWpts(cmd::kSendWptsIqBasicName, "Send to &IqBasic/Flytec 6015 (Only Name)", kProtocolIqBasic,
                 kNameOnlyName)),
    SendWpts(cmd::kSendWptsIqBasicIdName, "Send to IqBasic/Flytec 6015 (ID+Name)", kProtocolIqBasic, kNameIdAndName),
    SendWpts(cmd::kSendWptsIqBasicId, "Send to IqBasic/Flytec 6015 (OnlyID)", kProtocolIqBasic, kNameOnlyId),
    Sep(SendWpts(cmd::kSendWptsFlymasterName, "Send to Fl&ymaster (Only Name)", kProtocolFlymaster, kNameOnlyName)),
    SendWpts(cmd::kSendWptsFlymasterIdName, "Send to Flymaster (ID+Name)", kProtocolFlymaster, kNameIdAndName),
    SendWpts(cmd::kSendWptsFlymasterId, "Send to Flymaster (Only ID)", kProtocolFlymaster, kNameOnlyId),
    Sep(SendDigifly(cmd::kSendWptsLeonardoUser, "Send to &Leonardo Pro (User wpts.)", 0)),
    SendDigifly(cmd::kSendWptsLeonardoComp, "Send to &Leonardo Pro (Comp. wpts)", 2),
    SendDigifly(cmd::kSendWptsDigiflyUser, "Send to Digifly &Air (User wpts.)", 1),
    SendDigifly(cmd::kSendWptsDigiflyComp, "Send to Digifly &Air (Comp. wpts.)", 3),

    // CTR
    Job(cmd::kSendCtrCompeo, kCtr, "Send to &Compeo/Competino", "", kUploadCtr, kProtocolFlytec),
    Job(cmd::kSendCtrFlytec, kCtr, "Send to &Flytec 50xx/60xx", "", kUploadCtr, kProtocolFlytec),
    Job(cmd::kSendCtrGarmin, kCtr, "Send to &Garmin as a log", "", kUploadCtr, kProtocolGarminSerial),
    Job(cmd::kSendCtrGarminUsb, kCtr, "Send to Garmin &USB as a log", "", kUploadCtr, kProtocolGarminUsb),
    Sep(Job(cmd::kReadCtrCompeo, kCtr, "Read from &Compeo/Competino", "", kReadCtr, kProtocolFlytec)),
    Job(cmd::kReadCtrFlytec, kCtr, "Read from &Flytec 50xx/60xx", "", kReadCtr, kProtocolFlytec),
    Sep(Row(cmd::kReadCtrFile, kCtr, "&Read CTR(s) from file")),
    Row(cmd::kWriteCtrOpenAir, kCtr, "&Write CTR(s) to OpenAir file"),
    Row(cmd::kWriteCtrOpenAirNoArcs, kCtr, "Write CTR(s) to OpenAir file (no arcs)"),
    Sep(Later(cmd::kEditCtr, kCtr, "&Edit CTR")),
    Later(cmd::kNewCtr, kCtr, "&New CTR"),
    Row(cmd::kDeleteCtrs, kCtr, "&Delete CTR(s)"),
    Sep(Row(cmd::kSetSegmentAccuracy, kCtr, "Set accuracy for segments")),
    Row(cmd::kShowCtrAsWaypoints, kCtr, "&Show CTR as waypoints"),
    Row(cmd::kWriteCtrGpx, kCtr, "Write CTR(s) to .gp&x file"),
    Row(cmd::kWriteCtrGoogleApi, kCtr, "Write CTR(s) to Google API file"),

    // Misc
    Later(cmd::kSetComPort, kMisc, "Set &COM port"),
    Later(cmd::kCompetitionMode, kMisc, "Co&mpetition Mode"),
    Later(cmd::kRotateTrack, kMisc, "&Rotate Track"),
    Later(cmd::kSendTrackFtp, kMisc, "Send track with &FTP"),
    Row(cmd::kServer, kMisc, "&Server", "", S::Disabled),
    Sep(Later(cmd::kSetLoopFlightGap, kMisc, "Set &loop flight gap")),
    Row(cmd::kSetTrackGapTime, kMisc, "Set track &gap filter time"),
    Option(Row(cmd::kLogFilter, kMisc, "Track log filter (&speed analysis)")),
    Option(Row(cmd::kVarioFilter, kMisc, "Set vario filter (&height analysis)")),
    Option(Row(cmd::kTimestampFilter, kMisc, "Timestamp filter (&time analysis)")),
    Option(Row(cmd::kDownloadFilter, kMisc, "Use filter(s) during &download")),
    Sep(In("Ascent", Job(cmd::kAscentErase, kMisc, "&Erase data", "", kEraseTracks, kProtocolAscent))),
    In("LogIt", Job(cmd::kLogItErase, kMisc, "&Erase LogIt track", "", kEraseTracks, kProtocolLogIt)),
    In("LogIt", Later(cmd::kLogItWriteName, kMisc, "Write LogIt &Name")),
    In("LogIt", Job(cmd::kLogItReadData, kMisc, "Read LogIt &Data", "", kReadDeviceData, kProtocolLogIt)),
    In("Flymaster", Later(cmd::kFlymasterWriteIds, kMisc, "Write Flymaster &IDs")),
    In("Flymaster", Later(cmd::kFlymasterWriteName, kMisc, "Write Flymaster &Name")),
    In("Flymaster", Later(cmd::kFlymasterAltitudeAlarm, kMisc, "Set Flymaster &altitude alarm")),
    In("Flymaster", Option(Row(cmd::kFlymasterPwrOff, kMisc, "&Pwr off after log read"))),
    In("Garmin",
       Job(cmd::kGarminWptsAsLog, kMisc, "Send wpts. as Garmin log (&COM)", "", kWriteWaypointsAsTrack,
           kProtocolGarminSerial)),
    In("Garmin",
       Job(cmd::kGarminWptsAsLogUsb, kMisc, "Send wpts. as Garmin log (&USB)", "", kWriteWaypointsAsTrack,
           kProtocolGarminUsb)),
    In("Garmin", Option(Row(cmd::kGarminPowerOff, kMisc, "&Pwr off after wpts wr && log read"))),
    In("Garmin", Option(Row(cmd::kGarminUsbCheckWpts, kMisc, "USB && comp. mode: Check &wpts"))),
    In("MTK/Pentagram",
       Job(cmd::kMtkErase38400, kMisc, "Erase MTK/Pentagram (&38400)", "", kEraseTracks, kProtocolMtk, 38400)),
    In("MTK/Pentagram",
       Job(cmd::kMtkErase115200, kMisc, "Erase MTK/Pentagram (&115200)", "", kEraseTracks, kProtocolMtk, 115200)),
    In("DSX", Job(cmd::kDsxWritePilotData, kMisc, "Write DSX &pilot data", "", kWriteSettings, kProtocolDsx)),
    In("TopNavigator", Later(cmd::kTopNavUtcOffset, kMisc, "Set &UTC offset for TN")),
    In("OLC", Later(cmd::kOlcIgcBuffer, kMisc, "&OLC statistics (use IGC buffer)")),
    In("OLC", Later(cmd::kOlcSelected, kMisc, "OLC statistics (use &selected pos.)")),
    Later(cmd::kScoreFlight, kMisc, "Sc&ore flight"),
    Sep(Later(cmd::kCsvParameters, kMisc, "Set .cs&v parameters")),

    // View
    Row(cmd::kViewTracklog, kView, "Track&log", "Ctrl+1"),
    Row(cmd::kViewWaypoints, kView, "&Waypoints", "Ctrl+2"),
    Row(cmd::kViewPilotList, kView, "Pil&ot List", "Ctrl+3"),
    Row(cmd::kViewCtr, kView, "&CTR", "Ctrl+4"),
    Sep(Later(cmd::kShowTrack, kView, "Show &Track")),
    Later(cmd::kShowVario, kView, "Show &Vario"),
    Later(cmd::kShowGlide, kView, "Show &Glide"),
    Later(cmd::kShowPolar, kView, "Show &Polar"),
    Later(cmd::kSetIntervals, kView, "Set &intervals"),
    Sep(Row(cmd::kListSmall, kView, "Set &small list size", "Ctrl+Alt+0")),
    Row(cmd::kListDefault, kView, "Set &default list size", "Ctrl+Alt+1"),
    Row(cmd::kListLarge, kView, "Set l&arge list size", "Ctrl+Alt+2"),
    Sep(Row(cmd::kFont, kView, "&Font")),

    // Help
    Row(cmd::kAbout, kHelp, "&About Kestrix"),
    Sep(Row(cmd::kDumpDebugData, kHelp, "&Dump Debug Data")),
    Row(cmd::kClearDebugData, kHelp, "&Clear Debug Data"),
    Later(cmd::kHelpTest, kHelp, "&Test"),
};

// These rows go through the same dispatch as menu items, so they too are enabled and have cases in
// the switch. The menu pointer is null, and code that walks both tables must test it before using
// it as text. Two shortcuts have ids of their own but lead to one toggle, because a row holds a
// single shortcut.
constexpr CommandRow kAccelerators[] = {
    Row(cmd::kCopyTrack, nullptr, "Copy track to clip board", "Ctrl+C"),
    Row(cmd::kToggleCompSpecial, nullptr, "Extra IGC file in competition mode", "Ctrl+Alt+C"),
    Row(cmd::kToggleCompSpecialShift, nullptr, "Extra IGC file in competition mode", "Ctrl+Shift+C"),
};

// A button carries only an id, so it does exactly what the menu item with that id does, including
// its guards. All ids here belong to enabled rows of kCommands: kReadDigifly, for example, starts
// the job with variant 1, while kSaveLog goes to the switch. The newline splits the last caption
// into two lines, and its mnemonic is D, not the S of the menu item.
constexpr QuickButton kQuickButtons[] = {
    {"Garmin (RS232)", cmd::kReadGarmin},
    {"Garmin (USB)", cmd::kReadGarminUsb},
    {"Compeo/Competino", cmd::kReadCompeo},
    {"Flytec 5020/5030", cmd::kReadFlytec},
    {"XC Trainer (MXP)", cmd::kReadXcTrainerMxp},
    {"MLR types", cmd::kReadMlr},
    {"Digifly Air", cmd::kReadDigifly},
    {"Flymaster", cmd::kReadFlymaster},
    {"Save log\n(Flight &Data)", cmd::kSaveLog},
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it
// and pointers to its rows. Its length follows the array, with no count to maintain.
std::span<const CommandRow> DesktopCommandTable() { return kCommands; }

std::span<const CommandRow> DesktopAcceleratorTable() { return kAccelerators; }

// Searches linearly, because the rows are in menu order and a binary search by id would miss some.
// Id 1201 is in no menu and is found in the second loop; 304 belongs to no row and gives nullptr,
// which a caller must test for.
const CommandRow* FindCommand(int id) {
  // The row has to be bound by reference: the address returned below must point into the static
  // table, not to a loop copy that is gone after the return.
  for (const CommandRow& r : kCommands) {
    if (r.id == id) return &r;
  }
  for (const CommandRow& r : kAccelerators) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::span<const QuickButton> DesktopQuickButtons() { return kQuickButtons; }

}  // namespace kx
