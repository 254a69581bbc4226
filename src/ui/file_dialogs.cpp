/*
 * Asks for a file name and checks that the choice can be opened or saved before the caller goes
 * on. Both dialogs go through AskFileName, which completes the path and passes back name and
 * folder. Opening then tries the file, while saving only examines the path and gives a SaveMode.
 * WriteChosenFile needs that mode later to pick how the data is written. A cancelled dialog
 * returns -1 without an error message.
 */
#include "ui/file_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace kx {

namespace {

constexpr const char* kErrorOpeningFile = "Error opening file";

std::size_t CharacterCount(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Shows the dialog and applies the rules shared by both variants.
int AskFileName(Ui& ui, bool save, std::string_view title, std::string_view filterName,
                std::string_view extension, std::string& fileName, std::string& folder) {
  FileDialogRequest request;
  request.save = save;
  request.title = std::string(title);
  request.filterName = std::string(filterName);
  request.extension = std::string(extension);
  request.fileName = fileName;
  request.folder = folder;
  const auto result = ui.AskFile(request);
  // Nothing has been stored yet, so fileName and folder keep their values when the dialog is
  // cancelled or the extension rule fails.
  if (!result || result->path.empty()) return -1;

  std::string path = result->path;
  // A relative name belongs to the folder passed in: "a.gpx" with "/home/x" becomes
  // "/home/x/a.gpx".
  if (path.front() != '/' && !folder.empty()) path = (folder.back() == '/' ? folder : folder + "/") + path;
  if (result->firstFilter && ApplyExtensionRule(ui, path, extension) != 0) return -1;
  fileName = path;
  // A path without a slash has no folder part, and the previous folder is then kept.
  if (std::string f = FolderOfPath(path); !f.empty()) folder = std::move(f);
  return 0;
}

}  // namespace

bool HasExtension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  // Only the last path part counts, so "/v1.2/flight" has no extension. Neither has ".flight",
  // where the dot comes first.
  return dot != std::string_view::npos && dot > 0;
}

std::string FolderOfPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  // Cutting at the slash would leave an empty text, which stands for no folder at all.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

int ApplyExtensionRule(Ui& ui, std::string& path, std::string_view extension) {
  if (HasExtension(path)) return 0;
  if (CharacterCount(path) > kMaxDialogNameLength) {
    ui.ShowError("Too long file name", kErrorOpeningFile);
    return -1;
  }
  path += extension;
  return 0;
}

int AskOpenFile(Ui& ui, std::string_view title, std::string_view filterName, std::string_view extension,
                std::string& fileName, std::string& folder) {
  if (AskFileName(ui, false, title, filterName, extension, fileName, folder) != 0) return -1;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ui.ShowSystemError(kErrorOpeningFile, errno);
    return -1;
  }
  // A folder opens for reading too, but cannot be read as a file.
  struct stat st {};
  // The result is kept in a flag so that the descriptor is closed before either return.
  const bool folderChosen = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (folderChosen) {
    ui.ShowSystemError(kErrorOpeningFile, EISDIR);
    return -1;
  }
  return 0;
}

int AskSaveFile(Ui& ui, std::string_view title, std::string_view filterName, std::string_view extension,
                std::string& fileName, std::string& folder, SaveMode* mode) {
  if (AskFileName(ui, true, title, filterName, extension, fileName, folder) != 0) return -1;
  return CreateFileAsking(ui, fileName, mode);
}

// Creates nothing despite its name: it checks the path, asks before an overwrite and reports what
// the later write has to do. mode may be null, and is set only on success.
int CreateFileAsking(Ui& ui, const std::string& path, SaveMode* mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ui.ShowSystemError(kErrorOpeningFile, EISDIR);
      return -1;
    }
    if (ui.AskOkCancel("File already exists, overwrite ?", "File creation", kIdCancel) != kIdOk) return -1;
    // Replacing goes by rename, which a write-protected file would not stop;
    // the protection is the owner's wish, so honour it.
    if (::access(path.c_str(), W_OK) != 0) {
      ui.ShowSystemError(kErrorOpeningFile, errno);
      return -1;
    }
    if (mode) *mode = SaveMode::Replace;
    return 0;
  }
  // Only ENOENT can mean a new file. It is also the result when the folder itself is missing, so
  // the folder is checked next.
  if (errno != ENOENT) {
    ui.ShowSystemError(kErrorOpeningFile, errno);
    return -1;
  }
  std::string folder = FolderOfPath(path);
  // A bare file name lies in the current directory.
  if (folder.empty()) folder = ".";
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0) {
    ui.ShowSystemError(kErrorOpeningFile, errno);
    return -1;
  }
  if (!S_ISDIR(fst.st_mode)) {
    ui.ShowSystemError(kErrorOpeningFile, ENOTDIR);
    return -1;
  }
  // Adding an entry to a folder takes both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    ui.ShowSystemError(kErrorOpeningFile, errno);
    return -1;
  }
  if (mode) *mode = SaveMode::New;
  return 0;
}

// mode must be the one CreateFileAsking gave for this same path.
int WriteChosenFile(const std::string& path, SaveMode mode, std::string_view data) {
  return mode == SaveMode::New ? WriteFileNew(path, data) : WriteFileReplacing(path, data);
}

}  // namespace kx
