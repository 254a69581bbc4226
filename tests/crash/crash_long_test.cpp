// Kill -9 in the middle of every kind of save. A writer program does one
// kind of save over and over, each write the other of two known contents;
// it is killed at random moments, a few hundred times in all. After every
// kill each file must be there and be, byte for byte, what it held before
// the write that was cut or what that write makes; nothing else may be in
// the folder but temporary files named as such, and those of a killed run
// must be gone once the next run has written into the folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "competition/competition_names.h"
#include "core/clock.h"
#include "core/files.h"
#include "track_files/igc_security.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

extern char** environ;

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;
using kmltest::TempDir;

// The writer, started with its standard output on a pipe and its standard
// error in a file of the test's folder.
class Writer {
 public:
  Writer(const std::vector<std::string>& args, const std::string& errFile) {
    std::vector<std::string> all{KESTRIX_CRASH_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    out_ = p[0];
  }
  ~Writer() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  bool Started() const { return pid_ > 0; }

  // Reads what it said until the line `want` came, the pipe closed, or the
  // deadline passed; true when the line came.
  bool ReadUntil(const std::string& want, Clock::time_point deadline) {
    for (;;) {
      if (!lines_.empty() && lines_.back() == want) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
      if (!ReadSome()) return false;
    }
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  // After the end: everything it said, and its exit code (-1: killed).
  void ReadToEnd() {
    while (ReadSome()) {
    }
  }
  int Wait() {
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // The number of the last write it reported finished (0: none).
  long LastWrite() const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
      if (*it != "ready") return std::strtol(it->c_str(), nullptr, 10);
    return 0;
  }

 private:
  bool ReadSome() {
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        lines_.push_back(partial_);
        partial_.clear();
      } else {
        partial_ += buf[i];
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
};

// Names created in, moved into or written in a folder, as inotify tells.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for an event of the mask on a temporary (or on any other) name.
  bool WaitFor(std::uint32_t mask, bool temporary, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (fd_ < 0 || left <= 0) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
      if (ReadEvents(mask, temporary)) return true;
    }
  }
  // The names other than temporaries that were written where they stand,
  // which no save may do: a kill then leaves half a file.
  std::set<std::string> WrittenInPlace() {
    ReadEvents(0, false);
    return inPlace_;
  }

 private:
  bool ReadEvents(std::uint32_t mask, bool temporary) {
    alignas(inotify_event) char buf[8192];
    bool seen = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return seen;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0) {
          const bool isTemporary = IsTemporaryFileName(e->name);
          if ((e->mask & mask) && isTemporary == temporary) seen = true;
          if ((e->mask & IN_MODIFY) && !isTemporary) inPlace_.insert(e->name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  int fd_ = -1;
  std::set<std::string> inPlace_;
};

struct KindCase {
  const char* kind;
  std::vector<std::string> files;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

std::set<std::string> Temporaries(const std::string& folder, const std::vector<std::string>& files,
                                  std::vector<std::string>* strangers) {
  std::set<std::string> temps;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (IsTemporaryFileName(name)) temps.insert(name);
    else if (std::find(files.begin(), files.end(), name) == files.end()) strangers->push_back(name);
  }
  return temps;
}

class KillDuringSave : public ::testing::TestWithParam<KindCase> {};

TEST_P(KillDuringSave, EachFileIsTheOldOrTheNewOneAndTheLeftoversGo) {
  const KindCase& c = GetParam();
  TempDir work, ref, logs;
  const std::string errFile = logs.File("writer.err");
  auto errText = [&] { return kmltest::Slurp(errFile); };

  // The two contents of every file, from a run that is not disturbed; the
  // time it takes gives the span the kills are spread over.
  const auto refStart = Clock::now();
  Clock::duration startup{}, perWrite{};
  {
    Writer w({c.kind, work.Path(), "2", "none", ref.Path()}, errFile);
    ASSERT_TRUE(w.Started());
    ASSERT_TRUE(w.ReadUntil("ready", Clock::now() + std::chrono::minutes(2))) << errText();
    const auto ready = Clock::now();
    startup = ready - refStart;
    ASSERT_TRUE(w.ReadUntil("2", Clock::now() + std::chrono::minutes(2))) << errText();
    perWrite = (Clock::now() - ready) / 2;
    ASSERT_EQ(w.Wait(), 0) << errText();
  }
  std::map<std::string, std::string> contentA, contentB, now;
  for (const auto& f : c.files) {
    contentA[f] = kmltest::Slurp(ref.File(f + ".A"));
    contentB[f] = kmltest::Slurp(ref.File(f + ".B"));
    ASSERT_GT(contentA[f].size(), 100000u) << f << ": too small for a kill to land inside its write";
    ASSERT_NE(contentA[f], contentB[f]) << f;
    now[f] = "B";
  }
  auto contentOf = [&](const std::string& f, const std::string& which) -> const std::string& {
    return which == "A" ? contentA[f] : contentB[f];
  };
  auto other = [](const std::string& which) { return std::string(which == "A" ? "B" : "A"); };

  std::mt19937 random(std::random_device{}());
  const int kills = 60;
  int leftTemporary = 0, changed = 0, inStartup = 0, unseen = 0;
  std::set<std::string> stale;  // temporaries of killed runs still to be cleaned
  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    const std::string start = now[c.files.front()];
    FolderWatch watch(work.Path());
    const auto spawned = Clock::now();
    Writer w({c.kind, work.Path(), "1000000", start}, errFile);
    ASSERT_TRUE(w.Started());
    // Some kills land while the program starts (the cleaning of the folder
    // runs then), some the moment a temporary file appears or a file takes
    // its name, the others at any moment of the writes.
    const int aim = std::uniform_int_distribution<int>(0, 9)(random);
    if (aim == 0) {
      ++inStartup;
      std::this_thread::sleep_until(spawned + startup * std::uniform_real_distribution<double>(0, 1)(random));
    } else if (aim <= 4) {
      const bool temporary = aim <= 2;
      // A write comes every perWrite; one that brings no such name makes
      // this kill a random one, and the counts below tell.
      const auto wait = std::max<Clock::duration>(std::chrono::seconds(10), perWrite * 20);
      if (!watch.WaitFor(temporary ? IN_CREATE : IN_MOVED_TO | IN_MODIFY, temporary, Clock::now() + wait)) ++unseen;
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    } else {
      ASSERT_TRUE(w.ReadUntil("ready", Clock::now() + std::chrono::minutes(2))) << errText();
      std::this_thread::sleep_for(perWrite * std::uniform_real_distribution<double>(0, 3)(random));
    }
    w.Kill();
    w.ReadToEnd();
    ASSERT_EQ(w.Wait(), -1) << "the writer ended by itself: " << errText();
    const long k = w.LastWrite();

    // Write j makes content `start` flipped j times.
    auto state = [&](long j) { return j % 2 == 0 ? start : other(start); };
    for (const auto& f : c.files) {
      const auto text = ReadWholeFile(work.File(f));
      ASSERT_TRUE(text.has_value()) << f << " is missing after the kill, " << k << " writes done";
      std::vector<std::string> allowed = k == 0 ? std::vector<std::string>{now[f], state(1)}
                                                : std::vector<std::string>{state(k), state(k + 1)};
      std::string found;
      for (const auto& which : allowed)
        if (*text == contentOf(f, which)) found = which;
      ASSERT_FALSE(found.empty()) << f << " after " << k << " writes is neither " << allowed[0] << " nor "
                                  << allowed[1] << " (" << text->size() << " bytes, A " << contentA[f].size()
                                  << ", B " << contentB[f].size() << ")";
      if (found != now[f]) ++changed;
      now[f] = found;
    }

    for (const auto& name : watch.WrittenInPlace()) ADD_FAILURE() << name << " was written in place, not renamed into it";
    std::vector<std::string> strangers;
    const std::set<std::string> temps = Temporaries(work.Path(), c.files, &strangers);
    EXPECT_TRUE(strangers.empty()) << "a file that is neither a result nor named as a temporary: " << strangers[0];
    if (k >= 1) {
      // This run wrote into the folder: what earlier killed runs left is gone.
      for (const auto& t : stale) EXPECT_EQ(temps.count(t), 0u) << t << " was not cleaned";
      stale.clear();
    }
    for (const auto& t : temps) {
      if (stale.insert(t).second) ++leftTemporary;
    }
  }

  // A last run to its end: it cleans the folder and leaves the new content.
  {
    const std::string start = now[c.files.front()];
    Writer w({c.kind, work.Path(), "1", start}, errFile);
    ASSERT_TRUE(w.Started());
    ASSERT_EQ(w.Wait(), 0) << errText();
    for (const auto& f : c.files) EXPECT_EQ(kmltest::Slurp(work.File(f)), contentOf(f, other(start))) << f;
    std::vector<std::string> strangers;
    EXPECT_TRUE(Temporaries(work.Path(), c.files, &strangers).empty());
    EXPECT_TRUE(strangers.empty());
  }
  std::printf("%s: %d kills (%d while starting), %d files changed, %d temporaries left and cleaned\n", c.kind, kills,
              inStartup, changed, leftTemporary);
  EXPECT_EQ(unseen, 0) << "writes that made no temporary file or renamed none into place";
  // Kills that never land inside a write would prove nothing.
  EXPECT_GT(changed, 0);
  EXPECT_GT(leftTemporary, 0) << "no kill landed while a file was being written";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, KillDuringSave,
    ::testing::Values(KindCase{"competition",
                               {"Anna Berg.20070810-123456.1234.12.igc", "Anna Berg.20070810-123456.1234.12.kml"}},
                      KindCase{"logbook", {"logbook.kml"}}, KindCase{"waypoints", {"waypoints.wpt"}},
                      KindCase{"airspace", {"airspace.txt"}}, KindCase{"settings", {"settings.ini"}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.kind); });

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The unattended competition save, killed while it saves flight after
// flight into names that must be new: every flight reported written has
// both files complete (signature and hash hold), the one cut short has
// each file complete or not at all, and no file is ever written again.
TEST(KillDuringUnattendedSave, EveryFileIsCompleteOrAbsentAndNoneIsWrittenTwice) {
  TempDir work, logs;
  const std::string errFile = logs.File("writer.err");
  Settings settings = Settings::Defaults();
  ScriptedUi ui;
  const IgcSecurityKey key = IgcSecurityKeyFromSettings(settings, ui);
  const std::string salt = KmlHashSalt(settings);
  auto base = [&](long second) {
    FixedClock clock{1186749296 + second};
    return MakeCompetitionBaseName(work.Path(), SelectedPilot{"Anna Berg", 12, 1234}, clock);
  };
  // Complete: the G record covers every record, the hash every position.
  auto complete = [&](const std::string& path, CompetitionFile file) {
    const auto text = ReadWholeFile(path);
    if (!text) return false;
    if (file == CompetitionFile::Igc) return VerifyIgcSecurity(*text, key) == IgcSecurityCheck::Passed;
    const KmlHashCheck check = CheckKmlFileHash(path, salt);
    return check.status == KmlHashStatus::Valid && check.points == 12000u;
  };

  std::map<std::string, std::string> written;  // every file seen, as first seen
  std::mt19937 random(std::random_device{}());
  long next = 0;
  int kills = 0, cut = 0;
  Clock::duration perWrite = std::chrono::milliseconds(100);
  for (; kills < 40; ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills));
    FolderWatch watch(work.Path());
    Writer w({"competition-new", work.Path(), "1000000", std::to_string(next)}, errFile);
    ASSERT_TRUE(w.Started());
    ASSERT_TRUE(w.ReadUntil("ready", Clock::now() + std::chrono::minutes(2))) << kmltest::Slurp(errFile);
    const auto ready = Clock::now();
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
      watch.WaitFor(IN_CREATE, true, Clock::now() + std::max<Clock::duration>(std::chrono::seconds(10), perWrite * 20));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    } else {
      std::this_thread::sleep_for(perWrite * std::uniform_real_distribution<double>(0, 3)(random));
    }
    w.Kill();
    w.ReadToEnd();
    const long k = w.LastWrite();
    if (k > 0) perWrite = (Clock::now() - ready) / (k + 1);
    for (long j = next; j <= next + k; ++j) {
      const CompetitionBaseName name = base(j);
      const std::string igc = CompetitionFilePath(name, CompetitionFile::Igc);
      const std::string kml = CompetitionFilePath(name, CompetitionFile::Kml);
      const bool reported = j < next + k;
      for (const auto& [path, file] : {std::pair{igc, CompetitionFile::Igc}, std::pair{kml, CompetitionFile::Kml}}) {
        if (!reported && !FileExists(path)) continue;
        EXPECT_TRUE(complete(path, file)) << path << (reported ? " (reported written)" : " (cut short)");
        written.emplace(path, kmltest::Slurp(path));
      }
      // The IGC file comes first: a KML file alone would be a flight half saved the other way round.
      if (FileExists(kml)) EXPECT_TRUE(FileExists(igc)) << kml;
      if (!reported && FileExists(igc) != FileExists(kml)) ++cut;
    }
    for (const auto& name : watch.WrittenInPlace()) ADD_FAILURE() << name << " was written in place";
    // The name cut short is skipped: a second save into it is "already processed".
    next += k + 1;
  }
  // Nothing seen was changed afterwards, and nothing else is there but
  // temporaries of the killed runs, which one more save clears.
  {
    Writer w({"competition-new", work.Path(), "1", std::to_string(next)}, errFile);
    ASSERT_EQ(w.Wait(), 0) << kmltest::Slurp(errFile);
  }
  for (const auto& [path, text] : written) EXPECT_EQ(kmltest::Slurp(path), text) << path << " was written again";
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(work.Path())) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(IsTemporaryFileName(name)) << name << " was not cleaned";
    ++files;
  }
  EXPECT_EQ(files, written.size() + 2);
  std::printf("unattended competition: %d kills, %zu files written, %d flights cut between their files\n", kills,
              written.size(), cut);
}

}  // namespace
}  // namespace kx
