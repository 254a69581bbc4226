#include "commands/flight_rescue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "access/notify_sink.h"
#include "commands/competition_save.h"
#include "core/files.h"
#include "state/app_state.h"
#include "ui/file_failure.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kCaption[] = "Flight rescue";
constexpr int kNameTries = 99;
// Room in a 255-byte file name for "-99" and ".raw.igc".
constexpr std::size_t kStemMax = 240;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Every missing folder of path, each made 0700. 0 or the errno.
int MakeFolders(const std::string& path) {
  std::size_t from = 1;
  for (;;) {
    const auto slash = path.find('/', from);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
    from = slash + 1;
  }
}

// A folder that others could write into (the temporary folder is shared)
// could be prepared to catch or swap the flight; only one of our own that
// nobody else may write to is taken.
int PrepareFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return ENOENT;
  if (const int err = MakeFolders(folder); err != 0) return err;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EPERM;
  return 0;
}

// The name as one file name: nothing in it may leave the folder or hide
// the file.
std::string SafeStem(std::string_view name) {
  std::string stem = CutUtf8(name, kStemMax);
  for (char& c : stem) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  if (stem.empty()) stem = "flight";
  if (stem.front() == '.') stem.front() = '_';
  return stem;
}

struct KeptFile {
  std::string_view extension;
  std::string_view text;  // empty: this file is not written
  std::string path;       // where it went
};

// Writes the files under the first stem in folder whose names are all
// free: 0, or the errno with *where naming the folder or file that failed.
// A failure leaves none of them behind.
int WriteInto(const std::string& folder, const std::string& stem, std::vector<KeptFile>& files,
              std::string* where) {
  *where = folder;
  if (const int err = PrepareFolder(folder); err != 0) return err;
  const auto removeWritten = [&files] {
    for (KeptFile& f : files) {
      if (!f.path.empty()) ::unlink(f.path.c_str());
      f.path.clear();
    }
  };
  for (int n = 1; n <= kNameTries; ++n) {
    const std::string base = folder + "/" + (n == 1 ? stem : stem + "-" + std::to_string(n));
    int err = 0;
    for (KeptFile& f : files) {
      if (f.text.empty()) continue;
      const std::string path = base + std::string(f.extension);
      err = WriteFileNew(path, f.text);
      if (err != 0) {
        *where = path;
        break;
      }
      f.path = path;
    }
    if (err == 0) return 0;
    removeWritten();
    if (err != EEXIST) return err;
  }
  *where = folder;
  return EEXIST;
}

RescueResult Keep(const std::vector<std::string>& folders, std::string_view name, std::vector<KeptFile> files) {
  RescueResult result;
  const std::string stem = SafeStem(name);
  for (const std::string& place : folders) {
    std::string where;
    const int err = WriteInto(WithoutTrailingSlashes(place), stem, files, &where);
    if (err == 0) {
      result.kept = true;
      result.path = !files[0].path.empty() ? files[0].path : files.back().path;
      if (files.size() > 1 && !files[0].path.empty()) result.rawPath = files[1].path;
      result.failure.clear();
      return result;
    }
    if (!result.failure.empty()) result.failure += "; ";
    result.failure += where + ": " + SystemErrorText(err);
  }
  if (result.failure.empty()) result.failure = "no rescue folder";
  return result;
}

void Report(Ui& ui, NotifySink* notify, const RescueResult& result, std::string_view what,
            std::string_view saveFailure) {
  std::string text;
  if (result.kept) {
    const std::string before = std::string(what) + " kept in ";
    text = before + result.path;
    ui.ShowWarning(FitPath(before, result.path, "", kBoxTextMax), kCaption);
  } else {
    text = std::string(what) + " NOT kept: " +
           (saveFailure.empty() ? std::string("the save failed") : std::string(saveFailure)) +
           "; the rescue failed too: " + result.failure;
    ui.ShowError(text, kCaption);
  }
  ui.SetStatusLine(text);
  if (notify) notify->Send(text);
}

}  // namespace

std::vector<std::string> DefaultRescueFolders() {
  std::vector<std::string> folders;
  // Relative values are to be ignored, as for every XDG base folder.
  std::string data = Environment("XDG_DATA_HOME");
  if (data.empty() || data.front() != '/') {
    const std::string home = Environment("HOME");
    data = !home.empty() && home.front() == '/' ? WithoutTrailingSlashes(home) + "/.local/share" : std::string();
  }
  if (!data.empty()) folders.push_back(WithoutTrailingSlashes(data) + "/kestrix/rescue");
  std::string temp = Environment("TMPDIR");
  if (temp.empty() || temp.front() != '/') temp = "/tmp";
  folders.push_back(WithoutTrailingSlashes(temp) + "/kestrix-rescue-" + std::to_string(::geteuid()));
  return folders;
}

RescueResult KeepFlightFiles(const std::vector<std::string>& folders, std::string_view name,
                             std::string_view igcText, std::string_view rawIgcText) {
  return Keep(folders, name, {{".igc", igcText, {}}, {".raw.igc", rawIgcText, {}}});
}

RescueResult KeepWaypointFile(const std::vector<std::string>& folders, std::string_view name,
                              std::string_view gpxText) {
  return Keep(folders, name, {{".gpx", gpxText, {}}});
}

RescueResult RescueDownloadedFlight(AppState& state, NotifySink* notify, const std::vector<std::string>& folders,
                                    std::string_view name, std::string_view pilotName,
                                    std::string_view competitionId, std::string_view saveFailure) {
  std::string igc;
  if (!state.track.empty()) {
    try {
      igc = CompetitionIgcText(state, state.track.points, pilotName, competitionId);
    } catch (const std::bad_alloc&) {
      // The instrument's own text may still fit.
      igc.clear();
    }
  }
  const std::string& raw = state.source.rawIgc.text;
  if (igc.empty() && raw.empty()) return {};
  const RescueResult result = KeepFlightFiles(folders, name, igc, raw);
  Report(state.ui, notify, result, "Flight", saveFailure);
  return result;
}

RescueResult RescueDownloadedWaypoints(Ui& ui, NotifySink* notify, const std::vector<std::string>& folders,
                                       std::string_view name, std::string_view gpxText,
                                       std::string_view saveFailure) {
  if (gpxText.empty()) return {};
  const RescueResult result = KeepWaypointFile(folders, name, gpxText);
  Report(ui, notify, result, "Waypoints", saveFailure);
  return result;
}

}  // namespace kx
