#pragma once
// What the waypoint cross-checks with gpsbabel share: whether it is there,
// a scratch folder for the files both programs write, and one run of it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/files.h"

namespace kx::wpt_gpsbabel {

inline bool HaveGpsbabel() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

class Scratch {
 public:
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "kestrix-wpt-XXXXXX").string();
    path_ = mkdtemp(t.data()) ? t : std::string();
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// gpsbabel [options] -i in -f inPath -o out -F outPath; true when it succeeded.
inline bool Gpsbabel(const std::string& options, const std::string& in, const std::string& inPath,
                     const std::string& out, const std::string& outPath) {
  const std::string command = "gpsbabel " + options + (options.empty() ? "" : " ") + "-i " + in + " -f '" + inPath +
                              "' -o " + out + " -F '" + outPath + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// One line of a CSV file, double quotes taken off.
inline std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// The rows of a unicsv file by column name (quoted fields with doubled
// quotes, as gpsbabel writes them).
inline std::vector<std::map<std::string, std::string>> ReadUnicsv(const std::string& path) {
  std::vector<std::map<std::string, std::string>> rows;
  const auto text = ReadWholeFile(path);
  if (!text) return rows;
  std::istringstream in(*text);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") continue;
    std::vector<std::string> f = SplitCsv(line);
    if (header.empty()) {
      header = f;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < f.size(); ++i) row[header[i]] = f[i];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kx::wpt_gpsbabel
