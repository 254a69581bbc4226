#pragma once
// The Digifly Air / Leonardo Pro flight list and track download: the
// read-track and flight-list routines and their steps.
#include <cstdint>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "devices/digifly/digifly_link.h"

namespace kx {

inline constexpr std::size_t kDigiflyFlightEntrySize = 14;
inline constexpr std::size_t kDigiflyTrackRecordSize = 23;

// One 14-byte flight list entry.
struct DigiflyFlightEntry {
  std::uint32_t start = 0;  // seconds of the instrument's epoch
  std::uint32_t end = 0;
  DigiflyAddress first;
  DigiflyAddress last;
};
DigiflyFlightEntry DecodeDigiflyFlightEntry(const std::uint8_t* bytes);
// Whether the memory walk can follow an entry: its first record fits into
// its page (an offset inside the page's last 23 bytes or beyond the page
// is refused), its last byte lies within its page, the end is not before
// the start on the same page, and the walk from the first page forward to
// the last (wrapping after 255) meets no waypoint page.
bool DigiflyFlightAddressesSound(const DigiflyFlightEntry& e);

// One 23-byte track record as a point.
TrackPoint DecodeDigiflyTrackRecord(const std::uint8_t* bytes);

// Asks for the flight list and fills the job's directory and flight
// addresses (emptied first), latest flight first. 0 when at least one
// flight was listed, -1 otherwise (after its one message, or none when the
// list is empty).
int ReadDigiflyTrackList(AccessJob& job);

// Downloads the selected slots of the job's directory, joins them in time
// order and hands the points to the job. 0, or -1 after its one message.
int DownloadDigiflyTracks(AccessJob& job);

// The job routines (the family's row names them).
int DigiflyReadTrack(AccessJob& job);
int DigiflyFlightList(AccessJob& job);

}  // namespace kx
