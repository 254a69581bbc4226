#pragma once
// The registry of file formats: the rows of format_rows.h in the order the
// file dialogs list them, looked up by name, by file extension (with the
// text deciding between formats that share one), and turned into the
// filter lists of Open log and Save log As.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_log.h"
#include "formats/file_format.h"
#include "ui/ui.h"

namespace kx {

// The two kinds of data a track or waypoint file carries.
enum class FormatKind { Track, Waypoints };

class FormatRegistry {
 public:
  FormatRegistry() = default;
  explicit FormatRegistry(std::vector<const FileFormat*> rows) : rows_(std::move(rows)) {}

  const std::vector<const FileFormat*>& Rows() const { return rows_; }

  // By the name of --from, --to and --formats, in any letter case.
  const FileFormat* ByName(std::string_view name) const;

  // The rows that go by the extension of path (in any letter case), in
  // list order.
  std::vector<const FileFormat*> ForExtension(std::string_view path) const;

  // The row that reads path. Where several rows share its extension, the
  // first whose looksLike accepts text; failing that, the first that has
  // no looksLike, else the first of them. nullptr: no row has that extension.
  const FileFormat* ForReading(std::string_view path, std::string_view text) const;
  // The row that writes path in the given kind: the first with that
  // extension that writes the kind, else the first with that extension.
  const FileFormat* ForWriting(std::string_view path, FormatKind kind) const;

  // The rows by their entry in the Open log and Save log As lists.
  const FileFormat* ByImportIndex(int index) const;
  const FileFormat* ByExportIndex(int index) const;

 private:
  std::vector<const FileFormat*> rows_;
};

// The program's formats.
const FormatRegistry& ProgramFormats();

// ".igc" for "a/b.IGC"; empty when the last name has no extension.
std::string LowerExtension(std::string_view path);

inline constexpr int kImportIndexCount = 9;
inline constexpr int kExportIndexCount = 5;

// The filters of one file dialog: first "<name> files (*<ext>)" for each
// format, then "<name> files (*.*)" for each, in index order. Indices no
// row fills are left out, so the list shrinks rather than point at a
// format that is not there.
struct FormatFilters {
  std::vector<FileFilter> filters;
  std::vector<const FileFormat*> formats;  // formats[i] goes with filters[i]
  // The dialog position (1-based) that shows the format of a stored index;
  // 1 when that format is not listed.
  int PositionOf(int formatIndex, bool import) const;
  // The format at a chosen position (1-based), and whether that position is
  // in the first group (its extension is appended to a name without one).
  const FileFormat* FormatAt(int position) const;
  bool FirstGroup(int position) const { return position >= 1 && position <= static_cast<int>(formats.size()) / 2; }
};
FormatFilters ImportFilters(const FormatRegistry& registry);
FormatFilters ExportFilters(const FormatRegistry& registry);

// What "kestrix-cli --formats" prints: one line per row with what it reads
// and writes.
std::string DescribeFormats(const FormatRegistry& registry);

// Save log As writes this row's file from the track log's raw native buffer
// (the instrument's own data as downloaded) rather than from points.
bool WritesRawNativeData(const FileFormat& format);

// The RawIgcBuffer a read IGC file hands to the track log (the text itself,
// so Save IGC log from GPS writes it unchanged); nothing for other formats.
std::optional<RawIgcBuffer> RawIgcOf(const FileFormat& format, std::string_view text);

}  // namespace kx
