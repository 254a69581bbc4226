// The logbook KML row: the track reader with its hash check, and the writer
// of the batch conversion (statistics, trip results, one flight folder).
// Header values travel in the folder's description, one "Name: value" line
// each before the statistics, where a person reading the logbook sees them
// and this reader finds them again.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/flight_stats.h"
#include "analysis/trip_optimiser.h"
#include "formats/format_rows.h"
#include "formats/format_text.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_reader.h"
#include "track_files/xml_scanner.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr const char* kParseCaption = "Parsing track log file";

struct HeaderLabel {
  const char* label;
  std::string TrackHeaderValues::*value;
};
constexpr HeaderLabel kHeaderLabels[] = {
    {"Pilot: ", &TrackHeaderValues::pilot},
    {"Glider: ", &TrackHeaderValues::gliderType},
    {"Glider ID: ", &TrackHeaderValues::gliderId},
    {"Competition ID: ", &TrackHeaderValues::competitionId},
    {"Competition class: ", &TrackHeaderValues::competitionClass},
    {"Site: ", &TrackHeaderValues::site},
};

std::string HeaderDescription(const TrackHeaderValues& h) {
  std::string d;
  for (const HeaderLabel& l : kHeaderLabels) {
    const std::string& v = h.*l.value;
    if (v.empty()) continue;
    if (!d.empty()) d += "\r\n";
    d += l.label;
    d += v;
  }
  return d;
}

// The description writer turns '<' and '>' into "&lt" and "&gt".
std::string UnescapeDescription(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "&lt") {
      out += '<';
      i += 2;
    } else if (text.substr(i, 3) == "&gt") {
      out += '>';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TrackHeaderValues HeaderFromDescription(std::string_view description) {
  TrackHeaderValues h;
  std::size_t pos = 0;
  while (pos < description.size()) {
    std::size_t end = description.find('\n', pos);
    if (end == std::string_view::npos) end = description.size();
    std::string_view line = description.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) == "<pre>") break;  // the statistics follow
    for (const HeaderLabel& l : kHeaderLabels) {
      const std::string_view label = l.label;
      if (line.substr(0, label.size()) == label) {
        h.*l.value = UnescapeDescription(line.substr(label.size()));
        break;
      }
    }
  }
  return h;
}

// The descriptions of the folders that hold a track, in file order, as the
// track reader counts them (it keeps at most kKmlMaxTracks).
std::vector<std::string> TrackFolderDescriptions(std::string_view text) {
  std::vector<std::string> found;
  std::string copy(text);
  XmlWalker walker(copy.data());
  XmlEvent e;
  int folderDepth = 0;  // of the open track folder candidate; 0: none
  std::string description;
  bool hasTrack = false;
  while (walker.Next(e) == 1) {
    const std::string_view name = e.name ? std::string_view(e.name) : std::string_view();
    if (e.kind == XmlEventKind::Start && name == "Folder" && folderDepth == 0) {
      folderDepth = walker.Depth();
      description.clear();
      hasTrack = false;
    } else if (folderDepth != 0 && e.kind != XmlEventKind::End && name == "Metadata") {
      std::string type;
      if (e.attributes && GetXmlAttrText(e.attributes, "type", 30, type) == 0 && type == "track") hasTrack = true;
    } else if (folderDepth != 0 && e.kind == XmlEventKind::End && name == "description" &&
               walker.Depth() == folderDepth) {
      description = e.text ? e.text : "";
    } else if (folderDepth != 0 && e.kind == XmlEventKind::End && name == "Folder" &&
               walker.Depth() == folderDepth - 1) {
      if (hasTrack) found.push_back(description);
      folderDepth = 0;
    }
  }
  if (found.size() > static_cast<std::size_t>(kKmlMaxTracks)) found.resize(kKmlMaxTracks);
  return found;
}

// Lends the track reader the context's person for the track choice and
// keeps its boxes, so the caller shows the one error with its caption.
class ReaderUi final : public Ui {
 public:
  explicit ReaderUi(const TrackReadContext& context) : context_(context) {}
  int chosen = 0;
  std::vector<std::string> boxes;

  void SetStatusLine(std::string_view text) override {
    if (context_.ui) context_.ui->SetStatusLine(text);
  }
  void SetProductLine(std::string_view text) override {
    if (context_.ui) context_.ui->SetProductLine(text);
  }

 protected:
  void PresentBox(BoxKind, const std::string& text, const std::string&) override { boxes.push_back(text); }
  int PresentQuestion(QuestionKind kind, const std::string& text, const std::string& caption,
                      int keepAnswer) override {
    if (!context_.ui) return keepAnswer;
    switch (kind) {
      case QuestionKind::OkCancel: return context_.ui->AskOkCancel(text, caption, keepAnswer);
      case QuestionKind::YesNo: return context_.ui->AskYesNo(text, caption, keepAnswer);
      case QuestionKind::YesNoCancel: return context_.ui->AskYesNoCancel(text, caption, keepAnswer);
    }
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest& request) override {
    std::vector<int> picked;
    if (context_.chooseTrack) {
      const int i = context_.chooseTrack(request.items);
      if (i >= 0) picked.push_back(i);
    } else if (context_.ui) {
      picked = context_.ui->AskChoice(request);
    }
    if (!picked.empty()) chosen = picked.front();
    return picked;
  }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  const TrackReadContext& context_;
};

TrackFileRead ReadKml(std::string_view text, const TrackReadContext& context) {
  TrackFileRead out;
  const std::vector<std::string> folders = TrackFolderDescriptions(text);
  const bool ask = context.ui != nullptr || static_cast<bool>(context.chooseTrack);
  ReaderUi ui(context);
  KmlTrackRead r = ReadKmlTrack(ask ? &ui : nullptr, std::string(text), !ask, context.kmlSalt);
  if (r.cancelled) {
    out.cancelled = true;
    return out;
  }
  if (r.points.empty()) {
    out.error = r.error.empty() ? std::string("No track log found") : r.error;
    out.caption = kParseCaption;
    return out;
  }
  out.points = std::move(r.points);
  out.signatureOk = r.signature == 2;
  out.timesAreUtc = r.utc != 0;
  out.hasPressureAltitude = r.pressureAltitude != 0;
  const std::size_t index = static_cast<std::size_t>(ui.chosen);
  if (index < folders.size()) out.header = HeaderFromDescription(folders[index]);
  if (!r.warning.empty()) out.note = r.warning;
  if (!ask && folders.size() > 1) {
    out.note = "The first of " + std::to_string(folders.size()) + " tracks was read";
  }
  return out;
}

// As the batch conversion writes a flight: not signed, no competition, no
// pilot numbers, local times, stamped with the moment of conversion.
std::string WriteKml(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  if (points.empty()) return {};
  auto stats = std::make_unique<FlightStats>();
  stats->points.assign(points.begin(), points.end());
  stats->count = static_cast<int>(points.size());
  stats->downloadStamp = static_cast<std::int32_t>(CalendarToTrackTime(context.now));
  stats->isSigned = 0;
  stats->competition = 0;
  stats->competitionPilotId = -1;
  stats->civlPilotId = -1;
  stats->utcTimes = 0;
  // A track without any pressure height (from a GNSS-only format) gets no
  // column of zeros that a later reader would take for heights.
  stats->pressureAltitude = 0;
  for (const TrackPoint& p : points) {
    if (p.pressureAltitude != 0) {
      stats->pressureAltitude = 1;
      break;
    }
  }
  ComputeFlightStats(*stats);
  if (OptimiseTrip(*stats) != 0) throw std::bad_alloc();
  const std::string description = Utf8OrWindows1252(HeaderDescription(context.header));
  std::string out;
  const int r = BuildKmlDocument(out, *stats,
                                 description.empty() ? std::nullopt : std::optional<std::string_view>(description),
                                 std::nullopt, KmlFolderOptions{});
  if (r != 0) throw std::bad_alloc();
  return out;
}

bool LooksLikeLogbook(std::string_view text) {
  return text.find("<Folder") != std::string_view::npos || text.find("<Document") != std::string_view::npos;
}

}  // namespace

const FileFormat& KmlFormat() {
  static const FileFormat row{
      .name = "kml",
      .filterName = "Volmark",
      .extension = ".kml",
      .importIndex = 1,
      .readTrack = ReadKml,
      .writeTrack = WriteKml,
      .looksLike = LooksLikeLogbook,
  };
  return row;
}

}  // namespace kx
