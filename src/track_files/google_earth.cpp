/*
 * Turns flight results, waypoints and track points into KML text, building each document as one
 * string with CRLF line ends. The logbook part only appends to a string the caller owns: the
 * statistics block ends a description the caller has opened, and each trip result becomes a table
 * of rows that is checked against the points before one shared routine prints and draws it. The
 * waypoint and animation texts are complete documents. Their save functions finish the text before
 * they touch the disk and return 0 or -1.
 */
#include "track_files/google_earth.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/files.h"
#include "track_files/kml_format.h"
#include "track_files/kml_save.h"
#include "track_files/xml_text.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

// Hundredths of an arc second, rounded half away from zero, exactly.
std::int64_t HundredthsOfArcSecond(std::int32_t semicircles) {
  // Widened before the sign is dropped, since the lowest 32-bit value has no positive 32-bit
  // counterpart.
  const std::int64_t magnitude = semicircles < 0 ? -static_cast<std::int64_t>(semicircles) : semicircles;
  // A half circle is 2^31 semicircles and 180 * 360000 = 64800000 hundredths. Adding 2^30, half
  // the divisor, before the shift rounds to nearest: 2^29 semicircles give 16200000, exactly 45
  // degrees. The largest product is about 1.4e17 and fits in 64 bits.
  return (magnitude * 64800000LL + (1LL << 30)) >> 31;
}

// The angle is rounded once, as a whole number of hundredths, and only then split, so a carry runs
// through seconds, minutes and degrees and a field never shows 60. The sign appears only as the
// letter; zero takes the positive one.
std::string PositionText(std::int32_t semicircles, char positive, char negative, const char* degreeFormat) {
  const std::int64_t h = HundredthsOfArcSecond(semicircles);
  char buf[48];
  char format[40];
  // The first pass puts the degree width into the format, and the doubled percent signs come out
  // single for the second pass. degreeFormat must therefore hold exactly one int conversion.
  std::snprintf(format, sizeof format, "%%c %s  %%02d  %%02d.%%02d", degreeFormat);
  // For 45.5 degrees h is 16380000: 16380000 / 360000 = 45 degrees, 16380000 / 6000 = 2730 and
  // 2730 % 60 = 30 minutes, then zero seconds and hundredths.
  std::snprintf(buf, sizeof buf, format, semicircles < 0 ? negative : positive, static_cast<int>(h / 360000),
                static_cast<int>(h / 6000 % 60), static_cast<int>(h / 100 % 60), static_cast<int>(h % 100));
  return buf;
}

// The attribute lets the compiler check the arguments against the format. Text beyond 511
// characters is cut, so pieces of open length, such as titles, are better appended directly.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Leaves the Metadata element open; AppendResult adds its child and closes it. type goes into the
// attribute unescaped, so it must hold no XML special characters.
std::string MetadataStart(const char* type) {
  return "      <Metadata src=\"Kestrix\" v=\"" + KmlProgramVersionText() + "\" type=\"" + type + "\">\r\n";
}

// index counts from zero into the points the result is printed with.
struct ResultRow {
  int index;
  double distance;  // metres; ignored for the first row
};

// One result ready to print. The pointers are not owned and come from string literals, while title
// is a string because some titles are put together at run time. sum is in metres and is printed
// only with hasSum. triangle demands exactly the five rows that TriangleLayout supplies.
struct ResultLayout {
  const char* type;
  const char* name;
  std::string title;
  std::vector<ResultRow> rows;
  bool hasSum;
  double sum;
  const char* color;
  bool triangle;
};

// KML wants longitude before latitude, with commas and no blanks inside a tuple, because blanks
// separate the tuples.
void AppendCoordinateLine(std::string& out, const TrackPoint& p, const char* indent) {
  out += indent;
  AppendFixed(out, SemicirclesToDegrees(p.longitude), 6);
  out += ',';
  AppendFixed(out, SemicirclesToDegrees(p.latitude), 6);
  out += ',';
  AppendInt(out, KmlCoordinateHeight(p.altitude));
  out += "\r\n";
}

// The indices are used unchecked, so they must have passed IndicesValid. An index may occur twice,
// which is how a closed loop is drawn.
void AppendLineString(std::string& out, const std::vector<TrackPoint>& points, const std::vector<int>& indices,
                      const std::string& indent) {
  out += indent + "<LineString>\r\n";
  out += indent + "  <tessellate>1</tessellate>\r\n";
  out += indent + "  <coordinates>\r\n";
  const std::string itemIndent = indent + "    ";
  for (int i : indices) AppendCoordinateLine(out, points[static_cast<std::size_t>(i)], itemIndent.c_str());
  out += indent + "  </coordinates>\r\n";
  out += indent + "</LineString>\r\n";
}

// Writes one placemark: the indices as metadata, a readable table, then the line through the same
// points. Call it only for a layout that IndicesValid accepts, as points are read here without a
// range check.
void AppendResult(std::string& out, const ResultLayout& r, const std::vector<TrackPoint>& points) {
  out += "\r\n    <Placemark>\r\n";
  out += MetadataStart(r.type);
  out += "        <FsInfo track_idx=\"";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out += ' ';
    // Zero-based here for programs, while the table below prints the same index plus one for
    // people.
    AppendInt(out, r.rows[i].index);
  }
  out += "\" />\r\n";
  out += "      </Metadata>\r\n";
  out += std::string("      <name>") + r.name + "</name>\r\n";
  out += "      <description>\r\n";
  // CDATA keeps the pre tags from being read as KML elements. The text inside is not escaped, so a
  // title must not contain the closing mark.
  out += "        <![CDATA[\r\n<pre>\r\n";
  out += r.title + "\r\n\r\n";
  out += "Pos.      Time      Latitude         Longitude         Distance\r\n";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const TrackPoint& p = points[static_cast<std::size_t>(r.rows[i].index)];
    const CalendarTime c = TrackTimeToCalendar(p.time);
    out += Line(" %c %5d  %02d:%02d:%02d  %s  %s", static_cast<char>('A' + i), r.rows[i].index + 1, c.hour,
                c.minute, c.second, ResultLatitudeText(p.latitude).c_str(), ResultLongitudeText(p.longitude).c_str());
    // The first row has no distance to show.
    if (i > 0) {
      out += "  ";
      AppendFixed(out, r.rows[i].distance / 1000.0, 2);
    }
    out += "\r\n";
  }
  if (r.hasSum) {
    // 50 blanks and the five characters of the label make 55, the column where the distances start
    // in the rows above: 20 up to the latitude, 15 for it, 2 blanks, 16 for the longitude and 2
    // blanks.
    out += std::string(50, ' ') + "Sum  ";
    AppendFixed(out, r.sum / 1000.0, 2);
    out += "\r\n";
  }
  out += "</pre>]]>\r\n";
  out += "      </description>\r\n";
  if (r.triangle) {
    // rows: start, three turn points, end
    out += "      <MultiGeometry>\r\n";
    // The first turn point is repeated to close the loop. The start and end lie outside it and get
    // a line of their own, which is why two geometries are wrapped in one MultiGeometry.
    AppendLineString(out, points, {r.rows[1].index, r.rows[2].index, r.rows[3].index, r.rows[1].index},
                     "        ");
    AppendLineString(out, points, {r.rows[0].index, r.rows[4].index}, "        ");
    out += "      </MultiGeometry>\r\n";
  } else {
    std::vector<int> indices;
    for (const auto& row : r.rows) indices.push_back(row.index);
    AppendLineString(out, points, indices, "      ");
  }
  out += "      <Style>\r\n";
  out += "        <LineStyle>\r\n";
  out += std::string("          <color>") + r.color + "</color>\r\n";
  out += "        </LineStyle>\r\n";
  out += "      </Style>\r\n";
  out += "    </Placemark>\r\n";
}

// Negative values are tested before the cast, which would turn them into huge ones. With no points
// every index fails, so no result is drawn for an empty track.
bool IndicesValid(const ResultLayout& r, std::size_t count) {
  for (const auto& row : r.rows) {
    if (row.index < 0 || static_cast<std::size_t>(row.index) >= count) return false;
  }
  return true;
}

// KML colours run alpha, blue, green, red, so FFFF0000 is opaque blue and not red.
const char* kBlue = "FFFF0000";
const char* kRed = "FF0000FF";

std::string GapTitle(const char* text, int gap) { return Line("%s (max allowable gap %d)", text, gap); }

// The row order is fixed: AppendResult takes rows 1 to 3 as the loop and joins row 0 to row 4.
ResultLayout TriangleLayout(const TripResult::Triangle& t, const char* type, const char* name, const char* title,
                            int gap) {
  return {type,
          name,
          GapTitle(title, gap),
          {{t.start, 0}, {t.a, t.ab}, {t.b, t.bc}, {t.c, t.ca}, {t.end, t.gap}},
          true,
          t.score,
          kBlue,
          true};
}

}  // namespace

// The two-digit remainder keeps a leading zero: 484 gives 4.84 and 405 would give 4.05.
std::string KmlProgramVersionText() { return Line("%d.%02d", kKmlProgramVersion / 100, kKmlProgramVersion % 100); }

// Latitude degrees need two digits (up to 90) and longitude degrees three (up to 180), which keeps
// the table columns aligned.
std::string ResultLatitudeText(std::int32_t semicircles) { return PositionText(semicircles, 'N', 'S', "%02d"); }
std::string ResultLongitudeText(std::int32_t semicircles) { return PositionText(semicircles, 'E', 'W', "%03d"); }

// The caller must have opened the description and its CDATA section, as both are closed here.
// Date, start and finish come from the points when there are some, but the duration comes from the
// statistics, so it need not equal the difference of the printed times.
void AppendKmlStatisticsBlock(std::string& out, const FlightStats& s, const std::vector<TrackPoint>& points) {
  const TrackTime first = points.empty() ? s.firstTime : points.front().time;
  const TrackTime last = points.empty() ? s.lastTime : points.back().time;
  const CalendarTime a = TrackTimeToCalendar(first);
  const CalendarTime b = TrackTimeToCalendar(last);
  out += "\r\n<pre>\r\n";
  out += "Flight statistics\r\n";
  out += Line("Date                 %4d-%02d-%02d\r\n", a.year, a.month, a.day);
  out += Line("Start/finish         %02d:%02d:%02d - %02d:%02d:%02d\r\n", a.hour, a.minute, a.second, b.hour,
              b.minute, b.second);
  // A duration of 3725 seconds prints as 1 : 02 : 05.
  out += Line("Duration             %d : %02d : %02d\r\n", static_cast<int>(s.duration / 3600),
              static_cast<int>(s.duration / 60 % 60), static_cast<int>(s.duration % 60));
  out += Line("Max./min. height     %d / %d m\r\n", s.maxAltitude, s.minAltitude);
  // Adding 0.5 before the cast, which cuts off the fraction, rounds a speed to the nearest whole
  // number: 87.6 becomes 88.
  out += Line("Max. mean/top speed  %d km/h / %d km/h\r\n", static_cast<int>(s.maxMeanSpeed + 0.5),
              static_cast<int>(s.topSpeed + 0.5));
  out += "Max/min climb rate   " + Fixed(s.maxClimb, 2) + " / " + Fixed(s.minClimb, 2) + " m/s over 60s\r\n";
  out += "Total distance       " + Fixed(s.totalDistance / 1000.0, 2) + " km\r\n";
  out += "</pre>]]>\r\n";
  out += "    </description>\r\n";
}

void AppendKmlResultPlacemarks(std::string& out, const FlightStats& s, const std::vector<TrackPoint>& points,
                               int gap) {
  const TripResult& t = s.trip;
  // These four are printed whenever their indices fit the track, even with a zero sum; only the
  // loops further down also need a positive score.
  const ResultLayout distances[] = {
      {"distance_5_point",
       "Distance over 5 points",
       "Greatest distance using 5 points",
       {{t.five.a, 0}, {t.five.b, t.five.ab}, {t.five.c, t.five.bc}, {t.five.d, t.five.cd}, {t.five.e, t.five.de}},
       true,
       t.five.sum,
       kBlue,
       false},
      {"distance_4_point",
       "Distance over 4 points",
       "Greatest distance using 4 points",
       {{t.four.a, 0}, {t.four.b, t.four.ab}, {t.four.c, t.four.bc}, {t.four.d, t.four.cd}},
       true,
       t.four.sum,
       kBlue,
       false},
      {"distance_3_point",
       "Distance over 3 points",
       "Greatest distance using 3 points",
       {{t.three.a, 0}, {t.three.b, t.three.ab}, {t.three.c, t.three.bc}},
       true,
       t.three.sum,
       kBlue,
       false},
      {"distance_open",
       "Open distance",
       "Greatest distance between any 2 points",
       {{t.open.a, 0}, {t.open.b, t.open.ab}},
       false,
       0,
       kRed,
       false},
  };
  for (const auto& r : distances) {
    if (IndicesValid(r, points.size())) {
      AppendResult(out, r, points);
    } else {
      // Indices beyond the points would print someone else's memory; a
      // result that does not fit the track is left out.
      out += std::string("\r\n    <!--") + r.name + " not computed-->\r\n";
    }
  }
  const ResultLayout loops[] = {
      {"distance_out_and_return",
       "Out-and-return distance",
       GapTitle("Out-and-return distance", gap),
       {{t.outAndReturn.a, 0}, {t.outAndReturn.b, t.outAndReturn.ab}, {t.outAndReturn.c, t.outAndReturn.ac}},
       true,
       t.outAndReturn.score,
       kBlue,
       false},
      TriangleLayout(t.flat, "distance_flat_triangle", "Flat triangle", "Flat triangle", gap),
      TriangleLayout(t.fai, "distance_fai_triangle", "FAI triangle", "FAI triangle", gap),
  };
  // Must stay in the order of loops, since both are read with the same i. The names end up inside
  // XML comments, where two hyphens in a row are not allowed.
  const char* missing[] = {"Out-and-return", "Flat triangle", "FAI triangle"};
  for (int i = 0; i < 3; ++i) {
    if (loops[i].sum > 0 && IndicesValid(loops[i], points.size())) {
      AppendResult(out, loops[i], points);
    } else {
      out += std::string("\r\n    <!--") + missing[i] + " not computed-->\r\n";
    }
  }
}

// Each text is converted to UTF-8 first, because the header declares that encoding, and escaped
// last, so that the escapes themselves are left alone.
std::string BuildGoogleEarthWaypointsText(const std::vector<KmlWaypoint>& waypoints) {
  std::string out;
  out.reserve(4000);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += "<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n";
  out += "  <Document>\r\n";
  out += "    <Folder>\r\n";
  out += "      <name>Waypoints</name>\r\n";
  for (const auto& w : waypoints) {
    std::string id = Latin1OrUtf8ToUtf8(w.identifier);
    std::string comment = Latin1OrUtf8ToUtf8(w.comment);
    BlankXmlControls(id);
    BlankXmlControls(comment);
    out += "      <Placemark>\r\n";
    out += "        <name>" + XmlEscaped(id) + "</name>\r\n";
    out += "        <description>" + XmlEscaped(comment) + "</description>\r\n";
    out += "        <Point>\r\n";
    out += "        <coordinates>";
    AppendFixed(out, SemicirclesToDegrees(w.longitude), 6);
    out += ',';
    AppendFixed(out, SemicirclesToDegrees(w.latitude), 6);
    out += ',';
    // The waypoint altitude is written unscaled, unlike the track heights elsewhere in these
    // texts.
    AppendFixed(out, static_cast<double>(w.altitude), 6);
    out += "</coordinates>\r\n";
    out += "        </Point>\r\n";
    out += "      </Placemark>\r\n";
  }
  out += "    </Folder>\r\n";
  out += "  </Document>\r\n";
  out += "</kml>\r\n";
  return out;
}

// The text is complete before the file is opened, so running out of memory while building it
// leaves an existing file untouched. Without replace, an existing file ends in the write error;
// the caller has to settle overwriting beforehand.
int WriteGoogleEarthWaypoints(Ui& ui, const std::string& path, const std::vector<KmlWaypoint>& waypoints,
                              bool replace) {
  constexpr const char* kCaption = "Save GoogleEarth waypoint file";
  std::string text;
  try {
    text = BuildGoogleEarthWaypointsText(waypoints);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kCaption);
    return -1;
  }
  const int err = replace ? WriteFileReplacing(path, text) : WriteFileNew(path, text);
  if (err != 0) {
    ui.ShowError("File write error", kCaption);
    return -1;
  }
  return 0;
}

// A gx:Track pairs the nth time with the nth coordinate, so both loops must run over the same
// points in the same order, and a point skipped in one must be skipped in the other.
std::string BuildTrackAnimationText(const std::vector<TrackPoint>& points, bool timesAreUtc) {
  static constexpr const char* kIcon = "http://earth.google.com/images/kml-icons/track-directional/track-0.png";
  std::string out;
  out.reserve(2000 + points.size() * 80);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
         "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\r\n";
  out += "<Document>\r\n";
  out += "  <name>Track</name>\r\n";
  // The first pass writes the normal style, the second the style map and then the highlighted
  // style with its larger icon and wider line. The map refers to both by id, so the ids must
  // match.
  for (int highlight = 0; highlight < 2; ++highlight) {
    if (highlight) {
      out += "  <StyleMap id=\"multiTrack\">\r\n";
      out += "    <Pair>\r\n      <key>normal</key>\r\n      <styleUrl>#multiTrack_n</styleUrl>\r\n    </Pair>\r\n";
      out += "    <Pair>\r\n      <key>highlight</key>\r\n      <styleUrl>#multiTrack_h</styleUrl>\r\n    </Pair>\r\n";
      out += "  </StyleMap>\r\n";
    }
    out += highlight ? "  <Style id=\"multiTrack_h\">\r\n" : "  <Style id=\"multiTrack_n\">\r\n";
    out += "    <IconStyle>\r\n";
    if (highlight) out += "      <scale>1.2</scale>\r\n";
    out += "      <Icon>\r\n";
    out += std::string("        <href>") + kIcon + "</href>\r\n";
    out += "      </Icon>\r\n";
    out += "    </IconStyle>\r\n";
    out += "    <LineStyle>\r\n";
    // Alpha comes first: hex 99 is 153 of 255, a line about 60 percent opaque.
    out += "      <color>99ffac59</color>\r\n";
    out += highlight ? "      <width>8</width>\r\n" : "      <width>6</width>\r\n";
    out += "    </LineStyle>\r\n";
    out += "  </Style>\r\n";
  }
  out += "  <Placemark>\r\n";
  out += "    <name>Pilot</name>\r\n";
  out += "    <styleUrl>#multiTrack</styleUrl>\r\n";
  out += "    <gx:balloonVisibility>1</gx:balloonVisibility>\r\n";
  out += "    <gx:Track>\r\n";
  out += "      <altitudeMode>absolute</altitudeMode>\r\n";
  for (const auto& p : points) out += "      <when>" + IsoTimeText(p.time, timesAreUtc) + "</when>\r\n";
  for (const auto& p : points) {
    out += "      <gx:coord>";
    AppendFixed(out, SemicirclesToDegrees(p.longitude), 6);
    out += ' ';
    AppendFixed(out, SemicirclesToDegrees(p.latitude), 6);
    out += ' ';
    // Tenths of a metre become whole metres, cut towards zero: 1239 gives 123 and -5 gives 0.
    AppendInt(out, p.altitude / 10);
    out += "</gx:coord>\r\n";
  }
  out += "    </gx:Track>\r\n  </Placemark>\r\n</Document>\r\n</kml>\r\n";
  return out;
}

// The size check also guards the later use of the first point, whose time goes to the file dialog.
// The text is built before the user is asked for a name, so a memory failure shows up before the
// dialog.
int SaveTrackAnimation(Ui& ui, Settings& settings, const std::vector<TrackPoint>& selected, bool timesAreUtc) {
  constexpr const char* kCaption = "Save track animation file";
  if (selected.size() < 2) {
    ui.ShowError("Less than 2 positions selected", kCaption);
    return -1;
  }
  std::string text;
  try {
    text = BuildTrackAnimationText(selected, timesAreUtc);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kCaption);
    return -1;
  }
  const auto path = AskKmlSavePath(ui, settings, "Save kml animation track", "GoogleEarth files",
                                   selected.front().time);
  if (!path) return -1;
  // Trying to create the file is itself the test for an existing one. Only a clear yes leads to
  // replacing it; any other answer leaves the old file as it was and returns -1.
  int err = WriteFileNew(*path, text);
  if (err == EEXIST) {
    if (ui.AskYesNo("File already exists, delete ?", kCaption, kIdNo) != kIdYes) return -1;
    err = WriteFileReplacing(*path, text);
  }
  if (err != 0) {
    ui.ShowError(IsFileCreationError(err) ? "Could not create file" : "File write error", kCaption);
    return -1;
  }
  ui.SetStatusLine(*path + " written");
  return 0;
}

}  // namespace kx
