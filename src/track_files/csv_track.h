#pragma once
// The comma-separated track file for spreadsheets. The writer always gives
// time, position and both heights and adds the computed columns the Csv*
// settings ask for; the reader finds its columns by keywords in the header
// line, so it takes files from other programs, with ',' or ';' between
// fields.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"
#include "track_files/track_format.h"

namespace kx {

struct Settings;

inline constexpr const char* kCsvWriteCaption = "Save CSV track log file";
inline constexpr const char* kCsvReadCaption = "Read CSV track log file";
inline constexpr int kCsvMaxFields = 20;

std::string WriteCsvTrack(std::span<const TrackPoint> points, const TrackWriteContext& context);
TrackFileRead ReadCsvTrack(std::string_view text, const TrackReadContext& context);

// The extra columns the settings ask for.
CsvColumns CsvColumnsOf(const Settings& settings);

// Splits a line at separator: the line is trimmed and its inner runs of
// blanks shrink to one first; a field may be quoted ("a,b" is one field; the
// characters between the closing quote and the next separator are dropped).
// At most 20 fields are kept. The field count, or -1 for a quote inside an
// unquoted field or an unclosed quote.
int SplitCsvFields(std::string_view line, char separator, std::vector<std::string>& fields);

// The windowed values of the extra columns at point i over the last seconds
// seconds (seconds > 0), as the writer computes them; exposed for the tests.
double CsvSpeedAt(std::span<const TrackPoint> points, std::size_t i, int seconds);
double CsvVarioAt(std::span<const TrackPoint> points, std::size_t i, int seconds);
int CsvBearingAt(std::span<const TrackPoint> points, std::size_t i, int seconds, bool units400);

}  // namespace kx
