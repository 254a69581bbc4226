#pragma once
// The logbook KML file: one Folder per flight with its statistics, the trip
// results and the track, whose FsInfo carries the point times, the pressure
// altitudes, the pilot's identities and, for a track straight from an
// instrument, the hash that shows the values were not edited.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/flight_stats.h"

namespace kx {

struct Settings;

inline constexpr std::string_view kKmlDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Document>\r\n<open>1</open>\r\n";
inline constexpr std::string_view kKmlDocumentTail = "</Document>\r\n";

struct KmlFolderOptions {
  std::string salt;         // KmlHashSalt(settings); a secret, never printed
  int loopFlightGap = 800;  // printed in the loop results' titles
};
KmlFolderOptions KmlFolderOptionsFrom(const Settings& settings);

inline constexpr int kKmlFolderNoMemory = -1;
inline constexpr int kKmlFolderBadDescription = -2;  // not convertible text
inline constexpr int kKmlFolderNoPoints = -3;

// Appends one Folder for the flight to out and returns 0. On failure out is
// released and the result is one of the codes above. description (the
// person's text, UTF-8) goes into a CDATA section; instrument is what the
// FsInfo names (nullopt: "unknown").
int WriteKmlTrackFolder(std::string& out, const FlightStats& stats, std::optional<std::string_view> description,
                        std::optional<std::string_view> instrument, const KmlFolderOptions& options);

// The whole file for one flight: head, folder, tail.
int BuildKmlDocument(std::string& out, const FlightStats& stats, std::optional<std::string_view> description,
                     std::optional<std::string_view> instrument, const KmlFolderOptions& options);

struct KmlFolderSpan {
  std::size_t begin = 0;  // the '<' of the first Folder start tag
  std::size_t end = 0;    // just after the last top-level Folder end tag
};

inline constexpr int kKmlSpanBadStructure = -1;
inline constexpr int kKmlSpanNoFolder = -2;
inline constexpr int kKmlSpanZeroByte = -3;  // a NUL would hide what follows it

// 0 and the span of the folders in an existing logbook text, or a negative code.
int FindKmlFolderSpan(std::string_view text, KmlFolderSpan& span);

// The existing file's folders followed by the new folder, as one document.
// 0, or FindKmlFolderSpan's code (out untouched).
int BuildAppendedKmlDocument(std::string_view existing, std::string_view folder, std::string& out);

}  // namespace kx
