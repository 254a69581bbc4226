// How quickly the desktop program shows a flight, and what it holds then:
// the program is started offscreen with a track file, once with a real
// flight and once with a generated 100,000-point track. Each case runs in a
// fresh process (this program started again with --one), so one case's
// memory does not count for the other. Goals: under 0.3 s and 80 MB for
// the 100,000 points.
#include <unistd.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ui/qt/desktop_program.h"
#include "ui/qt/main_window.h"

namespace {

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// A flight of n fixes, one a second, drifting north-east and climbing.
std::string GeneratedIgc(int n) {
  std::string s = "AXKT000 bench\r\nHFDTE150726\r\n";
  s.reserve(static_cast<std::size_t>(n) * 37 + 64);
  char line[64];
  for (int i = 0; i < n; ++i) {
    const int t = 9 * 3600 + i;
    const int lat = 46 * 60000 + 30000 + i % 29000;           // thousandths of a minute
    const int lon = 7 * 60000 + 10000 + (i * 3) % 40000;
    const int alt = 1500 + (i % 2000);
    std::snprintf(line, sizeof line, "B%02d%02d%02d%02d%05dN%03d%05dEA%05d%05d\r\n", t / 3600 % 24, t / 60 % 60,
                  t % 60, lat / 60000, lat % 60000, lon / 60000, lon % 60000, alt, alt + 20);
    s += line;
  }
  return s;
}

// started: the steady clock (one for every process) when the parent
// started this process, so the time includes loading the program.
int One(int argc, char** argv, const char* file, long long started) {
  const auto start = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(started));
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::string program = "kestrix";
  std::string path = file;
  char* args[] = {program.data(), path.data(), nullptr};
  double seconds = 0;
  long kib = 0;
  int rows = 0;
  kx::RunDesktopInApplication(2, args, [&](kx::MainWindow& window) {
    // Shown: the window is up and its list has painted the rows on screen.
    window.List()->viewport()->repaint();
    QCoreApplication::processEvents();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows = window.Model()->rowCount();
    kib = ResidentKiB();
    window.Close();
  });
  std::printf("%-40s %8d points  shown %.3f s after the start  resident %.1f MB\n", file, rows, seconds,
              kib / 1024.0);
  return rows > 0 ? 0 : 1;
}

int Case(const char* self, const std::string& file) {
  const std::string now = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--one", file.c_str(), now.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return One(argc, argv, argv[2], std::atoll(argv[3]));
  char tmpl[] = "/tmp/kx-desktop-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string home = tmpl;
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  const std::string generated = home + "/generated-100000.igc";
  std::ofstream(generated, std::ios::binary) << GeneratedIgc(100000);
  int failed = 0;
  failed |= Case(argv[0], std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc");
  failed |= Case(argv[0], generated);
  std::string cleanup = "rm -rf '" + home + "'";
  if (std::system(cleanup.c_str()) != 0) failed = 1;
  return failed;
}
