/*
 * Writes waypoints as GPX and reads them back with an event-driven XML walker. While a wpt element
 * is open, the reader only collects pointers to the texts of its direct children; when the element
 * closes, finish checks them all, converts them and appends one waypoint. Any bad waypoint fails
 * the whole reading with a message naming its number, and a cancelled identifier question gives up
 * the list as well. State shared by the lambdas, such as the running number and the answer "Yes to
 * All", lasts for one call.
 */
#include "waypoints/gpx_waypoints.h"

#include <cstdio>
#include <initializer_list>

#include "core/coordinates.h"
#include "core/utf8.h"
#include "track_files/gpx_track.h"
#include "track_files/kml_format.h"
#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"
#include "ui/ui.h"
#include "waypoints/waypoint_list.h"
#include "waypoints/modify_id_question.h"

namespace kx {

namespace {

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

void AppendDegrees(std::string& out, std::int32_t semicircles) {
  AppendFixed(out, SemicirclesToDegrees(semicircles), 6);
}

std::string Numbered(const char* format, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// A null pointer, as left by an absent or empty element, gives an empty string, so callers need no
// check of their own.
std::string Normalized(const char* text) {
  std::string s = text ? XmlUnescaped(text) : std::string();
  NormalizeBlanks(s);
  return s;
}

// The identifier and comment rules work on characters; a character of
// several bytes stands for one that neither rule keeps, so it becomes one
// '-' and no cut can fall inside it.
std::string OneBytePerCharacter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text, i);
    // A length of 0 or 1 copies one byte and steps on, which keeps the loop moving. A longer
    // sequence is jumped over whole: "Zürich" becomes "Z?rich".
    if (n <= 1) {
      out += text[i];
      ++i;
    } else {
      out += '?';
      i += n;
    }
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The texts gathered for the wpt being read. Its pointers are kept over later walker.Next calls
// until finish uses them, so what they point to must stay valid that long. The flags are separate
// because an empty element such as <ele/> is present yet has no text.
struct WaypointTexts {
  const char* attributes = nullptr;
  bool hasEle = false, hasTime = false, hasName = false, hasCmt = false, hasDesc = false, hasType = false;
  const char* ele = nullptr;
  const char* time = nullptr;
  const char* name = nullptr;
  const char* cmt = nullptr;
  const char* desc = nullptr;
  const char* type = nullptr;
};

enum class IdAnswer { Keep, Skip, Cancel };

}  // namespace

std::string WriteGpxWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context) {
  GpxBounds bounds;
  // The bounds go into the head, which is written first, so they need a pass of their own.
  for (const Waypoint& w : waypoints) bounds.Add(w.latitude, w.longitude);
  std::string out;
  out.reserve(1000 + waypoints.size() * 260);
  AppendGpxHead(out, bounds, context.now);
  for (const Waypoint& w : waypoints) {
    out += "  <wpt lat=\"";
    AppendDegrees(out, w.latitude);
    out += "\" lon=\"";
    AppendDegrees(out, w.longitude);
    AppendLine(out, "\">");
    out += "    <ele>";
    AppendFixed(out, static_cast<double>(w.altitude), 1);
    AppendLine(out, "</ele>");
    // Waypoint times carry no zone: they are the times the waypoint list
    // shows, which track point times are not.
    out += "    <time>";
    out += GpxTimeText(w.time, false);
    AppendLine(out, "</time>");
    // Records from instruments and other files may hold any text: escaped,
    // so the file stays well-formed whatever they hold.
    const std::string comment = GpxText(w.Comment());
    out += "    <name>";
    out += GpxText(w.Identifier());
    AppendLine(out, "</name>");
    // The same text goes into cmt and desc; the reader takes desc first and falls back on cmt.
    out += "    <cmt>";
    out += comment;
    AppendLine(out, "</cmt>");
    out += "    <desc>";
    out += comment;
    AppendLine(out, "</desc>");
    AppendLine(out, "    <sym>Dot</sym>");
    // Ordinary points get no type element, and the reader takes a missing type as an ordinary
    // point.
    if (w.type == kWaypointAirfield) AppendLine(out, "    <type>Airport</type>");
    AppendLine(out, "  </wpt>");
  }
  AppendLine(out, "</gpx>");
  return out;
}

WaypointFileRead ReadGpxWaypoints(std::string_view text, const WaypointReadContext& context) {
  auto fail = [](std::string message) {
    WaypointFileRead r;
    r.error = std::move(message);
    r.caption = kGpxWaypointReadCaption;
    return r;
  };
  std::string buffer = Utf8OrWindows1252(text);
  if (std::string opening = CheckGpxOpening(buffer); !opening.empty()) return fail(std::move(opening));

  // The walker works directly on buffer's memory, so buffer must outlive it and must not be
  // resized or reassigned from here on.
  XmlWalker walker(buffer.data());
  XmlEvent ev;
  // True if the open elements are exactly these, from the root down. Comparing the depth too keeps
  // a name nested deeper, say inside an extensions element, from being taken as the waypoint's
  // own.
  auto at = [&](std::initializer_list<std::string_view> names) {
    if (walker.Depth() != static_cast<int>(names.size())) return false;
    int i = 0;
    for (const std::string_view n : names) {
      if (walker.Open(i++) != n) return false;
    }
    return true;
  };

  const TrackTime now = CalendarToTrackTime(context.now);
  WaypointFileRead result;
  result.waypoints.reserve(50);
  // Starting at true without a ui means that askModify returns before it would use the null
  // pointer.
  bool yesToAll = context.ui == nullptr;
  auto askModify = [&](const std::string& name) {
    if (yesToAll) return IdAnswer::Keep;
    const int answer = context.ui->AskButtons(std::string(kModifyWaypointIdText) + "\n" + name,
                                              kModifyWaypointIdCaption, ModifyWaypointIdButtons(), kModifyIdCancel);
    if (answer == kModifyIdYesToAll) yesToAll = true;
    // Any answer but Cancel and Skip, a plain Yes included, keeps the waypoint.
    return answer == kModifyIdCancel ? IdAnswer::Cancel : answer == kModifyIdSkip ? IdAnswer::Skip : IdAnswer::Keep;
  };

  WaypointTexts t;
  bool inWaypoint = false;
  int number = 0;
  // "" and the waypoint kept, skipped or the reading cancelled; or the message.
  auto finish = [&](bool& cancelled) -> std::string {
    inWaypoint = false;
    // Counted before any check, so skipped waypoints count too and the number in a message is the
    // waypoint's place in the file.
    ++number;
    const std::string attributes = Normalized(t.attributes);
    if (attributes.empty()) return Numbered("Missing position data for waypoint %d", number);
    const std::string name = Normalized(t.name);
    if (!t.hasName || name.empty()) return Numbered("Missing name data for waypoint %d", number);
    Waypoint w;
    std::string id;
    const std::string shortName = OneBytePerCharacter(name);
    // The strict try comes first; only if it objects is the user asked, and Keep then repeats the
    // call with true to get the repaired identifier. An empty result is an error at once, without
    // a question. The question shows the full name, not the one-byte form.
    const int idResult = ReadWaypointId(shortName, id, false);
    if (idResult == kWaypointIdEmpty) return Numbered("Bad ID for waypoint %d", number);
    if (idResult != kWaypointIdOk) {
      switch (askModify(name)) {
        case IdAnswer::Cancel:
          cancelled = true;
          return {};
        case IdAnswer::Skip:
          return {};
        case IdAnswer::Keep:
          ReadWaypointId(shortName, id, true);
          break;
      }
    }
    w.SetIdentifier(id);
    const std::string desc = Normalized(t.desc);
    w.SetComment(CleanWaypointComment(OneBytePerCharacter(t.hasDesc && !desc.empty() ? desc : Normalized(t.cmt))));
    w.type = t.hasType && EqualsIgnoringCase(Normalized(t.type), "AIRPORT") ? kWaypointAirfield : kWaypointPoint;
    w.time = now;
    // Without a time element the waypoint keeps the moment of reading; a time that is there but
    // cannot be parsed is an error.
    if (t.hasTime) {
      const auto parsed = ParseIsoTime(Normalized(t.time));
      if (!parsed) return Numbered("Bad time data for waypoint %d", number);
      w.time = parsed->time;
    }
    if (t.hasEle) {
      double metres = 0;
      // The limits are tested in negated form so that NaN, which fails every comparison, is
      // refused too. They also make sure that the rounded value fits 32 bits.
      if (ReadDecimal(Normalized(t.ele), &metres) != 0 || !(metres > -2147483648.0 && metres < 2147483647.0)) {
        return Numbered("Bad height data for waypoint %d", number);
      }
      // Halves away from zero: adding a half and truncating would read the
      // "-3.0" we write for -3 m as -2 m.
      w.altitude = RoundHalfAway(metres);
    }
    double lat = 0, lon = 0;
    if (GetXmlAttrReal(attributes.c_str(), "lat", lat) != 0 || !(lat >= -90.0 && lat <= 90.0)) {
      return Numbered("Missing/bad latitude data in waypoint %d", number);
    }
    if (GetXmlAttrReal(attributes.c_str(), "lon", lon) != 0 || !(lon >= -180.0 && lon <= 180.0)) {
      return Numbered("Missing/bad longitude data in waypoint %d", number);
    }
    // 180 east is 180 west, which the signed angle holds.
    if (lon >= 180.0) lon -= 360.0;
    const LatLonSemi s = RadiansToSemicircles({lat * kDegToRad, lon * kDegToRad});
    w.latitude = s.lat;
    w.longitude = s.lon;
    result.waypoints.push_back(w);
    return {};
  };

  for (;;) {
    const int r = walker.Next(ev);
    if (r < 0) return fail(walker.Error());
    if (r == 0) break;
    const std::string_view tag = ev.name;
    bool cancelled = false;
    if (ev.kind == XmlEventKind::Start || ev.kind == XmlEventKind::Empty) {
      // A start tag is already on the walker's stack when its event arrives, a self-closing one is
      // not, hence the two different paths.
      const bool waypointStart =
          tag == "wpt" && (ev.kind == XmlEventKind::Start ? at({"gpx", "wpt"}) : at({"gpx"}));
      if (waypointStart) {
        // Cleared for each wpt, or a missing child would take over the text of the waypoint
        // before.
        t = WaypointTexts{};
        t.attributes = ev.attributes;
        inWaypoint = true;
        if (ev.kind == XmlEventKind::Empty) {
          // A self-closing wpt has no end event, so it is finished here; having no name, it always
          // ends in an error message.
          if (std::string message = finish(cancelled); !message.empty()) return fail(std::move(message));
        }
      } else if (ev.kind == XmlEventKind::Empty && inWaypoint && at({"gpx", "wpt"})) {
        // Self-closing children set only the flag. An empty name is then reported as missing, and
        // an empty desc lets cmt take its place.
        if (tag == "ele") t.hasEle = true;
        if (tag == "time") t.hasTime = true;
        if (tag == "name") t.hasName = true;
        if (tag == "cmt") t.hasCmt = true;
        if (tag == "desc") t.hasDesc = true;
        if (tag == "type") t.hasType = true;
      }
    } else if (inWaypoint && at({"gpx", "wpt"})) {
      // By the time a child's end arrives it has left the stack, so the path is that of its
      // parent. If an element occurs twice, the later text wins.
      if (tag == "ele") t.hasEle = true, t.ele = ev.text;
      if (tag == "time") t.hasTime = true, t.time = ev.text;
      if (tag == "name") t.hasName = true, t.name = ev.text;
      if (tag == "cmt") t.hasCmt = true, t.cmt = ev.text;
      if (tag == "desc") t.hasDesc = true, t.desc = ev.text;
      if (tag == "type") t.hasType = true, t.type = ev.text;
    } else if (inWaypoint && tag == "wpt" && at({"gpx"})) {
      if (std::string message = finish(cancelled); !message.empty()) return fail(std::move(message));
    }
    if (cancelled) {
      // A fresh result is returned, so the waypoints read before the cancel are dropped.
      WaypointFileRead r;
      r.cancelled = true;
      return r;
    }
  }
  return result;
}

}  // namespace kx
