#pragma once
// Whole-file reads and writes. A write goes to a temporary name in the
// target folder and is renamed into place, so a failure or a crash leaves
// what was there before and never half a file under the final name.
//
// A temporary is named ".kestrix-<boot>-<pidns>-<pid>-XXXXXX.kestrix-tmp":
// hidden, with an extension nothing reads as a result, and naming the
// process that owns it. One that a crash left behind is removed by the next
// write into its folder (and at the program's start for the settings and
// competition folders) once its owner is known to be gone: same kernel
// boot, same pid namespace, no such process. The temporaries of an owner
// this machine cannot ask (another station sharing the folder) are left
// alone until they have not changed for a day.
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The file's bytes, or nothing (errno set) when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// 0, or the errno of the failing step. Replaces an existing file. The file
// has its permission bits (mode) before it takes the name, so no moment
// shows it with others.
int WriteFileReplacing(const std::string& path, std::string_view data, unsigned mode = 0644);

// 0, or the errno of the failing step; EEXIST when the name is taken. The
// check and the move into place are one step, so two writers that share a
// folder never overwrite each other's files.
int WriteFileNew(const std::string& path, std::string_view data);

bool FileExists(const std::string& path);

// Is name (no folder) the name of one of the writers' temporary files?
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files in folder that no live process owns, by the
// rule above; the number removed. A folder that cannot be read is left.
int RemoveStaleTemporaries(const std::string& folder);

// The folder part of a path: "." for a bare name, "/" for a name in the
// root folder.
std::string FolderOfPath(const std::string& path);

// Can a new file be made in folder? 0, or the errno of the failing step:
// ENOTDIR when the path is not a folder. A temporary file of the same kind
// the writers use is created and removed, so permissions, read-only file
// systems and a folder that is not there all show, not only the first.
int CheckFolderTakesNewFile(const std::string& folder);

// The system's text for an errno value; safe on any thread.
std::string SystemErrorText(int err);

// Texts of several MiB (a long track as GPX) would be faulted in one 4 KiB
// page at a time: the whole 2 MiB pages inside [data, data + size) are
// offered to the kernel as huge pages. Only advice: where none are to be
// had, nothing changes.
inline constexpr std::size_t kHugePageSize = std::size_t{1} << 21;
void AdviseHugePages(void* data, std::size_t size);

}  // namespace kx
