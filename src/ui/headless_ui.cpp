/*
 * Carries on the program's dialogue over two stdio streams: messages and prompts go out on err,
 * answers come in from in. Each question takes questionMutex_ for its whole exchange, then either
 * reports a default through Told or loops over Ask until the line read makes sense or input ends.
 * Output takes outMutex_ for one write at a time, so job threads can go on changing the status
 * while a question waits. Where both locks are held, questionMutex_ was taken first; keep that
 * order. On a terminal the live line is erased before other output and redrawn after it.
 */
#include "ui/headless_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kx {

namespace {

const char* AnswerName(int answer) {
  switch (answer) {
    case kIdOk: return "OK";
    case kIdCancel: return "Cancel";
    case kIdYes: return "Yes";
    case kIdNo: return "No";
    default: return "?";
  }
}

// Changes ASCII letters only, so the bytes of a UTF-8 character pass through as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(std::string text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Gives "Caption: text", or the text alone so that an empty caption leaves no stray colon.
std::string Headed(const std::string& caption, const std::string& text) {
  return caption.empty() ? text : caption + ": " + text;
}

// "1, 3" or "a" into 0-based indices below count; nothing when malformed.
std::optional<std::vector<int>> ReadPicks(const std::string& answer, int count, bool multiple) {
  // "1, 3" gives {0, 2}. Picks keep the order typed, and a number typed twice is kept twice.
  std::vector<int> picks;
  if (multiple && (answer == "a" || answer == "all")) {
    for (int i = 0; i < count; ++i) picks.push_back(i);
    return picks;
  }
  std::size_t i = 0;
  while (i < answer.size()) {
    while (i < answer.size() && (answer[i] == ' ' || answer[i] == ',')) ++i;
    if (i == answer.size()) break;
    int n = 0;
    std::size_t digits = 0;
    // Six digits at most keep n below a million, so it cannot overflow; a seventh digit fails the
    // separator check below.
    while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && digits < 6) {
      n = n * 10 + (answer[i] - '0');
      ++i;
      ++digits;
    }
    // The person counts from 1, so 0 is refused as well as a number past the list.
    if (digits == 0 || n < 1 || n > count) return std::nullopt;
    // A number must end at a separator or the end of the line: "3x" is refused, not read as 3.
    if (i < answer.size() && answer[i] != ' ' && answer[i] != ',') return std::nullopt;
    picks.push_back(n - 1);
  }
  if (picks.empty() || (!multiple && picks.size() != 1)) return std::nullopt;
  return picks;
}

}  // namespace

HeadlessStreams HeadlessStreams::Standard() { return ForFiles(stdin, stderr); }

HeadlessStreams HeadlessStreams::ForFiles(std::FILE* in, std::FILE* err) {
  HeadlessStreams s;
  s.in = in;
  s.err = err;
  // A null stream counts as no terminal and never reaches fileno.
  s.inIsTerminal = in && ::isatty(fileno(in)) == 1;
  s.errIsTerminal = err && ::isatty(fileno(err)) == 1;
  return s;
}

HeadlessUi::HeadlessUi(HeadlessStreams streams) : streams_(streams) {
  // A width given by the caller stands. Otherwise the terminal is asked, and 80 serves when err is
  // not one, the call fails or it reports no columns.
  if (streams_.columns <= 0) {
    winsize ws{};
    if (streams_.errIsTerminal && streams_.err && ::ioctl(fileno(streams_.err), TIOCGWINSZ, &ws) == 0 &&
        ws.ws_col > 0) {
      streams_.columns = ws.ws_col;
    } else {
      streams_.columns = 80;
    }
  }
}

HeadlessUi::~HeadlessUi() { Finish(); }

void HeadlessUi::Finish() {
  std::lock_guard lock(outMutex_);
  if (liveShown_ && streams_.err) {
    std::fputs("\n", streams_.err);
    std::fflush(streams_.err);
  }
  // Cleared so that a second call, such as the destructor's after an explicit one, adds no further
  // newline.
  liveShown_ = false;
}

void HeadlessUi::ClearLiveLine() {
  // Carriage return goes to the start of the row, and the escape sequence erases from there to its
  // end. Callers check err for null, since liveShown_ is set only after a draw to it.
  if (liveShown_) std::fputs("\r\033[K", streams_.err);
  liveShown_ = false;
}

void HeadlessUi::DrawLiveLine() {
  std::string line;
  if (product_.empty()) line = status_;
  else if (status_.empty()) line = product_;
  else line = product_ + " | " + status_;
  // A line wider than the terminal wraps, and \r would then rewrite only
  // its last row.
  line = CutUtf8(line, static_cast<std::size_t>(streams_.columns > 1 ? streams_.columns - 1 : 1));
  std::fputs("\r\033[K", streams_.err);
  std::fputs(line.c_str(), streams_.err);
  // With both texts empty the row has just been erased, so there is no live line to end or clear
  // later.
  liveShown_ = !line.empty();
  std::fflush(streams_.err);
}

void HeadlessUi::LineChanged(std::string& slot, std::string_view text) {
  std::lock_guard lock(outMutex_);
  if (slot == text) return;
  // Stored before the checks below, so a text that arrives during a prompt or while output is
  // hidden is there for the next redraw.
  slot = std::string(text);
  if (HiddenUnattended() || !streams_.err) return;
  if (streams_.errIsTerminal) {
    // Drawing now would erase the prompt and what is being typed; Ask draws the newest texts once
    // it has its answer.
    if (!asking_) DrawLiveLine();
  } else if (slot != lastPrinted_) {
    // A message that names a file shows the same words as a box and on the
    // status line; a log of the run needs them once.
    std::fputs(slot.c_str(), streams_.err);
    std::fputs("\n", streams_.err);
    std::fflush(streams_.err);
    lastPrinted_ = slot;
  }
}

void HeadlessUi::SetStatusLine(std::string_view text) { LineChanged(status_, text); }
void HeadlessUi::SetProductLine(std::string_view text) { LineChanged(product_, text); }

void HeadlessUi::PrintLine(const std::string& line) {
  std::lock_guard lock(outMutex_);
  if (!streams_.err) return;
  ClearLiveLine();
  std::fputs(line.c_str(), streams_.err);
  std::fputs("\n", streams_.err);
  // Remembered for LineChanged, which then leaves out a status text with the same words in a log.
  lastPrinted_ = line;
  if (streams_.errIsTerminal && !asking_ && !HiddenUnattended()) DrawLiveLine();
  std::fflush(streams_.err);
}

void HeadlessUi::PresentBox(BoxKind, const std::string& text, const std::string& caption) {
  PrintLine(Headed(caption, text));
}

std::optional<std::string> HeadlessUi::Ask(const std::string& prompt) {
  {
    // Held only while the prompt is written. Keeping it through getline would block every job
    // thread that sets a status line until the person answers. Callers have checked CanAsk, so in
    // is not null.
    std::lock_guard lock(outMutex_);
    if (streams_.err) {
      ClearLiveLine();
      std::fputs(prompt.c_str(), streams_.err);
      std::fflush(streams_.err);
    }
    asking_ = true;
  }
  char* buffer = nullptr;
  std::size_t size = 0;
  const ssize_t n = ::getline(&buffer, &size, streams_.in);
  // Stays empty at end of input, while a bare Enter gives an empty string; callers treat the two
  // differently.
  std::optional<std::string> answer;
  if (n >= 0) {
    std::string line(buffer, static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    answer = std::move(line);
  }
  // getline allocates the buffer and may do so even when it fails, so it is freed on both paths.
  std::free(buffer);
  std::lock_guard lock(outMutex_);
  asking_ = false;
  if (streams_.err) {
    if (!answer) std::fputs("\n", streams_.err);  // end of input left the prompt open
    if (streams_.errIsTerminal && !HiddenUnattended()) DrawLiveLine();
    std::fflush(streams_.err);
  }
  return answer;
}

void HeadlessUi::Told(const std::string& what, const std::string& answer) {
  PrintLine(what + " -> " + answer + " (no terminal to ask)");
}

int HeadlessUi::PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                                int keepAnswer) {
  // Held across repeated prompts, so a question from another thread cannot come between a prompt
  // and its answer.
  std::lock_guard question(questionMutex_);
  if (!CanAsk()) {
    Told(Headed(caption, text), AnswerName(keepAnswer));
    return keepAnswer;
  }
  const char* choices = kind == QuestionKind::OkCancel ? "[o]k/[c]ancel"
                        : kind == QuestionKind::YesNo  ? "[y]es/[n]o"
                                                       : "[y]es/[n]o/[c]ancel";
  // Closing a box without an answer: No for a Yes/No question, else Cancel.
  const int closed = kind == QuestionKind::YesNo ? kIdNo : kIdCancel;
  for (;;) {
    const auto line = Ask(Headed(caption, text) + " " + choices + "? ");
    // End of input must leave the loop, since asking again would only meet it again. An unknown
    // answer does repeat the question.
    if (!line) return closed;
    const std::string a = Lower(Trim(*line));
    if (kind == QuestionKind::OkCancel) {
      if (a == "o" || a == "ok") return kIdOk;
      if (a == "c" || a == "cancel") return kIdCancel;
    } else {
      if (a == "y" || a == "yes") return kIdYes;
      if (a == "n" || a == "no") return kIdNo;
      if (kind == QuestionKind::YesNoCancel && (a == "c" || a == "cancel")) return kIdCancel;
    }
  }
}

OverwriteAppend HeadlessUi::PresentOverwriteAppend(const std::string& caption, const std::string& details) {
  std::lock_guard question(questionMutex_);
  if (!CanAsk()) {
    Told(Headed(caption, "Overwrite, Append or Cancel"), "Cancel");
    return OverwriteAppend::Cancel;
  }
  // The details are printed once, ahead of the loop, and only when there is a person to read them.
  if (!details.empty()) PrintLine(details);
  for (;;) {
    const auto line = Ask(Headed(caption, "[o]verwrite/[a]ppend/[c]ancel? "));
    if (!line) return OverwriteAppend::Cancel;
    const std::string a = Lower(Trim(*line));
    if (a == "o" || a == "overwrite") return OverwriteAppend::Overwrite;
    if (a == "a" || a == "append") return OverwriteAppend::Append;
    if (a == "c" || a == "cancel") return OverwriteAppend::Cancel;
  }
}

std::vector<int> HeadlessUi::PresentChoice(const ChoiceRequest& request) {
  std::lock_guard question(questionMutex_);
  const int count = static_cast<int>(request.items.size());
  if (!CanAsk() && request.needsPerson) {
    Told(Headed(request.caption, request.prompt), "nobody to choose");
    return {ChoiceRequest::kNoPerson};
  }
  if (!CanAsk()) {
    // Without a person the preselected items are taken; failing those, all items of a multiple
    // choice or the first of a single one. An empty list gives no picks.
    std::vector<int> picks = request.preselected;
    if (picks.empty() && request.multiple) {
      for (int i = 0; i < count; ++i) picks.push_back(i);
    } else if (picks.empty() && count > 0) {
      picks.push_back(0);
    }
    std::string answer;
    if (picks.empty()) {
      // Reported in the numbering a person would see: index 1 alone reads "2 (its text)", indices
      // 0 and 2 of four read "1, 3", and a full set of four reads "all 4".
      answer = "nothing to pick";
    } else if (static_cast<int>(picks.size()) == count && count > 1) {
      answer = "all " + std::to_string(count);
    } else {
      for (std::size_t i = 0; i < picks.size(); ++i) {
        if (i) answer += ", ";
        const int p = picks[i];
        answer += std::to_string(p + 1);
        // The preselected indices come from the caller, so the range is checked before the item's
        // text is looked up.
        if (picks.size() == 1 && p >= 0 && p < count) answer += " (" + request.items[static_cast<std::size_t>(p)] + ")";
      }
    }
    Told(Headed(request.caption, request.prompt), answer);
    return picks;
  }
  PrintLine(Headed(request.caption, request.prompt));
  for (int i = 0; i < count; ++i) {
    PrintLine("  " + std::to_string(i + 1) + "  " + request.items[static_cast<std::size_t>(i)]);
  }
  std::string ask = request.multiple ? "Numbers separated by commas, a for all" : "Number";
  if (!request.preselected.empty()) ask += ", Enter for the marked choice";
  ask += ": ";
  for (;;) {
    const auto line = Ask(ask);
    // No picks at end of input, even when there is a preselection; only Enter accepts that.
    if (!line) return {};
    const std::string a = Lower(Trim(*line));
    if (a.empty() && !request.preselected.empty()) return request.preselected;
    if (auto picks = ReadPicks(a, count, request.multiple)) return *picks;
  }
}

std::optional<std::string> HeadlessUi::PresentText(const TextRequest& request) {
  std::lock_guard question(questionMutex_);
  if (!CanAsk()) {
    Told(Headed(request.caption, request.prompt), "cancelled");
    return std::nullopt;
  }
  std::string prompt = Headed(request.caption, request.prompt);
  if (!request.initial.empty()) prompt += " [" + request.initial + "]";
  const auto line = Ask(prompt + ": ");
  if (!line) return std::nullopt;
  // Enter accepts the text shown in brackets. Other answers are returned with their blanks, unlike
  // in the other questions.
  if (line->empty()) return request.initial;
  return *line;
}

std::optional<FileDialogResult> HeadlessUi::PresentFile(const FileDialogRequest& request) {
  std::lock_guard question(questionMutex_);
  const std::string what = request.title.empty() ? std::string(request.save ? "Save file" : "Open file")
                                                 : request.title;
  if (!CanAsk()) {
    Told(what, "cancelled");
    return std::nullopt;
  }
  std::string proposed = request.fileName;
  // "a.igc" with folder "/data" is proposed as "/data/a.igc"; an absolute name stays as it is.
  if (!proposed.empty() && proposed.front() != '/' && !request.folder.empty()) {
    proposed = request.folder + "/" + proposed;
  }
  std::string prompt = what + ": file name";
  if (!proposed.empty()) prompt += " [" + proposed + "]";
  if (request.multiple) {
    // One name a line; an empty line ends the list.
    FileDialogResult chosen;
    chosen.filterIndex = request.filterIndex;
    for (;;) {
      const auto line = Ask(what + ": file name (empty line ends): ");
      // End of input closes the list just as an empty line does, and names already entered are
      // kept. Only an empty list counts as cancelled.
      if (!line) break;
      std::string name = Trim(*line);
      if (name.empty()) break;
      if (name.front() != '/' && !request.folder.empty()) name = request.folder + "/" + name;
      chosen.paths.push_back(std::move(name));
    }
    if (chosen.paths.empty()) return std::nullopt;
    chosen.path = chosen.paths.front();
    return chosen;
  }
  for (;;) {
    const auto line = Ask(prompt + ": ");
    if (!line) return std::nullopt;
    std::string name = Trim(*line);
    if (name.empty()) name = proposed;
    // Enter with nothing proposed is no answer, so the question is put again.
    if (name.empty()) continue;
    // The proposal already contains the folder. With a relative folder "out", accepting
    // "out/a.igc" would otherwise give "out/out/a.igc".
    if (name.front() != '/' && !request.folder.empty() && name != proposed) {
      name = request.folder + "/" + name;
    }
    FileDialogResult chosen{name, true};
    // The prompt offers no filters, so the caller's own index goes back unchanged.
    chosen.filterIndex = request.filterIndex;
    return chosen;
  }
}

std::string HeadlessUi::PresentClipboard(const std::string&) { return "Failed to open clipboard"; }

}  // namespace kx
