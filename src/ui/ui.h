#pragma once
// What the program says to and asks of a person: the message boxes, the
// questions, the file dialogs and the status lines. The Qt window, the
// headless runner and the tests each implement the few virtual primitives;
// the rules every implementation shares (the 99-character cut, silence in a
// hidden unattended run, placement) live in this base class.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class BoxKind { Error, Info, Warning };
enum class QuestionKind { OkCancel, YesNo, YesNoCancel };

// Answers as the program's callers compare them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

enum class OverwriteAppend { Overwrite, Append, Cancel };

inline constexpr std::size_t kBoxTextMax = 99;

// Cuts to at most max bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t max);

// Which window a front end with windows shows for a pick. A Ui without
// windows asks every kind the same way, so callers need not care.
enum class ChoiceKind {
  List,              // a plain list with OK and Cancel
  InstrumentTracks,  // an instrument's track list: columns, several rows, OK, All, Cancel
  FileTracks,        // one of the tracks of a file: OK with no row answers {-1}
  CompetitionPilot,  // "Save competition log": a form over the request's ChoiceForm
  UploadPilot,       // "Select pilot" before an identity upload: a form
  PilotIdOffer,      // "No pilot ID": the identities a download lacked, OK or Cancel over a form
};

// What a pick shown as a form of its own works on. The caller keeps the
// form's outcome in it; a Ui without such forms ignores it and answers
// from the items as for any list.
struct ChoiceForm {
  virtual ~ChoiceForm() = default;
};

// A pick from a list: track slots, flight parts, pilots.
struct ChoiceRequest {
  std::string caption;
  std::string prompt;
  std::vector<std::string> items;
  bool multiple = false;        // several items may be picked
  std::vector<int> preselected; // shown selected; the headless answer when set
  // Only a person may answer: a pick taken without one would fetch a flight
  // nobody chose. A Ui with nobody to ask answers {kNoPerson} instead of a
  // keep answer, so the caller can fail with its own message.
  bool needsPerson = false;
  static constexpr int kNoPerson = -1;
  ChoiceKind kind = ChoiceKind::List;
  // Nothing is shown selected, and OK does nothing until something is
  // (Cancel is the way out with no pick).
  bool requireSelection = false;
  // Captions of the cells of each row (cells are separated by three
  // blanks). A plain list has no column captions, so the prompt may end in
  // a line of them; a window that shows the columns leaves that line out.
  std::vector<std::string> columns{};
  ChoiceForm* form = nullptr;  // the caller's, for a kind shown as a form
};

// A short typed value (filter values, gap times, track numbers).
struct TextRequest {
  std::string caption;
  std::string prompt;
  std::string initial;
  std::string note{};       // shown after the field (a unit, what empty means)
  bool digitsOnly = false;  // the field takes decimal digits only
};

// Several short values in one dialog (the two competition times).
struct FormField {
  std::string label;
  std::string initial;
};
struct FormRequest {
  std::string caption;
  std::string prompt;
  std::vector<FormField> fields;
};

// One entry of a dialog's filter list: "IGC files (*.igc)" with "*.igc".
struct FileFilter {
  std::string label;
  std::string pattern;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filterName;  // "IGC files"; the first filter is "%s (*%s)"
  std::string extension;   // ".igc"
  std::string fileName;    // proposed name
  std::string folder;      // starting folder
  // A list of its own instead of filterName's pair, with the position
  // (1-based) shown selected first.
  std::vector<FileFilter> filters{};
  int filterIndex = 1;
  bool multiple = false;   // an open dialog that may return several files
};

// The two filter labels a dialog shows: "<filterName> (*<extension>)" and
// "All Files". Implementations show these and report which one was chosen.
inline constexpr const char* kAllFilesFilter = "All Files";
std::string FirstFilterLabel(const FileDialogRequest& request);

struct FileDialogResult {
  std::string path;        // as chosen, before the extension rule
  bool firstFilter = true; // false when "All Files" was selected
  int filterIndex = 1;     // with a filter list: the position chosen (1-based)
  // A multiple choice: every file, in the dialog's order (path is the first).
  std::vector<std::string> paths{};
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Boxes: silent while an unattended run keeps the window hidden.
  void ShowError(std::string_view text, std::string_view caption);
  void ShowInfo(std::string_view text, std::string_view caption);
  void ShowWarning(std::string_view text, std::string_view caption);
  // The operating system's text for an errno value, as an error box.
  void ShowSystemError(std::string_view caption, int errnum);

  // Questions are always asked. keepAnswer is the answer that keeps what
  // exists and writes nothing over it; a runner without a person takes it.
  int AskOkCancel(std::string_view text, std::string_view caption, int keepAnswer = kIdCancel);
  int AskYesNo(std::string_view text, std::string_view caption, int keepAnswer = kIdNo);
  int AskYesNoCancel(std::string_view text, std::string_view caption, int keepAnswer = kIdCancel);
  // The "New Track Log" choice; details holds the lines describing both tracks.
  OverwriteAppend AskOverwriteAppend(std::string_view caption, std::string_view details);
  // The picked indices; empty means cancelled.
  std::vector<int> AskChoice(const ChoiceRequest& request);
  // The typed text, or nothing when cancelled.
  std::optional<std::string> AskText(const TextRequest& request);
  // The typed values in field order, or nothing when cancelled.
  std::optional<std::vector<std::string>> AskForm(const FormRequest& request);
  // The chosen file, or nothing when cancelled.
  std::optional<FileDialogResult> AskFile(const FileDialogRequest& request);
  // A question answered by one of buttons ("&Yes", "Yes to &All", ...): the
  // index of the one pressed, escapeAnswer when the question is closed. A Ui
  // without buttons offers them as a list (without the mnemonic marks).
  int AskButtons(std::string_view text, std::string_view caption, const std::vector<std::string>& buttons,
                 int escapeAnswer) {
    return PresentButtons(std::string(text), std::string(caption), buttons, escapeAnswer);
  }
  // A warning that can silence its like: true when the person ticked "&Skip
  // further notifications". Silent (false) while an unattended run hides
  // the window, like the other boxes.
  bool ShowNotice(std::string_view text, std::string_view caption) {
    if (hidden_) return false;
    return PresentNotice(CutUtf8(text, kBoxTextMax), CutUtf8(caption, kBoxTextMax));
  }
  // Does this Ui show the choice of kind as a form of its own? A caller
  // whose questions differ in shape (one form against several questions)
  // asks before it decides which to put.
  virtual bool HasFormDialog(ChoiceKind) const { return false; }
  // Puts plain text on the clipboard. Empty when it is there, else the
  // failing step's message ("Failed to open clipboard", ...).
  std::string CopyToClipboard(std::string_view text);

  // The main window's two lines; job threads call these.
  virtual void SetStatusLine(std::string_view text) = 0;
  virtual void SetProductLine(std::string_view text) = 0;

  // An unattended run with WIN=0: error, information and warning boxes are
  // not shown (the caller's failure path is the same).
  void SetHiddenUnattended(bool hidden) { hidden_ = hidden; }
  bool HiddenUnattended() const { return hidden_; }
  // POSX/POSY of the unattended job; 0 leaves the system's default place.
  void SetPlacement(int x, int y) { posX_ = x; posY_ = y; }
  int PlacementX() const { return posX_; }
  int PlacementY() const { return posY_; }

 protected:
  // Primitives; texts and captions arrive already cut.
  virtual void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) = 0;
  virtual int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                              int keepAnswer) = 0;
  virtual OverwriteAppend PresentOverwriteAppend(const std::string& caption, const std::string& details) = 0;
  virtual std::vector<int> PresentChoice(const ChoiceRequest& request) = 0;
  virtual std::optional<std::string> PresentText(const TextRequest& request) = 0;
  // An interface without forms asks the fields one after the other, each
  // with the form's prompt before the field's label.
  virtual std::optional<std::vector<std::string>> PresentForm(const FormRequest& request);
  // Whether PresentText shows a request's note after its field itself.
  virtual bool HasTextNotes() const { return false; }
  virtual std::optional<FileDialogResult> PresentFile(const FileDialogRequest& request) = 0;
  // Without buttons of its own: the buttons as a list; without a check box,
  // a warning box that never silences.
  virtual int PresentButtons(const std::string& text, const std::string& caption,
                             const std::vector<std::string>& buttons, int escapeAnswer);
  virtual bool PresentNotice(const std::string& text, const std::string& caption) {
    PresentBox(BoxKind::Warning, text, caption);
    return false;
  }
  // An interface without a clipboard cannot open one.
  virtual std::string PresentClipboard(const std::string& text);

 private:
  void Box(BoxKind kind, std::string_view text, std::string_view caption);
  bool hidden_ = false;
  int posX_ = 0;
  int posY_ = 0;
};

// Where a box of the given size goes for POSX/POSY (x, y): the limits keep
// at least a corner of it on the screen. Pure, so it is tested directly.
struct BoxPlacement {
  int x = 0;
  int y = 0;
  bool moved = false;  // false: leave the box where the system put it
};
// A button text without its mnemonic marks: "Yes to &All" is "Yes to All",
// "&&" stays one "&".
std::string WithoutMnemonic(std::string_view text);

inline std::string WithoutMnemonic(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

inline int Ui::PresentButtons(const std::string& text, const std::string& caption,
                              const std::vector<std::string>& buttons, int escapeAnswer) {
  ChoiceRequest request;
  request.caption = caption;
  request.prompt = text;
  for (const std::string& b : buttons) request.items.push_back(WithoutMnemonic(b));
  const std::vector<int> picked = PresentChoice(request);
  if (picked.empty() || picked.front() < 0 || picked.front() >= static_cast<int>(buttons.size())) return escapeAnswer;
  return picked.front();
}

BoxPlacement PlaceBox(int posX, int posY, int boxWidth, int captionHeight, int screenWidth,
                      int screenHeight);

}  // namespace kx
