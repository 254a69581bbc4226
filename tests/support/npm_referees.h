#pragma once
// The pinned npm packages a test checks the program against: installed
// once with npm ci from tests/<folder>/npm into a folder of the build tree,
// and reused while its lock file is unchanged. ctest runs each test as a
// process of its own, so two may install at once: a lock makes the second
// wait for the first.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace kx::test {

inline std::string SlurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command through the shell; its output, and the exit status.
inline int RunShellCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct NpmReferees {
  std::filesystem::path dir;
  std::string skipReason;  // empty: ready
};

// sourceFolder: tests/<folder>/npm below the source tree; buildName: the
// folder under the build tree; installed: paths below dir that show the
// packages are there.
inline NpmReferees InstallNpmReferees(const std::string& sourceFolder, const std::string& buildName,
                                      std::initializer_list<const char*> installed) {
  namespace fs = std::filesystem;
  NpmReferees r;
  const fs::path source = fs::path(KESTRIX_SOURCE_DIR) / sourceFolder;
  r.dir = fs::path(KESTRIX_BINARY_DIR) / buildName;
  std::string out;
  if (RunShellCommand("node --version 2>&1", out) != 0 || RunShellCommand("npm --version 2>&1", out) != 0) {
    r.skipReason = "node and npm are not installed";
    return r;
  }
  std::error_code ec;
  fs::create_directories(r.dir, ec);
  const int lock = ::open((r.dir / ".install-lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  bool current = SlurpFile(r.dir / "package-lock.json") == SlurpFile(source / "package-lock.json");
  for (const char* path : installed) current = current && fs::exists(r.dir / path);
  for (const auto& entry : fs::directory_iterator(source)) {
    // Unchanged files are left alone: another test may be running them.
    const fs::path target = r.dir / entry.path().filename();
    if (SlurpFile(entry.path()) == SlurpFile(target)) continue;
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
  }
  if (!current &&
      RunShellCommand("cd '" + r.dir.string() + "' && npm ci --no-audit --no-fund --loglevel=error 2>&1", out) != 0) {
    r.skipReason = "npm ci could not install the referees: " + out.substr(0, 400);
  }
  if (lock >= 0) ::close(lock);
  return r;
}

}  // namespace kx::test
