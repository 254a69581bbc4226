/*
 * Checks the way from an instrument's track directory to the tracks that will be read. Entries are
 * parsed from text fields, the directory is shown as a list or as a flight report, and
 * SelectTracks settles which slots are marked in selected. It asks its sources in a fixed order,
 * preset numbers, then the network client, then the user, and drops every chosen slot that holds
 * no track. The tests supply the sources as lambdas, so that a source asked out of turn can fail
 * the test.
 */
#include "devices/common/track_directory.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Midnight at the start of 2019-06-15. It is 10758 whole days of 86400 s, so hours, minutes and
// seconds can be added to it directly.
constexpr TrackTime k20190615 = 929491200;

// Every slot gets its own start, n minutes after 11:00, so slot 3 starts at 11:03:00. All last
// 5025 s, which is 1:23:45.
TrackDirectory DirectoryWith(std::initializer_list<int> slots) {
  TrackDirectory d;
  for (int n : slots) d.slots[n] = {k20190615 + 11 * 3600 + n * 60, 3600u + 23 * 60 + 45};
  return d;
}

// Lists the marked slots in rising order, so the results do not depend on the order in which they
// were set.
std::vector<int> Selected(const TrackDirectory& d) {
  std::vector<int> out;
  for (int i = 0; i < 256; ++i) {
    if (d.selected.test(i)) out.push_back(i);
  }
  return out;
}

struct Recorder {
  std::vector<std::string> errors;
  TrackSelectionSources Sources() {
    TrackSelectionSources s;
    // The callback keeps a pointer to this Recorder, which must therefore outlive the sources it
    // hands out.
    s.reportError = [this](std::string_view text, std::string_view caption) {
      errors.push_back(std::string(caption) + ": " + std::string(text));
    };
    return s;
  }
};

TEST(SelectTracks, PresetNumbersPickListedSlotsOnly) {
  TrackDirectory d = DirectoryWith({0, 3, 254});
  d.selected.set(0);  // an old selection is replaced
  // Slots 3 and 254 hold tracks. 5 and 255 are possible slots without one, 300 is beyond the 256
  // slots, and -1 selects nothing; none of these is an error as long as one listed slot remains.
  const std::array<int, 6> preset{3, 5, 254, 255, 300, -1};
  Recorder rec;
  TrackSelectionSources s = rec.Sources();
  s.presetTracks = preset;
  s.askUser = [](TrackDirectory&) -> int { ADD_FAILURE() << "the preset decides"; return 0; };
  EXPECT_EQ(SelectTracks(d, s), 0);
  EXPECT_EQ(Selected(d), (std::vector<int>{3, 254}));
  EXPECT_TRUE(rec.errors.empty());
}

TEST(SelectTracks, AChoiceOfNoListedTrackFails) {
  TrackDirectory d = DirectoryWith({0, 1});
  const std::array<int, 3> preset{7, 8, -1};
  Recorder rec;
  TrackSelectionSources s = rec.Sources();
  s.presetTracks = preset;
  EXPECT_EQ(SelectTracks(d, s), -1);
  EXPECT_EQ(rec.errors, (std::vector<std::string>{"Read GPS track log: No track selected"}));

  // A network client that names only empty slots fares the same.
  Recorder rec2;
  TrackSelectionSources n = rec2.Sources();
  // Returning 0 means that the client made a choice. Slot 9 is then dropped as not listed, which
  // leaves nothing selected.
  n.askNetwork = [](TrackDirectory& dir) {
    dir.selected.set(9);
    return 0;
  };
  EXPECT_EQ(SelectTracks(d, n), -1);
  EXPECT_EQ(rec2.errors.size(), 1u);
}

TEST(SelectTracks, SourcesTakeTurnsInOrder) {
  // Only the first entry decides whether there is a preset. The 3 behind it is ignored although
  // slot 3 is listed below.
  const std::array<int, 2> unused{-1, 3};
  // A negative first entry leaves the choice to the next source.
  {
    TrackDirectory d = DirectoryWith({1, 2, 3});
    Recorder rec;
    TrackSelectionSources s = rec.Sources();
    s.presetTracks = unused;
    s.askNetwork = [](TrackDirectory& dir) {
      dir.selected.set(2);
      dir.selected.set(4);  // not listed: dropped
      return 0;
    };
    s.askUser = [](TrackDirectory&) -> int { ADD_FAILURE() << "network comes first"; return 0; };
    EXPECT_EQ(SelectTracks(d, s), 0);
    EXPECT_EQ(Selected(d), (std::vector<int>{2}));
  }
  // An aborted network choice and a closed dialog fail without a message.
  {
    TrackDirectory d = DirectoryWith({1});
    Recorder rec;
    TrackSelectionSources s = rec.Sources();
    s.askNetwork = [](TrackDirectory&) { return -1; };
    EXPECT_EQ(SelectTracks(d, s), -1);
    TrackSelectionSources u = rec.Sources();
    // The two callbacks count differently: for the network 0 is success and -1 an abort, while for
    // the user 1 is a choice made and 0 a closed dialog.
    u.askUser = [](TrackDirectory&) { return 0; };
    EXPECT_EQ(SelectTracks(d, u), -1);
    EXPECT_TRUE(rec.errors.empty());
  }
  {
    TrackDirectory d = DirectoryWith({1, 2});
    TrackSelectionSources s;
    s.askUser = [](TrackDirectory& dir) {
      dir.selected.set(1);
      return 1;
    };
    EXPECT_EQ(SelectTracks(d, s), 0);
    EXPECT_EQ(Selected(d), (std::vector<int>{1}));
  }
}

TEST(TrackListPresentation, FlightListReport) {
  TrackDirectory d;
  EXPECT_FALSE(FormatFlightList(d).has_value());
  d.slots[4] = {k20190615 + 11 * 3600 + 57 * 60 + 27, 1 * 3600 + 23 * 60 + 45};
  // Slot 0 starts a day later than slot 4 and is still listed first: the report goes by slot
  // number, not by date. Hours of the duration are not padded, those of the start are.
  d.slots[0] = {k20190615 + 86400 + 9 * 3600 + 5, 12 * 3600 + 5};
  EXPECT_EQ(FormatFlightList(d).value(),
            "Flightlist:\n"
            "2019.06.16,09:00:05,12:00:05\n"
            "2019.06.15,11:57:27,1:23:45\n");
}

TEST(TrackListPresentation, UserPicksRowsThatMapToSlots) {
  TrackDirectory d;
  d.slots[2] = {k20190615 + 11 * 3600 + 57 * 60 + 27, 1 * 3600 + 23 * 60 + 45};
  d.slots[7] = {k20190615 + 86400, 59};
  d.selected.set(2);
  ScriptedUi ui;
  // The answer is a row number, not a slot. Row 1 is slot 7, and the old mark on slot 2 must go.
  // In the same way the mark on slot 2 is offered as preselected row 0, while the items show the
  // slot plus one: 03 and 08.
  ui.QueueChoice({1});
  EXPECT_EQ(ShowTrackList(ui, d, "/dev/pts/3", "Compeo+"), 1);
  EXPECT_EQ(Selected(d), (std::vector<int>{7}));
  const ChoiceRequest asked = ui.LastChoice();
  EXPECT_EQ(asked.caption, "Track List (/dev/pts/3, Compeo+)");
  EXPECT_TRUE(asked.multiple);
  EXPECT_EQ(asked.preselected, (std::vector<int>{0}));
  EXPECT_NE(asked.prompt.find("Multiple track selection is not available on all GPS types."),
            std::string::npos);
  EXPECT_EQ(asked.items, (std::vector<std::string>{"03   2019-06-15   11:57:27   1:23:45",
                                                   "08   2019-06-16   00:00:00   0:00:59"}));

  // Both rows ("All"); then a cancelled question.
  ui.QueueChoice({0, 1});
  EXPECT_EQ(ShowTrackList(ui, d, "COM1", "Compeo+"), 1);
  EXPECT_EQ(Selected(d), (std::vector<int>{2, 7}));
  ui.QueueChoice({});
  EXPECT_EQ(ShowTrackList(ui, d, "COM1", "Compeo+"), 0);
}

TEST(TrackListEntryParse, AcceptsTheListFormat) {
  // Blanks are dropped, even around the colons, leading zeros do not matter, and a sixth field is
  // ignored. The two-digit year 19 is read as 2019.
  const std::string_view fields[] = {" 2 ", " 0", "15.06.19", " 11 : 57:27 ", "01:023:0045", "extra"};
  const TrackListEntry e = ParseTrackListEntry(fields);
  EXPECT_EQ(e.code, TrackListEntry::kOk);
  EXPECT_EQ(e.index, 0u);
  EXPECT_EQ(e.start, k20190615 + 11 * 3600 + 57 * 60 + 27);
  EXPECT_EQ(e.duration, 3600u + 23 * 60 + 45);
  // An index beyond the slots still parses; the caller ignores it.
  const std::string_view high[] = {"300", "299", "15.06.19", "11:57:27", "0:0:1"};
  EXPECT_EQ(ParseTrackListEntry(high).index, 299u);
}

TEST(TrackListEntryParse, RefusesBadFieldsWithTheirText) {
  struct Case {
    std::array<const char*, 5> f;
    TrackListEntry::Code code;
  };
  // Each row spoils one field and leaves the others valid, so the code shows which field was
  // refused. Dates need two digits in every part, while times may have one. The day is checked
  // against its month and year: 29.02 fails in 2019, and 30.02 even in the leap year 2020.
  const Case cases[] = {
      {{"x", "0", "15.06.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadCount},
      {{"", "0", "15.06.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadCount},
      {{"1", "-1", "15.06.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadIndex},
      {{"1", "0", "15.6.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "15-06-19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "15.06.2019", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "15.13.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "00.06.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "31.04.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "29.02.19", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "30.02.20", "1:2:3", "1:2:3"}, TrackListEntry::kBadDate},
      {{"1", "0", "15.06.19", "24:0:0", "1:2:3"}, TrackListEntry::kBadTime},
      {{"1", "0", "15.06.19", "1:60:0", "1:2:3"}, TrackListEntry::kBadTime},
      {{"1", "0", "15.06.19", "1:2", "1:2:3"}, TrackListEntry::kBadTime},
      {{"1", "0", "15.06.19", "1:2:3:4", "1:2:3"}, TrackListEntry::kBadTime},
      {{"1", "0", "15.06.19", "1::3", "1:2:3"}, TrackListEntry::kBadTime},
      {{"1", "0", "15.06.19", "1:2:3", "1:2:60"}, TrackListEntry::kBadDuration},
      {{"1", "0", "15.06.19", "1:2:3", "25:0:0"}, TrackListEntry::kBadDuration},
  };
  for (const Case& c : cases) {
    const std::string_view fields[] = {c.f[0], c.f[1], c.f[2], c.f[3], c.f[4]};
    const TrackListEntry e = ParseTrackListEntry(fields);
    EXPECT_EQ(e.code, c.code) << c.f[0] << "," << c.f[1] << "," << c.f[2] << "," << c.f[3] << "," << c.f[4];
  }
  // The leap days that exist.
  for (const char* date : {"29.02.20", "31.12.19", "30.04.19"}) {
    // Zero is accepted for the start and for the duration, so a track of no length still parses.
    const std::string_view fields[] = {"1", "0", date, "0:0:0", "0:0:0"};
    EXPECT_EQ(ParseTrackListEntry(fields).code, TrackListEntry::kOk) << date;
  }
  EXPECT_EQ(TrackListEntryText(TrackListEntry::kBadDate), "Bad track date parameter");
  EXPECT_EQ(TrackListEntryText(TrackListEntry::kBadDuration), "Bad track duration parameter");
}

}  // namespace
}  // namespace kx
