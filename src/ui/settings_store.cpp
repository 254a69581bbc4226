#include "ui/settings_store.h"

#include "core/utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "core/files.h"

namespace kx {

namespace {

constexpr const char* kSettingsGroup = "settings";
constexpr const char* kAccessErrorCaption = "Registry access error";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[i + 1];
      if (n == '\\' || n == 'n' || n == 'r') {
        out += n == '\\' ? '\\' : n == 'n' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

std::string DecodeValue(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return Unescape(v);
}

std::string EncodeValue(std::string_view v) {
  std::string e;
  e.reserve(v.size() + 2);
  for (const char c : v) {
    if (c == '\\') e += "\\\\";
    else if (c == '\n') e += "\\n";
    else if (c == '\r') e += "\\r";
    else e += c;
  }
  if (!e.empty() && (IsBlank(e.front()) || IsBlank(e.back()) || e.front() == '"')) e = '"' + e + '"';
  return e;
}

bool WritableKey(std::string_view k) {
  if (k.empty() || IsBlank(k.front()) || IsBlank(k.back())) return false;
  if (k.front() == '[' || k.front() == ';' || k.front() == '#') return false;
  return k.find_first_of("=\r\n") == std::string_view::npos;
}

bool WritableGroup(std::string_view g) {
  if (g.empty() || IsBlank(g.front()) || IsBlank(g.back())) return false;
  return g.find_first_of("]\r\n") == std::string_view::npos;
}

// One line of the file as read, so that a rewrite can keep it byte for byte.
struct Line {
  enum Kind { kOther, kHeader, kEntry };
  std::string raw;   // without its terminator
  std::string term;  // "\n", "\r\n", or "" or a lone "\r" for a last line without a line feed
  Kind kind = kOther;
  std::string group;  // a header's own name; an entry's group
  std::string key;
  std::string value;  // decoded
  bool first = false; // the entry that counts when a name repeats
};

struct Document {
  bool bom = false;
  std::string eol = "\n";
  std::vector<Line> lines;

  const Line* Find(std::string_view group, std::string_view key) const {
    for (const auto& l : lines)
      if (l.kind == Line::kEntry && l.first && l.group == group && l.key == key) return &l;
    return nullptr;
  }
};

Document Parse(std::string_view text) {
  Document doc;
  if (text.substr(0, kBom.size()) == kBom) {
    doc.bom = true;
    text.remove_prefix(kBom.size());
  }
  bool eolKnown = false;
  std::string group;
  bool inGroup = false;
  std::set<std::pair<std::string, std::string>> seen;
  while (!text.empty()) {
    Line line;
    const auto nl = text.find('\n');
    std::string_view content = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl != std::string_view::npos) {
      if (!content.empty() && content.back() == '\r') {
        content.remove_suffix(1);
        line.term = "\r\n";
      } else {
        line.term = "\n";
      }
      if (!eolKnown) {
        doc.eol = line.term;
        eolKnown = true;
      }
    }
    // A file that ends in a lone CR ends its last line with it.
    if (line.term.empty() && !content.empty() && content.back() == '\r') {
      content.remove_suffix(1);
      line.term = "\r";
    }
    line.raw = std::string(content);
    const std::string_view t = Trim(content);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
      // comment or blank line
    } else if (t.front() == '[') {
      const auto close = t.find(']');
      const std::string_view rest = close == std::string_view::npos ? "" : Trim(t.substr(close + 1));
      if (close != std::string_view::npos && (rest.empty() || rest.front() == ';' || rest.front() == '#')) {
        line.kind = Line::kHeader;
        line.group = std::string(Trim(t.substr(1, close - 1)));
        group = line.group;
        inGroup = !group.empty();
      }
    } else if (const auto eq = t.find('='); eq != std::string_view::npos && inGroup) {
      const std::string_view key = Trim(t.substr(0, eq));
      if (!key.empty()) {
        line.kind = Line::kEntry;
        line.group = group;
        line.key = std::string(key);
        line.value = DecodeValue(Trim(t.substr(eq + 1)));
        line.first = seen.emplace(line.group, line.key).second;
      }
    }
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

const SettingRow* RowNamed(std::string_view name) {
  for (const auto& row : SettingsTable())
    if (name == row.name) return &row;
  return nullptr;
}

// Takes the file's text for one row into settings; false leaves it untouched.
bool ReadRow(const SettingRow& row, const std::string& text, Settings& settings) {
  if (row.isText) {
    if (text.size() > static_cast<std::size_t>(row.size - 1) || !IsValidUtf8(text) ||
        text.find('\0') != std::string_view::npos) return false;
    settings.*row.text = text;
    return true;
  }
  std::int32_t n = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, n, 10);
  if (r.ec != std::errc() || r.ptr != end || text.empty()) return false;
  settings.*row.number = n;
  return true;
}

void CopyRow(const SettingRow& row, const Settings& from, Settings& to) {
  if (row.isText) to.*row.text = from.*row.text;
  else to.*row.number = from.*row.number;
}

// What a row's value looks like once stored: texts cut to what fits.
void CutToSize(Settings& s) {
  for (const auto& row : SettingsTable())
    if (row.isText) s.*row.text = CutUtf8(s.*row.text, static_cast<std::size_t>(row.size - 1));
}

bool SameRow(const SettingRow& row, const Settings& a, const Settings& b) {
  return row.isText ? a.*row.text == b.*row.text : a.*row.number == b.*row.number;
}

std::string RowText(const SettingRow& row, const Settings& s) {
  if (row.isText) return s.*row.text;
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, s.*row.number);
  return std::string(buf, r.ptr);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates every missing folder of path, private to the user. 0 or errno.
int MakeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return {};
}

// Builds the text of the file from what was read and what is to be written.
class Renderer {
 public:
  explicit Renderer(const Document& doc) : doc_(doc) {}

  std::string Render(const std::map<std::string, std::string>& rowsToWrite, const Settings& settings) {
    // Where additions to each group go: after the last header or entry of
    // that group's last section.
    std::map<std::string, std::size_t, std::less<>> insertAt;
    for (std::size_t i = 0; i < doc_.lines.size(); ++i) {
      const Line& l = doc_.lines[i];
      if (l.kind == Line::kHeader || l.kind == Line::kEntry) insertAt[l.group] = i;
    }

    // Additions per group, in the order they are written.
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> additions;
    groupOrder.push_back(kSettingsGroup);
    auto& settingsAdds = additions[kSettingsGroup];
    for (const auto& row : SettingsTable()) {
      const auto w = rowsToWrite.find(row.name);
      if (w != rowsToWrite.end() && !doc_.Find(kSettingsGroup, row.name)) settingsAdds.emplace_back(row.name, w->second);
    }
    for (const auto& [group, keys] : settings.groups) {
      if (!WritableGroup(group)) continue;
      if (group != kSettingsGroup) groupOrder.push_back(group);
      auto& adds = additions[group];
      for (const auto& [key, value] : keys) {
        if (group == kSettingsGroup && RowNamed(key)) continue;
        if (WritableKey(key) && !doc_.Find(group, key)) adds.emplace_back(key, value);
      }
    }

    out_.clear();
    open_ = false;
    openCr_ = false;
    emitted_ = 0;
    if (doc_.bom) out_ += kBom;
    for (std::size_t i = 0; i < doc_.lines.size(); ++i) {
      const Line& l = doc_.lines[i];
      const bool ours = l.kind == Line::kEntry && l.group == kSettingsGroup && RowNamed(l.key);
      if (l.kind != Line::kEntry) {
        Emit(l.raw, l.term);
      } else if (!l.first) {
        // Repeats are not read; they go with their key, so that removing a
        // key does not bring an older copy of it back.
        if (ours || settings.Extra(l.group, l.key)) Emit(l.raw, l.term);
      } else if (ours) {
        const auto w = rowsToWrite.find(l.key);
        if (w == rowsToWrite.end()) Emit(l.raw, l.term);
        else Emit(l.key + "=" + EncodeValue(w->second), l.term);
      } else if (const std::string* now = settings.Extra(l.group, l.key)) {
        if (*now == l.value) Emit(l.raw, l.term);
        else Emit(l.key + "=" + EncodeValue(*now), l.term);
      }
      // An entry no longer held in the settings is left out.
      for (const auto& [group, at] : insertAt)
        if (at == i) EmitEntries(additions[group]);
    }
    for (const auto& group : groupOrder) {
      if (insertAt.count(group)) continue;
      const auto& adds = additions[group];
      if (adds.empty() && !settings.groups.count(group)) continue;
      if (emitted_ > 0 && !lastBlank_) Emit("", doc_.eol);
      Emit("[" + group + "]", doc_.eol);
      EmitEntries(adds);
    }
    return out_;
  }

 private:
  void Emit(const std::string& content, const std::string& term) {
    // A line without its line feed (the file's last) gets the file's line
    // end once another follows; a lone CR it ended in is replaced by that
    // line end, or the CR would join the line's text when read again.
    if (open_) {
      if (openCr_) out_.pop_back();
      out_ += doc_.eol;
    }
    out_ += content;
    out_ += term;
    open_ = term.find('\n') == std::string::npos;
    openCr_ = term == "\r";
    lastBlank_ = Trim(content).empty();
    ++emitted_;
  }
  void EmitEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (const auto& [key, value] : entries) Emit(key + "=" + EncodeValue(value), doc_.eol);
  }

  const Document& doc_;
  std::string out_;
  bool open_ = false;
  bool openCr_ = false;
  bool lastBlank_ = false;
  std::size_t emitted_ = 0;
};

}  // namespace

SettingsPaths SettingsPaths::FromEnvironment() {
  SettingsPaths p;
  std::string configHome;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    configHome = x;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    configHome = home + "/.config";
  }
  if (!configHome.empty()) p.userFile = configHome + "/kestrix/settings.ini";
  const char* d = std::getenv("XDG_CONFIG_DIRS");
  const std::string dirs = d && *d ? d : "/etc/xdg";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir.front() == '/') p.profileFiles.push_back(dir + "/kestrix/settings.ini");
    start = end + 1;
  }
  return p;
}

SettingsStore::SettingsStore() : SettingsStore(SettingsPaths::FromEnvironment()) {}

SettingsStore::SettingsStore(SettingsPaths paths) : SettingsStore(std::move(paths), Settings::Defaults()) {}

SettingsStore::SettingsStore(SettingsPaths paths, Settings defaults)
    : paths_(std::move(paths)), defaults_(std::move(defaults)), remembered_(defaults_) {
  defaults_.groups.clear();
  remembered_.groups.clear();
}

int SettingsStore::Load(Settings& settings, Ui& ui) {
  settings = defaults_;
  remembered_ = defaults_;
  original_.clear();
  persistent_ = false;
  created_ = false;
  fileExists_ = false;
  auto fail = [&](int err) {
    settings = defaults_;
    remembered_ = defaults_;
    ui.ShowSystemError(kAccessErrorCaption, err);
    return -1;
  };
  if (paths_.userFile.empty()) return fail(ENOENT);
  // A store that a crash cut short left its temporary beside the file.
  RemoveStaleTemporaries(FolderOf(paths_.userFile));

  const auto text = ReadWholeFile(paths_.userFile);
  if (!text) {
    const int err = errno;
    if (err != ENOENT) return fail(err);
    // A new user: make sure the file can be created now, so a failure is
    // reported at start and not lost at the end.
    const std::string folder = FolderOf(paths_.userFile);
    if (const int e = MakeFolders(folder)) return fail(e);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(errno);
    created_ = true;
    persistent_ = true;
    std::vector<Document> profiles;
    for (const auto& file : paths_.profileFiles)
      if (const auto p = ReadWholeFile(file)) profiles.push_back(Parse(*p));
    for (const auto& row : SettingsTable()) {
      for (const auto& doc : profiles) {
        const Line* l = doc.Find(kSettingsGroup, row.name);
        if (l && ReadRow(row, l->value, settings)) {
          CopyRow(row, settings, remembered_);
          break;
        }
      }
    }
    return 0;
  }

  original_ = *text;
  fileExists_ = true;
  persistent_ = true;
  const Document doc = Parse(original_);
  for (const auto& row : SettingsTable()) {
    const Line* l = doc.Find(kSettingsGroup, row.name);
    if (l && ReadRow(row, l->value, settings)) CopyRow(row, settings, remembered_);
  }
  for (const auto& l : doc.lines) {
    if (l.kind == Line::kHeader && !l.group.empty() && l.group != kSettingsGroup) settings.groups[l.group];
    if (l.kind != Line::kEntry || !l.first) continue;
    if (l.group == kSettingsGroup && RowNamed(l.key)) continue;
    settings.groups[l.group][l.key] = l.value;
  }
  return 0;
}

int SettingsStore::Store(const Settings& settings) {
  if (!persistent_) return 0;
  Settings stored = settings;
  CutToSize(stored);
  std::map<std::string, std::string> rowsToWrite;
  for (const auto& row : SettingsTable())
    if (!fileExists_ || !SameRow(row, stored, remembered_)) rowsToWrite[row.name] = RowText(row, stored);

  const Document doc = Parse(original_);
  const std::string out = Renderer(doc).Render(rowsToWrite, stored);
  if (fileExists_ && out == original_) return 0;

  if (const int e = MakeFolders(FolderOf(paths_.userFile))) return e;
  // The file names the user's folders and accounts; keep it theirs, from
  // the first moment it has its name.
  if (const int e = WriteFileReplacing(paths_.userFile, out, 0600)) return e;
  original_ = out;
  fileExists_ = true;
  for (const auto& row : SettingsTable()) CopyRow(row, stored, remembered_);
  return 0;
}

}  // namespace kx
