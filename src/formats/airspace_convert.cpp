/*
 * Converts OpenAir text to OpenAir, GPX or web-map output and decides whether a request belongs
 * here at all. ConvertAirspaceFile settles the output form before it opens the input, then parses,
 * builds the whole result in memory and writes last, so a failure in an earlier step does not
 * touch the output path. Steps report trouble as an outcome with exit code 1 and a message; the
 * code turns 0 only after the write succeeded.
 */
#include "formats/airspace_convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "core/files.h"
#include "formats/file_formats.h"

namespace kx {

namespace {

ConvertOutcome Fail(std::string message) { return {1, std::move(message), {}}; }

// "gpx" is not counted, since tracks go by that name too: --to gpx alone does not make a request
// an airspace conversion, and ConvertAirspaceFile admits it separately.
bool IsAirspaceForm(std::string_view name) {
  return name == kOpenAirFormatName || name == kOpenAirPointsFormatName || name == kWebMapFormatName;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The first record of the text, comments and blank lines passed over.
std::string_view FirstRecordType(std::string_view text) {
  // A UTF-8 byte order mark would otherwise stick to the first record type, and "AC" would not
  // match.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // CR LF ends the line at the CR; the LF then yields an empty line, which the blank test passes
    // over.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    if (line.front() == '*') continue;
    return line.substr(0, line.find_first_of(" \t"));
  }
  return {};
}

bool LooksLikeOpenAir(std::string_view text) {
  const std::string_view type = FirstRecordType(text);
  for (const char* t : {"AC", "AN", "AH", "AL", "AT", "TO", "TC", "V", "DP", "DA", "DB", "DC", "DY", "SB", "SP", "AY",
                        "AF", "AG", "AA", "AI", "AX"}) {
    // Whole, case-sensitive match: "V X=..." gives the type "V" and passes, "ac" does not.
    if (type == t) return true;
  }
  return false;
}

// The form the output's extension asks for, or empty.
std::string FormForOutput(const std::string& output) {
  const std::string ext = LowerExtension(output);
  if (ext == ".txt" || ext == ".openair") return kOpenAirFormatName;
  if (ext == ".gpx") return "gpx";
  if (ext == ".js" || ext == ".html" || ext == ".htm") return kWebMapFormatName;
  return {};
}

}  // namespace

bool IsAirspaceConversion(const ConvertRequest& request, std::string_view text) {
  // A given --from settles it alone: --from igc with --to openair is not an airspace conversion.
  if (!request.from.empty()) return Lower(request.from) == kOpenAirFormatName;
  if (IsAirspaceForm(Lower(request.to))) return true;
  const std::string ext = LowerExtension(request.input);
  if (ext == ".openair") return true;
  // An unreadable input arrives as empty text, has no first record and so answers false.
  return ext == ".txt" && LooksLikeOpenAir(text);
}

ConvertOutcome ConvertAirspaceFile(const AirspaceConvertRequest& request, const Clock& clock) {
  const std::string& output = request.output;
  const std::string form = request.to.empty() ? FormForOutput(output) : Lower(request.to);
  if (form.empty()) {
    return Fail("Unknown airspace file format: " + output + " (use --to openair, openair-points, gpx or web-map)");
  }
  if (!IsAirspaceForm(form) && form != "gpx") {
    return Fail("The format " + form + " does not write airspaces (use openair, openair-points, gpx or web-map)");
  }
  const std::string exists = "File already exists: " + output + " (--overwrite replaces it)";
  if (!request.overwrite && FileExists(output)) return Fail(exists);

  // Cleared so that a failed read which sets no errno is reported as EIO, not with a stale code.
  errno = 0;
  const auto text = ReadWholeFile(request.input);
  if (!text) {
    return Fail(std::string("Error opening CTR file: ") + request.input + ": " +
                std::strerror(errno != 0 ? errno : EIO));
  }
  if (text->empty()) return Fail("File is empty");
  OpenAirOptions options;
  options.lenient = request.lenient;
  OpenAirParse parse;
  if (!ParseOpenAirText(*text, options, parse)) return Fail(parse.error);
  if (parse.airspaces.empty()) return Fail("No CTRs found");

  ConvertOutcome done;
  std::string note;
  if (parse.skippedNewer > 0) {
    note = std::to_string(parse.skippedNewer) +
           (parse.skippedNewer == 1 ? " record" : " records") + " of newer OpenAir forms skipped";
  }
  for (const int line : parse.droppedForDy) {
    if (!note.empty()) note += "\n";
    note += "CTR at line " + std::to_string(line) + ":  DY record (not implemented)";
  }
  done.note = std::move(note);

  AirspaceList& list = parse.airspaces;
  std::vector<int> rows(list.size());
  // The exporters take row numbers; 0 to size - 1 selects the whole list, so three airspaces give
  // 0, 1, 2.
  std::iota(rows.begin(), rows.end(), 0);
  std::string written;
  try {
    // Stays 0 for the form with arcs, whose writer returns the text directly; the other three
    // report through it.
    int result = 0;
    if (form == kOpenAirFormatName) {
      written = WriteOpenAirText(list, false);
    } else if (form == kOpenAirPointsFormatName) {
      result = WriteOpenAirOutline(list, request.segError, written, false);
    } else if (form == "gpx") {
      result = ExportCtrGpx(list, rows, request.segError, clock.UtcCalendar(), written);
    } else {
      result = ExportCtrMapScript(list, rows, request.segError, written);
    }
    if (result != 0) return Fail("An airspace has no outline: nothing written");
  } catch (const std::bad_alloc&) {
    return Fail("Memory allocation error");
  }
  const int err = request.overwrite ? WriteFileReplacing(output, written) : WriteFileNew(output, written);
  // The check before reading can be outdated by now: a file created meanwhile shows up as EEXIST
  // and gets the same message.
  if (err == EEXIST && !request.overwrite) return Fail(exists);
  if (err != 0) return Fail("File write error: " + output + ": " + std::strerror(err));
  // Large enough for any count: 20 digits of a 64-bit size, 13 characters of text and the
  // terminator make 34.
  char message[48];
  std::snprintf(message, sizeof message, "%zu CTRs written", list.size());
  done.message = message;
  done.exitCode = 0;
  return done;
}

std::string DescribeAirspaceFormats() {
  return "Airspaces (--from openair; input .txt with OpenAir records, or .openair):\n"
         "  openair         .txt  reads airspaces  writes airspaces (with arcs)\n"
         "  openair-points  .txt  writes airspaces (outlines as DP points)\n"
         "  gpx             .gpx  writes airspaces (one track each, floor and ceiling)\n"
         "  web-map         .js   writes airspaces (the web-map script; also .html)\n"
         "  --lenient (or the setting OpenAirLenient) skips the records of newer OpenAir forms\n";
}

}  // namespace kx
