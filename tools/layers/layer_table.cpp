/*
 * Turns the text of the layer table into rows and answers from them whether one file may include
 * another. Parse builds the rows in one pass and checks their references in a second. Place finds
 * the deepest row covering a folder, and Allows places the target the same way before comparing it
 * with the including file's placement and allowed entries. A Placement points into the table's own
 * rows, so it must not outlive the table.
 */
#include "layers/layer_table.h"

#include <cctype>
#include <sstream>

namespace kx::layers {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Strictly below: a folder is not under itself. The test for '/' keeps "src/corelib" from counting
// as under "src/core".
bool IsUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Counts steps, so "src/ui/qt" is 3.
int Depth(const std::string& path) {
  int n = 1;
  for (char c : path) n += c == '/';
  return n;
}

// A project path as the table writes it: relative, '/'-separated, no "."
// or ".." steps, no empty steps; a '*' only as the whole last step.
bool WellFormedPath(const std::string& path, bool starAllowed) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string step = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    bool last = slash == std::string::npos;
    if (step.empty() || step == "." || step == "..") return false;
    if (step.find('*') != std::string::npos && !(starAllowed && last && step == "*" && start > 0)) return false;
    for (char c : step)
      if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == ',' || c == '"' || c == '<' || c == '>')
        return false;
    if (last) return true;
    start = slash + 1;
  }
}

// A single file is named with its extension; anything else names a row.
bool NamesFile(const std::string& entry) {
  // Only a dot in the last step counts, so a folder called "src/v1.2" would be taken for a file.
  std::size_t slash = entry.rfind('/');
  std::string last = entry.substr(slash == std::string::npos ? 0 : slash + 1);
  return last.find('.') != std::string::npos;
}

}  // namespace

std::optional<LayerTable> LayerTable::Parse(const std::string& text, std::string* error) {
  LayerTable table;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](int line, const std::string& why) {
    *error = std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = raw.substr(0, raw.find('#'));
    line = Trim(line);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return fail(lineNo, "a row is \"folder: what it may include\"; this line has no ':'");
    LayerRow row;
    row.line = lineNo;
    row.name = Trim(line.substr(0, colon));
    if (!WellFormedPath(row.name, true))
      return fail(lineNo, "\"" + row.name + "\" is not a folder of the project (a relative path; '*' only as its last step)");
    if (NamesFile(row.name)) return fail(lineNo, "a row is a folder, not a file: \"" + row.name + "\"");
    row.pattern = row.name.size() > 2 && row.name.compare(row.name.size() - 2, 2, "/*") == 0;
    row.folder = row.pattern ? row.name.substr(0, row.name.size() - 2) : row.name;
    std::string rest = line.substr(colon + 1);
    // Commas turn into blanks, so "a, b" and "a b" read alike.
    for (char& c : rest)
      if (c == ',') c = ' ';
    std::istringstream words(rest);
    std::string word;
    while (words >> word) {
      if (word == "qt") {
        row.qt = true;
      } else if (!WellFormedPath(word, true)) {
        return fail(lineNo, "\"" + word + "\" is neither a folder, a file of the project nor qt");
      } else {
        row.allowed.push_back(word);
      }
    }
    for (const LayerRow& other : table.rows_)
      if (other.name == row.name)
        return fail(lineNo, "a second row for " + row.name + " (the first is on line " + std::to_string(other.line) + ")");
    table.rows_.push_back(std::move(row));
  }
  // Every folder named as allowed must be a row, so a misspelt layer cannot
  // quietly allow nothing; single files need not exist yet.
  for (const LayerRow& row : table.rows_) {
    for (const std::string& entry : row.allowed) {
      if (NamesFile(entry)) {
        if (entry.find('*') != std::string::npos) return fail(row.line, "a file cannot have a '*': " + entry);
        continue;
      }
      bool known = false;
      for (const LayerRow& other : table.rows_) known = known || other.name == entry;
      if (!known) return fail(row.line, entry + " has no row of its own; name a row or a single file");
    }
  }
  return table;
}

const LayerRow* LayerTable::ExplicitRow(const std::string& folder) const {
  for (const LayerRow& r : rows_)
    if (!r.pattern && r.folder == folder) return &r;
  return nullptr;
}

std::optional<Placement> LayerTable::Place(const std::string& folder) const {
  std::optional<Placement> best;
  int bestDepth = 0;
  for (const LayerRow& r : rows_) {
    std::string concrete;
    if (!r.pattern) {
      if (folder != r.folder && !IsUnder(folder, r.folder)) continue;
      concrete = r.folder;
    } else {
      if (!IsUnder(folder, r.folder)) continue;
      // Finds the slash after the family's name. If there is none, npos makes substr take the
      // whole folder.
      std::size_t end = folder.find('/', r.folder.size() + 1);
      concrete = folder.substr(0, end);
      if (ExplicitRow(concrete)) continue;  // that family has a row of its own
    }
    int depth = Depth(concrete);
    if (depth > bestDepth) {
      best = Placement{&r, concrete};
      bestDepth = depth;
    }
  }
  return best;
}

bool LayerTable::Allows(const Placement& from, const std::string& target, const std::string& targetFolder) const {
  std::optional<Placement> to = Place(targetFolder);
  // Compares concrete folders, not rows. "src/devices/a" and "src/devices/b" share a pattern row
  // but are different folders, so one may include the other only if the row's allowed entries say
  // so.
  if (to && to->folder == from.folder) return true;  // its own files
  for (const std::string& entry : from.row->allowed) {
    // A file entry needs no placement for the target, so it can admit a file whose folder has no
    // row.
    if (NamesFile(entry)) {
      if (entry == target) return true;
    } else if (to && to->row->name == entry) {
      // A folder entry allows that layer only, not the layers that have
      // rows of their own beneath it (src/ui does not let in src/ui/qt).
      return true;
    }
  }
  return false;
}

std::vector<std::string> LayerTable::QtRows() const {
  std::vector<std::string> names;
  for (const LayerRow& r : rows_)
    if (r.qt) names.push_back(r.name);
  return names;
}

}  // namespace kx::layers
