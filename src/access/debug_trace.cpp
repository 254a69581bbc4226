/*
 * Collects wire traffic as text in one fixed buffer and writes it to a file the user picks. Each
 * append holds the lock for its whole call, so output from two threads never mixes within a call.
 * The appends test for room themselves, because Put checks nothing. SaveTrace works on a copy from
 * Contents, so the trace lock is not held while a dialog is open.
 */
#include "access/debug_trace.h"

#include <cerrno>

#include "core/files.h"
#include "ui/ui.h"

namespace kx {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

void DebugTrace::TraceByte(std::uint8_t byte) {
  std::lock_guard lock(mutex_);
  if (position_ < kSize) Put(static_cast<char>(byte));
}

void DebugTrace::TraceText(std::string_view text) {
  std::lock_guard lock(mutex_);
  for (char c : text) {
    if (position_ >= kSize) break;
    Put(c);
  }
}

void DebugTrace::TraceHex(const std::uint8_t* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t before = position_;
    if (position_ <= kSize - 4) {
      Put(' ');
      Put(kHexDigits[bytes[i] >> 4]);
      Put(kHexDigits[bytes[i] & 0x0F]);
    }
    // Below 99995 the byte above was certainly stored, since its own limit is 99996. From 99994
    // the byte ends at 99997 and the line end at 99999, still inside the buffer.
    if ((i + 1) % 16 == 0 && before < kSize - 5) {
      Put('\r');
      Put('\n');
    }
  }
  if (count % 16 != 0 && position_ < kSize - 2) {
    Put('\r');
    Put('\n');
  }
}

void DebugTrace::TraceHex32(std::uint32_t value) {
  std::lock_guard lock(mutex_);
  // All eight digits or none: from 99991, the last position let through, they end at 99999.
  if (position_ >= kSize - 8) return;
  for (int shift = 28; shift >= 0; shift -= 4) Put(kHexDigits[(value >> shift) & 0x0F]);
}

void DebugTrace::ClearTrace() {
  std::lock_guard lock(mutex_);
  // The old bytes stay in the buffer, but Contents stops at position_.
  position_ = 0;
}

std::size_t DebugTrace::Position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::string DebugTrace::Contents() const {
  std::lock_guard lock(mutex_);
  return std::string(buffer_.data(), position_);
}

namespace {

constexpr char kSaveCaption[] = "Save debug buffer";

// The save dialog's rules: the filter's extension when none was typed, the
// length limit, and the overwrite question for a name that exists.
bool HasExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot in a folder name does not count: in "/logs.d/trace" the dot at 5 comes before the slash
  // at 7.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

int SaveTrace(Ui& ui, const DebugTrace& trace, std::string& traceDir) {
  // Taken before the dialog: a job still running keeps appending, and the
  // file gets what was there when the user asked.
  const std::string data = trace.Contents();
  if (data.empty()) {
    ui.ShowError("Buffer is empty", kSaveCaption);
    return -1;
  }
  FileDialogRequest request;
  request.save = true;
  request.title = kSaveCaption;
  request.filterName = "Log files";
  request.extension = ".log";
  request.folder = traceDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen || chosen->path.empty()) return -1;
  std::string path = chosen->path;
  if (chosen->firstFilter && !HasExtension(path)) {
    if (path.size() > 256) {
      ui.ShowError("Too long file name", "Error opening file");
      return -1;
    }
    path += request.extension;
  }
  // Stored before the write, so the folder is kept even when the overwrite is declined or the
  // write fails; a bare file name leaves traceDir alone.
  if (const std::string folder = FolderOf(path); !folder.empty()) traceDir = folder;

  int err = WriteFileNew(path, data);
  if (err == EEXIST) {
    if (ui.AskOkCancel("File already exists, overwrite ?", "File creation", kIdCancel) != kIdOk) return -1;
    err = WriteFileReplacing(path, data);
  }
  if (err != 0) {
    ui.ShowSystemError("File write error", err);
    return -1;
  }
  ui.ShowInfo("File written", kSaveCaption);
  return 0;
}

}  // namespace kx
