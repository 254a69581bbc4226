/*
 * Ties each setting's stored name to its member of Settings, supplies the starting values and
 * finds the documents folder they use. The store walks SettingsTable() and reaches the values
 * through member pointers, so loading, comparing and writing need no code per setting. Defaults()
 * fills in only texts; the numbers keep the initial values of their declarations. Extra() serves
 * the entries that have no row in the table.
 */
#include "ui/settings.h"

#include <cstdlib>
#include <fstream>

namespace kx {

// Each row sets one of the two member pointers and isText tells which; the store dereferences it
// without a check, so they must agree. The name is the key in the settings file: after a rename, a
// value stored under the old name is no longer read into its setting. With fewer rows than
// kSettingCount the array would end in zeroed rows whose null name RowNamed would compare.
const std::array<SettingRow, kSettingCount>& SettingsTable() {
  // A text's size counts the terminating zero, so 80 allows 79 bytes and the 4 of IgcContestId
  // allows 3. ReadRow refuses a longer text and leaves the setting as it was, while Store cuts it
  // to fit.
  static const std::array<SettingRow, kSettingCount> table = {{
      {0, "PilotListName", true, 260, true, &Settings::PilotListName, nullptr},
      {1, "PilotListDir", true, 260, true, &Settings::PilotListDir, nullptr},
      {2, "GoogleDir", true, 260, false, &Settings::GoogleDir, nullptr},
      {3, "CompDir", true, 260, true, &Settings::CompDir, nullptr},
      {4, "OziDir", true, 260, false, &Settings::OziDir, nullptr},
      {5, "TrackLogDir", true, 260, true, &Settings::TrackLogDir, nullptr},
      {6, "WaypointDir", true, 260, true, &Settings::WaypointDir, nullptr},
      {7, "CtrDir", true, 260, true, &Settings::CtrDir, nullptr},
      {8, "TraceDir", true, 260, true, &Settings::TraceDir, nullptr},
      {9, "Baudrate", true, 10, false, &Settings::Baudrate, nullptr},
      {10, "PortName", true, 80, false, &Settings::PortName, nullptr},
      {11, "Port", false, 4, false, nullptr, &Settings::Port},
      {12, "LogFilter", false, 4, false, nullptr, &Settings::LogFilter},
      {13, "LogExportExt", false, 4, false, nullptr, &Settings::LogExportExt},
      {14, "LogImportExt", false, 4, false, nullptr, &Settings::LogImportExt},
      {15, "WptExportExt", false, 4, false, nullptr, &Settings::WptExportExt},
      {16, "WptImportExt", false, 4, false, nullptr, &Settings::WptImportExt},
      {17, "CompTimeStart", false, 4, false, nullptr, &Settings::CompTimeStart},
      {18, "CompTimeStop", false, 4, false, nullptr, &Settings::CompTimeStop},
      {19, "CompWptNNN", false, 4, false, nullptr, &Settings::CompWptNNN},
      {20, "CompMode", false, 4, false, nullptr, &Settings::CompMode},
      {21, "CompSpecial", false, 4, false, nullptr, &Settings::CompSpecial},
      {22, "TrackGapTime", false, 4, false, nullptr, &Settings::TrackGapTime},
      {23, "AddIgcToCompOut", false, 4, false, nullptr, &Settings::AddIgcToCompOut},
      {24, "LoopFlightGap", false, 4, false, nullptr, &Settings::LoopFlightGap},
      {25, "VarioFilter", false, 4, false, nullptr, &Settings::VarioFilter},
      {26, "TimestampFilter", false, 4, false, nullptr, &Settings::TimestampFilter},
      {27, "DownloadFilter", false, 4, false, nullptr, &Settings::DownloadFilter},
      {28, "FlymasterPwrOff", false, 4, false, nullptr, &Settings::FlymasterPwrOff},
      {29, "UtcOffsetForTN", false, 4, false, nullptr, &Settings::UtcOffsetForTN},
      {30, "IgcDir", true, 260, true, &Settings::IgcDir, nullptr},
      {31, "IgcPilotName", true, 80, false, &Settings::IgcPilotName, nullptr},
      {32, "IgcFlightNo", true, 12, false, &Settings::IgcFlightNo, nullptr},
      {33, "IgcContestId", true, 4, false, &Settings::IgcContestId, nullptr},
      {34, "IgcGliderType", true, 80, false, &Settings::IgcGliderType, nullptr},
      {35, "IgcGliderId", true, 80, false, &Settings::IgcGliderId, nullptr},
      {36, "IgcSite", true, 80, false, &Settings::IgcSite, nullptr},
      {37, "IgcClass", true, 80, false, &Settings::IgcClass, nullptr},
      {38, "IgcSaveMask", false, 4, false, nullptr, &Settings::IgcSaveMask},
      {39, "IgcAddEnl", false, 4, false, nullptr, &Settings::IgcAddEnl},
      {40, "OlcDir", true, 260, true, &Settings::OlcDir, nullptr},
      {41, "OlcFirstName", true, 80, false, &Settings::OlcFirstName, nullptr},
      {42, "OlcLastName", true, 80, false, &Settings::OlcLastName, nullptr},
      {43, "OlcBirthDate", true, 80, false, &Settings::OlcBirthDate, nullptr},
      {44, "OlcGliderClass", true, 80, false, &Settings::OlcGliderClass, nullptr},
      {45, "OlcGliderType", true, 80, false, &Settings::OlcGliderType, nullptr},
      {46, "OlcCallSign", true, 80, false, &Settings::OlcCallSign, nullptr},
      {47, "OlcStartPlace", true, 80, false, &Settings::OlcStartPlace, nullptr},
      {48, "OlcRegion", true, 8, false, &Settings::OlcRegion, nullptr},
      {49, "OlcLongFileName", false, 4, false, nullptr, &Settings::OlcLongFileName},
      {50, "DsxDataMode", false, 4, false, nullptr, &Settings::DsxDataMode},
      {51, "CsvAbsTime", false, 4, false, nullptr, &Settings::CsvAbsTime},
      {52, "CsvRelTime", false, 4, false, nullptr, &Settings::CsvRelTime},
      {53, "CsvRelDist", false, 4, false, nullptr, &Settings::CsvRelDist},
      {54, "CsvAccDist", false, 4, false, nullptr, &Settings::CsvAccDist},
      {55, "CsvBearing", false, 4, false, nullptr, &Settings::CsvBearing},
      {56, "Csv400deg", false, 4, false, nullptr, &Settings::Csv400deg},
      {57, "CsvSpeed", false, 4, false, nullptr, &Settings::CsvSpeed},
      {58, "CsvVario", false, 4, false, nullptr, &Settings::CsvVario},
      {59, "CtrSegError", false, 4, false, nullptr, &Settings::CtrSegError},
      {60, "FtpAddress", true, 260, false, &Settings::FtpAddress, nullptr},
      {61, "FtpUserId", true, 260, false, &Settings::FtpUserId, nullptr},
      {62, "FtpRemoteName", true, 260, true, &Settings::FtpRemoteName, nullptr},
      {63, "FtpLocalFolder", true, 260, true, &Settings::FtpLocalFolder, nullptr},
      {64, "FtpLocalFileExt", false, 4, false, nullptr, &Settings::FtpLocalFileExt},
      {65, "FtpPassiveMode", false, 4, false, nullptr, &Settings::FtpPassiveMode},
      {66, "OpenAirLenient", false, 4, false, nullptr, &Settings::OpenAirLenient},
      {67, "ServerAllow", true, 260, false, &Settings::ServerAllow, nullptr},
  }};
  return table;
}

Settings Settings::Defaults() {
  Settings s;
  // Looked up once, because each call reads the environment and may open a file.
  const std::string docs = DefaultDocumentsFolder();
  s.PilotListDir = docs;
  s.GoogleDir = docs;
  s.CompDir = docs;
  s.OziDir = docs;
  s.TrackLogDir = docs;
  s.WaypointDir = docs;
  s.CtrDir = docs;
  s.TraceDir = docs;
  s.Baudrate = "9600";
  s.PortName = "COM1";
  s.ServerAllow = "127.0.0.1";
  s.IgcDir = docs;
  s.IgcPilotName = "None";
  s.IgcFlightNo = "1";
  s.IgcContestId = "1";
  s.IgcGliderType = "None";
  s.IgcGliderId = "None";
  s.IgcSite = "None";
  s.IgcClass = "None";
  s.OlcDir = docs;
  s.FtpAddress = "ftp.example.org";
  s.FtpUserId = "User ID";
  s.FtpLocalFolder = docs;
  return s;
}

// The pointer leads into the map, so it lasts only until that entry is erased or the Settings is
// destroyed. A key with an empty value gives a pointer to an empty string, not null; Renderer
// relies on this to keep such an entry and drop a removed one.
const std::string* Settings::Extra(std::string_view group, std::string_view key) const {
  const auto g = groups.find(group);
  if (g == groups.end()) return nullptr;
  const auto k = g->second.find(key);
  return k == g->second.end() ? nullptr : &k->second;
}

std::string DefaultDocumentsFolder() {
  const char* home = std::getenv("HOME");
  // This last resort is never empty: with HOME unset or empty it is "/".
  const std::string homeDir = home && *home ? home : "/";
  if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  const std::string cfgDir = cfg && *cfg ? std::string(cfg) : homeDir + "/.config";
  // A missing file needs no check of its own: getline fails at once on the unopened stream and the
  // home folder is returned.
  std::ifstream in(cfgDir + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Searching backwards from position 0 tests only the start of the line, so a line commented
    // out with # is passed over.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The quotes must be gone by now, or the value would not begin with $HOME. With HOME=/home/u,
    // "$HOME/Documents" loses its quotes, then its first five characters, and becomes
    // /home/u/Documents.
    if (v.rfind("$HOME", 0) == 0) v = homeDir + v.substr(5);
    // An empty value does not end the search; a later line may still name a folder.
    if (!v.empty()) return v;
  }
  return homeDir;
}

}  // namespace kx
