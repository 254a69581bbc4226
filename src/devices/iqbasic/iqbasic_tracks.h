#pragma once
// The IQ Basic / Flytec 6015 track list and IGC track download: its
// read-track and flight-list routines and their steps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_job.h"
#include "core/track_point.h"

namespace kx {

inline constexpr char kIqTrackCaption[] = "Read GPS track log";

// One line of the track list: "number;yy.mm.dd;h:m:s;...;h:m:s".
struct IqTrackListLine {
  std::uint32_t number = 0;   // the instrument's own track number
  TrackTime start = 0;
  std::uint32_t duration = 0; // seconds
};
// Nothing when the line does not parse (such lines are passed over).
std::optional<IqTrackListLine> ParseIqTrackListLine(std::string_view line);

// "ACT_21_" and the low byte of the track number as two upper-case
// hexadecimal digits.
std::string IqTrackRequest(std::uint32_t trackNumber);

// Asks for the track list and fills the job's directory and track numbers
// (emptied first). 0 with at least one track, -1 after its one message.
int ReadIqTrackList(AccessJob& job);

// Downloads the selected slots, joins them into one track in time order and
// hands points and raw text to the job. 1 when every track carried a G
// record, 0 when one did not, -1 after its one message.
int DownloadIqTracks(AccessJob& job);

// The job routines (the family's row names them).
int IqReadTrack(AccessJob& job);
int IqFlightList(AccessJob& job);

}  // namespace kx
