/*
 * Tells whether track files are unchanged since this program signed them, and words the answer for
 * the command line. The command loads the keys once, then takes each path on its own: the file is
 * read whole, sorted into KML or IGC by extension or else by content, and checked against the
 * matching key. The outcome is a status with a text, which becomes one output line and counts
 * towards the exit code. An IGC text is judged as a whole, while a KML text is first cut into its
 * outermost folders and each flight's folder is checked separately. The same folder splitting
 * later explains a failed hash check of the CHKKML job.
 */
#include "automation/verify_command.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"
#include "ui/headless_ui.h"
#include "ui/settings.h"

namespace kx {

namespace {

constexpr char kUsage[] = "usage: kestrix-cli --verify FILE...";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Our own manufacturer code in the A record; any other is a recorder's file.
constexpr std::string_view kOwnManufacturer = "XKT";
constexpr char kKmlUnsigned[] = "not signed (no hash)";
// Both texts for a bad hash are shared by the folder check and the CHKKML line, so the two outputs
// give the same reason in the same words.
constexpr char kKmlHashMismatch[] =
    "the hash does not match: changed since it was written (or written with another salt)";

VerifyVerdict Valid(std::string detail) { return {VerifyStatus::Valid, std::move(detail)}; }
VerifyVerdict NotValid(std::string why) { return {VerifyStatus::NotValid, std::move(why)}; }

std::string SystemText(int err) {
  // This is the GNU form of strerror_r, which returns the text and need not put it into buf, so
  // the returned pointer is what counts.
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

// ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension after the last dot of the file name, lower-cased ("" for none).
std::string Extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "logs.d/flight" has no extension, while
  // "logs.d/flight.IGC" gives ".igc". The dot stays in the result, so callers compare with it.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  for (char& c : ext) c = Lower(c);
  return ext;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- IGC -----------------------------------------------------------------

// The values of the lines the security record covers, for saying what it
// proves. Only what Kestrix itself writes there is looked for.
struct IgcCovered {
  std::string serial;
  std::string instrument;
  std::string date;  // "2019-06-15" from HFDTE
  std::string version;
  std::string downloaded;
  std::size_t fixes = 0;
};

// Walks the text line by line, with or without a carriage return before the newline. It checks
// nothing itself; its values may be presented as proven only because the caller runs it after the
// security check has passed.
IgcCovered ReadCovered(std::string_view text) {
  IgcCovered c;
  bool first = true;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack its newline; then the whole rest is taken, which also ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the very first line can be the A record. Its first four characters, the A and the
    // maker's code, are skipped: "AXKT042 Model 7" gives serial "042" and instrument "Model 7".
    // Without a blank, all of the rest is the serial.
    if (first && line.size() >= 4 && line[0] == 'A') {
      const std::string_view rest = line.substr(4);
      const auto blank = rest.find(' ');
      c.serial = std::string(Trim(rest.substr(0, blank)));
      if (blank != std::string_view::npos) c.instrument = std::string(Trim(rest.substr(blank + 1)));
    }
    first = false;
    if (line.empty()) continue;
    if (line[0] == 'B') {
      ++c.fixes;
    } else if (line.rfind("HFDTE", 0) == 0 && line.size() == 11) {
      const std::string_view d = line.substr(5);
      c.date = "20" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(2, 2)) + "-" +
               std::string(d.substr(0, 2));
    } else if (line.rfind("LXKT Kestrix version ", 0) == 0) {
      c.version = std::string(Trim(line.substr(21)));
    } else if (line.rfind("LXKT Downloaded ", 0) == 0) {
      std::string d(Trim(line.substr(16)));
      // Shortens the first double blank to a single one, so that the value reads evenly in the
      // sentence.
      if (const auto two = d.find("  "); two != std::string::npos) d.erase(two, 1);
      c.downloaded = d;
    }
  }
  return c;
}

// Values that were not found stay empty and drop out of the sentence; only the fix count is always
// given, even when it is 0.
std::string IgcValidDetail(const IgcCovered& c) {
  std::string d = "unchanged since Kestrix";
  if (!c.version.empty()) d += " " + c.version;
  d += " wrote it: " + std::to_string(c.fixes) + (c.fixes == 1 ? " fix" : " fixes");
  if (!c.date.empty()) d += " of " + c.date;
  if (!c.instrument.empty()) d += ", instrument text " + Quoted(c.instrument);
  if (!c.serial.empty()) d += ", FR serial " + c.serial;
  if (!c.downloaded.empty()) d += ", downloaded " + c.downloaded + " UTC";
  // The record leaves the HO lines out on purpose: a pilot may correct them.
  d += "; the pilot, glider and site header lines are not covered";
  return d;
}

// ---- KML -----------------------------------------------------------------

// One outermost Folder of a logbook file as the track reader sees it.
struct KmlFolder {
  // Both offsets count bytes in the text given to SplitFolders, so end - begin is the folder's
  // length including its two tags.
  std::size_t begin = 0;  // its start tag's '<'
  std::size_t end = 0;    // just after its end tag
  bool hasTrack = false;  // holds a Placemark with a track Metadata
  std::string fsInfo;     // the track's FsInfo attributes, blank-normalised
};

// Splits the text into its outermost folders, with the structure checks of
// the readers. "" or the reader's message.
std::string SplitFolders(std::string_view text, std::vector<KmlFolder>& folders) {
  // The walker gets a bare pointer without a length, so a zero byte inside the text could not be
  // told from its end.
  if (text.find('\0') != std::string_view::npos) return "the file holds a zero byte";
  // The walker wants writable characters, so it works on a copy that must live as long as its
  // events are used. Offsets are taken against base and therefore fit the caller's text too.
  std::string buffer(text);
  char* const base = buffer.data();
  XmlWalker walker(base);
  XmlEvent ev;
  int folderLevel = 0, placemarkLevel = 0, metadataLevel = 0;
  bool placemarkIsTrack = false;
  std::string placemarkFsInfo;
  KmlFolder current;
  for (;;) {
    const int r = walker.Next(ev);
    if (r < 0) return walker.Error();
    if (r == 0) return {};
    const std::string_view name = ev.name;
    // The level of the element this tag opens, closes or is, as the track
    // reader counts it, so both agree on which placemark is a track.
    const int level = ev.kind == XmlEventKind::Start ? walker.Depth() : walker.Depth() + 1;
    if (ev.kind != XmlEventKind::End) {
      // Only a folder met outside any other opens an entry; a nested one stays part of the outer
      // one, and its flights count there.
      if (name == "Folder" && ev.kind == XmlEventKind::Start && folderLevel == 0) {
        folderLevel = level;
        current = KmlFolder{};
        current.begin = static_cast<std::size_t>(ev.begin - base);
      } else if (name == "Placemark" && folderLevel != 0 && placemarkLevel == 0) {
        if (ev.kind == XmlEventKind::Start) {
          placemarkLevel = level;
          placemarkIsTrack = false;
          placemarkFsInfo.clear();
        }
      } else if (name == "Metadata" && placemarkLevel != 0 && level == placemarkLevel + 1) {
        std::string type;
        GetXmlAttrText(ev.attributes, "type", 30, type);
        NormalizeBlanks(type);
        if (type == "track") {
          placemarkIsTrack = true;
          // An empty-element Metadata marks the track but can have no children, and no end tag
          // will come to reset the level, so none is set.
          if (ev.kind == XmlEventKind::Start) metadataLevel = level;
        }
      } else if (name == "FsInfo" && metadataLevel != 0 && level == metadataLevel + 1) {
        placemarkFsInfo = ev.attributes ? ev.attributes : "";
        NormalizeBlanks(placemarkFsInfo);
      }
      continue;
    }
    if (level == metadataLevel) metadataLevel = 0;
    if (level == placemarkLevel) {
      placemarkLevel = 0;
      // The first track placemark of a folder supplies the FsInfo; later ones do not replace it.
      if (placemarkIsTrack && !current.hasTrack) {
        current.hasTrack = true;
        current.fsInfo = placemarkFsInfo;
      }
    }
    if (level == folderLevel) {
      folderLevel = 0;
      current.end = static_cast<std::size_t>(ev.end - base);
      folders.push_back(current);
    }
  }
}

std::string Attribute(const std::string& attributes, std::string_view name) {
  std::string value;
  // A missing attribute and an empty one both come back as "", so hash="" is reported as unsigned
  // just like no hash at all.
  if (GetXmlAttrText(attributes.c_str(), name, 1000, value) != 0) return {};
  return XmlUnescaped(value);
}

// positions is set once the folder could be read, whether or not its hash holds; after a read
// error it stays 0.
struct FolderCheck {
  bool valid = false;
  std::string problem;  // when not valid
  std::size_t positions = 0;
};

// Each folder is read on its own, so that every flight of the file is
// checked and not only the one a track choice would pick.
FolderCheck CheckFolder(std::string_view text, const KmlFolder& folder, std::string_view salt) {
  FolderCheck check;
  const KmlTrackRead read =
      ReadKmlTrack(nullptr, std::string(text.substr(folder.begin, folder.end - folder.begin)), true, salt);
  if (!read.error.empty()) {
    check.problem = read.error;
    return check;
  }
  check.positions = read.points.size();
  // Only the reader's value 2 counts as a valid hash. For any other value, the presence of a hash
  // attribute decides between "not signed" and "does not match".
  if (read.signature == 2) {
    check.valid = true;
  } else if (Attribute(folder.fsInfo, "hash").empty()) {
    check.problem = kKmlUnsigned;
  } else {
    check.problem = kKmlHashMismatch;
  }
  return check;
}

std::string KmlFolderDetail(const KmlFolder& folder, std::size_t positions) {
  std::string d = std::to_string(positions) + (positions == 1 ? " position" : " positions");
  if (const std::string t = Attribute(folder.fsInfo, "time_of_first_point"); !t.empty()) d += " from " + t;
  if (const std::string i = Attribute(folder.fsInfo, "instrument"); !i.empty()) {
    d += ", instrument text " + Quoted(i);
  }
  if (const std::string t = Attribute(folder.fsInfo, "downloaded"); !t.empty()) d += ", downloaded " + t;
  return d;
}

VerifyVerdict ReadFailure(int err) { return {VerifyStatus::Unreadable, SystemText(err)}; }

// Judges by the first character that is not a blank or line break, after an optional UTF-8 byte
// order mark: it must be '<'. Any XML passes here; SplitFolders and the flight count sort out the
// rest.
bool LooksLikeKml(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

}  // namespace

// The security check alone decides validity. The parsing after it only finds the most useful
// reason for a refusal: unreadable first, then another maker's file, then no record, and last a
// changed text or another key.
VerifyVerdict VerifyIgcText(std::string_view text, const IgcSecurityKey& key) {
  if (text.empty()) return NotValid("the file is empty");
  const IgcSecurityCheck check = VerifyIgcSecurity(text, key);
  if (check == IgcSecurityCheck::Passed) return Valid(IgcValidDetail(ReadCovered(text)));
  const IgcParse parse = ParseIgcText(text);
  if (!parse.error.empty()) return NotValid("not a readable IGC file: " + parse.error);
  if (parse.manufacturer != kOwnManufacturer) {
    // A recorder's own file: its G records are its maker's to check.
    return NotValid("no security record of this program (the A record names the recorder maker " +
                    Quoted(parse.manufacturer) + "; that maker's verify program checks its own)");
  }
  if (check == IgcSecurityCheck::NoRecord) {
    return NotValid("no security record (Kestrix signs only tracks saved straight from an instrument download)");
  }
  return NotValid("changed since it was signed (or signed with another key)");
}

VerifyVerdict VerifyKmlText(std::string_view text, std::string_view salt) {
  if (text.empty()) return NotValid("the file is empty");
  std::vector<KmlFolder> folders;
  std::string structure;
  try {
    structure = SplitFolders(text, folders);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a verdict on this file, so a run over several files goes on to
    // the next.
    structure = "Memory allocation error";
  }
  if (!structure.empty()) return NotValid("not a readable logbook KML file: " + structure);

  std::vector<std::string> problems;
  std::vector<std::string> details;  // of the valid folders, in file order
  std::size_t flights = 0;
  for (const KmlFolder& folder : folders) {
    if (!folder.hasTrack) continue;  // a folder of waypoints or notes, not a flight
    // Numbers count flights, not folders: with a waypoint folder first, the flight folder after it
    // is still #1.
    ++flights;
    FolderCheck check;
    try {
      check = CheckFolder(text, folder, salt);
    } catch (const std::bad_alloc&) {
      check.problem = "Track log memory allocation";
    }
    if (check.valid) {
      details.push_back(KmlFolderDetail(folder, check.positions));
    } else {
      problems.push_back("flight folder #" + std::to_string(flights) + ": " + check.problem);
    }
  }
  if (flights == 0) return NotValid("not a logbook KML file: No track log found");
  // One bad flight makes the whole file not valid, and the details of the good ones are dropped.
  if (!problems.empty()) {
    // A long logbook can hold many bad folders; the first few say enough.
    constexpr std::size_t kShown = 3;
    std::string why;
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) why += (i ? "; " : "") + problems[i];
    // With five bad folders, three are described and the text ends with "and 2 more".
    if (problems.size() > kShown) why += "; and " + std::to_string(problems.size() - kShown) + " more";
    return NotValid(why);
  }
  std::string d = "unchanged since Kestrix wrote it: " + std::to_string(flights) +
                  (flights == 1 ? " flight folder, " : " flight folders: ");
  for (std::size_t i = 0; i < details.size(); ++i) {
    if (i) d += "; ";
    // No flight has failed at this point, so details holds one entry per flight and i + 1 is the
    // flight's number in the file.
    if (flights > 1) d += "#" + std::to_string(i + 1) + " ";
    d += details[i];
  }
  // The hash leaves the pilot's identities and everything outside the
  // track's FsInfo and coordinates out.
  d += "; pilot ids, names, descriptions and statistics are not covered";
  return Valid(d);
}

VerifyVerdict VerifyTrackFile(const std::string& path, const VerifyKeys& keys) {
  const std::optional<std::string> text = ReadWholeFile(path);
  // errno is taken directly after the failed read, before another call can change it.
  if (!text) return ReadFailure(errno);
  const std::string ext = Extension(path);
  if (ext == ".kml") return VerifyKmlText(*text, keys.kmlSalt);
  if (ext == ".igc") return VerifyIgcText(*text, keys.igc);
  // A known extension has been dealt with above, where the check handles an empty text itself.
  // Here the test must come before the first character is looked at.
  if (text->empty()) return NotValid("the file is empty");
  if (LooksLikeKml(*text)) return VerifyKmlText(*text, keys.kmlSalt);
  if ((*text)[0] == 'A') return VerifyIgcText(*text, keys.igc);
  return NotValid("not a track file (neither IGC nor logbook KML)");
}

std::string VerifyLine(const std::string& path, const VerifyVerdict& verdict) {
  switch (verdict.status) {
    case VerifyStatus::Valid: return path + ": valid (" + verdict.detail + ")";
    case VerifyStatus::NotValid: return path + ": NOT valid: " + verdict.detail;
    case VerifyStatus::Unreadable: break;
  }
  return path + ": cannot be read: " + verdict.detail;
}

int RunVerifyCommand(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err,
                     const VerifyCommandEnv& env) {
  bool refused = paths.empty();
  // A single empty path or one beginning with "--" refuses the whole command before any file is
  // read, so a mistyped option is not taken for a file name.
  for (const std::string& p : paths) refused = refused || p.empty() || p.rfind("--", 0) == 0;
  if (refused) {
    if (err) std::fprintf(err, "kestrix-cli: %s\n", kUsage);
    return kVerifyUnreadable;
  }
  HeadlessStreams streams;
  streams.err = err;
  HeadlessUi ui(streams);
  // The keys are the ones every other part of the program signs with: the
  // built-in ones unless the settings' [keys] group overrides them.
  Settings settings = Settings::Defaults();
  SettingsStore store(env.settings ? *env.settings : SettingsPaths::FromEnvironment());
  store.Load(settings, ui);
  VerifyKeys keys;
  keys.igc = IgcSecurityKeyFromSettings(settings, ui);
  keys.kmlSalt = KmlHashSalt(settings);

  int code = kVerifyAllValid;
  for (const std::string& path : paths) {
    const VerifyVerdict verdict = VerifyTrackFile(path, keys);
    if (out) {
      std::fputs((VerifyLine(path, verdict) + "\n").c_str(), out);
      // Flushed after each file, so that a reader of a pipe gets every verdict as soon as it is
      // known.
      std::fflush(out);
    }
    const int c = verdict.status == VerifyStatus::Valid      ? kVerifyAllValid
                  : verdict.status == VerifyStatus::NotValid ? kVerifyNotValid
                                                             : kVerifyUnreadable;
    // The highest code seen so far is kept, so a valid file after a bad one cannot improve the
    // result, and an unreadable file does not stop the run.
    if (c > code) code = c;
  }
  return code;
}

std::string CheckKmlVerdictLine(const std::string& path, const KmlHashCheck& check) {
  const std::string head = "CHKKML " + path + ": ";
  switch (check.status) {
    case KmlHashStatus::Valid: return head + "hash valid";
    case KmlHashStatus::Error:
      // The exact caption tells a file that could not be opened from one with unusable content. If
      // the caption's wording changes where it is made, this comparison must change with it.
      if (check.caption == "Error opening track log file") return head + "cannot be read: " + check.message;
      return head + "hash NOT valid: " + check.message;
    case KmlHashStatus::Invalid: break;
  }
  // The check read the first flight; say why its hash failed.
  std::string why = kKmlHashMismatch;
  // The check result does not say whether a hash was there at all, so the file is read again. If
  // that fails, or the structure is broken, or memory runs out, the mismatch text set above
  // stands.
  if (const auto text = ReadWholeFile(path)) {
    std::vector<KmlFolder> folders;
    try {
      if (SplitFolders(*text, folders).empty()) {
        for (const KmlFolder& f : folders) {
          if (!f.hasTrack) continue;
          if (Attribute(f.fsInfo, "hash").empty()) why = kKmlUnsigned;
          // Stops at the first flight folder, since later flights had no part in this check.
          break;
        }
      }
    } catch (const std::bad_alloc&) {
    }
  }
  return head + "hash NOT valid: " + why;
}

}  // namespace kx
