#pragma once
// kestrix-cli --verify FILE...: checks, file by file, what Kestrix put into
// its own track files to show they are unchanged: the security record of an
// IGC file and the hash of every flight folder of a logbook KML file. It
// prints one line per file, the way instrument makers' verify programs do,
// so a scorer can run it over a folder of submitted flights.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track_files/igc_security.h"
#include "ui/settings_store.h"

namespace kx {

struct KmlHashCheck;

// The private values both checks need, as the settings give them.
struct VerifyKeys {
  IgcSecurityKey igc;
  std::string kmlSalt;  // a secret shared with the logbook service: never printed
};

enum class VerifyStatus { Valid, NotValid, Unreadable };

struct VerifyVerdict {
  VerifyStatus status = VerifyStatus::NotValid;
  // Valid: what the record or hash covers; NotValid: why; Unreadable: the
  // system's text.
  std::string detail;
};

// The verdict on one file: ".kml" names a logbook file, ".igc" an IGC file
// (either letter case); a file with another name is taken by its first
// character.
VerifyVerdict VerifyTrackFile(const std::string& path, const VerifyKeys& keys);
VerifyVerdict VerifyIgcText(std::string_view text, const IgcSecurityKey& key);
VerifyVerdict VerifyKmlText(std::string_view text, std::string_view salt);

// "FILE: valid (...)", "FILE: NOT valid: ..." or "FILE: cannot be read: ...".
std::string VerifyLine(const std::string& path, const VerifyVerdict& verdict);

inline constexpr int kVerifyAllValid = 0;
inline constexpr int kVerifyNotValid = 1;
inline constexpr int kVerifyUnreadable = 2;  // also: no file given

struct VerifyCommandEnv {
  std::optional<SettingsPaths> settings;  // unset: from the environment
};

// paths are the words after "--verify". One line per file on out; usage and
// settings messages on err. The exit code is the worst of the files:
// kVerifyUnreadable over kVerifyNotValid over kVerifyAllValid.
int RunVerifyCommand(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err,
                     const VerifyCommandEnv& env = {});

// The line /CHKKML prints for a person beside its exit code:
// "CHKKML FILE: hash valid", "CHKKML FILE: hash NOT valid: <why>" or
// "CHKKML FILE: cannot be read: <system text>". It says what the check
// found, which is the first flight of the file only.
std::string CheckKmlVerdictLine(const std::string& path, const KmlHashCheck& check);

}  // namespace kx
