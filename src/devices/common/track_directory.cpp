/*
 * Keeps the list of recorded flights, settles which of them to fetch, and converts list entries
 * from and to text. SelectTracks takes the choice from one source and then trims it to slots that
 * hold a flight, so a result of 0 means at least one fetchable track. ShowTrackList can serve as
 * its user source. Parsing stands apart: ParseTrackListEntry returns an entry and does not touch a
 * directory.
 */
#include "devices/common/track_directory.h"

#include <cstdio>

#include "ui/ui.h"

namespace kx {

void TrackDirectory::Clear() {
  slots.fill(TrackSlot{});
  selected.reset();
}

int TrackDirectory::FilledCount() const {
  int n = 0;
  for (const TrackSlot& s : slots) n += s.empty() ? 0 : 1;
  return n;
}

int TrackDirectory::SelectedCount() const { return static_cast<int>(selected.count()); }

std::vector<int> TrackDirectory::FilledSlots() const {
  std::vector<int> out;
  for (int i = 0; i < kTrackSlotCount; ++i) {
    if (!slots[i].empty()) out.push_back(i);
  }
  return out;
}

// A refusal by the network or the user returns -1 silently; only a choice that leaves nothing to
// fetch is reported.
int SelectTracks(TrackDirectory& directory, const TrackSelectionSources& sources) {
  // Only the first preset decides whether the presets apply. Once they do, the other sources are
  // not asked, even if no preset names a filled slot.
  if (!sources.presetTracks.empty() && sources.presetTracks.front() >= 0) {
    directory.selected.reset();
    for (int n : sources.presetTracks) {
      // The range tests must come before the slot access. With presets 3, 7, -1 and slot 7 empty,
      // only bit 3 is set.
      if (n >= 0 && n < kTrackSlotCount && !directory.slots[n].empty()) directory.selected.set(n);
    }
  } else if (sources.askNetwork) {
    if (sources.askNetwork(directory) < 0) return -1;
  } else if (!sources.askUser || sources.askUser(directory) != 1) {
    return -1;
  }
  // Only listed tracks can be fetched; a choice of none of them would end
  // in a "successful" download without a single point.
  for (int i = 0; i < kTrackSlotCount; ++i) {
    if (directory.slots[i].empty()) directory.selected.reset(i);
  }
  // The set has 256 bits but there are 255 slots, so the loop above does not reach bit 255. Left
  // set, it would pass for a selected track.
  directory.selected.reset(255);
  if (directory.selected.none()) {
    if (sources.reportError) sources.reportError(kNoTrackSelectedText, sources.caption);
    return -1;
  }
  return 0;
}

namespace {

struct SplitTime {
  CalendarTime start;
  std::uint32_t hours, minutes, seconds;
};

// A duration of 3725 seconds splits into 1, 2 and 5. Hours are not wrapped at 24.
SplitTime Split(const TrackSlot& slot) {
  return {TrackTimeToCalendar(slot.start), slot.duration / 3600, slot.duration / 60 % 60,
          slot.duration % 60};
}

}  // namespace

std::optional<std::string> FormatFlightList(const TrackDirectory& directory) {
  std::string text = "Flightlist:\n";
  bool any = false;
  for (const TrackSlot& slot : directory.slots) {
    if (slot.empty()) continue;
    any = true;
    const SplitTime s = Split(slot);
    char line[96];
    std::snprintf(line, sizeof line, "%02d.%02d.%02d,%02d:%02d:%02d,%u:%02u:%02u\n",
                  s.start.year, s.start.month, s.start.day, s.start.hour, s.start.minute,
                  s.start.second, s.hours, s.minutes, s.seconds);
    text += line;
  }
  if (!any) return std::nullopt;
  return text;
}

// Rows count from 1 while slots count from 0, so slot 0 shows as "01".
std::string TrackListRow(int slot, const TrackSlot& entry) {
  const SplitTime s = Split(entry);
  char row[96];
  std::snprintf(row, sizeof row, "%02d   %d-%02d-%02d   %02d:%02d:%02d   %u:%02u:%02u", slot + 1,
                s.start.year, s.start.month, s.start.day, s.start.hour, s.start.minute,
                s.start.second, s.hours, s.minutes, s.seconds);
  return row;
}

int ShowTrackList(Ui& ui, TrackDirectory& directory, std::string_view portName,
                  std::string_view deviceModel) {
  // Empty slots get no row, so this list maps a row index back to its slot: with slots 0, 2 and 5
  // filled, picking row index 1 selects slot 2.
  const std::vector<int> listed = directory.FilledSlots();
  if (listed.empty()) return 0;
  ChoiceRequest request;
  request.caption = "Track List (" + std::string(portName) + ", " + std::string(deviceModel) + ")";
  request.prompt =
      "Multiple track selection is not available on all GPS types.\n"
      "No.   Date   Time   Duration";
  for (int slot : listed) request.items.push_back(TrackListRow(slot, directory.slots[slot]));
  request.multiple = true;
  request.preselected = {0};
  request.kind = ChoiceKind::InstrumentTracks;
  request.columns = {"No.", "Date", "Time", "Duration"};
  const std::vector<int> picked = ui.AskChoice(request);
  // Returns before the reset, so an empty answer leaves an earlier selection as it was.
  if (picked.empty()) return 0;
  directory.selected.reset();
  for (int index : picked) {
    if (index >= 0 && index < static_cast<int>(listed.size())) directory.selected.set(listed[index]);
  }
  return directory.selected.any() ? 1 : 0;
}

namespace {

bool IsBlank(char c) { return c == ' '; }

// Digits with blanks around them; at least one digit. Large values saturate
// (they are out of every range checked here).
std::optional<std::uint64_t> ReadPaddedNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Digits past this limit are consumed but not added. The value stays below ten times the
    // limit, so it cannot overflow 64 bits and wrap round to a small, plausible number.
    if (value < 1000000000000ull) value = value * 10 + static_cast<unsigned>(s[i] - '0');
    ++i;
    ++digits;
  }
  while (i < s.size() && IsBlank(s[i])) ++i;
  // Anything left over refuses the field, so " 12 " reads as 12 but "1 2" fails.
  if (digits == 0 || i != s.size()) return std::nullopt;
  return value;
}

// "h:m:s" as seconds.
std::optional<std::uint32_t> ReadClock(std::string_view s) {
  std::uint64_t part[3];
  for (int k = 0; k < 3; ++k) {
    // The last part takes the whole rest, so a third colon ends up inside it and fails as a
    // number. "1:02: 5" gives 3725.
    const std::size_t colon = k < 2 ? s.find(':') : std::string_view::npos;
    if (k < 2 && colon == std::string_view::npos) return std::nullopt;
    const auto v = ReadPaddedNumber(s.substr(0, colon));
    if (!v) return std::nullopt;
    part[k] = *v;
    if (k < 2) s.remove_prefix(colon + 1);
  }
  // Durations go through this check too, so the longest one accepted is 23:59:59.
  if (part[0] > 23 || part[1] > 59 || part[2] > 59) return std::nullopt;
  return static_cast<std::uint32_t>(part[0] * 3600 + part[1] * 60 + part[2]);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::optional<CalendarTime> ReadDate(std::string_view s) {
  // The length test comes first because the fixed positions below rely on it. Unlike the numbers,
  // a date may have no blanks around it.
  if (s.size() != 8 || s[2] != '.' || s[5] != '.') return std::nullopt;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (!Digit(s[i])) return std::nullopt;
  }
  const int day = (s[0] - '0') * 10 + (s[1] - '0');
  const int month = (s[3] - '0') * 10 + (s[4] - '0');
  const int yy = (s[6] - '0') * 10 + (s[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return std::nullopt;
  // Years run from 2000 to 2099, where every fourth is a leap year: 29.02.24 passes and 29.02.23
  // does not.
  if (month == 2 && (day > 29 || (day == 29 && yy % 4 != 0))) return std::nullopt;
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(2000 + yy);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  return c;
}

}  // namespace

// Fields are checked from left to right and the first bad or missing one sets the code. Members
// after it keep their defaults, so only a kOk entry is complete.
TrackListEntry ParseTrackListEntry(std::span<const std::string_view> fields) {
  TrackListEntry entry;
  // The count must be a number, but its value is not kept.
  if (fields.size() < 1 || !ReadPaddedNumber(fields[0])) {
    entry.code = TrackListEntry::kBadCount;
    return entry;
  }
  const auto index = fields.size() >= 2 ? ReadPaddedNumber(fields[1]) : std::nullopt;
  if (!index) {
    entry.code = TrackListEntry::kBadIndex;
    return entry;
  }
  // A plain cast would turn 4294967296 into slot 0; capping keeps such an index far above the slot
  // range.
  entry.index = static_cast<std::uint32_t>(*index > 0xFFFFFFFFull ? 0xFFFFFFFFull : *index);
  const auto date = fields.size() >= 3 ? ReadDate(fields[2]) : std::nullopt;
  if (!date) {
    entry.code = TrackListEntry::kBadDate;
    return entry;
  }
  const auto start = fields.size() >= 4 ? ReadClock(fields[3]) : std::nullopt;
  if (!start) {
    entry.code = TrackListEntry::kBadTime;
    return entry;
  }
  const auto duration = fields.size() >= 5 ? ReadClock(fields[4]) : std::nullopt;
  if (!duration) {
    entry.code = TrackListEntry::kBadDuration;
    return entry;
  }
  // ReadDate sets only the day, month and year; the time of day is added here in seconds.
  entry.start = CalendarToTrackTime(*date) + *start;
  entry.duration = *duration;
  return entry;
}

std::string_view TrackListEntryText(TrackListEntry::Code code) {
  switch (code) {
    case TrackListEntry::kOk:
      return {};
    case TrackListEntry::kBadCount:
      return "Bad track count parameter";
    case TrackListEntry::kBadIndex:
      return "Bad track index parameter";
    case TrackListEntry::kBadDate:
      return "Bad track date parameter";
    case TrackListEntry::kBadTime:
      return "Bad track time parameter";
    case TrackListEntry::kBadDuration:
      return "Bad track duration parameter";
  }
  return {};
}

}  // namespace kx
