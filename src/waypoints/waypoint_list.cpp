/*
 * Holds the rules for identifiers and comments and the list operations that go with them. Typed
 * identifiers and unrepaired file identifiers go through ReadStrictId, while repair has its own
 * loop that replaces characters instead of refusing them. Inserting asks about equal identifiers,
 * and collecting copies the selected rows and renames only the copies. MakeIdentityWaypoints
 * relies on EncodePilotId to decide which numbers a position can carry.
 */
#include "waypoints/waypoint_list.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

bool OnlyBlanksFrom(std::string_view text, std::size_t i) { return SkipBlanks(text, i) == text.size(); }

// The identifier runs to the first blank; nothing but blanks may follow.
int ReadStrictId(std::string_view text, std::string& identifier, bool raiseCase) {
  std::size_t i = SkipBlanks(text, 0);
  if (i == text.size()) return kWaypointIdEmpty;
  std::string id;
  for (; i < text.size() && !IsBlank(text[i]); ++i) {
    const char c = raiseCase ? Upper(text[i]) : text[i];
    if (!IsIdChar(c) || id.size() == kWaypointIdMax) return kWaypointIdInvalid;
    id.push_back(c);
  }
  if (!OnlyBlanksFrom(text, i)) return kWaypointIdInvalid;
  // Set only on success, so after an error the caller's string is as before.
  identifier = std::move(id);
  return kWaypointIdOk;
}

}  // namespace

int ReadTypedWaypointId(std::string_view text, std::string& identifier) {
  return ReadStrictId(text, identifier, true);
}

int ReadWaypointId(std::string_view text, std::string& identifier, bool fix) {
  if (!fix) return ReadStrictId(text, identifier, false);
  std::size_t i = SkipBlanks(text, 0);
  if (i == text.size()) return kWaypointIdEmpty;
  std::string id;
  // Repair cannot fail once a character has been found: "lake_12" gives LAKE-1.
  for (; i < text.size() && !IsBlank(text[i]) && id.size() < kWaypointIdMax; ++i) {
    const char c = Upper(text[i]);
    id.push_back(IsIdChar(c) ? c : '-');
  }
  identifier = std::move(id);
  return kWaypointIdOk;
}

std::string CleanWaypointComment(std::string_view text) {
  // Only ' ' is a blank here, unlike in IsBlank, so a tab becomes "-" even at the front.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string comment;
  // The limit applies before trailing blanks go, so a long text can come out shorter than 40.
  for (; i < text.size() && comment.size() < kWaypointCommentMax; ++i) {
    const char c = text[i];
    const bool keep = (c >= 'A' && c <= 'Z') || IsLower(c) || (c >= '0' && c <= '9') || c == ' ';
    comment.push_back(keep ? c : '-');
  }
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  return comment;
}

int InsertWaypoint(Ui& ui, WaypointList& list, const Waypoint& record) {
  const std::string_view id = record.Identifier();
  for (Waypoint& existing : list) {
    // After a No the search goes on: with two LAKE1 records, No and then Yes replaces the second.
    if (existing.Identifier() != id) continue;
    const std::string question = "Waypoint " + std::string(id) + " already exists, overwrite ?";
    if (ui.AskYesNo(question, "Insert waypoint", kIdNo) == kIdYes) {
      existing = record;
      return 0;
    }
  }
  try {
    // Reserves only for a list that has no storage yet, which saves the first few regrowths.
    if (list.capacity() == 0) list.reserve(50);
    list.push_back(record);
  } catch (const std::bad_alloc&) {
    ui.ShowSystemError("Waypoint memory allocation", ENOMEM);
    return -1;
  }
  return 0;
}

void ApplyWaypointNameMode(Waypoint& record, int nameMode) {
  switch (nameMode) {
    case kNameOnlyName:
      if (record.Comment().empty()) record.SetComment(record.Identifier());
      break;
    case kNameIdAndName: {
      // Built in a string of its own because SetComment overwrites the array Comment() points
      // into. The identifier stands first, so the cut takes the end of the comment: a
      // six-character identifier leaves 33 characters for it.
      std::string text(record.Identifier());
      text += ' ';
      text += record.Comment();
      record.SetComment(text);
      break;
    }
    case kNameOnlyId:
      record.SetComment(record.Identifier());
      break;
    default:
      break;
  }
}

int CollectSelectedWaypoints(Ui& ui, const WaypointList& list, std::span<const int> selectedRows, int nameMode,
                             WaypointList& out) {
  try {
    // Marking the rows first makes a repeated row count once and the result follow list order:
    // rows 3, 1, 3 give 1 and then 3.
    std::vector<bool> selected(list.size(), false);
    for (int row : selectedRows) {
      if (row >= 0 && static_cast<std::size_t>(row) < list.size()) selected[static_cast<std::size_t>(row)] = true;
    }
    WaypointList copy;
    copy.reserve(100);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!selected[i]) continue;
      copy.push_back(list[i]);
      ApplyWaypointNameMode(copy.back(), nameMode);
    }
    // Assigned last, so out keeps its old content when memory runs out.
    out = std::move(copy);
  } catch (const std::bad_alloc&) {
    ui.ShowSystemError("Waypoint memory allocation", ENOMEM);
    return -1;
  }
  return static_cast<int>(out.size());
}

WaypointList MakeIdentityWaypoints(std::int32_t competitionId, std::int32_t civlId, bool withNnn, TrackTime now) {
  WaypointList out;
  auto add = [&](const char* tag, std::int32_t number) {
    const auto position = EncodePilotId(number);
    // A number of 18000000 or more has no position and is left out without a message.
    if (!position) return;
    Waypoint w;
    w.latitude = position->lat;
    w.longitude = position->lon;
    w.time = now;
    w.type = kWaypointPoint;
    w.SetIdentifier(tag);
    w.SetComment(std::string(tag) + " " + std::to_string(number));
    out.push_back(w);
  };
  if (competitionId >= 0) add("COMPID", competitionId);
  if (civlId >= 0) add("CIVLID", civlId);
  if (competitionId >= 0 && withNnn) {
    // Six characters hold the sign and five digits, so 99999 gets this waypoint and 100000 does
    // not. The position stays 0/0, since the name alone carries the number.
    const std::string name = "-" + std::to_string(competitionId);
    // Cut to six characters the name would spell another number.
    if (name.size() <= kWaypointIdMax) {
      Waypoint w;
      w.time = now;
      w.SetIdentifier(name);
      w.SetComment(name);
      out.push_back(w);
    }
  }
  return out;
}

bool TakesPilotIdUpload(int protocolId) {
  static constexpr int kTaking[] = {0, 1, 2, 4, 6, 7, 8, 12, 16, 17};
  return std::find(std::begin(kTaking), std::end(kTaking), protocolId) != std::end(kTaking);
}

}  // namespace kx
