// The main window's command table held against the program's menus: every
// item where it belongs with its accelerator, the job each device item
// starts, the states, and the quick buttons.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "shell/command_table.h"

namespace kx {
namespace {

// The text as shown: a single "&" marks the mnemonic and disappears, "&&"
// is one "&".
std::string Shown(const char* text) {
  std::string out;
  // Rows may have a null menu or submenu. Reading null as "" lets them be compared with the "" in
  // the expected table.
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    if (*p == '&') {
      // The pair is looked at first, and its second character is skipped here. Otherwise "USB &&
      // comp." would lose both marks instead of showing "USB & comp.". Looking at p[1] stays
      // within the text, since at the last character it is the terminating zero.
      if (p[1] == '&') {
        out += '&';
        ++p;
      }
      continue;
    }
    out += *p;
  }
  return out;
}

// Marks a menu item that starts no device job. The accelerator rows are held against it too.
constexpr int kNone = -1;
// Short names for the job kinds, so that each row of the table below fits on one line. They are
// plain int to match the fields of Expected.
constexpr int RT = kReadTrack;
constexpr int RW = kReadWaypoints;
constexpr int WW = kWriteWaypoints;
constexpr int UC = kUploadCtr;
constexpr int RC = kReadCtr;
constexpr int ER = kEraseTracks;
constexpr int RD = kReadDeviceData;
constexpr int WT = kWriteWaypointsAsTrack;
constexpr int WS = kWriteSettings;

// One expected menu item. The rows are filled by position, so the order of the fields must not
// change without changing every row. Fields left out at the end take the defaults given here.
struct Expected {
  const char* menu;
  const char* submenu;  // "" for none
  const char* item;
  const char* shortcut;
  // When this stays kNone, the three fields after it are not compared, so a plain item needs only
  // its four texts.
  int accessType = kNone;
  int protocolId = kNone;
  // What the number means depends on the item: a line speed such as 57600 for some readers, the
  // instrument variant 0 to 3 for protocol 17, or the same number as nameMode in the rows that
  // offer a choice of names.
  int value = 0;
  // 1 sends only the name, 2 the ID and the name, 3 only the ID, as the item texts say. 0 stands
  // in the rows without such a choice.
  int nameMode = 0;
};

// Every menu item of the program, menu by menu, as the person sees it.
const Expected kMenu[] = {
    {"File", "", "Save log (Volmark/.kml)", "Ctrl+S"},
    {"File", "", "Save log As...", ""},
    {"File", "", "Open log", "Ctrl+O"},
    {"File", "", "Save log for animation in GE", ""},
    {"File", "", "Save wpts. As...", ""},
    {"File", "", "Open wpts.", "Ctrl+W"},
    {"File", "", "Save log in IGC format", "Ctrl+I"},
    {"File", "", "Save IGC log from GPS", ""},
    {"File", "", "Verify IGC log from Kestrix", "Ctrl+V"},
    {"File", "", "Add IGC file to comp. output", ""},
    {"File", "", "Save pilot list as .csv", ""},
    {"File", "", "Convert .kml files to .igc", ""},
    {"File", "", "Convert .igc files to .kml", ""},
    {"File", "", "Exit", ""},

    {"Edit", "", "New waypoint", ""},
    {"Edit", "", "Edit waypoint", ""},
    {"Edit", "", "Delete waypoint(s)", ""},
    {"Edit", "", "Convert Position", ""},
    {"Edit", "", "Calculate distance", "Ctrl+Alt+D"},
    {"Edit", "", "Select all", "Ctrl+A"},

    {"Logs", "", "Read Garmin", "Ctrl+G", RT, 0},
    {"Logs", "", "Read Garmin USB", "Ctrl+U", RT, 8},
    {"Logs", "", "Read IQ-Compeo(+)/Competino(+)", "Ctrl+E", RT, 4},
    {"Logs", "", "Read Flytec 50xx/60xx", "Ctrl+F", RT, 4},
    {"Logs", "", "Read all IQ Tracks", "", RT, 11},
    {"Logs", "", "Read all Flytec Tracks", "", RT, 11},
    {"Logs", "", "Read XC Trainer (MXP at 57600)", "Ctrl+X", RT, 10, 57600},
    {"Logs", "", "Read XC Trainer (57600)", "", RT, 7},
    {"Logs", "", "Read Top Nav (MXP at 57600)", "Ctrl+T", RT, 9, 57600},
    {"Logs", "", "Read Top Navigator (TNCM)", "Ctrl+Alt+T", RT, 2},
    {"Logs", "", "Read Log It (57600)", "Ctrl+L", RT, 3, 57600},
    {"Logs", "", "Read Log It (38400)", "", RT, 3, 38400},
    {"Logs", "", "Read Log It (19200)", "", RT, 3, 19200},
    {"Logs", "", "Read Tracklogger (115200)", "", RT, 3, 115200},
    {"Logs", "", "Read MLR", "Ctrl+M", RT, 1},
    {"Logs", "", "Read Leonardo (MLR)", "Ctrl+R", RT, 1},
    {"Logs", "", "Read Leonardo (New)", "", RT, 17, 0},
    {"Logs", "", "Read Digifly Air", "", RT, 17, 1},
    {"Logs", "", "Read Graviter (all tracks)", "", RT, 5},
    {"Logs", "", "Read Magellan (9600)", "Ctrl+N", RT, 6},
    {"Logs", "", "Read Flymaster", "Ctrl+Y", RT, 12},
    {"Logs", "", "Read DSX", "", RT, 13},
    {"Logs", "", "Read IQ Basic / Flytec 6015", "", RT, 16},
    {"Logs", "", "Read Ascent", "", RT, 19},
    {"Logs", "", "Read MTK/Pentagram (38400)", "", RT, 15, 38400},
    {"Logs", "", "Read MTK/Pentagram (115200)", "", RT, 15, 115200},

    {"Read Wpts", "", "Read Garmin", "", RW, 0},
    {"Read Wpts", "", "Read Garmin (USB)", "", RW, 8},
    {"Read Wpts", "", "Read Compeo(+)/Competino(+)", "", RW, 4},
    {"Read Wpts", "", "Read Flytec 50xx/60xx", "", RW, 4},
    {"Read Wpts", "", "Read IqBasic/Flytec 6015", "", RW, 16},
    {"Read Wpts", "", "Read MLR (NMEA)", "", RW, 1},
    {"Read Wpts", "", "Read MLR (Fast)", "", RW, 14},
    {"Read Wpts", "", "Read Magellan (9600)", "", RW, 6},
    {"Read Wpts", "", "Read Top Navigator", "", RW, 2},
    {"Read Wpts", "", "Read XC Trainer", "", RW, 7},
    {"Read Wpts", "", "Read Flymaster", "", RW, 12},
    {"Read Wpts", "", "Read Leonardo Pro User Wpts", "", RW, 17, 0},
    {"Read Wpts", "", "Read Leonardo Pro Comp Wpts", "", RW, 17, 2},
    {"Read Wpts", "", "Read Digifly Air User Wpts", "", RW, 17, 1},
    {"Read Wpts", "", "Read Digifly Air Comp Wpts", "", RW, 17, 3},

    {"Write Wpts", "", "Send to Garmin", "", WW, 0, 0, 0},
    {"Write Wpts", "", "Send to Garmin (USB)", "", WW, 8, 0, 0},
    {"Write Wpts", "", "Send to MLR", "", WW, 1, 0, 0},
    {"Write Wpts", "", "Send to Magellan (9600)", "", WW, 6, 0, 0},
    {"Write Wpts", "", "Send to Top Navigator", "", WW, 2, 0, 0},
    {"Write Wpts", "", "Send to XC Trainer", "", WW, 7, 0, 0},
    {"Write Wpts", "", "Send to Digifly Leonardo", "", WW, 1, 0, 0},
    {"Write Wpts", "", "Send to Compeo(+)/Competino(+) (Only Name)", "", WW, 4, 1, 1},
    {"Write Wpts", "", "Send to Compeo(+)/Competino(+) (ID+Name)", "", WW, 4, 2, 2},
    {"Write Wpts", "", "Send to Compeo(+)/Competino(+) (Only ID)", "", WW, 4, 3, 3},
    {"Write Wpts", "", "Send to Flytec 50xx/60xx (Only Name)", "", WW, 4, 1, 1},
    {"Write Wpts", "", "Send to Flytec 50xx/60xx (ID+Name)", "", WW, 4, 2, 2},
    {"Write Wpts", "", "Send to Flytec 50xx/60xx (Only ID)", "", WW, 4, 3, 3},
    {"Write Wpts", "", "Send to IqBasic/Flytec 6015 (Only Name)", "", WW, 16, 1, 1},
    {"Write Wpts", "", "Send to IqBasic/Flytec 6015 (ID+Name)", "", WW, 16, 2, 2},
    {"Write Wpts", "", "Send to IqBasic/Flytec 6015 (OnlyID)", "", WW, 16, 3, 3},
    {"Write Wpts", "", "Send to Flymaster (Only Name)", "", WW, 12, 1, 1},
    {"Write Wpts", "", "Send to Flymaster (ID+Name)", "", WW, 12, 2, 2},
    {"Write Wpts", "", "Send to Flymaster (Only ID)", "", WW, 12, 3, 3},
    // The Digifly protocol sends the names as they are and takes the
    // instrument variant as its value.
    {"Write Wpts", "", "Send to Leonardo Pro (User wpts.)", "", WW, 17, 0, 0},
    {"Write Wpts", "", "Send to Leonardo Pro (Comp. wpts)", "", WW, 17, 2, 0},
    {"Write Wpts", "", "Send to Digifly Air (User wpts.)", "", WW, 17, 1, 0},
    {"Write Wpts", "", "Send to Digifly Air (Comp. wpts.)", "", WW, 17, 3, 0},

    {"CTR", "", "Send to Compeo/Competino", "", UC, 4},
    {"CTR", "", "Send to Flytec 50xx/60xx", "", UC, 4},
    {"CTR", "", "Send to Garmin as a log", "", UC, 0},
    {"CTR", "", "Send to Garmin USB as a log", "", UC, 8},
    {"CTR", "", "Read from Compeo/Competino", "", RC, 4},
    {"CTR", "", "Read from Flytec 50xx/60xx", "", RC, 4},
    {"CTR", "", "Read CTR(s) from file", ""},
    {"CTR", "", "Write CTR(s) to OpenAir file", ""},
    {"CTR", "", "Write CTR(s) to OpenAir file (no arcs)", ""},
    {"CTR", "", "Edit CTR", ""},
    {"CTR", "", "New CTR", ""},
    {"CTR", "", "Delete CTR(s)", ""},
    {"CTR", "", "Set accuracy for segments", ""},
    {"CTR", "", "Show CTR as waypoints", ""},
    {"CTR", "", "Write CTR(s) to .gpx file", ""},
    {"CTR", "", "Write CTR(s) to Google API file", ""},

    {"Misc", "", "Set COM port", ""},
    {"Misc", "", "Competition Mode", ""},
    {"Misc", "", "Rotate Track", ""},
    {"Misc", "", "Send track with FTP", ""},
    {"Misc", "", "Server", ""},
    {"Misc", "", "Set loop flight gap", ""},
    {"Misc", "", "Set track gap filter time", ""},
    {"Misc", "", "Track log filter (speed analysis)", ""},
    {"Misc", "", "Set vario filter (height analysis)", ""},
    {"Misc", "", "Timestamp filter (time analysis)", ""},
    {"Misc", "", "Use filter(s) during download", ""},
    {"Misc", "Ascent", "Erase data", "", ER, 19},
    {"Misc", "LogIt", "Erase LogIt track", "", ER, 3},
    {"Misc", "LogIt", "Write LogIt Name", ""},
    {"Misc", "LogIt", "Read LogIt Data", "", RD, 3},
    {"Misc", "Flymaster", "Write Flymaster IDs", ""},
    {"Misc", "Flymaster", "Write Flymaster Name", ""},
    {"Misc", "Flymaster", "Set Flymaster altitude alarm", ""},
    {"Misc", "Flymaster", "Pwr off after log read", ""},
    {"Misc", "Garmin", "Send wpts. as Garmin log (COM)", "", WT, 0},
    {"Misc", "Garmin", "Send wpts. as Garmin log (USB)", "", WT, 8},
    {"Misc", "Garmin", "Pwr off after wpts wr & log read", ""},
    {"Misc", "Garmin", "USB & comp. mode: Check wpts", ""},
    {"Misc", "MTK/Pentagram", "Erase MTK/Pentagram (38400)", "", ER, 15, 38400},
    {"Misc", "MTK/Pentagram", "Erase MTK/Pentagram (115200)", "", ER, 15, 115200},
    {"Misc", "DSX", "Write DSX pilot data", "", WS, 13},
    {"Misc", "TopNavigator", "Set UTC offset for TN", ""},
    {"Misc", "OLC", "OLC statistics (use IGC buffer)", ""},
    {"Misc", "OLC", "OLC statistics (use selected pos.)", ""},
    {"Misc", "", "Score flight", ""},
    {"Misc", "", "Set .csv parameters", ""},

    {"View", "", "Tracklog", "Ctrl+1"},
    {"View", "", "Waypoints", "Ctrl+2"},
    {"View", "", "Pilot List", "Ctrl+3"},
    {"View", "", "CTR", "Ctrl+4"},
    {"View", "", "Show Track", ""},
    {"View", "", "Show Vario", ""},
    {"View", "", "Show Glide", ""},
    {"View", "", "Show Polar", ""},
    {"View", "", "Set intervals", ""},
    {"View", "", "Set small list size", "Ctrl+Alt+0"},
    {"View", "", "Set default list size", "Ctrl+Alt+1"},
    {"View", "", "Set large list size", "Ctrl+Alt+2"},
    {"View", "", "Font", ""},

    {"Help", "", "About Kestrix", ""},
    {"Help", "", "Dump Debug Data", ""},
    {"Help", "", "Clear Debug Data", ""},
    {"Help", "", "Test", ""},
};

// Items whose dialog does not exist yet, and the one shown disabled for good.
const std::set<std::string> kLater = {
    "Save IGC log from GPS", "New waypoint", "Edit waypoint", "Convert Position", "Calculate distance",
    "Edit CTR", "New CTR", "Set COM port", "Competition Mode", "Rotate Track", "Send track with FTP",
    "Set loop flight gap", "Write LogIt Name", "Write Flymaster IDs", "Write Flymaster Name",
    "Set Flymaster altitude alarm", "Set UTC offset for TN",
    "OLC statistics (use IGC buffer)", "OLC statistics (use selected pos.)", "Score flight", "Set .csv parameters", "Show Track",
    "Show Vario", "Show Glide", "Show Polar", "Set intervals", "Test"};
// These three sets are looked up by the shown item text alone, without the menu. A text that
// occurs in two menus, such as "Read Garmin", would get the same state in both, so only texts that
// occur once belong here.
const std::set<std::string> kDisabled = {"Server"};
// Items that carry a check mark. This is independent of the state, so an item could be in this set
// and in one of the two above.
const std::set<std::string> kCheckable = {
    "Add IGC file to comp. output", "Track log filter (speed analysis)", "Set vario filter (height analysis)",
    "Timestamp filter (time analysis)", "Use filter(s) during download", "Pwr off after log read",
    "Pwr off after wpts wr & log read", "USB & comp. mode: Check wpts"};

// Names a row in failure messages, for example "Misc > LogIt > Erase LogIt track". The submenu
// part is left out when the row has none. Rows with a null menu also work, because Shown turns
// null into an empty text.
std::string Where(const CommandRow& r) {
  return Shown(r.menu) + (r.submenu ? " > " + Shown(r.submenu) : "") + " > " + Shown(r.text);
}

TEST(CommandTable, HoldsEveryMenuItemInOrderWithItsAcceleratorAndJob) {
  const auto table = DesktopCommandTable();
  // This has to stop the test on a mismatch: the loop runs over the table's size and uses the same
  // index into kMenu, so a longer table would read past its end.
  ASSERT_EQ(table.size(), std::size(kMenu));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandRow& r = table[i];
    const Expected& e = kMenu[i];
    // The loop body is the same for every row, so the trace is what tells which item a failure
    // belongs to.
    SCOPED_TRACE(Where(r));
    EXPECT_EQ(Shown(r.menu), e.menu);
    // Compared as shown, so a submenu that is null in the table equals the "" of the expected row.
    EXPECT_EQ(Shown(r.submenu), e.submenu);
    EXPECT_EQ(Shown(r.text), e.item);
    // An item without an accelerator must hold an empty text, not null. The uniqueness test
    // further down reads the first character of the shortcut and depends on this.
    ASSERT_NE(r.shortcut, nullptr);
    EXPECT_STREQ(r.shortcut, e.shortcut);
    EXPECT_EQ(r.accessType, e.accessType);
    // For an item without a device job the protocol, value and name mode have no meaning, so the
    // table may hold anything there.
    if (e.accessType != kNone) {
      EXPECT_EQ(r.protocolId, e.protocolId);
      EXPECT_EQ(r.value, e.value);
      EXPECT_EQ(r.nameMode, e.nameMode);
    }
    const std::string item = e.item;
    // The disabled set is asked first and wins over kLater. An item in neither set must be
    // enabled, so adding a dialog means taking its item out of kLater and changing the table
    // together.
    const CommandState state = kDisabled.count(item) ? CommandState::Disabled
                               : kLater.count(item)  ? CommandState::Later
                                                     : CommandState::Enabled;
    EXPECT_EQ(r.state, state);
    // Checked in both directions: an item missing from the set must not be checkable either.
    EXPECT_EQ(r.checkable, kCheckable.count(item) == 1);
  }
}

TEST(CommandTable, MenusComeInMenuBarOrderWithTheirMnemonicsAndSubmenusTogether) {
  // These are the raw texts with their "&", unlike the comparison above, so a moved or lost menu
  // mnemonic fails here.
  const std::vector<std::string> bar = {"&File", "&Edit", "&Logs", "&Read Wpts", "&Write Wpts",
                                        "&CTR",  "&Misc", "&View", "&Help"};
  std::vector<std::string> seen;
  // Submenus the walk has already left, keyed by menu and submenu, so that two menus may each have
  // a submenu of the same name.
  std::set<std::string> closedSubmenus;
  std::string submenu;
  for (const CommandRow& r : DesktopCommandTable()) {
    ASSERT_NE(r.menu, nullptr);
    // A menu is added only when it differs from the row before. If the rows of one menu were split
    // into two runs, its name would appear twice and the final comparison would fail.
    if (seen.empty() || seen.back() != r.menu) seen.push_back(r.menu);
    const std::string sub = r.submenu ? r.submenu : "";
    // Acts only where the submenu changes. Going from LogIt to Flymaster closes LogIt, so a later
    // LogIt row would be found among the closed ones and reported as split.
    if (sub != submenu) {
      // The empty name is not recorded as closed, because items directly in the menu may stand
      // both before and after its submenus, as they do in Misc.
      if (!submenu.empty()) closedSubmenus.insert(r.menu + std::string("/") + submenu);
      EXPECT_EQ(closedSubmenus.count(r.menu + std::string("/") + sub), 0u) << "submenu split: " << Where(r);
      submenu = sub;
    }
  }
  EXPECT_EQ(seen, bar);
}

// Works on the raw item texts. The comparison with the menu strips the marks first and so cannot
// notice a wrong one.
TEST(CommandTable, EveryTextHasAtMostOneMnemonicAndNoStrayAmpersand) {
  for (const CommandRow& r : DesktopCommandTable()) {
    SCOPED_TRACE(Where(r));
    const std::string t = r.text;
    int marks = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '&') continue;
      // A doubled mark is a literal character and not a mnemonic. Both characters are passed over,
      // or the second would be counted as a mark of its own.
      if (i + 1 < t.size() && t[i + 1] == '&') {
        ++i;
        continue;
      }
      ASSERT_LT(i + 1, t.size()) << "a mnemonic needs a character";
      // A mark before a blank is most likely a literal "&" that was not doubled, as in "wr & log",
      // and it would vanish from the shown text.
      EXPECT_NE(t[i + 1], ' ');
      ++marks;
    }
    // None at all is allowed; two would leave it open which key selects the item.
    EXPECT_LE(marks, 1);
  }
}

TEST(CommandTable, IdsAndShortcutsAreUniqueAndShortcutsArePortable) {
  // Both collections are filled from the menu table and the accelerator table together, so neither
  // an id nor a shortcut may be used again in the other table.
  std::set<int> ids;
  std::map<std::string, std::string> shortcuts;
  // The modifiers are optional but have one fixed order, followed by a single capital letter or
  // digit: "Ctrl+Alt+D" matches, "Alt+Ctrl+D" does not. Duplicates are found by comparing texts,
  // so one key combination must have only one spelling.
  const std::regex portable("(Ctrl\\+)?(Alt\\+)?(Shift\\+)?[A-Z0-9]");
  // The row is taken by reference because its address is compared below; a copy would have a
  // different one.
  const auto check = [&](const CommandRow& r) {
    SCOPED_TRACE(Where(r));
    EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " twice";
    // Demands the very same row, not an equal one. The tables and FindCommand therefore have to
    // refer to one storage, and a table handed out as a copy would fail here.
    EXPECT_EQ(FindCommand(r.id), &r);
    // Inside the lambda a failed assertion leaves only this call, so the remaining rows are still
    // checked.
    ASSERT_NE(r.shortcut, nullptr);
    // Rows without an accelerator all hold the empty text and would otherwise be reported as
    // duplicates of each other.
    if (*r.shortcut == 0) return;
    EXPECT_TRUE(std::regex_match(r.shortcut, portable)) << r.shortcut;
    // emplace does not overwrite an existing entry, so on a clash "at" still names the row that
    // had the shortcut first.
    const auto [at, fresh] = shortcuts.emplace(r.shortcut, Where(r));
    EXPECT_TRUE(fresh) << r.shortcut << " also on " << at->second;
  };
  for (const CommandRow& r : DesktopCommandTable()) check(r);
  for (const CommandRow& r : DesktopAcceleratorTable()) check(r);
  // An id that no row has, below or above those in use, gives null, so callers can test the result
  // before using it.
  EXPECT_EQ(FindCommand(-5), nullptr);
  EXPECT_EQ(FindCommand(99999), nullptr);
}

TEST(CommandTable, AcceleratorsWithoutAnItemCopyTheTrackAndToggleTheExtraIgcFile) {
  const auto accelerators = DesktopAcceleratorTable();
  ASSERT_EQ(accelerators.size(), 3u);
  std::map<std::string, int> byKey;
  for (const CommandRow& r : accelerators) {
    // The null menu is what sets these rows apart from the menu items: they exist only for their
    // key.
    EXPECT_EQ(r.menu, nullptr);
    EXPECT_EQ(r.state, CommandState::Enabled);
    EXPECT_EQ(r.accessType, kNone);
    byKey[r.shortcut] = r.id;
  }
  EXPECT_EQ(byKey["Ctrl+C"], cmd::kCopyTrack);
  // The two toggle keys have separate ids, because an id may occur only once across both tables.
  EXPECT_EQ(byKey["Ctrl+Alt+C"], cmd::kToggleCompSpecial);
  EXPECT_EQ(byKey["Ctrl+Shift+C"], cmd::kToggleCompSpecialShift);
}

// Ties the named constants to their rows. Unique ids alone would not show that two constants had
// been exchanged.
TEST(CommandTable, TheWindowsOwnIdsNameTheirItems) {
  const struct {
    int id;
    const char* menu;
    const char* item;
  } fixed[] = {
      {cmd::kSaveLog, "File", "Save log (Volmark/.kml)"},
      {cmd::kExit, "File", "Exit"},
      {cmd::kReadGarmin, "Logs", "Read Garmin"},
      {cmd::kReadGarminUsb, "Logs", "Read Garmin USB"},
      {cmd::kReadCompeo, "Logs", "Read IQ-Compeo(+)/Competino(+)"},
      {cmd::kReadFlytec, "Logs", "Read Flytec 50xx/60xx"},
      {cmd::kReadXcTrainerMxp, "Logs", "Read XC Trainer (MXP at 57600)"},
      {cmd::kReadMlr, "Logs", "Read MLR"},
      {cmd::kReadDigifly, "Logs", "Read Digifly Air"},
      {cmd::kReadFlymaster, "Logs", "Read Flymaster"},
      {cmd::kViewTracklog, "View", "Tracklog"},
      {cmd::kViewWaypoints, "View", "Waypoints"},
      {cmd::kViewPilotList, "View", "Pilot List"},
      {cmd::kViewCtr, "View", "CTR"},
  };
  for (const auto& f : fixed) {
    const CommandRow* r = FindCommand(f.id);
    // Stops before the row is used, as a constant without a row would give null.
    ASSERT_NE(r, nullptr) << f.item;
    EXPECT_EQ(Shown(r->menu), f.menu);
    EXPECT_EQ(Shown(r->text), f.item);
  }
}

TEST(QuickButtons, RunTheirReadCommandsInLayoutOrderThenSaveLog) {
  const struct {
    const char* text;
    int id;
    int protocolId;
    int value;
  } expected[] = {
      {"Garmin (RS232)", cmd::kReadGarmin, 0, 0},          {"Garmin (USB)", cmd::kReadGarminUsb, 8, 0},
      {"Compeo/Competino", cmd::kReadCompeo, 4, 0},        {"Flytec 5020/5030", cmd::kReadFlytec, 4, 0},
      {"XC Trainer (MXP)", cmd::kReadXcTrainerMxp, 10, 57600}, {"MLR types", cmd::kReadMlr, 1, 0},
      {"Digifly Air", cmd::kReadDigifly, 17, 1},           {"Flymaster", cmd::kReadFlymaster, 12, 0},
  };
  const auto buttons = DesktopQuickButtons();
  // One more than the expected rows, for the save button, which is checked by itself at the end
  // because it starts no read job.
  ASSERT_EQ(buttons.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_STREQ(buttons[i].text, expected[i].text);
    EXPECT_EQ(buttons[i].commandId, expected[i].id);
    // A button holds only a text and a command id. The protocol and value come from the menu row
    // with that id, so a change to the row also changes what the button does.
    const CommandRow* r = FindCommand(buttons[i].commandId);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->accessType, kReadTrack);
    EXPECT_EQ(r->protocolId, expected[i].protocolId);
    // This tells apart items that share a protocol: protocol 17 with value 1 is Digifly Air, with
    // 0 it is Leonardo (New).
    EXPECT_EQ(r->value, expected[i].value);
  }
  // The text is compared raw: the line feed splits the label into two lines and the "&" makes D
  // its mnemonic.
  EXPECT_STREQ(buttons.back().text, "Save log\n(Flight &Data)");
  EXPECT_EQ(buttons.back().commandId, cmd::kSaveLog);
}

}  // namespace
}  // namespace kx
