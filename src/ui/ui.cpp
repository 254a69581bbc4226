/*
 * Turns the public Show and Ask calls into calls on the virtual Present primitives and applies the
 * shared rules on the way: boxes are dropped while the run is hidden, and box and question texts
 * are cut to kBoxTextMax bytes. Questions, picks and forms go through whatever the hidden flag
 * says, because their callers need an answer. Fallbacks serve front ends without forms or a
 * clipboard, and free helpers cut text, build a filter label and place a box.
 */
#include "ui/ui.h"

#include <cstring>

namespace kx {

std::string CutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[n] is the first byte to be dropped; if it continues a sequence, the cut falls inside one.
  // With max 99 and a two-byte character at 98 and 99, n steps back to 98 and the whole character
  // goes.
  std::size_t n = max;
  // Back off continuation bytes so no sequence is split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

void Ui::Box(BoxKind kind, std::string_view text, std::string_view caption) {
  if (hidden_) return;
  PresentBox(kind, CutUtf8(text, kBoxTextMax), CutUtf8(caption, kBoxTextMax));
}

void Ui::ShowError(std::string_view text, std::string_view caption) { Box(BoxKind::Error, text, caption); }
void Ui::ShowInfo(std::string_view text, std::string_view caption) { Box(BoxKind::Info, text, caption); }
void Ui::ShowWarning(std::string_view text, std::string_view caption) { Box(BoxKind::Warning, text, caption); }

void Ui::ShowSystemError(std::string_view caption, int errnum) {
  // Job threads report system errors too; strerror's static buffer is not
  // safe there.
  char buf[256];
  // The GNU strerror_r returns the text, which may lie outside buf, so the returned pointer is
  // used.
  ShowError(strerror_r(errnum, buf, sizeof buf), caption);
}

int Ui::AskOkCancel(std::string_view text, std::string_view caption, int keepAnswer) {
  return PresentQuestion(QuestionKind::OkCancel, CutUtf8(text, kBoxTextMax), CutUtf8(caption, kBoxTextMax),
                         keepAnswer);
}
int Ui::AskYesNo(std::string_view text, std::string_view caption, int keepAnswer) {
  return PresentQuestion(QuestionKind::YesNo, CutUtf8(text, kBoxTextMax), CutUtf8(caption, kBoxTextMax),
                         keepAnswer);
}
int Ui::AskYesNoCancel(std::string_view text, std::string_view caption, int keepAnswer) {
  return PresentQuestion(QuestionKind::YesNoCancel, CutUtf8(text, kBoxTextMax),
                         CutUtf8(caption, kBoxTextMax), keepAnswer);
}

OverwriteAppend Ui::AskOverwriteAppend(std::string_view caption, std::string_view details) {
  return PresentOverwriteAppend(CutUtf8(caption, kBoxTextMax), std::string(details));
}

std::vector<int> Ui::AskChoice(const ChoiceRequest& request) { return PresentChoice(request); }
std::optional<std::string> Ui::AskText(const TextRequest& request) {
  if (request.note.empty()) return PresentText(request);
  // Where the field cannot be followed by its note, the note ends the prompt.
  TextRequest joined = request;
  if (!HasTextNotes()) {
    joined.prompt += "\n" + request.note;
    joined.note.clear();
  }
  return PresentText(joined);
}

std::optional<std::vector<std::string>> Ui::AskForm(const FormRequest& request) { return PresentForm(request); }

std::optional<std::vector<std::string>> Ui::PresentForm(const FormRequest& request) {
  std::vector<std::string> typed;
  for (const FormField& f : request.fields) {
    TextRequest one;
    one.caption = request.caption;
    one.prompt = request.prompt + f.label;
    one.initial = f.initial;
    const std::optional<std::string> text = PresentText(one);
    // One cancelled field drops the values typed before it, so a result has exactly one value per
    // field.
    if (!text) return std::nullopt;
    typed.push_back(*text);
  }
  return typed;
}
std::optional<FileDialogResult> Ui::AskFile(const FileDialogRequest& request) { return PresentFile(request); }

std::string Ui::CopyToClipboard(std::string_view text) { return PresentClipboard(std::string(text)); }

std::string Ui::PresentClipboard(const std::string&) { return "Failed to open clipboard"; }

std::string FirstFilterLabel(const FileDialogRequest& request) {
  return request.filterName + " (*" + request.extension + ")";
}

BoxPlacement PlaceBox(int posX, int posY, int boxWidth, int captionHeight, int screenWidth,
                      int screenHeight) {
  BoxPlacement p;
  // A zero in either coordinate is enough to leave the box alone, even when the other is set.
  if (posX == 0 || posY == 0) return p;
  p.moved = true;
  int x = posX;
  // With boxWidth 300, posX -400 puts the right edge at -100, so x becomes -293 and the edge 7. On
  // a screen 1920 wide, posX 2000 becomes 1915.
  if (x + boxWidth > 6) {
    if (x > screenWidth - 5) x = screenWidth - 5;
  } else {
    x = 7 - boxWidth;
  }
  int y = posY;
  // Vertically the caption counts, not the whole box: with captionHeight 20, posY -50 becomes -15.
  if (y + captionHeight > 4) {
    if (y > screenHeight - 7) y = screenHeight - 7;
  } else {
    y = 5 - captionHeight;
  }
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace kx
