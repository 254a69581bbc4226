/*
 * Recognises a GPX text by its root element, reports which kinds of data it holds, and describes
 * the row that reads and writes both. LooksLikeGpx steps through the prolog to the first element,
 * while GpxHoldsTrack and GpxHoldsWaypoints search the whole text for a start tag and do not check
 * the root.
 */
#include "formats/gpx_format.h"

#include "track_files/gpx_track.h"
#include "waypoints/gpx_waypoints.h"

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An element start "<name" followed by a blank, '>' or '/'.
bool HoldsElement(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.compare(at + 1, name.size(), name) != 0) continue;
    const std::size_t after = at + 1 + name.size();
    // The character after the name must end it: "<wpt lat=" holds wpt, "<wptx>" does not. A text
    // that stops right after the name does not count.
    if (after < text.size() && (IsBlank(text[after]) || text[after] == '>' || text[after] == '/')) return true;
  }
  return false;
}

}  // namespace

bool LooksLikeGpx(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    // An empty text, or one that ends before a root element, leaves the loop here.
    if (i >= text.size() || text[i] != '<') return false;
    const std::string_view rest = text.substr(i);
    std::size_t end;
    // Tested before "<!", which a comment also matches: a comment may contain '>' and ends only at
    // "-->".
    if (rest.substr(0, 4) == "<!--") {
      end = rest.find("-->");
      if (end == std::string_view::npos) return false;
      i += end + 3;
    } else if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
      end = rest.find('>');
      if (end == std::string_view::npos) return false;
      i += end + 1;
    } else {
      std::size_t n = 1;
      while (n < rest.size() && !IsBlank(rest[n]) && rest[n] != '>' && rest[n] != '/') ++n;
      std::string_view name = rest.substr(1, n - 1);
      // A namespace prefix is dropped, so "<x:gpx>" counts as gpx.
      if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
      return name == "gpx";
    }
  }
}

bool GpxHoldsTrack(std::string_view text) { return HoldsElement(text, "trkpt"); }
bool GpxHoldsWaypoints(std::string_view text) { return HoldsElement(text, "wpt"); }

const FileFormat& GpxFormat() {
  static const FileFormat row{
      .name = "gpx",
      .filterName = "GPX",
      .extension = ".gpx",
      .importIndex = 8,
      .exportIndex = 4,
      .readTrack = ReadGpxTrack,
      .writeTrack = WriteGpxTrack,
      .readWaypoints = ReadGpxWaypoints,
      .writeWaypoints = WriteGpxWaypoints,
      .looksLike = LooksLikeGpx,
  };
  return row;
}

}  // namespace kx
