// kestrix-layers as a developer and the build run it: on the project itself
// and on small trees under fixtures/ that each break or keep the rules.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KESTRIX_LAYERS_PROGRAM
#error "tools/layers/CMakeLists.txt gives this test the path of kestrix-layers"
#endif

namespace fs = std::filesystem;

namespace kx::layerstest {
namespace {

const std::string kSource = KESTRIX_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/layers/fixtures";
const std::string kTable = kSource + "/tools/layers/layers.txt";

struct Result {
  int exit = -1;
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Runs the program in folder `cwd` and collects both its streams.
Result RunLayers(const std::vector<std::string>& args, const std::string& cwd = ".") {
  Result r;
  int o[2], e[2];
  if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) return r;
  std::vector<std::string> all{KESTRIX_LAYERS_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(o[1]);
  close(e[1]);
  pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit = WEXITSTATUS(status);
  return r;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The project keeps its own rules. Until the tree is moved into its target
// layout this fails, and its output is the list of moves still to make.
TEST(LayerCheck, TheProjectKeepsItsLayers) {
  Result r = RunLayers({"--root", kSource});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" includes, no layer broken"), std::string::npos) << r.out;
}

TEST(LayerCheck, ATreeThatKeepsTheRulesPasses) {
  // Every allowance the real table makes that a slip could undo: single
  // files, the register of families, a family's own and relative includes,
  // Qt in the two folders that may use it, tools with their own files.
  Result r = RunLayers({"--root", kFixtures + "/clean", "--table", kTable});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "23 files, 38 includes, no layer broken\n");
  EXPECT_EQ(r.err, "");
}

TEST(LayerCheck, EachBrokenRuleIsOneLineWithFileLineIncludeAndRule) {
  Result r = RunLayers({"--root", kFixtures + "/broken", "--table", kTable});
  EXPECT_EQ(r.exit, 1) << r.err;
  const std::string devices =
      "it may include only src/core, src/ui, src/access, src/devices/common, src/analysis, src/track_files, "
      "src/waypoints, src/airspace";
  const std::string state =
      "it may include only src/core, src/ui, src/access, src/analysis, src/track_files, src/waypoints, "
      "src/airspace, src/competition, src/devices";
  const std::string qt = "only src/ui/qt and src/app may include Qt headers";
  std::vector<std::string> expected = {
      // Qt outside its two folders, and src/ui letting in src/ui/qt.
      "src/analysis/plot.cpp:2: #include <QPainter>: " + qt,
      "src/analysis/plot.cpp:3: #include \"ui/qt/chart.h\" breaks the rule of src/analysis: it may include only "
      "src/core, src/ui",
      // A typo is no file of the project.
      "src/core/clock.cpp:2: #include \"core/flies.h\" names no file of the project (looked in src/, tools/ and "
      "src/core/)",
      // The shared device code has a row of its own, not the families' one.
      "src/devices/common/receive.h:2: #include \"devices/fam/fam_protocol.h\" breaks the rule of "
      "src/devices/common: it may include only src/core, src/ui, src/access, src/analysis, src/track_files, "
      "src/waypoints, src/airspace",
      // A device routine reading the command line.
      "src/devices/fam/x.cpp:3: #include \"automation/command_line.h\" breaks the rule of src/devices/*: " + devices,
      // Two families never include each other.
      "src/devices/other/other_routines.cpp:2: #include \"devices/fam/fam_protocol.h\" breaks the rule of "
      "src/devices/*: " + devices,
      "src/extras/more.h: folder src/extras has no row in the table of layers",
      // The state reaching above itself.
      "src/state/app_state.h:3: #include \"commands/download_command.h\" breaks the rule of src/state: " + state,
      "src/state/app_state.h:4: #include \"automation/command_line.h\" breaks the rule of src/state: " + state,
      "src/ui/dialogs.h:2: #include <QtWidgets/QDialog>: " + qt,
      // The simulator sharing code with what it tests.
      "tools/sim/sim_wire.cpp:2: #include \"core/files.h\" breaks the rule of tools/sim: it may include only its "
      "own files",
  };
  EXPECT_EQ(Joined(r.OutLines()), Joined(expected));
  EXPECT_NE(r.err.find("15 files, 19 includes, 11 broken"), std::string::npos) << r.err;
}

// The fixture's own table is found under the current folder when no option
// names a root or a table.
TEST(LayerCheck, IncludesAreReadAsTheCompilerReadsThem) {
  Result r = RunLayers({}, kFixtures + "/scan");
  EXPECT_EQ(r.exit, 1) << r.err;
  const std::string low = "breaks the rule of src/low: it may include only its own files";
  // hidden.cpp hides its includes in comments and literals: none is read.
  // seen.cpp writes them in the forms a compiler accepts: each is read, and
  // "high/top.h" is found under src/ before the file's own folder (which
  // has a high/top.h of its own); tools/probe finds src/low before tools/low.
  std::vector<std::string> expected = {
      "src/low/seen.cpp:2: #include \"high/top.h\" " + low,
      "src/low/seen.cpp:3: #include \"high/top.h\" " + low,
      "src/low/seen.cpp:4: #include \"high/top.h\" " + low,
      "src/low/seen.cpp:5: #include \"high/top.h\" " + low,
      "src/low/seen.cpp:7: #include \"high/top.h\" " + low,
      "src/low/seen.cpp:8: #include \"../high/top.h\" " + low,
      "src/low/seen.cpp:9: #include \"low/missing.h\" names no file of the project (looked in src/, tools/ and "
      "src/low/)",
      "src/low/seen.cpp:10: #include \"../../outside.h\" leads out of the project",
  };
  EXPECT_EQ(Joined(r.OutLines()), Joined(expected));
  EXPECT_NE(r.err.find("7 files, 11 includes, 8 broken"), std::string::npos) << r.err;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kestrix-layers-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p) << text;
    return p;
  }

 private:
  std::string path_;
};

TEST(LayerCheck, ABadTableIsRefusedWithItsFileAndLine) {
  struct Case {
    const char* table;
    const char* message;  // after "TABLE:"
  };
  const Case cases[] = {
      {"src/core:\nsrc/ui src/core\n", "2: a row is \"folder: what it may include\"; this line has no ':'"},
      {"src/core:\n# a comment\nsrc/ui: src/cor\n", "3: src/cor has no row of its own; name a row or a single file"},
      {"src/core:\nsrc/ui: src/core\nsrc/core: src/ui\n", "3: a second row for src/core (the first is on line 1)"},
      {"src/../core:\n", "1: \"src/../core\" is not a folder of the project"},
      {"src/*/x:\n", "1: \"src/*/x\" is not a folder of the project"},
      {"src/core/files.h:\n", "1: a row is a folder, not a file: \"src/core/files.h\""},
      {"src/core:\nsrc/ui: /src/core\n", "2: \"/src/core\" is neither a folder, a file of the project nor qt"},
      {"src/devices/*:\nsrc/app: src/*\n", "2: src/* has no row of its own; name a row or a single file"},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    std::string table = tmp.Write("layers.txt", c.table);
    Result r = RunLayers({"--root", kFixtures + "/clean", "--table", table});
    EXPECT_EQ(r.exit, 2) << c.table;
    EXPECT_EQ(r.out, "") << c.table;
    EXPECT_EQ(r.err.rfind(table + ":" + c.message, 0), 0u) << c.table << "\n" << r.err;
  }
}

TEST(LayerCheck, BadUsageIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--rot", "."}, "kestrix-layers: unknown argument --rot"},
      {{"--root"}, "kestrix-layers: missing or repeated value for --root"},
      {{"--table", kTable, "--table", kTable}, "kestrix-layers: missing or repeated value for --table"},
      {{"--root", kFixtures + "/none"}, "is not a folder"},
      {{"--root", kFixtures}, "has neither src/ nor tools/"},
      {{"--root", kFixtures + "/clean"}, "cannot read the table of layers"},
  };
  for (const Case& c : cases) {
    Result r = RunLayers(c.args);
    EXPECT_EQ(r.exit, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  Result help = RunLayers({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.out.rfind("usage: kestrix-layers [--root DIR] [--table FILE]", 0), 0u) << help.out;
}

}  // namespace
}  // namespace kx::layerstest
