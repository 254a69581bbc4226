/*
 * Holds the table of file formats and the lookups over it by name, extension, content and dialog
 * index. Lookups walk the rows in table order and the first match wins, so the order of
 * ProgramFormats decides between formats that share an extension. The dialog filters are derived
 * from the same rows, with a parallel list that leads from a chosen filter position back to its
 * format. Rows are held by pointer and returned as such, null meaning that nothing matched.
 */
#include "formats/file_formats.h"

#include <algorithm>

#include "formats/compegps_waypoint_format.h"
#include "formats/cup_waypoint_format.h"
#include "formats/format_rows.h"
#include "formats/geo_waypoint_format.h"
#include "formats/ozi_waypoint_format.h"
#include "formats/utm_waypoint_format.h"
#include "formats/winpilot_waypoint_format.h"
#include "track_files/igc_reader.h"

namespace kx {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool Writes(const FileFormat& f, FormatKind kind) {
  return kind == FormatKind::Track ? f.writeTrack != nullptr : f.writeWaypoints != nullptr;
}

// Lists each format twice: first all with their own pattern, then all again with *.*. With n
// formats, positions k and k + n mean the same one, which FormatAt relies on. Indexes without a
// row are passed over, so a position can differ from a format's index.
FormatFilters BuildFilters(const FormatRegistry& registry, bool import, int count) {
  std::vector<const FileFormat*> listed;
  for (int index = 1; index <= count; ++index) {
    const FileFormat* f = import ? registry.ByImportIndex(index) : registry.ByExportIndex(index);
    if (f) listed.push_back(f);
  }
  FormatFilters out;
  for (const FileFormat* f : listed) {
    out.filters.push_back({std::string(f->filterName) + " files (*" + f->extension + ")",
                           std::string("*") + f->extension});
    out.formats.push_back(f);
  }
  for (const FileFormat* f : listed) {
    out.filters.push_back({std::string(f->filterName) + " files (*.*)", "*.*"});
    out.formats.push_back(f);
  }
  return out;
}

// Never cuts: a text longer than the width pushes the next column along.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// The rows in the order of the Open log list (format_rows.h declares them).
const FormatRegistry& ProgramFormats() {
  // Built on the first call and kept for the program's life, so pointers taken from it stay
  // usable.
  static const FormatRegistry registry({
      &KmlFormat(),
      &OziFormat(),
      &OldLogbookFormat(),
      &TopNavigatorFormat(),
      &MapSourceFormat(),
      &MagellanLogFormat(),
      &IgcFormat(),
      &GpxFormat(),
      &CsvFormat(),
      // Waypoint files: no Open log entry; where an extension is shared
      // (.wpt, .dat) the content decides, and the first row writes it.
      &OziWaypointFormat(),
      &GeoWaypointFormat(),
      &UtmWaypointFormat(),
      &CupWaypointFormat(),
      &WinPilotWaypointFormat(),
      &CompeGpsWaypointFormat(),
  });
  return registry;
}

std::string LowerExtension(std::string_view path) {
  // Only the last path component counts: "a.b/log" has no extension.
  const auto slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".igc" gives nothing, "LOG.IGC" gives
  // ".igc".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(base.substr(dot));
  for (char& c : ext) c = Lower(c);
  return ext;
}

const FileFormat* FormatRegistry::ByName(std::string_view name) const {
  for (const FileFormat* f : rows_) {
    if (SameLetters(f->name, name)) return f;
  }
  return nullptr;
}

std::vector<const FileFormat*> FormatRegistry::ForExtension(std::string_view path) const {
  const std::string ext = LowerExtension(path);
  std::vector<const FileFormat*> found;
  // Without this, a path with no extension would match a row whose extension is empty.
  if (ext.empty()) return found;
  for (const FileFormat* f : rows_) {
    if (SameLetters(f->extension, ext)) found.push_back(f);
  }
  return found;
}

const FileFormat* FormatRegistry::ForReading(std::string_view path, std::string_view text) const {
  const auto candidates = ForExtension(path);
  if (candidates.empty()) return nullptr;
  // A sole candidate is taken without consulting looksLike; unsuitable content is then left to its
  // reader.
  if (candidates.size() == 1) return candidates.front();
  for (const FileFormat* f : candidates) {
    if (f->looksLike && f->looksLike(text)) return f;
  }
  // No content test recognised the text: a row without such a test comes next, and failing that
  // the first candidate.
  for (const FileFormat* f : candidates) {
    if (!f->looksLike) return f;
  }
  return candidates.front();
}

const FileFormat* FormatRegistry::ForWriting(std::string_view path, FormatKind kind) const {
  const auto candidates = ForExtension(path);
  for (const FileFormat* f : candidates) {
    if (Writes(*f, kind)) return f;
  }
  // No candidate writes this kind. The first is still returned, so the caller can name the format
  // in its message; null is kept for an unknown extension.
  return candidates.empty() ? nullptr : candidates.front();
}

const FileFormat* FormatRegistry::ByImportIndex(int index) const {
  for (const FileFormat* f : rows_) {
    // 0 marks a row outside the list; without the test, index 0 would return the first such row.
    if (index > 0 && f->importIndex == index) return f;
  }
  return nullptr;
}

const FileFormat* FormatRegistry::ByExportIndex(int index) const {
  for (const FileFormat* f : rows_) {
    if (index > 0 && f->exportIndex == index) return f;
  }
  return nullptr;
}

int FormatFilters::PositionOf(int formatIndex, bool import) const {
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The search starts in the first group, so the position found is the one with the format's own
    // pattern. Positions count from 1.
    if ((import ? formats[i]->importIndex : formats[i]->exportIndex) == formatIndex) {
      return static_cast<int>(i) + 1;
    }
  }
  return 1;
}

const FileFormat* FormatFilters::FormatAt(int position) const {
  if (formats.empty()) return nullptr;
  // Either group names the same format: the position modulo their number.
  const int n = static_cast<int>(formats.size()) / 2;
  if (position < 1) position = 1;
  // With nine formats, position 12 gives 11 % 9 = 2, the third format, the same as position 3.
  return formats[static_cast<std::size_t>((position - 1) % n)];
}

FormatFilters ImportFilters(const FormatRegistry& registry) {
  return BuildFilters(registry, true, kImportIndexCount);
}

FormatFilters ExportFilters(const FormatRegistry& registry) {
  return BuildFilters(registry, false, kExportIndexCount);
}

std::string DescribeFormats(const FormatRegistry& registry) {
  std::string out;
  for (const FileFormat* f : registry.Rows()) {
    std::string reads, writes;
    // Joins the kinds as they come: "tracks", "waypoints" or "tracks and waypoints".
    auto add = [](std::string& list, bool yes, const char* what) {
      if (!yes) return;
      if (!list.empty()) list += " and ";
      list += what;
    };
    add(reads, f->readTrack != nullptr, "tracks");
    add(reads, f->readWaypoints != nullptr, "waypoints");
    add(writes, f->writeTrack != nullptr, "tracks");
    add(writes, f->writeWaypoints != nullptr, "waypoints");
    std::string line = Pad(f->name, 10) + Pad(f->extension, 6);
    if (reads.empty() && writes.empty() && f->notAvailable) {
      line += "not available yet";
    } else {
      line += Pad("reads " + (reads.empty() ? std::string("nothing") : reads), 28);
      line += "writes " + (writes.empty() ? std::string("nothing") : writes);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// Compares addresses, not names: a copy of the row would not count.
bool WritesRawNativeData(const FileFormat& format) { return &format == &TopNavigatorFormat(); }

std::optional<RawIgcBuffer> RawIgcOf(const FileFormat& format, std::string_view text) {
  // The view makes this a comparison of characters; two const char pointers would compare
  // addresses.
  if (std::string_view(format.name) != "igc") return std::nullopt;
  IgcTrackRead r = ReadIgcTrack(text);
  // A text without positions yields no buffer, even if the reader filled r.raw.
  if (r.points.empty()) return std::nullopt;
  return std::move(r.raw);
}

}  // namespace kx
