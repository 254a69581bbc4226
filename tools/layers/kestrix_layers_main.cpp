// kestrix-layers: checks every #include under src/ and tools/ against the
// table of layers, so that a lower layer never comes to depend on a higher
// one without someone changing the table on purpose.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "layers/include_scan.h"
#include "layers/layer_table.h"

namespace fs = std::filesystem;
using kx::layers::LayerTable;
using kx::layers::Placement;

namespace {

const char* const kUsage =
    "usage: kestrix-layers [--root DIR] [--table FILE]\n"
    "\n"
    "Checks each #include of the .h, .hpp and .cpp files under DIR/src and\n"
    "DIR/tools against the table of layers (default DIR/tools/layers/layers.txt;\n"
    "DIR defaults to the current folder). A quoted include is looked up in\n"
    "DIR/src, DIR/tools, then the including file's folder. Prints one line per\n"
    "broken rule and exits 1; exits 0 when none is broken, 2 on a bad table or\n"
    "bad usage.\n";

// Fills *text only on success and *why only on failure, so a caller may reuse one `why` for
// several reads.
bool ReadFile(const fs::path& path, std::string* text, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    *why = std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  // Inserting an empty buffer sets the fail bit on `s`, not on `in`, so an empty file still counts
  // as read.
  s << in.rdbuf();
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  *text = s.str();
  return true;
}

// Paths are compared as text with '/' between steps, here and in the table, so each one must take
// this form first.
std::string Generic(const fs::path& p) { return p.generic_string(); }

// "src/core/a.cpp" gives "src/core"; a path without a slash gives the empty string.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Qt's headers are its classes (<QWidget>, <QString>) and its modules
// (<QtWidgets/QWidget>, <QtCore>, <Qt3DCore/...>).
bool IsQtHeader(const std::string& name) {
  // Only the first step decides, so "QtWidgets/QWidget" is judged by "QtWidgets". The length check
  // comes before first[1] is read. A capital after the Q tells "QWidget" from a name such as
  // "Queue.h".
  std::string first = name.substr(0, name.find('/'));
  if (first.size() < 2 || first[0] != 'Q') return false;
  if (first.compare(0, 2, "Qt") == 0) return true;
  return std::isupper(static_cast<unsigned char>(first[1])) != 0;
}

// `last` stands before the final item and ", " between the others: three items with " and " give
// "a, b and c". One item comes back alone, and no items give an empty string.
std::string JoinList(const std::vector<std::string>& items, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : ", ";
    out += items[i];
  }
  return out;
}

// The project file a quoted include names, relative to the root: the first
// of src/, tools/ and the includer's folder where it exists.
enum class Lookup { kFound, kMissing, kOutside };
// Sets *found only for kFound. The order of the bases matters: a file in src/ hides one of the
// same name beside the includer.
Lookup Resolve(const fs::path& root, const std::string& includer, const std::string& name, std::string* found) {
  const std::string bases[] = {"src", "tools", ParentOf(includer)};
  for (const std::string& base : bases) {
    // Normalising removes the ".." steps by text alone, so "../tools/x.h" tried from src becomes
    // "tools/x.h", a form the table can match. An absolute name replaces the base altogether,
    // hence the is_absolute test below.
    fs::path rel = (fs::path(base) / name).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(root / rel, ec)) continue;
    std::string r = Generic(rel);
    // Reached only when the file exists, so a name that climbs above the root to nothing is
    // reported as missing, not as outside.
    if (r == ".." || r.compare(0, 3, "../") == 0 || rel.is_absolute()) return Lookup::kOutside;
    *found = r;
    return Lookup::kFound;
  }
  return Lookup::kMissing;
}

std::vector<std::string> SourceFiles(const fs::path& root) {
  std::vector<std::string> files;
  for (const char* top : {"src", "tools"}) {
    std::error_code ec;
    if (!fs::is_directory(root / top, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string ext = it->path().extension().string();
      // Stored relative to the root, as in "src/core/a.cpp", because table rows are written that
      // way. The extension must match in lower case.
      if (ext == ".h" || ext == ".hpp" || ext == ".cpp") files.push_back(Generic(it->path().lexically_relative(root)));
    }
  }
  // Directory iteration has no specified order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Settles arguments, root and table first, and any failure there exits with 2 before a source file
// is read. Broken rules are then gathered over all files, so one run reports them together and
// exits with 1.
int main(int argc, char** argv) {
  std::optional<std::string> rootArg, tableArg;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A null slot means an unknown argument. Otherwise it points at the option to fill, and a slot
    // already filled means the option was repeated. Both must be ruled out before the value is
    // taken from the next argument.
    std::optional<std::string>* slot = a == "--root" ? &rootArg : a == "--table" ? &tableArg : nullptr;
    if (!slot || i + 1 >= argc || slot->has_value()) {
      std::fprintf(stderr, "kestrix-layers: %s %s\n%s", slot ? "missing or repeated value for" : "unknown argument",
                   a.c_str(), kUsage);
      return 2;
    }
    *slot = argv[++i];
  }
  fs::path root = rootArg ? fs::path(*rootArg) : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "kestrix-layers: %s is not a folder\n", root.c_str());
    return 2;
  }
  // One of the two folders is enough. With neither there would be no files to check, and a wrong
  // root would pass as having no layer broken.
  if (!fs::is_directory(root / "src", ec) && !fs::is_directory(root / "tools", ec)) {
    std::fprintf(stderr, "kestrix-layers: %s has neither src/ nor tools/; is it the project's root?\n", root.c_str());
    return 2;
  }
  fs::path tablePath = tableArg ? fs::path(*tableArg) : root / "tools" / "layers" / "layers.txt";
  std::string tableText, why;
  if (!ReadFile(tablePath, &tableText, &why)) {
    std::fprintf(stderr, "kestrix-layers: cannot read the table of layers %s: %s\n", tablePath.c_str(), why.c_str());
    return 2;
  }
  std::optional<LayerTable> table = LayerTable::Parse(tableText, &why);
  if (!table) {
    // `why` already begins with the line number, so this prints "FILE:LINE: reason".
    std::fprintf(stderr, "%s:%s\n", tablePath.c_str(), why.c_str());
    return 2;
  }
  std::vector<std::string> qtRows = table->QtRows();
  std::string qtRule = qtRows.empty() ? "no folder may include Qt headers"
                                      : "only " + JoinList(qtRows, " and ") + " may include Qt headers";

  std::vector<std::string> files = SourceFiles(root);
  std::size_t includes = 0, broken = 0;
  // Each broken rule must go through here, since the count decides the exit status.
  auto report = [&](const std::string& line) {
    std::printf("%s\n", line.c_str());
    ++broken;
  };
  for (const std::string& file : files) {
    std::string text;
    // An unreadable file counts as broken, so it cannot slip through unchecked.
    if (!ReadFile(root / file, &text, &why)) {
      report(file + ": cannot be read: " + why);
      continue;
    }
    std::vector<kx::layers::IncludeDirective> found = kx::layers::FindIncludes(text);
    includes += found.size();
    std::string folder = ParentOf(file);
    // Without a row there is no rule to hold the includes against, so the file gets one report and
    // its includes are skipped, though they are already in the total.
    std::optional<Placement> from = table->Place(folder);
    if (!from) {
      report(file + ": folder " + folder + " has no row in the table of layers");
      continue;
    }
    for (const auto& inc : found) {
      std::string where = file + ":" + std::to_string(inc.line) + ": ";
      if (inc.angled) {
        // Angled includes are never looked up in the project; the Qt permission of the including
        // file's row is the only rule applied to them.
        if (IsQtHeader(inc.name) && !from->row->qt) report(where + "#include <" + inc.name + ">: " + qtRule);
        continue;  // the system's and libraries' headers
      }
      std::string target;
      // The `continue` statements inside this switch move on to the next include; only kFound
      // leaves the switch and reaches the layer check, with `target` filled.
      switch (Resolve(root, file, inc.name, &target)) {
        case Lookup::kMissing:
          report(where + "#include \"" + inc.name + "\" names no file of the project (looked in src/, tools/ and " +
                 folder + "/)");
          continue;
        case Lookup::kOutside:
          report(where + "#include \"" + inc.name + "\" leads out of the project");
          continue;
        case Lookup::kFound:
          break;
      }
      // The folder comes from the resolved path, not from the name as written, so an include
      // relative to its own folder is placed correctly.
      if (table->Allows(*from, target, ParentOf(target))) continue;
      const auto& allowed = from->row->allowed;
      report(where + "#include \"" + inc.name + "\" breaks the rule of " + from->row->name + ": it may include only " +
             (allowed.empty() ? std::string("its own files") : JoinList(allowed, ", ")));
    }
  }
  if (broken > 0) {
    std::fprintf(stderr, "kestrix-layers: %zu files, %zu includes, %zu broken (the table is %s)\n", files.size(),
                 includes, broken, tablePath.c_str());
    return 1;
  }
  std::printf("%zu files, %zu includes, no layer broken\n", files.size(), includes);
  return 0;
}
