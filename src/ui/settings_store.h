#pragma once
// Keeps the 68 settings between runs in one file per user:
//
//   $XDG_CONFIG_HOME/kestrix/settings.ini   (XDG_CONFIG_HOME defaults to ~/.config)
//
// The 68 values live in the group [settings] under their value names. A user
// whose file does not exist yet gets the prepared default profile: the file
// kestrix/settings.ini under each folder of $XDG_CONFIG_DIRS (colon-separated,
// default /etc/xdg); for each value the first folder that has a readable one
// wins, otherwise the built-in default is taken. The profile is read only for
// a new user file, and only its 68 values are taken.
//
// File syntax (what a person editing the file by hand may rely on):
//   - One entry per line: "Name=value". Blanks and tabs around the name and
//     around the value are ignored; CR LF line ends are accepted and kept.
//   - "[group]" starts a group. Lines before the first group are kept but not
//     read.
//   - A line whose first non-blank character is ';' or '#' is a comment.
//     Comments are whole lines only: a ';' or '#' inside a value is part of
//     the value (folder names may contain them).
//   - A value is taken literally except for two rules. Escapes: "\\" is a
//     backslash, "\n" a line feed, "\r" a carriage return; a backslash before
//     any other character stays as it is. Quotes: a value that starts and
//     ends with '"' loses that one pair; the store writes this form only when
//     the value starts or ends with a blank or starts with '"', so that such
//     values survive the trimming.
//   - If a name appears twice in a group, the first one counts; the others
//     are kept in the file but not read. Names and groups are case-sensitive.
//   - Numbers are decimal 32-bit signed integers.
//   - A value that cannot be read (not a number, text longer than its size
//     allows, not UTF-8) takes its built-in default without a message.
//
// On a store, the file is rewritten with every line kept byte for byte
// except the entries whose values are written; comments, blank lines, odd
// spacing, unknown groups and unknown names of [settings] stay as they were.
// A value is written when it differs from the copy remembered at load (a
// value changed and changed back is not written), or every one of the 66
// when the file is created in this run. A text is cut to its size less one
// byte (never inside a UTF-8 sequence) before it is compared and written,
// so what is written can always be read back. The file goes to a temporary
// name and is renamed into place: a failed or interrupted write leaves the
// previous file as it was.
//
// Settings::groups carries the other groups in both directions: Load fills
// it with every group except [settings] plus, under "settings", the names of
// [settings] that are not among the 66; Store writes back what it holds. An
// entry removed from it is removed from the file; an entry added goes to the
// end of its group (a new group to the end of the file). Names that cannot be
// written safely (empty, with '=', a line break, leading or trailing blanks,
// starting with '[', ';' or '#') and group names with ']' or a line break are
// not written.
#include <string>
#include <vector>

#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

struct SettingsPaths {
  std::string userFile;                   // empty: no place to keep settings
  std::vector<std::string> profileFiles;  // the default profile, most important first

  // From XDG_CONFIG_HOME, HOME (or the password database) and XDG_CONFIG_DIRS;
  // relative folders in these variables are ignored, as XDG asks.
  static SettingsPaths FromEnvironment();
};

class SettingsStore {
 public:
  // Paths from the environment, built-in defaults from Settings::Defaults().
  SettingsStore();
  explicit SettingsStore(SettingsPaths paths);
  SettingsStore(SettingsPaths paths, Settings defaults);

  // Fills every working value. 0, or -1 after one error box (the system's
  // error text, caption "Registry access error") when the user's file cannot
  // be read or its folder cannot be created: the settings then take their
  // built-in defaults and nothing will be stored in this run.
  int Load(Settings& settings, Ui& ui);

  // Writes what changed since Load (or the last Store). 0, or the errno of
  // the failing step; the previous file is then unchanged. Does nothing
  // without persistence. A second Store writes only what changed since the
  // first.
  int Store(const Settings& settings);

  bool Persistent() const { return persistent_; }
  // The user's file did not exist when it was loaded.
  bool CreatedThisRun() const { return created_; }
  const SettingsPaths& Paths() const { return paths_; }
  const Settings& BuiltInDefaults() const { return defaults_; }
  // The last values read or written, against which Store compares.
  const Settings& Remembered() const { return remembered_; }

 private:
  SettingsPaths paths_;
  Settings defaults_;
  Settings remembered_;
  std::string original_;  // the file's bytes as loaded or last written
  bool persistent_ = false;
  bool created_ = false;
  bool fileExists_ = false;  // false: the next store writes all 66
};

}  // namespace kx
