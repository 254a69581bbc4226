#pragma once
// What the waypoint cross-checks with gpsbabel share: whether it is there,
// a scratch folder for the files both programs write, and one run of it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace kx::wpt_gpsbabel
