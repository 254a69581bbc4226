#include "shell/dlglist_waypoint_form.h"

namespace kx {

namespace {

// Reading the position must not show the OK checks' boxes: a switch of the
// form is no OK.
class QuietUi final : public Ui {
 public:
  void SetStatusLine(std::string_view) override {}
  void SetProductLine(std::string_view) override {}

 protected:
  void PresentBox(BoxKind, const std::string&, const std::string&) override {}
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keepAnswer) override {
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest&) override { return {}; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }
};

}  // namespace

WaypointFields SwitchWaypointPositionForm(const WaypointFields& typed, Waypoint& lastGood, bool utm) {
  // The OK checks read the position; the other fields are given values
  // they accept, so only the position decides.
  WaypointFields probe = typed;
  probe.identifier = "A";
  probe.height = "0";
  probe.timestamp = FormatWaypointTime(lastGood.time);
  QuietUi quiet;
  Waypoint read;
  if (CheckWaypointFields(quiet, probe, read) == 0) {
    lastGood.latitude = read.latitude;
    lastGood.longitude = read.longitude;
  }
  const WaypointFields shown = ShowWaypointFields(lastGood, utm);
  WaypointFields out = typed;
  out.utm = utm;
  out.zone = shown.zone;
  out.easting = shown.easting;
  out.northing = shown.northing;
  out.latitude = shown.latitude;
  out.longitude = shown.longitude;
  return out;
}

}  // namespace kx
