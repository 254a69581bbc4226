#pragma once
// The open and save dialogs with the program's filter and extension rules,
// and the question asked before an existing file is written over.
//
// Nothing here writes or truncates a file. CreateFileAsking (and AskSaveFile,
// which runs it) only decides whether the caller may write the chosen name,
// and how:
//   SaveMode::New      the name was free: write it with WriteFileNew, which
//                      refuses (EEXIST) if another writer took the name since;
//   SaveMode::Replace  the person agreed to replace the existing file: write
//                      it with WriteFileReplacing.
// Both go through a temporary name and a rename, so an existing file stays
// whole until its replacement is complete, and a declined question or a
// failed write leaves it as it was. WriteChosenFile picks the right one.
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace kx {

enum class SaveMode { New, Replace };

// Longest name (in characters) that still takes the default extension.
inline constexpr std::size_t kMaxDialogNameLength = 256;

// Both dialogs: the filters "<filterName> (*<extension>)" and "All Files",
// starting in folder with fileName proposed. On a choice, a name without an
// extension gets extension when the first filter was chosen; fileName becomes
// the chosen path and folder its folder. A name the dialog gives relative is
// taken relative to the starting folder. 0, or -1 when cancelled (silently)
// or after the one error box.
//
// The open variant also makes sure the file can be opened for reading (the
// system's text titled "Error opening file" otherwise).
int AskOpenFile(Ui& ui, std::string_view title, std::string_view filterName, std::string_view extension,
                std::string& fileName, std::string& folder);
// The save variant runs CreateFileAsking on the chosen name; mode (when
// given) says how the caller writes it.
int AskSaveFile(Ui& ui, std::string_view title, std::string_view filterName, std::string_view extension,
                std::string& fileName, std::string& folder, SaveMode* mode = nullptr);

// May the caller write path? A free name: yes (New), once its folder is
// known to be writable. An existing file: the question "File already
// exists, overwrite ?" titled "File creation" (OK/Cancel; a run without a
// person keeps the file); OK gives Replace unless the file is a folder or
// write-protected. 0, or -1 when declined (silently) or after the system's
// error text titled "Error opening file".
int CreateFileAsking(Ui& ui, const std::string& path, SaveMode* mode = nullptr);

// Writes data under path as CreateFileAsking allowed. 0, or the errno.
int WriteChosenFile(const std::string& path, SaveMode mode, std::string_view data);

// The extension rule on its own, for dialogs with filter lists of their own:
// appends extension to a name without one. -1 after "Too long file name"
// titled "Error opening file" when the name is longer than
// kMaxDialogNameLength characters, path unchanged.
int ApplyExtensionRule(Ui& ui, std::string& path, std::string_view extension);

// Does the last component of path carry an extension? A leading dot (a
// hidden file's name) is not one; a trailing dot is, as typed.
bool HasExtension(std::string_view path);

// The folder part of a path: "/a/b" -> "/a", "/b" -> "/", "b" -> "".
std::string FolderOfPath(std::string_view path);

}  // namespace kx
