/*
 * Gets the track selection for a download job and delivers the list of a flight list job.
 * SelectJobTracks only wires up the possible sources; SelectTracks decides between them and calls
 * back into the network exchange or the user question here. Whichever source answers, the result
 * is left in the directory's selected bits.
 */
#include "devices/common/track_choice.h"

#include <cstdint>
#include <string>

#include "access/access_job.h"
#include "devices/common/notify_messages.h"
#include "devices/common/track_directory.h"
#include "ui/ui.h"

namespace kx {

namespace {

// Passes everything to the job's user interface, marking each choice as
// one only a person may answer.
class PersonOnlyChoices final : public Ui {
 public:
  // The wrapped interface is borrowed, so this object must not outlive it. The flag is not cleared
  // again, so each question needs a new object.
  explicit PersonOnlyChoices(Ui& inner) : inner_(inner) {}
  bool NobodyAsked() const { return nobody_; }

  void SetStatusLine(std::string_view text) override { inner_.SetStatusLine(text); }
  void SetProductLine(std::string_view text) override { inner_.SetProductLine(text); }

 protected:
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override {
    switch (kind) {
      case BoxKind::Error: inner_.ShowError(text, caption); break;
      case BoxKind::Info: inner_.ShowInfo(text, caption); break;
      case BoxKind::Warning: inner_.ShowWarning(text, caption); break;
    }
  }
  int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                      int keepAnswer) override {
    switch (kind) {
      case QuestionKind::OkCancel: return inner_.AskOkCancel(text, caption, keepAnswer);
      case QuestionKind::YesNo: return inner_.AskYesNo(text, caption, keepAnswer);
      case QuestionKind::YesNoCancel: return inner_.AskYesNoCancel(text, caption, keepAnswer);
    }
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string& caption, const std::string& details) override {
    return inner_.AskOverwriteAppend(caption, details);
  }
  std::vector<int> PresentChoice(const ChoiceRequest& request) override {
    ChoiceRequest marked = request;
    marked.needsPerson = true;
    std::vector<int> picks = inner_.AskChoice(marked);
    // kNoPerson is a marker, not a row index, so it must not reach ShowTrackList as a pick. The
    // empty list makes that function return 0, and the flag tells "nobody there" from "nothing
    // picked".
    if (picks.size() == 1 && picks.front() == ChoiceRequest::kNoPerson) {
      nobody_ = true;
      return {};
    }
    return picks;
  }
  std::optional<std::string> PresentText(const TextRequest& request) override { return inner_.AskText(request); }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest& request) override {
    return inner_.AskFile(request);
  }

 private:
  Ui& inner_;
  bool nobody_ = false;
};

}  // namespace

int AskTrackChoice(AccessJob& job, TrackDirectory& directory, std::string_view caption) {
  int chosen = 0;
  bool nobody = false;
  WithJobUi(job, [&](Ui& ui) {
    PersonOnlyChoices asking(ui);
    chosen = ShowTrackList(asking, directory, job.portName, job.DeviceModel);
    // The wrapper ends with the lambda, so its answer is copied out first.
    nobody = asking.NobodyAsked();
  });
  if (nobody) {
    ReportError(job, kNoPersonForTrackListText, caption);
    return -1;
  }
  return chosen;
}

int ExchangeNetworkTrackList(AccessJob& job, TrackDirectory& directory) {
  if (!job.session) return -1;
  int last = -1;
  for (int i = 0; i < kTrackSlotCount; ++i) {
    if (!directory.slots[i].empty()) last = i;
  }
  if (last < 0) return -1;
  std::string message = "$Kestrix TrackList ";
  // Empty slots below the last filled one are sent too, so that a line's position is its slot
  // number. With slots 0 and 2 filled, the middle line starts with 0 and a choice of 2 means slot
  // 2.
  for (int i = 0; i <= last; ++i) {
    const TrackSlot& slot = directory.slots[i];
    if (i > 0) message += '\n';
    message += std::to_string(static_cast<std::uint32_t>(slot.start));
    message += ',';
    message += std::to_string(slot.duration);
  }
  job.session->Send(message);
  constexpr std::uint64_t kPollMs = 500;
  // There is no time limit: only a choice or an abort ends the wait. A value outside 0 to 255
  // counts as no choice yet.
  while (true) {
    if (JobAborted(job)) return -1;
    const int choice = job.session->TrackChoice();
    // 255 is accepted although no slot has that number; SelectTracks drops the bit afterwards.
    if (choice >= 0 && choice < 256) {
      directory.selected.reset();
      directory.selected.set(static_cast<std::size_t>(choice));
      return 0;
    }
    JobSleep(job, kPollMs);
  }
}

int SelectJobTracks(AccessJob& job, TrackDirectory& directory, std::string_view caption) {
  TrackSelectionSources sources;
  if (job.unattended) sources.presetTracks = job.unattended->trackNumbers;
  if (job.session) sources.askNetwork = [&job](TrackDirectory& d) { return ExchangeNetworkTrackList(job, d); };
  // Both 0 and -1 become 0 here. SelectTracks then fails without a message of its own, so the
  // error about a missing person is not followed by a second one.
  sources.askUser = [&job, caption](TrackDirectory& d) { return AskTrackChoice(job, d, caption) == 1 ? 1 : 0; };
  sources.reportError = [&job](std::string_view text, std::string_view c) { ReportError(job, text, c); };
  sources.caption = caption;
  return SelectTracks(directory, sources);
}

int HandOverFlightList(AccessJob& job, TrackDirectory& directory) {
  if (job.unattended) {
    NotifyFlightList(job, directory);
  } else {
    // What the person picks is ignored, and the question goes out without the mark that it needs a
    // person.
    WithJobUi(job, [&](Ui& ui) { ShowTrackList(ui, directory, job.portName, job.DeviceModel); });
  }
  return 0;
}

}  // namespace kx
