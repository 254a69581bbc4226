#pragma once
// An instrument's list of recorded flights as the program keeps it during
// a download job, how the tracks to fetch are picked from it, and its two
// presentations: the flight list report for a controlling program and the
// "Track List" question to the user.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"

namespace kx {

class Ui;

inline constexpr int kTrackSlotCount = 255;

struct TrackSlot {
  TrackTime start = 0;          // 0: the slot is empty
  std::uint32_t duration = 0;   // seconds
  bool empty() const { return start == 0; }
};

struct TrackDirectory {
  std::array<TrackSlot, kTrackSlotCount> slots{};
  std::bitset<256> selected;    // bit n selects slot n
  bool listUsed = false;        // the download asks for tracks by slot number

  // Empties every slot and the selection (the flag stays).
  void Clear();
  int FilledCount() const;
  int SelectedCount() const;
  // Slot numbers of the non-empty slots, ascending.
  std::vector<int> FilledSlots() const;
};

// Where SelectTracks may take the choice from, in this order of precedence.
struct TrackSelectionSources {
  // The unattended job's TRACK numbers (up to 20; unused entries -1). Used
  // when the first entry is not negative.
  std::span<const int> presetTracks;
  // A network session: fills the selection, returns 0, or -1 (aborted).
  std::function<int(TrackDirectory&)> askNetwork;
  // The "Track List" question: fills the selection and returns 1, or 0
  // when the user made no choice.
  std::function<int(TrackDirectory&)> askUser;
  // How the one message of this step is reported, and under which caption.
  std::function<void(std::string_view text, std::string_view caption)> reportError;
  std::string_view caption = "Read GPS track log";
};

inline constexpr std::string_view kNoTrackSelectedText = "No track selected";

// Fills directory.selected; returns 0, or -1 when the choice was refused.
// A choice that names no track the instrument listed fails with "No track
// selected" instead of a download that fetches nothing; bits naming empty
// slots are dropped.
int SelectTracks(TrackDirectory& directory, const TrackSelectionSources& sources);

// "Flightlist:\n" and one line per listed track, or nothing when the
// directory is empty.
std::optional<std::string> FormatFlightList(const TrackDirectory& directory);

// The rows of the "Track List" question, one per non-empty slot in slot order.
std::string TrackListRow(int slot, const TrackSlot& entry);

// Asks the user to pick tracks; returns 1 and sets the selection to the
// chosen slots (every listed one for "All"), or 0 when nothing was chosen.
int ShowTrackList(Ui& ui, TrackDirectory& directory, std::string_view portName,
                  std::string_view deviceModel);

// One "count, index, date, start, duration" entry of a track list line, as
// the fields after the sentence identifier.
struct TrackListEntry {
  enum Code { kOk, kBadCount, kBadIndex, kBadDate, kBadTime, kBadDuration };
  Code code = kOk;
  std::uint32_t index = 0;     // may be 255 or more: such entries are ignored
  TrackTime start = 0;
  std::uint32_t duration = 0;
};
// fields: count, index, "dd.mm.yy", "h:m:s" start, "h:m:s" duration (at
// least five; more are ignored).
TrackListEntry ParseTrackListEntry(std::span<const std::string_view> fields);
// "Bad track count parameter" and the like; empty for kOk.
std::string_view TrackListEntryText(TrackListEntry::Code code);

}  // namespace kx
