/*
 * Builds the texts that report a failed path and shows each one twice: fitted into an error box,
 * and whole on the status line. FitPath does the shortening and touches no Ui; the Show functions
 * put the caption, words and reason around the path and hand back the uncut text.
 */
#include "ui/file_failure.h"

#include <algorithm>

#include "core/files.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr std::string_view kElision = "...";

// True for a UTF-8 byte of the form 10xxxxxx, which cannot start a character.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string FitPath(std::string_view before, std::string_view path, std::string_view after, std::size_t max) {
  std::string out(before);
  const std::size_t fixed = before.size() + after.size();
  // With under five bytes left for the path there is no room for the dots and a byte on either
  // side, so it goes in whole.
  if (fixed + path.size() <= max || fixed + kElision.size() + 2 > max) {
    out.append(path).append(after);
    return out;
  }
  const std::size_t keep = max - fixed - kElision.size();
  // The end of a path says the most (the file's name, kept whole where it
  // fits); the start says where.
  const std::size_t slash = path.rfind('/');
  const std::size_t nameSize = slash == std::string_view::npos ? path.size() : path.size() - slash;
  // With 27 bytes to keep and a 14-byte name, slash included, the tail takes max(14, 18) = 18 and
  // the head gets 9.
  const std::size_t tail = std::min(keep, std::max(nameSize, keep * 2 / 3));
  std::size_t head = keep - tail;
  while (head > 0 && Continuation(path[head])) --head;
  // Both cuts move so as to drop a split character whole, which can only shorten the result.
  std::size_t tailStart = path.size() - tail;
  while (tailStart < path.size() && Continuation(path[tailStart])) ++tailStart;
  out.append(path.substr(0, head)).append(kElision).append(path.substr(tailStart)).append(after);
  return out;
}

std::string ShowPathError(Ui& ui, std::string_view caption, std::string_view before, std::string_view path,
                          std::string_view after) {
  std::string whole(before);
  whole.append(path).append(after);
  ui.ShowError(FitPath(before, path, after, kBoxTextMax), caption);
  ui.SetStatusLine(whole);
  return whole;
}

std::string ShowFileFailure(Ui& ui, std::string_view caption, std::string_view text, std::string_view path,
                            int err) {
  const std::string before = std::string(text) + ": ";
  return ShowPathError(ui, caption, before, path, ": " + SystemErrorText(err));
}

std::string ShowSystemErrorFor(Ui& ui, std::string_view caption, std::string_view path, int err) {
  const std::string after = ": " + SystemErrorText(err);
  ui.ShowError(FitPath("", path, after, kBoxTextMax), caption);
  std::string whole(caption);
  whole.append(": ").append(path).append(after);
  ui.SetStatusLine(whole);
  return whole;
}

}  // namespace kx
