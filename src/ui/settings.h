#pragma once
// The 68 settings the program remembers between runs: their working values
// and the table of names, types, sizes and built-in defaults the store reads
// and writes. Text is UTF-8.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kx {

struct Settings {
  std::string PilotListName;
  std::string PilotListDir;
  std::string GoogleDir;
  std::string CompDir;
  std::string OziDir;
  std::string TrackLogDir;
  std::string WaypointDir;
  std::string CtrDir;
  std::string TraceDir;
  std::string Baudrate;
  std::string PortName;
  std::int32_t Port = 1;
  std::int32_t LogFilter = 1;
  std::int32_t LogExportExt = 1;
  std::int32_t LogImportExt = 1;
  std::int32_t WptExportExt = 1;
  std::int32_t WptImportExt = 1;
  std::int32_t CompTimeStart = 555674400;
  std::int32_t CompTimeStop = 0;
  std::int32_t CompWptNNN = 0;
  std::int32_t CompMode = 0;
  std::int32_t CompSpecial = 0;
  std::int32_t TrackGapTime = 1200;
  std::int32_t AddIgcToCompOut = 0;
  std::int32_t LoopFlightGap = 800;
  std::int32_t VarioFilter = 0;
  std::int32_t TimestampFilter = 0;
  std::int32_t DownloadFilter = 0;
  std::int32_t FlymasterPwrOff = 0;
  std::int32_t UtcOffsetForTN = 0;
  std::string IgcDir;
  std::string IgcPilotName;
  std::string IgcFlightNo;
  std::string IgcContestId;
  std::string IgcGliderType;
  std::string IgcGliderId;
  std::string IgcSite;
  std::string IgcClass;
  std::int32_t IgcSaveMask = 5;
  std::int32_t IgcAddEnl = 0;
  std::string OlcDir;
  std::string OlcFirstName;
  std::string OlcLastName;
  std::string OlcBirthDate;
  std::string OlcGliderClass;
  std::string OlcGliderType;
  std::string OlcCallSign;
  std::string OlcStartPlace;
  std::string OlcRegion;
  std::int32_t OlcLongFileName = 0;
  std::int32_t DsxDataMode = 0;
  std::int32_t CsvAbsTime = 0;
  std::int32_t CsvRelTime = 0;
  std::int32_t CsvRelDist = 0;
  std::int32_t CsvAccDist = 0;
  std::int32_t CsvBearing = 0;
  std::int32_t Csv400deg = 0;
  std::int32_t CsvSpeed = 0;
  std::int32_t CsvVario = 0;
  std::int32_t CtrSegError = 10;
  std::string FtpAddress;
  std::string FtpUserId;
  std::string FtpRemoteName;
  std::string FtpLocalFolder;
  std::int32_t FtpLocalFileExt = 1;
  std::int32_t FtpPassiveMode = 0;
  // Skip the records of the newer OpenAir files instead of refusing them.
  std::int32_t OpenAirLenient = 0;
  // Who may connect to the command server: IPv4 addresses and a.b.c.d/n
  // networks separated by commas or blanks.
  std::string ServerAllow;

  // Groups and keys of the settings file beyond the 68 values ("[ports]",
  // "[keys]" ...), kept as they were read so a store writes them back
  // unchanged. Key order within a group is kept by name.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> groups;
  // The value of key in group, or nullptr.
  const std::string* Extra(std::string_view group, std::string_view key) const;

  // Built-in defaults (folder defaults are the user's documents folder).
  static Settings Defaults();
};

struct SettingRow {
  int index;
  const char* name;
  bool isText;
  int size;             // bytes including the terminating zero for texts
  bool utf8;            // a folder or name that may hold non-ASCII text
  std::string Settings::*text;     // set for texts
  std::int32_t Settings::*number;  // set for numbers
};

inline constexpr int kSettingCount = 68;
const std::array<SettingRow, kSettingCount>& SettingsTable();

// $XDG_DOCUMENTS_DIR (from the user-dirs file as well), else $HOME.
std::string DefaultDocumentsFolder();

}  // namespace kx
