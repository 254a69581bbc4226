#pragma once
// The table of layers: for each folder of the project, what it may include.
#include <optional>
#include <string>
#include <vector>

namespace kx::layers {

struct LayerRow {
  std::string name;     // as written: "src/core" or "src/devices/*"
  std::string folder;   // "src/core", or "src/devices" for the pattern
  bool pattern = false; // every folder directly below `folder` without a row of its own
  bool qt = false;      // may include Qt headers
  std::vector<std::string> allowed;  // folder rows and single files, as written
  int line = 0;
};

// Where a file's folder falls: its row, and the one concrete folder that the
// row stands for (for a pattern row, the family folder itself), so that two
// families under one pattern stay apart.
struct Placement {
  const LayerRow* row = nullptr;
  std::string folder;
};

class LayerTable {
 public:
  // Reads the table's text; on a bad line gives nothing and sets *error to
  // "LINE: what is wrong".
  static std::optional<LayerTable> Parse(const std::string& text, std::string* error);

  // The longest row that covers `folder` (a path relative to the root,
  // '/'-separated); a pattern never covers a folder that has a row of its own.
  std::optional<Placement> Place(const std::string& folder) const;

  // Whether a file placed at `from` may include the file `target` (a path
  // relative to the root) that lies in `targetFolder`.
  bool Allows(const Placement& from, const std::string& target, const std::string& targetFolder) const;

  // The rows that may include Qt headers, in table order.
  std::vector<std::string> QtRows() const;

  const std::vector<LayerRow>& Rows() const { return rows_; }

 private:
  const LayerRow* ExplicitRow(const std::string& folder) const;

  std::vector<LayerRow> rows_;
};

}  // namespace kx::layers
