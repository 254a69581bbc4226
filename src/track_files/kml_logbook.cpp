/*
 * Turns a recorded flight into the text of a logbook KML and splices new flights into an existing
 * one. BuildFolder writes the Folder piece by piece and feeds the same values to one KmlDigest,
 * whose result is patched into the FsInfo at the end. The order of those updates is a contract
 * with ReadTrack in kml_reader.cpp: salt, first time, instrument, download time, offsets, pressure
 * altitudes, coordinates. WriteKmlTrackFolder keeps a failed folder out of the output, and
 * BuildAppendedKmlDocument reuses the folders that FindKmlFolderSpan locates.
 */
#include "track_files/kml_logbook.h"

#include <cstring>
#include <new>
#include <vector>

#include "track_files/google_earth.h"
#include "track_files/kml_format.h"
#include "track_files/kml_hash.h"
#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"
#include "ui/settings.h"

namespace kx {

namespace {

bool IsBadTime(TrackTime t) { return t == 0 || t == 0x7FFFFFFFu || t == 0xFFFFFFFFu; }

// Copies the points the folder will show. A positive stats.count below the vector's size cuts the
// copy, so 100 points with a count of 80 give 80; zero or a negative count takes the whole vector.
std::vector<TrackPoint> FolderPoints(const FlightStats& stats, bool& utcTimes) {
  std::size_t n = stats.points.size();
  if (stats.count > 0 && static_cast<std::size_t>(stats.count) < n) n = static_cast<std::size_t>(stats.count);
  std::vector<TrackPoint> points(stats.points.begin(), stats.points.begin() + static_cast<std::ptrdiff_t>(n));
  bool bad = false;
  for (const auto& p : points) bad = bad || IsBadTime(p.time);
  // One bad time is enough to replace the times of the whole track with 0, 5, 10 and so on.
  if (bad) {
    // Times that cannot be true would make the offsets meaningless; a
    // regular 5 s spacing keeps the track readable.
    for (std::size_t i = 0; i < points.size(); ++i) points[i].time = static_cast<TrackTime>(5 * i);
    // The made-up times are no real clock times, so the first point must not be printed as UTC.
    utcTimes = false;
  }
  return points;
}

// The description as the CDATA section holds it. '<' and '>' are written as
// "&lt" and "&gt" (entities mean nothing inside CDATA, the logbook service
// expects these forms); with '>' gone the text can never hold the "]]>"
// that would end the section early.
bool AppendDescription(std::string& out, std::string_view description) {
  if (!IsValidUtf8(description)) return false;
  for (char c : description) {
    // Where char is signed, the bytes of multi-byte characters are negative and would pass the <
    // 0x20 test, so the comparison uses the unsigned value.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '<') {
      out += "&lt";
    } else if (c == '>') {
      out += "&gt";
    } else if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

// The instrument value as the FsInfo prints it (before escaping) and as the
// hash digests it.
std::string InstrumentValue(std::optional<std::string_view> instrument) {
  std::string text = Latin1OrUtf8ToUtf8(instrument ? *instrument : std::string_view("unknown"));
  BlankXmlControls(text);
  text = std::string(Utf8Prefix(text, 80));
  // ReadTrack normalises the blanks of the attribute text before it digests the instrument, so the
  // value digested here must be normalised too or the hashes differ.
  NormalizeBlanks(text);
  return text;
}

// Prints the values for the file and digests them in the same pass. The digest sees 1, 2, 3 as "1
// 2 3"; the line break after 25 values goes to the file alone, since the reader normalises blanks
// and line breaks before it rebuilds the digest.
void AppendValueList(std::string& out, KmlDigest& digest, const std::vector<std::int32_t>& values) {
  std::string item;
  for (std::size_t i = 0; i < values.size(); ++i) {
    item.clear();
    AppendInt(item, values[i]);
    if (i + 1 < values.size()) item += ' ';
    digest.Update(item);
    out += item;
    if ((i + 1) % 25 == 0) out += "\r\n";
  }
  if (values.size() % 25 != 0) out += "\r\n";
}

// On failure this can return with out half written, which is why WriteKmlTrackFolder hands it a
// scratch string.
int BuildFolder(std::string& out, const FlightStats& stats, std::optional<std::string_view> description,
                std::optional<std::string_view> instrument, const KmlFolderOptions& options) {
  bool utc = stats.utcTimes != 0;
  const std::vector<TrackPoint> points = FolderPoints(stats, utc);
  if (points.empty()) return kKmlFolderNoPoints;
  const std::string version = KmlProgramVersionText();
  bool absolute = false;
  for (const auto& p : points) absolute = absolute || p.altitude != 0;

  out += "  <Folder>\r\n";
  out += "    <Metadata src=\"Kestrix\" v=\"" + version + "\" type=\"trip\"/>\r\n";
  out += "    <open>1</open>\r\n";
  out += "    <name>Trip</name>\r\n";
  out += "    <description><![CDATA[";
  if (description && !AppendDescription(out, *description)) return kKmlFolderBadDescription;
  AppendKmlStatisticsBlock(out, stats, points);
  AppendKmlResultPlacemarks(out, stats, points, options.loopFlightGap);

  KmlDigest digest;
  digest.Update(options.salt);
  out += "\r\n    <Placemark>\r\n";
  out += "      <Metadata src=\"Kestrix\" v=\"" + version + "\" type=\"track\">\r\n";
  out += "        <FsInfo";
  const std::string first = IsoTimeText(points.front().time, utc);
  out += " time_of_first_point=\"" + first + "\"";
  digest.Update(first);
  if (stats.competition && (stats.competitionPilotId >= 0 || stats.civlPilotId >= 0)) {
    out += "\r\n                ";
    if (stats.civlPilotId < 0) {
      out += "comp_pilot_id=\"";
      AppendInt(out, stats.competitionPilotId);
      out += "\"";
    } else {
      out += "civl_pilot_id=\"";
      AppendInt(out, stats.civlPilotId);
      out += "\"";
      if (stats.competitionPilotId >= 0) {
        out += " comp_pilot_id=\"";
        AppendInt(out, stats.competitionPilotId);
        out += "\"";
      }
    }
  }
  const std::string instrumentText = InstrumentValue(instrument);
  if (!instrumentText.empty()) {
    out += "\r\n                instrument=\"" + XmlEscaped(instrumentText) + "\"";
    // Digested before escaping: for A&B the file holds the escaped form and the digest the three
    // characters, as the reader resolves entities first.
    digest.Update(instrumentText);
  }
  if (stats.downloadStamp != -1) {
    const std::string downloaded = IsoTimeText(static_cast<TrackTime>(stats.downloadStamp), true);
    out += "\r\n                downloaded=\"" + downloaded + "\"";
    digest.Update(downloaded);
  }
  // The hash stands in the attributes, ahead of the values it covers, so 40 zeros hold its place
  // until the digest is complete. An offset stays valid while out grows, which a pointer would
  // not.
  std::size_t hashAt = std::string::npos;
  if (stats.isSigned) {
    out += "\r\n                hash=\"";
    hashAt = out.size();
    out += "0000000000000000000000000000000000000000\"";
  }
  out += ">\r\n";

  std::vector<std::int32_t> values(points.size());
  out += "          <SecondsFromTimeOfFirstPoint>\r\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    values[i] = static_cast<std::int32_t>(points[i].time - points.front().time);
  }
  AppendValueList(out, digest, values);
  out += "          </SecondsFromTimeOfFirstPoint>\r\n";
  if (stats.pressureAltitude) {
    out += "          <PressureAltitude>\r\n";
    for (std::size_t i = 0; i < points.size(); ++i) values[i] = points[i].pressureAltitude;
    AppendValueList(out, digest, values);
    out += "          </PressureAltitude>\r\n";
  }
  out += "        </FsInfo>\r\n";
  out += "      </Metadata>\r\n";
  out += "      <name>Tracklog</name>\r\n";
  out += "      <LineString>\r\n";
  out += absolute ? "        <altitudeMode>absolute</altitudeMode>\r\n"
                  : "        <altitudeMode>clampedToGround</altitudeMode>\r\n";
  out += "        <coordinates>\r\n";
  std::string item;
  // The digest gets the item with its separating blank but without the line break after five
  // points. Longitude comes first, as in "7.500000,46.250000,1200 ".
  for (std::size_t i = 0; i < points.size(); ++i) {
    item.clear();
    AppendFixed(item, SemicirclesToDegrees(points[i].longitude), 6);
    item += ',';
    AppendFixed(item, SemicirclesToDegrees(points[i].latitude), 6);
    item += ',';
    AppendInt(item, KmlCoordinateHeight(points[i].altitude));
    if (i + 1 < points.size()) item += ' ';
    digest.Update(item);
    out += item;
    if ((i + 1) % 5 == 0) out += "\r\n";
  }
  if (points.size() % 5 != 0) out += "\r\n";
  out += "        </coordinates>\r\n";
  // HexDigest ends the digest, so it comes after the last coordinate. Its 40 digits overwrite the
  // 40 zeros without shifting the text.
  const std::string hash = digest.HexDigest();
  if (hashAt != std::string::npos) out.replace(hashAt, hash.size(), hash);
  out += "      </LineString>\r\n";
  out += "    </Placemark>\r\n";
  out += "  </Folder>\r\n";
  return 0;
}

}  // namespace

KmlFolderOptions KmlFolderOptionsFrom(const Settings& settings) {
  return KmlFolderOptions{KmlHashSalt(settings), settings.LoopFlightGap};
}

int WriteKmlTrackFolder(std::string& out, const FlightStats& stats, std::optional<std::string_view> description,
                        std::optional<std::string_view> instrument, const KmlFolderOptions& options) {
  int result;
  try {
    // The folder grows in its own string, so out receives a complete one or none.
    std::string folder;
    folder.reserve(10000 + stats.points.size() * 48);
    result = BuildFolder(folder, stats, description, instrument, options);
    if (result == 0) out += folder;
  } catch (const std::bad_alloc&) {
    result = kKmlFolderNoMemory;
  }
  if (result != 0) {
    out.clear();
    out.shrink_to_fit();
  }
  return result;
}

int BuildKmlDocument(std::string& out, const FlightStats& stats, std::optional<std::string_view> description,
                     std::optional<std::string_view> instrument, const KmlFolderOptions& options) {
  out.assign(kKmlDocumentHead);
  const int r = WriteKmlTrackFolder(out, stats, description, instrument, options);
  if (r != 0) return r;
  try {
    out += kKmlDocumentTail;
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return kKmlFolderNoMemory;
  }
  return 0;
}

int FindKmlFolderSpan(std::string_view text, KmlFolderSpan& span) {
  if (text.find('\0') != std::string_view::npos) return kKmlSpanZeroByte;
  std::string copy(text);
  // The walker takes a writable buffer, hence the copy; offsets from base hold for text too.
  char* base = copy.data();
  XmlWalker walker(base);
  XmlEvent ev;
  int folderDepth = -1;  // depth of the first Folder element, counted with it
  bool found = false;
  KmlFolderSpan s;
  for (;;) {
    const int r = walker.Next(ev);
    if (r < 0) return kKmlSpanBadStructure;
    if (r == 0) break;
    if (std::strcmp(ev.name, "Folder") != 0) continue;
    if (ev.kind == XmlEventKind::Start && folderDepth < 0) {
      // Depth() counts an element at its start tag but no longer at its end tag. A Folder directly
      // inside the root gives 2 here, and its end tag is seen with Depth() 1, hence the + 1 below.
      folderDepth = walker.Depth();
      s.begin = static_cast<std::size_t>(ev.begin - base);
    } else if (ev.kind == XmlEventKind::End && folderDepth >= 0 && walker.Depth() + 1 == folderDepth) {
      // folderDepth stays set, so a later Folder that closes at the same depth moves the end
      // further on, while a nested one does not.
      s.end = static_cast<std::size_t>(ev.end - base);
      found = true;
    }
  }
  if (!found) return kKmlSpanNoFolder;
  // BuildAppendedKmlDocument subtracts begin from end and relies on this order.
  if (s.begin >= s.end) return kKmlSpanBadStructure;
  span = s;
  return 0;
}

// Keeps just the folder span of the existing text and puts the standard head and tail around it.
// The result is built aside and swapped in last, so a failure leaves out as it was.
int BuildAppendedKmlDocument(std::string_view existing, std::string_view folder, std::string& out) {
  KmlFolderSpan span;
  const int r = FindKmlFolderSpan(existing, span);
  if (r != 0) return r;
  std::string text;
  // The 32 covers the two blanks, the line break and the 13 bytes of the tail, 17 in all.
  text.reserve(kKmlDocumentHead.size() + span.end - span.begin + folder.size() + 32);
  text += kKmlDocumentHead;
  text += "  ";
  text += existing.substr(span.begin, span.end - span.begin);
  text += "\r\n";
  text += folder;
  text += kKmlDocumentTail;
  out.swap(text);
  return 0;
}

}  // namespace kx
