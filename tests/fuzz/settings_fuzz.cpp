// The settings file: loaded as a person may have edited it, one value
// changed and stored into that text, and loaded again, which must give the
// changed value back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "fuzz_support.h"
#include "ui/settings_store.h"

namespace {

// A plain array, which no destructor takes away before the exit handler
// that removes the folder runs.
char folderName[] = "/tmp/kx-settings-fuzz-XXXXXX";

const std::string& FuzzFolder() {
  static const std::string folder = [] {
    if (!::mkdtemp(folderName)) std::abort();
    // libFuzzer ends its run with exit(); the folder goes with it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folderName, ignored);
    });
    return std::string(folderName);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kx::SettingsPaths paths;
  paths.userFile = FuzzFolder() + "/settings.ini";
  std::FILE* f = std::fopen(paths.userFile.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  kx::ScriptedUi ui;
  kx::SettingsStore store(paths);
  kx::Settings settings;
  if (store.Load(settings, ui) != 0) return 0;
  settings.PortName = "/dev/ttyUSB7";
  if (store.Store(settings) != 0) return 0;

  kx::SettingsStore again(paths);
  kx::Settings reloaded;
  if (again.Load(reloaded, ui) != 0 || reloaded.PortName != "/dev/ttyUSB7") __builtin_trap();
  return 0;
}
