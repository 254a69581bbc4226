/*
 * Scores one IGC track file for the contest from the command line and can also write a claim file.
 * The words become an Arguments record, the file's text becomes positions, the search fills one
 * OlcResults, and that record is turned into JSON or plain lines. When a claim file is asked for,
 * the settings and the pilot's data are checked before the track is read, and the claim is written
 * only after the results are printed. Refusals and failures return early, with a message when err
 * is given.
 */
#include "automation/contest_command.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "analysis/contest.h"
#include "core/files.h"
#include "track_files/contest_claim.h"
#include "track_files/igc_security.h"
#include "ui/headless_ui.h"
#include "ui/settings.h"

namespace kx {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

constexpr char kUsage[] = "usage: kestrix-cli --contest FILE [--json] [--olc-file OUT [--overwrite]]";

// An empty olcFile means that no claim file was asked for, which is why the parser refuses an
// empty OUT word.
struct Arguments {
  std::string file;
  bool json = false;
  std::string olcFile;
  bool overwrite = false;
};

// Options may come in any order, but exactly one file name is needed and a second one refuses the
// line. With "--json track.igc --olc-file out.txt" the loop sets json, then file, then takes
// out.txt together with its option. A repeated --olc-file keeps the last value.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args) {
  Arguments a;
  bool haveFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--json") {
      a.json = true;
    } else if (w == "--overwrite") {
      a.overwrite = true;
    } else if (w == "--olc-file") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      a.olcFile = args[++i];
    } else if (w.rfind("--", 0) == 0 || haveFile || w.empty()) {
      return std::nullopt;
    } else {
      a.file = w;
      haveFile = true;
    }
  }
  // --overwrite concerns only the claim file, so without --olc-file it refuses the line instead of
  // being ignored.
  if (!haveFile || (a.overwrite && a.olcFile.empty())) return std::nullopt;
  return a;
}

// A dot before the last slash belongs to a folder name: in logs.igc/track the dot is at 4 and the
// slash at 8, so the file has no extension. Letter case does not matter, so track.IGC passes.
bool IsIgcName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  const std::string_view ext = path.substr(dot);
  if (ext.size() != 4) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[1]) == 'i' && lower(ext[2]) == 'g' && lower(ext[3]) == 'c';
}

// The returned pointer is used because the GNU strerror_r may answer with a fixed string and leave
// buf untouched. err comes in by value, so building the text cannot change the code being
// reported.
std::string SystemText(const char* what, const std::string& path, int err) {
  char buf[256];
  return std::string(what) + ": " + path + ": " + strerror_r(err, buf, sizeof buf);
}

// Kilometres to three decimals and points to two, without trailing zeros.
std::string JsonNumber(double value, int decimals) {
  std::string s = FormatOlcNumber(value, decimals);
  // Trimming needs a decimal point, or 100 would shrink to 1. 12.500 becomes 12.5, and 12.000
  // loses its zeros and then the bare point, which JSON does not allow at the end of a number.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string FixList(std::initializer_list<int> fixes) {
  std::string s;
  for (const int f : fixes) {
    if (!s.empty()) s += ", ";
    s += std::to_string(f);
  }
  return s;
}

// The caller builds fixes and value even for a result that was not found; they are dropped here in
// favour of null.
std::string JsonEntry(const char* name, bool found, const std::string& fixes, const char* unit, const std::string& value) {
  std::string s = std::string("\"") + name + "\": ";
  if (!found) return s + "null";
  return s + "{\"fixes\": [" + fixes + "], \"" + unit + "\": " + value + "}";
}

std::string TriangleFixes(const OlcTriangle& t) { return FixList({t.start, t.a, t.b, t.c, t.end}); }

}  // namespace

std::string ContestResultsJson(const OlcResults& r) {
  const OlcMaxDistance& m = r.maxDistance;
  const OlcFreeDistance& f = r.freeDistance;
  const OlcOutAndReturn& o = r.outAndReturn;
  std::string s = "{";
  s += JsonEntry("max_distance", m.found, FixList({m.a, m.b}), "km", JsonNumber(m.ab / 1000, 3));
  s += ", " + JsonEntry("free_distance", f.found, FixList({f.at[0], f.at[1], f.at[2], f.at[3], f.at[4]}), "points",
                        JsonNumber(f.points, 2));
  s += ", " + JsonEntry("out_and_return", o.found, FixList({o.a, o.b, o.c}), "km", JsonNumber(o.Sum() / 1000, 3));
  s += ", " + JsonEntry("free_triangle", r.freeTriangle.found, TriangleFixes(r.freeTriangle), "points",
                        JsonNumber(r.freeTriangle.points, 2));
  s += ", " + JsonEntry("fai_triangle", r.faiTriangle.found, TriangleFixes(r.faiTriangle), "points",
                        JsonNumber(r.faiTriangle.points, 2));
  s += ", \"claim\": ";
  if (r.claim.type == OlcClaimType::None) {
    s += "null";
  } else {
    s += std::string("{\"type\": \"") + OlcClaimTypeName(r.claim.type) + "\", \"points\": " +
         JsonNumber(r.claim.points, 2) + "}";
  }
  s += "}\n";
  return s;
}

// A result that was not found still gets its line. Only the claim line is left out when there is
// no claim, where the JSON form writes null.
std::string ContestResultsText(const OlcResults& r) {
  const auto km = [](double metres) { return FormatOlcNumber(metres / 1000, 2) + " km"; };
  const auto pts = [](double points) { return FormatOlcNumber(points, 2) + " points"; };
  std::string s;
  const OlcMaxDistance& m = r.maxDistance;
  s += "Max. distance: ";
  s += m.found ? km(m.ab) + " (fixes " + FixList({m.a, m.b}) + ")\n" : "not found\n";
  const OlcFreeDistance& f = r.freeDistance;
  s += "Free distance: ";
  s += f.found ? km(f.sum) + ", " + pts(f.points) + " (fixes " +
                     FixList({f.at[0], f.at[1], f.at[2], f.at[3], f.at[4]}) + ")\n"
               : "not found\n";
  const OlcOutAndReturn& o = r.outAndReturn;
  s += "Out-and-return: ";
  s += o.found ? km(o.Sum()) + " (fixes " + FixList({o.a, o.b, o.c}) + ")\n" : "not found\n";
  const auto triangle = [&](const char* name, const OlcTriangle& t) {
    s += name;
    s += t.found ? km(t.result) + ", " + pts(t.points) + " (fixes " + TriangleFixes(t) + ")\n" : "not found\n";
  };
  triangle("Free triangle: ", r.freeTriangle);
  triangle("FAI triangle: ", r.faiTriangle);
  if (r.claim.type != OlcClaimType::None) s += OlcBestResultText(r.claim) + "\n";
  return s;
}

int RunContestCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const ContestCommandEnv& env) {
  const std::optional<Arguments> parsed = ParseArguments(args);
  if (!parsed) {
    if (err) std::fprintf(err, "kestrix-cli: %s\n", kUsage);
    return kRefused;
  }
  const Arguments& a = *parsed;
  HeadlessStreams streams;
  streams.err = err;
  HeadlessUi ui(streams);
  // Messages of this command are written whole (paths are never cut).
  const auto fail = [err](const std::string& text, const char* caption) {
    if (err) std::fprintf(err, "%s: %s\n", caption, text.c_str());
    return kFailed;
  };

  // The claim's data is checked before anything is searched: a run either
  // writes its claim or says at once why it cannot.
  Settings settings = Settings::Defaults();
  OlcUserData user;
  int flightNumber = 1;
  if (!a.olcFile.empty()) {
    SettingsStore store(env.settings ? *env.settings : SettingsPaths::FromEnvironment());
    store.Load(settings, ui);
    user = OlcUserDataFromSettings(settings);
    if (const std::string m = CheckOlcUserData(user, &flightNumber); !m.empty()) return fail(m, kOlcUserCaption);
    // Asked early so that an occupied name is reported before the search. The write below checks
    // again, as the file can appear in between.
    if (!a.overwrite && FileExists(a.olcFile)) {
      return fail("File already exists: " + a.olcFile + " (--overwrite replaces it)", "Save OLC file");
    }
  }

  if (!IsIgcName(a.file)) return fail("Unknown track file format: " + a.file, "OLC statistics");
  const std::optional<std::string> text = ReadWholeFile(a.file);
  if (!text) return fail(SystemText("Error opening file", a.file, errno), "OLC statistics");
  if (text->empty()) return fail("File is empty", "Reading IGC log file");
  // The file is the stored IGC text of the claim: its positions are
  // analysed and it is appended unchanged, so its own signature stays valid.
  std::vector<TrackPoint> points;
  OlcSource source;
  if (const std::string m = OlcPositionsFromIgcBuffer(*text, points, source); !m.empty()) {
    return fail(m, "Reading IGC log file");
  }
  if (points.size() < static_cast<std::size_t>(kOlcMinPositions)) {
    return fail("Number of positions must be 5 or more", "Initialize OLC statistics");
  }
  OlcSearchOptions options;
  options.threads = env.threads;
  OlcResults results;
  // Results that are not marked finished are rejected too, so an incomplete search is not printed
  // as a score.
  if (RunOlcSearch(points, options, results) != kOlcSearchDone || !results.finished) {
    return fail("Could not allocate memory for distance table", "Initialize OLC statistics dialog box");
  }
  // Printed before the claim is written: if the write fails the command returns 1, but the results
  // have already gone to out.
  const std::string printed = a.json ? ContestResultsJson(results) : ContestResultsText(results);
  if (out) {
    std::fputs(printed.c_str(), out);
    std::fflush(out);
  }
  if (a.olcFile.empty()) return kDone;

  // The settings were loaded above under the same condition on olcFile, so past the return for an
  // empty name they are no longer the bare defaults.
  const IgcSecurityKey key = IgcSecurityKeyFromSettings(settings, ui);
  OlcFileText file;
  try {
    file = MakeOlcFileText(points, results.claim, user, flightNumber, source, true, &key);
  } catch (const std::bad_alloc&) {
    return fail("Memory allocation error", kOlcUserCaption);
  }
  // Without --overwrite an existing file comes back as EEXIST, which gets the same message as the
  // early check.
  const int e = a.overwrite ? WriteFileReplacing(a.olcFile, file.text) : WriteFileNew(a.olcFile, file.text);
  if (e == EEXIST && !a.overwrite) {
    return fail("File already exists: " + a.olcFile + " (--overwrite replaces it)", "Save OLC file");
  }
  if (e != 0) return fail(SystemText("File write error", a.olcFile, e), "Save OLC file");
  if (err) std::fprintf(err, "Save OLC data: %s\n", OlcWrittenText(source, true, file.securityRecord).c_str());
  return kDone;
}

}  // namespace kx
