/*
 * Converts one track file into another by choosing a reader and a writer from the two file
 * extensions. Both are looked up in one table and meet in TrackData, so a new format needs just a
 * row and its functions. Both formats and the existing output are checked before the input is
 * read, and the output is written only once its whole text is in memory. Each failure ends in a
 * one-line message and exit code 1.
 */
#include "track_files/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "core/track_point.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"

namespace kx {

namespace {

// What every reader hands to every writer.
struct TrackData {
  std::vector<TrackPoint> points;
  bool timesAreUtc = false;
  bool hasPressureAltitude = false;
};

// A reader fills data or returns its error text; a writer returns the whole
// file text. Each track file format adds one row to the table below.
using Reader = std::string (*)(std::string_view text, TrackData& data);
using Writer = std::string (*)(const TrackData& data, const CalendarTime& now);

// Only a result without points counts as a failure; the points are moved, not copied, out of the
// parse.
std::string ReadIgc(std::string_view text, TrackData& data) {
  IgcParse parse = ParseIgcText(text);
  if (parse.points.empty()) return std::move(parse.error);
  data.points = std::move(parse.points);
  data.timesAreUtc = false;
  data.hasPressureAltitude = true;
  return {};
}

// As the batch conversion writes IGC: no header values, no instrument text,
// no serial, no security record, no ENL.
std::string WriteIgc(const TrackData& data, const CalendarTime& now) {
  IgcWriteOptions o;
  o.downloaded = now;
  return WriteIgcText(data.points, o);
}

// The extension must be lower case and include the dot, because FormatOf lowers only the letters
// of the path.
struct Format {
  const char* extension;
  Reader read;   // nullptr: not read
  Writer write;  // nullptr: not written
};
constexpr Format kFormats[] = {
    {".igc", ReadIgc, WriteIgc},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const Format* FormatOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "day.1/track" has no extension, while
  // "day.1/track.IGC" yields ".IGC" and matches ".igc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string_view ext = std::string_view(path).substr(dot);
  for (const Format& f : kFormats) {
    const std::string_view known = f.extension;
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) same = Lower(ext[i]) == known[i];
    if (same) return &f;
  }
  return nullptr;
}

ConvertOutcome Fail(std::string message) { return {1, std::move(message)}; }

std::string SystemText(const char* what, const std::string& path, int err) {
  return std::string(what) + ": " + path + ": " + std::strerror(err);
}

}  // namespace

ConvertOutcome ConvertTrackFile(const std::string& input, const std::string& output, bool overwrite,
                                const Clock& clock) {
  const Format* in = FormatOf(input);
  if (!in || !in->read) return Fail("Unknown track file format: " + input);
  const Format* out = FormatOf(output);
  if (!out || !out->write) return Fail("Unknown track file format: " + output);
  const std::string exists = "File already exists: " + output + " (--overwrite replaces it)";
  // An early answer that spares reading and decoding the input; the write below still decides.
  if (!overwrite && FileExists(output)) return Fail(exists);

  const auto text = ReadWholeFile(input);
  // errno must be read before another call can change it.
  if (!text) return Fail(SystemText("Error opening file", input, errno));
  if (text->empty()) return Fail("File is empty");
  TrackData data;
  if (std::string error = in->read(*text, data); !error.empty()) return Fail(std::move(error));

  std::string written;
  try {
    written = out->write(data, clock.UtcCalendar());
  } catch (const std::bad_alloc&) {
    return Fail("Memory allocation error");
  }
  const int err = overwrite ? WriteFileReplacing(output, written) : WriteFileNew(output, written);
  // The output can appear between the early check and the write, so the same message is given here
  // too.
  if (err == EEXIST && !overwrite) return Fail(exists);
  if (err != 0) return Fail(SystemText("File write error", output, err));

  char message[48];
  std::snprintf(message, sizeof message, "%d positions written", static_cast<int>(data.points.size()));
  return {0, message};
}

}  // namespace kx
