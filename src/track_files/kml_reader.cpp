/*
 * Reads tracks and waypoints back out of KML text and checks whether a track still matches its
 * hash. CollectTracks walks the XML and notes where the texts of each folder's track lie;
 * ReadTrack then parses the chosen one and digests it in the order in which BuildFolder in
 * kml_logbook.cpp wrote it. ReadKmlTrack joins the two, keeps the text buffer alive between them
 * and does the asking and error reporting, and CheckKmlFileHash runs it without dialogs.
 * ReadKmlWaypoints makes its own walk and shares ParseKmlCoordinate with the tracks.
 */
#include "track_files/kml_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/files.h"
#include "track_files/kml_format.h"
#include "track_files/kml_hash.h"
#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"
#include "ui/ui.h"

namespace kx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits [ '.' digits ]; parsed exactly.
bool ReadDecimal(std::string_view s, std::size_t& pos, double& value) {
  const std::size_t start = pos;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
  const std::size_t digits = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  // A digit must come before the point, so .5 is refused. An exponent is not read: 1e5 gives 1 and
  // leaves pos at the e, which ParseKmlCoordinate then refuses as a separator.
  if (pos == digits) return false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
  }
  // from_chars accepts a leading minus but no plus, so the plus is stepped over.
  const char* first = s.data() + start + (s[start] == '+' ? 1 : 0);
  const auto r = std::from_chars(first, s.data() + pos, value);
  return r.ec == std::errc() && r.ptr == s.data() + pos;
}

// Optional '-', digits, then a blank or the end. Moves pos past the blank.
bool ReadListInt(std::string_view s, std::size_t& pos, std::int32_t& value) {
  const std::size_t start = pos;
  if (pos < s.size() && s[pos] == '-') ++pos;
  const std::size_t digits = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  if (pos == digits) return false;
  const auto r = std::from_chars(s.data() + start, s.data() + pos, value);
  if (r.ec != std::errc()) return false;
  if (pos == s.size()) return true;
  if (s[pos] != ' ') return false;
  ++pos;
  // A blank must be followed by more text, so "12 " fails; callers pass blank-normalised text.
  // After "10 20" gives 10, pos is 3.
  return pos < s.size();
}

// The texts of one track as CollectTracks saw them. ReadTrack uses the three pointers after the
// walker is gone, so the text that ReadKmlTrack passed in must stay in place until then; copying
// the struct copies just the pointers.
struct TrackTexts {
  bool hasFsInfo = false;
  std::string fsInfo;  // normalised attribute text
  const char* seconds = nullptr;
  bool hasPressure = false;
  const char* pressure = nullptr;
  const char* coordinates = nullptr;
};

// Makes the line for the selection list. A missing or unreadable time becomes the text of the
// line, so the list keeps one item per track and the picked index fits the vector.
std::string TrackTimeItem(const TrackTexts& t) {
  std::string value;
  if (!t.hasFsInfo || GetXmlAttrText(t.fsInfo.c_str(), "time_of_first_point", 79, value) != 0 || value.empty()) {
    return "Missing track time";
  }
  const auto parsed = ParseIsoTime(value);
  if (!parsed) return "Bad track time";
  const CalendarTime c = TrackTimeToCalendar(parsed->time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d   %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

// Null gives an empty string, so ReadTrack treats a missing element and an empty one alike.
std::string Normalized(const char* s) {
  std::string t = s ? s : "";
  NormalizeBlanks(t);
  return t;
}

// Collects the tracks of the file. Returns "" or the structure message.
std::string CollectTracks(char* text, std::vector<TrackTexts>& tracks, std::string& warning) {
  XmlWalker walker(text);
  XmlEvent ev;
  // Each holds the level of the open element of that kind, with 1 for the root, or 0 when none is
  // open. Metadata, FsInfo, LineString and their values must stand exactly one level below the
  // expected parent, so a coordinates tag elsewhere in a Placemark is passed over.
  int folderDepth = 0, placemarkDepth = 0, metadataDepth = 0, fsInfoDepth = 0, lineStringDepth = 0;
  bool placemarkIsTrack = false, folderHasTrack = false;
  TrackTexts current, folderTrack;
  for (;;) {
    const int r = walker.Next(ev);
    if (r < 0) return walker.Error();
    if (r == 0) return {};
    const std::string_view name = ev.name;
    // The level of the element this tag opens, closes or is.
    const int level = ev.kind == XmlEventKind::Start ? walker.Depth() : walker.Depth() + 1;
    if (ev.kind != XmlEventKind::End) {
      if (name == "Folder" && ev.kind == XmlEventKind::Start && folderDepth == 0) {
        // The limit stops the walk when one more folder opens; the tracks found so far are
        // returned with a warning, not an error.
        if (tracks.size() >= static_cast<std::size_t>(kKmlMaxTracks)) {
          warning = "Number of tracks limited to " + std::to_string(kKmlMaxTracks);
          return {};
        }
        // A Folder inside this one does not change folderDepth, so its placemarks count toward the
        // outer folder and its limit of one track.
        folderDepth = level;
        folderHasTrack = false;
      } else if (name == "Placemark" && folderDepth != 0 && placemarkDepth == 0) {
        if (ev.kind == XmlEventKind::Start) {
          placemarkDepth = level;
          placemarkIsTrack = false;
          current = TrackTexts{};
        }
      } else if (name == "Metadata" && placemarkDepth != 0 && level == placemarkDepth + 1) {
        std::string type;
        GetXmlAttrText(ev.attributes, "type", 30, type);
        NormalizeBlanks(type);
        if (type == "track") {
          if (placemarkIsTrack) return "Multiple tracks in one <Placemark> element";
          placemarkIsTrack = true;
          // An empty element has no end tag event that could set the depth back to 0, so only a
          // start tag sets it. The same holds for the other depths.
          if (ev.kind == XmlEventKind::Start) metadataDepth = level;
        }
      } else if (name == "FsInfo" && metadataDepth != 0 && level == metadataDepth + 1) {
        current.hasFsInfo = true;
        current.fsInfo = Normalized(ev.attributes);
        if (ev.kind == XmlEventKind::Start) fsInfoDepth = level;
      } else if (name == "PressureAltitude" && fsInfoDepth != 0 && level == fsInfoDepth + 1) {
        current.hasPressure = true;  // an empty element: no values
      } else if (name == "LineString" && placemarkDepth != 0 && level == placemarkDepth + 1) {
        if (ev.kind == XmlEventKind::Start) lineStringDepth = level;
      }
      continue;
    }
    if (fsInfoDepth != 0 && level == fsInfoDepth + 1) {
      if (name == "SecondsFromTimeOfFirstPoint") current.seconds = ev.text;
      if (name == "PressureAltitude") {
        current.hasPressure = true;
        current.pressure = ev.text;
      }
    }
    if (lineStringDepth != 0 && level == lineStringDepth + 1 && name == "coordinates") {
      current.coordinates = ev.text;
    }
    if (level == fsInfoDepth) fsInfoDepth = 0;
    if (level == metadataDepth) metadataDepth = 0;
    if (level == lineStringDepth) lineStringDepth = 0;
    if (level == placemarkDepth) {
      placemarkDepth = 0;
      if (placemarkIsTrack) {
        if (folderHasTrack) return "Multiple tracks in one <Folder> element";
        folderHasTrack = true;
        // The copy is needed because the next placemark clears current while the folder is still
        // open.
        folderTrack = current;
      }
    }
    if (level == folderDepth) {
      folderDepth = 0;
      if (folderHasTrack) tracks.push_back(folderTrack);
    }
  }
}

void Reprint(std::string& digestText, std::int32_t value, bool last) {
  AppendInt(digestText, value);
  if (!last) digestText += ' ';
}

// Reads the chosen track into result; returns "" or the message.
std::string ReadTrack(const TrackTexts& t, std::string_view salt, KmlTrackRead& result) {
  if (!t.hasFsInfo) return "No track log information found";
  std::string seconds = Normalized(t.seconds);
  if (seconds.empty()) return "No track log time offsets found";
  std::string coordinates = Normalized(t.coordinates);
  if (coordinates.empty()) return "No track log positions found";

  // The updates from here on must follow BuildFolder's order and spelling: the same salt, texts
  // and separators, or an unchanged track fails its hash.
  KmlDigest digest;
  digest.Update(salt);
  const char* attrs = t.fsInfo.c_str();
  std::string value;
  GetXmlAttrText(attrs, "time_of_first_point", 79, value);
  digest.Update(value);
  TrackTime base = 0;
  int utc = 0;
  // Without a time, base stays 0 and the points carry their bare offsets.
  if (!value.empty()) {
    const auto parsed = ParseIsoTime(value);
    if (!parsed) return "Bad time_of_first_point";
    base = parsed->time;
    utc = parsed->utc;
  }
  // Entities are resolved: the digest covers the text the attribute stands for.
  if (GetXmlAttrText(attrs, "instrument", 1000, value) == 0 && !value.empty()) digest.Update(XmlUnescaped(value));
  if (GetXmlAttrText(attrs, "downloaded", 1000, value) == 0 && !value.empty()) digest.Update(XmlUnescaped(value));
  // The offsets are digested as normalised text in one go, whereas pressure altitudes and
  // coordinates are digested as numbers printed again. For 0 5 10 both ways give the same bytes.
  digest.Update(seconds);

  std::vector<TrackPoint>& points = result.points;
  points.reserve(1000);
  for (std::size_t pos = 0; pos < seconds.size();) {
    std::int32_t offset = 0;
    if (!ReadListInt(seconds, pos, offset)) return "Bad <SecondsFromTimeOfFirstPoint> data";
    TrackPoint p;
    p.time = base + static_cast<TrackTime>(offset);
    p.flags = points.empty() ? kTrackPointStart : 0;
    points.push_back(p);
  }

  std::string reprint;
  if (t.hasPressure) {
    const std::string pressure = Normalized(t.pressure);
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < pressure.size(); ++n) {
      std::int32_t v = 0;
      if (!ReadListInt(pressure, pos, v)) return "Bad <PressureAltitude> data";
      // Surplus values are counted but not stored, so the vector is not overrun and the check
      // after the loop reports the mismatch.
      if (n < points.size()) points[n].pressureAltitude = v;
      reprint.clear();
      Reprint(reprint, v, pos >= pressure.size());
      digest.Update(reprint);
    }
    if (n != points.size()) return "Bad number of positions in <PressureAltitude>";
    result.pressureAltitude = 1;
  }

  std::size_t n = 0;
  for (std::size_t pos = 0; pos < coordinates.size(); ++n) {
    KmlCoordinate c;
    if (!ParseKmlCoordinate(coordinates, pos, c)) return "Bad <coordinates> data";
    reprint.clear();
    // Six decimals and a whole height repeat the writer's print, so 7.5,46.25,1200 is digested as
    // 7.500000,46.250000,1200.
    AppendFixed(reprint, c.longitude, 6);
    reprint += ',';
    AppendFixed(reprint, c.latitude, 6);
    reprint += ',';
    Reprint(reprint, c.altitude, c.last);
    digest.Update(reprint);
    if (n < points.size()) {
      const LatLonSemi s = RadiansToSemicircles({c.latitude * kDegToRad, c.longitude * kDegToRad});
      points[n].latitude = s.lat;
      points[n].longitude = s.lon;
      // Metres become tenths: 1234 gives 12340. The product is made in 64 bits and clamped, since
      // 300000000 would give 3000000000, above the 32-bit limit of 2147483647.
      const std::int64_t dm = static_cast<std::int64_t>(c.altitude) * 10;
      points[n].altitude = static_cast<std::int32_t>(dm > INT32_MAX ? INT32_MAX : dm < INT32_MIN ? INT32_MIN : dm);
    }
    if (c.last) {
      // The break skips the loop's own ++n, so the last point is counted here.
      ++n;
      break;
    }
  }
  if (n != points.size()) return "Bad number of positions in <coordinates>";

  std::string hash;
  GetXmlAttrText(attrs, "hash", 79, hash);
  // A missing or different hash is no error: the points are returned without signature 2, the
  // value CheckKmlFileHash reads as valid. utc is passed on just for a matching track. The
  // comparison is case-sensitive, and HexDigest gives upper case.
  if (!hash.empty() && hash == digest.HexDigest()) {
    result.signature = 2;
    result.utc = utc;
  }
  return {};
}

bool IsIdChar(char c) { return c == '-' || IsDigit(c) || (c >= 'A' && c <= 'Z'); }

// -1 empty, -2 not valid as it stands, 0 valid (id filled).
int WaypointIdFromName(std::string_view name, bool fix, std::string& id) {
  // With fix unset the name must already be an ID of up to six allowed characters, with blanks
  // around it tolerated. With fix set it is made into one: "Lac-du-Bourget" becomes LAC-DU, and
  // "LAC 12", refused in the strict form, becomes LAC.
  std::size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  if (i == name.size()) return -1;
  id.clear();
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ') {
      if (fix) break;
      for (; i < name.size(); ++i) {
        if (name[i] != ' ') return -2;
      }
      break;
    }
    if (id.size() == 6) {
      if (fix) break;
      return -2;
    }
    if (IsIdChar(c)) {
      id += c;
    } else if (!fix) {
      return -2;
    } else if (c >= 'a' && c <= 'z') {
      id += static_cast<char>(c - 'a' + 'A');
    } else {
      // One '-' for the whole of a multi-byte character.
      id += '-';
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return 0;
}

std::string WaypointComment(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string out;
  std::size_t chars = 0;
  // The limit counts characters of the result, not bytes read: a multi-byte character becomes one
  // '-' and counts once, so Lac d'Été gives Lac d--t-.
  for (; i < text.size() && chars < 40; ++i, ++chars) {
    const char c = text[i];
    const bool keep = c == ' ' || IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    out += keep ? c : '-';
    if (!keep) {
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Numbered(const char* format, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

}  // namespace

// Reads one item of longitude, latitude and height from blank-normalised text. On success pos
// stands at the next item, or at the end with last set: in "7.5,46.25,1200 7.6,46.3,1210" the
// first call stops at 15. On failure pos may have moved and out may be partly filled.
bool ParseKmlCoordinate(std::string_view s, std::size_t& pos, KmlCoordinate& out) {
  out = KmlCoordinate{};
  if (!ReadDecimal(s, pos, out.longitude) || !(out.longitude > -180.0 && out.longitude < 180.0)) return false;
  if (pos >= s.size() || s[pos] != ',') return false;
  ++pos;
  if (!ReadDecimal(s, pos, out.latitude) || !(out.latitude > -90.0 && out.latitude < 90.0)) return false;
  if (pos == s.size()) {
    out.last = true;
    return true;
  }
  if (s[pos] != ',') return false;
  ++pos;
  double altitude = 0;
  if (!ReadDecimal(s, pos, altitude)) return false;
  // Halves away from zero: the writer prints whole metres, and a negative
  // height must come back as the very value that was printed, or the track
  // fails its own hash.
  out.altitude = RoundHalfAway(altitude);
  if (pos < s.size() && s[pos] == ',') ++pos;
  if (pos == s.size()) {
    out.last = true;
    return true;
  }
  if (s[pos] != ' ') return false;
  ++pos;
  // A second blank or a blank at the end is refused, which is why callers normalise first.
  return pos < s.size() && s[pos] != ' ';
}

// text is taken by value because the tracks point into its buffer until ReadTrack is done. A quiet
// run shows nothing and takes the first track of several.
KmlTrackRead ReadKmlTrack(Ui* ui, std::string text, bool silent, std::string_view salt) {
  constexpr const char* kCaption = "Parsing track log file";
  const bool quiet = silent || ui == nullptr;
  KmlTrackRead result;
  // Drops the points read so far, so a failed result holds an error and perhaps the warning but no
  // partial track.
  auto fail = [&](std::string message) {
    const KmlTrackRead keep = result;
    result = KmlTrackRead{};
    result.warning = keep.warning;
    result.error = std::move(message);
    if (!quiet) ui->ShowError(result.error, kCaption);
    return result;
  };
  try {
    std::vector<TrackTexts> tracks;
    const std::string structure = CollectTracks(text.data(), tracks, result.warning);
    if (!result.warning.empty() && !quiet) ui->ShowError(result.warning, kCaption);
    if (!structure.empty()) return fail(structure);
    if (tracks.empty()) return fail("No track log found");
    std::size_t chosen = 0;
    if (tracks.size() >= 2 && !quiet) {
      ChoiceRequest request;
      request.caption = "Track List";
      request.prompt = "Select one of these tracks";
      request.kind = ChoiceKind::FileTracks;
      request.columns = {"Date / time"};
      for (const auto& t : tracks) request.items.push_back(TrackTimeItem(t));
      const std::vector<int> picked = ui->AskChoice(request);
      if (picked.empty()) {
        result.cancelled = true;
        return result;
      }
      if (picked.front() < 0 || static_cast<std::size_t>(picked.front()) >= tracks.size()) {
        ui->ShowError("Dialog box error", "Select track");
        result.cancelled = true;
        return result;
      }
      chosen = static_cast<std::size_t>(picked.front());
    }
    const std::string message = ReadTrack(tracks[chosen], salt, result);
    if (!message.empty()) return fail(message);
  } catch (const std::bad_alloc&) {
    return fail("Track log memory allocation");
  }
  return result;
}

// Early returns give a message and leave status at its initial value; Valid or Invalid is set only
// once the points were read.
KmlHashCheck CheckKmlFileHash(const std::string& path, std::string_view salt) {
  KmlHashCheck check;
  auto text = ReadWholeFile(path);
  if (!text) {
    // errno is read first, before another library call can change it.
    check.message = std::strerror(errno);
    check.caption = "Error opening track log file";
    return check;
  }
  if (text->empty()) {
    check.message = "File is empty";
    check.caption = "Reading track log file";
    return check;
  }
  const KmlTrackRead read = ReadKmlTrack(nullptr, std::move(*text), true, salt);
  if (!read.error.empty()) {
    check.message = read.error;
    check.caption = "Parsing track log file";
    return check;
  }
  if (read.points.empty()) {
    check.message = "No positions found";
    return check;
  }
  check.points = read.points.size();
  check.status = read.signature == 2 ? KmlHashStatus::Valid : KmlHashStatus::Invalid;
  return check;
}

// Takes the placemarks of folders named Waypoints, along the exact path kml, Document, Folder,
// Placemark, Point. The folder's name must come before its placemarks, because it is tested as
// each one ends. One unusable waypoint rejects the whole file through fail, unless its ID can be
// modified or it is skipped.
KmlWaypointRead ReadKmlWaypoints(Ui& ui, std::string text, bool idDialog, TrackTime now) {
  constexpr const char* kCaption = "Parsing waypoint file";
  KmlWaypointRead result;
  auto fail = [&](std::string message) {
    result = KmlWaypointRead{};
    result.error = std::move(message);
    ui.ShowError(result.error, kCaption);
    return result;
  };
  try {
    result.waypoints.reserve(100);
    XmlWalker walker(text.data());
    XmlEvent ev;
    static constexpr std::string_view kPath[] = {"kml", "Document", "Folder", "Placemark", "Point"};
    // True when the open elements are exactly the first n names of kPath.
    auto at = [&](int n) {
      // An element counts at its start tag but not at its end tag: at(3) holds when a Folder
      // opens, and again when a name directly inside it closes.
      if (walker.Depth() != n) return false;
      for (int i = 0; i < n; ++i) {
        if (walker.Open(i) != kPath[i]) return false;
      }
      return true;
    };
    bool waypointFolder = false, inPlacemark = false, yesToAll = false;
    bool hasName = false, hasCoordinates = false;
    std::string name, description, coordinates;
    int number = 0;
    for (;;) {
      const int r = walker.Next(ev);
      if (r < 0) return fail(walker.Error());
      if (r == 0) break;
      const std::string_view tag = ev.name;
      if (ev.kind == XmlEventKind::Start) {
        if (tag == "Folder" && at(3)) waypointFolder = false;
        if (tag == "Placemark" && at(4)) {
          inPlacemark = true;
          hasName = hasCoordinates = false;
          name.clear();
          description.clear();
          coordinates.clear();
        }
        continue;
      }
      // Empty elements are passed over, so an empty name element leaves hasName false and ends as
      // a missing tag.
      if (ev.kind != XmlEventKind::End) continue;
      const std::string content = ev.text ? XmlUnescaped(ev.text) : std::string();
      if (tag == "name" && at(3)) {
        waypointFolder = content == "Waypoints";
      } else if (inPlacemark && tag == "name" && at(4)) {
        hasName = true;
        name = content;
      } else if (inPlacemark && tag == "description" && at(4)) {
        description = content;
      } else if (inPlacemark && tag == "coordinates" && at(5)) {
        hasCoordinates = true;
        coordinates = content;
      } else if (tag == "Placemark" && at(3) && inPlacemark) {
        inPlacemark = false;
        if (!waypointFolder) continue;
        // Skipped waypoints are counted too, so the number in a message is the place in the file,
        // not in the result.
        ++number;
        if (!hasName || !hasCoordinates) return fail(Numbered("Missing tag(s) for waypoint %d", number));
        NormalizeBlanks(name);
        NormalizeBlanks(coordinates);
        if (name.empty() || coordinates.empty()) return fail(Numbered("Missing data for waypoint %d", number));
        KmlWaypoint w;
        int id = WaypointIdFromName(name, false, w.identifier);
        if (id == -1) return fail(Numbered("Bad ID for waypoint %d", number));
        if (id == -2) {
          if (!idDialog) return fail(Numbered("Bad ID for waypoint %d", number));
          if (!yesToAll) {
            const int answer = ui.AskButtons("Modify (-> uppercase or truncate) this ID ?\n" + name,
                                             "Modify waypoint ID", {"&Yes", "Yes to &All", "&No (skip)", "&Cancel"}, 3);
            // Cancel gives up the waypoints read so far and returns an empty result without an
            // error.
            if (answer == 3) return KmlWaypointRead{};
            if (answer == 2) continue;
            if (answer == 1) yesToAll = true;
          }
          WaypointIdFromName(name, true, w.identifier);
        }
        w.comment = WaypointComment(description);
        std::size_t pos = 0;
        KmlCoordinate c;
        // last must be set, because a waypoint is exactly one coordinate; a second one after it is
        // refused.
        if (!ParseKmlCoordinate(coordinates, pos, c) || !c.last) {
          return fail("Bad <coordinates> in waypoint " + w.identifier);
        }
        const LatLonSemi s = RadiansToSemicircles({c.latitude * kDegToRad, c.longitude * kDegToRad});
        w.latitude = s.lat;
        w.longitude = s.lon;
        // In whole metres, whereas ReadTrack stores tenths.
        w.altitude = c.altitude;
        w.time = now;
        w.airfield = 0;
        result.waypoints.push_back(std::move(w));
      }
    }
  } catch (const std::bad_alloc&) {
    return fail("Memory allocation error");
  }
  result.count = static_cast<int>(result.waypoints.size());
  return result;
}

}  // namespace kx
