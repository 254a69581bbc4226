// The IGC row: the reader of Open log and the batch conversion, and the
// writer of the batch conversion, which --convert also gives the header
// values of the file it read.
#include <string>
#include <string_view>

#include "formats/format_rows.h"
#include "formats/format_text.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"

namespace kx {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The H records that name the pilot, the glider and the competition, as
// recorders write them: "HFPLTPILOTINCHARGE:Name", "HOGTYGLIDERTYPE: Type".
// The three letters after the source letter decide; the value follows the
// first ':'.
TrackHeaderValues ReadHeaderValues(std::string_view text) {
  TrackHeaderValues h;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == 'B') break;  // the header is over with the first fix
    if (line[0] != 'H' || line.size() < 5) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string value = TrimmedValue(Utf8OrWindows1252(line.substr(colon + 1)));
    const std::string_view code = line.substr(2, 3);
    std::string* slot = nullptr;
    if (code == "PLT") slot = &h.pilot;
    else if (code == "GTY") slot = &h.gliderType;
    else if (code == "GID") slot = &h.gliderId;
    else if (code == "CID") slot = &h.competitionId;
    else if (code == "CCL") slot = &h.competitionClass;
    else if (code == "SIT") slot = &h.site;
    // A second line of the same kind (a co-pilot's HFCM2) does not replace the first.
    if (slot && slot->empty()) *slot = value;
  }
  return h;
}

TrackFileRead ReadIgc(std::string_view text, const TrackReadContext&) {
  TrackFileRead out;
  IgcTrackRead r = ReadIgcTrack(text);
  if (r.points.empty()) {
    out.error = std::move(r.error);
    out.caption = "Reading IGC log file";
    return out;
  }
  out.points = std::move(r.points);
  out.signatureOk = r.signatureVerified;
  out.timesAreUtc = r.timesAreUtc;
  out.hasPressureAltitude = true;
  out.header = ReadHeaderValues(text);
  return out;
}

// No instrument text, no serial, no security record, no ENL: a file made
// from a file proves nothing about an instrument.
std::string WriteIgc(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  IgcWriteOptions o;
  o.downloaded = context.now;
  o.pilot = context.header.pilot;
  o.competitionId = context.header.competitionId;
  o.gliderType = context.header.gliderType;
  o.gliderId = context.header.gliderId;
  o.competitionClass = context.header.competitionClass;
  o.site = context.header.site;
  return WriteIgcText(points, o);
}

bool LooksLikeIgc(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  return !text.empty() && text[0] == 'A';
}

}  // namespace

const FileFormat& IgcFormat() {
  static const FileFormat row{
      .name = "igc",
      .filterName = "IGC",
      .extension = ".igc",
      .importIndex = 7,
      .readTrack = ReadIgc,
      .writeTrack = WriteIgc,
      .looksLike = LooksLikeIgc,
  };
  return row;
}

}  // namespace kx
