/*
 * Answers the line commands of an IQ Basic: parameters, track list, single tracks, waypoint
 * listing and waypoint upload. OnReceive gathers bytes into lines and hands each to OnLine, except
 * the one after "ACT_32_00", which goes to OnUploadLine. The constructor prepares tracks_ and
 * memory_ once; uploads the instrument keeps join memory_ and so show up in later listings.
 * IqWaypointLineText and ParseIqUploadLine write and read the same fixed-width form, so a change
 * to one needs the other changed too.
 */
#include "sim/iqbasic_protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/flytec_files.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

constexpr std::size_t kNameWidth = 16;

// Value bytes least significant first, two upper-case digits each.
std::string HexValue(std::uint32_t v) {
  // The serial number 1137 is 0x471 and comes out as "71040000"; small values keep their zero
  // bytes.
  std::string s;
  for (int i = 0; i < 4; ++i) s += Hex2((v >> (8 * i)) & 0xFFu);
  return s;
}

// Hours do not wrap at a day: 3725 gives "01:02:05" and 90000 gives "25:00:00".
std::string Clock(std::uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// A number spelled as coordinates, as the instruments keep identities:
// the last three digits the latitude's degrees, minutes and seconds, the
// ones before them the longitude's.
SimWaypoint Identity(const std::string& name, int number) {
  const auto n = static_cast<unsigned>(number);
  SimWaypoint w;
  w.id = name.substr(0, 6);
  w.name = name;
  // For 1234567 the latitude is 5 degrees 6 minutes 7 seconds and the longitude 12 degrees 3
  // minutes 4 seconds. Minutes and seconds are one digit each, so different numbers give different
  // places.
  w.latitude = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  w.longitude = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
  return w;
}

std::string Coordinate(double degrees, bool latitude) {
  // Rounds to whole thousandths of a minute before splitting, so a carry moves into the degrees
  // and "60.000" is never printed. 46.557722 becomes 2793463, which splits into 46, 33 and 463: "N
  // 46'33.463".
  const long long v = std::llround(std::fabs(degrees) * 60000.0);
  char text[32];
  // Latitude has one more blank and one degree digit less, which keeps both fields 12 characters
  // wide.
  std::snprintf(text, sizeof text, latitude ? "%c  %02lld'%02lld.%03lld" : "%c %03lld'%02lld.%03lld",
                degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E'), v / 60000, v / 1000 % 60, v % 1000);
  return text;
}

// "H dd'mm.mmm" in degrees; false when it is not that.
bool ReadCoordinate(std::string_view s, char positive, char negative, double& out) {
  if (s.empty() || (s[0] != positive && s[0] != negative)) return false;
  std::string text(s.substr(1));
  const std::size_t apostrophe = text.find('\'');
  if (apostrophe == std::string::npos) return false;
  char* end = nullptr;
  const long degrees = std::strtol(text.c_str(), &end, 10);
  // strtol skips the leading blanks and must stop right at the apostrophe, so stray characters
  // after the degrees are refused.
  if (end != text.c_str() + apostrophe) return false;
  const double minutes = std::strtod(text.c_str() + apostrophe + 1, &end);
  if (*end != '\0' || minutes < 0 || minutes >= 60) return false;
  out = degrees + minutes / 60.0;
  // The sign comes last because the minutes add to the size of the angle: "S  10'30.000" is 10.5,
  // then -10.5.
  if (s[0] == negative) out = -out;
  return true;
}

}  // namespace

std::string IqWaypointLineText(const SimWaypoint& w) {
  std::string name = w.name.empty() ? w.id : w.name;
  // Pads a short name with blanks and cuts a long one, since the upload form asks for exactly this
  // width.
  name.resize(kNameWidth, ' ');
  char alt[16];
  std::snprintf(alt, sizeof alt, "%6d", w.altitude);
  return name.substr(0, kNameWidth) + ";" + Coordinate(w.latitude, true) + ";" + Coordinate(w.longitude, false) +
         ";" + alt + ";   400\r\n";
}

// Undoes IqWaypointLineText for a line without its CR LF. `out` is written after the last check,
// so a refused line leaves it untouched.
bool ParseIqUploadLine(std::string_view line, SimWaypoint& out) {
  std::vector<std::string> f;
  std::string rest(line);
  // Empty fields are kept, so five fields mean exactly four semicolons.
  for (std::size_t semi; (semi = rest.find(';')) != std::string::npos;) {
    f.push_back(rest.substr(0, semi));
    rest.erase(0, semi + 1);
  }
  f.push_back(rest);
  if (f.size() != 5 || f[0].size() != kNameWidth || f[4] != "   400" || f[3].size() != 6) return false;
  SimWaypoint w;
  std::string name = f[0];
  while (!name.empty() && name.back() == ' ') name.pop_back();
  w.name = name;
  // The id ends at the first blank or after six characters: "LZ north" gives "LZ", "Landing field"
  // gives "Landin". With no blank, find returns npos and the six applies.
  w.id = name.substr(0, std::min<std::size_t>(6, name.find(' ')));
  if (!ReadCoordinate(f[1], 'N', 'S', w.latitude) || !ReadCoordinate(f[2], 'E', 'W', w.longitude)) return false;
  char* end = nullptr;
  w.altitude = static_cast<int>(std::strtol(f[3].c_str(), &end, 10));
  if (*end != '\0') return false;
  out = w;
  return true;
}

IqBasicProtocol::IqBasicProtocol(IqBasicInstrument instrument) : instrument_(std::move(instrument)) {
  for (const Recording& r : instrument_.recordings) tracks_.push_back(PresentAsFlytec(r.name, r.igcText, instrument_.present));
  memory_ = instrument_.waypoints;
  // Cuts the names before the identities are added; the longest the options allow, "COMPID
  // 17999999", has 15 characters and fits.
  for (SimWaypoint& w : memory_) {
    if (w.name.size() > kNameWidth) w.name.resize(kNameWidth);
  }
  if (instrument_.compId) memory_.push_back(Identity("COMPID " + std::to_string(*instrument_.compId), *instrument_.compId));
  if (instrument_.civlId) memory_.push_back(Identity("CIVLID " + std::to_string(*instrument_.civlId), *instrument_.civlId));
}

// A reply set with --answer goes before the real value. Otherwise 0 is the serial number, 1 the
// device type and anything else the software version, as in "RPA_00_71040000".
std::string IqBasicProtocol::ParameterReply(int parameter) const {
  char key[16];
  std::snprintf(key, sizeof key, "RPA_%02d", parameter);
  const auto forced = instrument_.answers.find(key);
  if (forced != instrument_.answers.end()) return forced->second + "\r\n";
  const std::uint32_t value = parameter == 0 ? instrument_.serial
                              : parameter == 1 ? instrument_.deviceType
                                               : instrument_.software;
  return std::string(key) + "_" + HexValue(value) + "\r\n";
}

std::string IqBasicProtocol::TrackListText() const {
  std::string text;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const FlytecTrack& t = tracks_[i];
    char line[96];
    // Prints the whole track number, though a track request carries just its low byte.
    std::snprintf(line, sizeof line, "%u;%02d.%02d.%02d;%s;%zu;%s\r\n", TrackNumber(i), t.year, t.month, t.day,
                  Clock(t.start).c_str(), t.fixes, Clock(t.duration).c_str());
    text += line;
  }
  return text;
}

std::string IqBasicProtocol::WaypointText() const {
  std::string text;
  for (const SimWaypoint& w : memory_) text += IqWaypointLineText(w);
  return text + (memory_.empty() ? "No Data\r\n" : "Done\r\n");
}

std::vector<SimWaypoint> IqBasicProtocol::UploadedWaypoints() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}

// Drops a half-received line and a pending upload; waypoints and the noise flag carry over to the
// next session.
void IqBasicProtocol::OnNewSession() {
  line_.clear();
  expectUpload_ = false;
}

void IqBasicProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char c : bytes) {
    if (c != '\n') {
      line_.push_back(c);
      // Keeps input without a line feed from growing the buffer; what follows the cut is gathered
      // as a new line.
      if (line_.size() > 200) {
        link.Error("over-long line: " + line_.substr(0, 40) + "...");
        line_.clear();
      }
      continue;
    }
    std::string line = std::move(line_);
    line_.clear();
    // A line without CR is reported but still handled, as it stands.
    if (line.empty() || line.back() != '\r') {
      link.Error("line ends without CR before LF: " + line);
    } else {
      line.pop_back();
    }
    if (expectUpload_) {
      // Cleared before the call, so each "ACT_32_00" covers one line, even when that line is
      // refused.
      expectUpload_ = false;
      OnUploadLine(link, line);
    } else {
      OnLine(link, line);
    }
  }
}

void IqBasicProtocol::OnLine(Link& link, const std::string& line) {
  link.Request(line);
  if (line == "RPA_00" || line == "RPA_01" || line == "RPA_02") {
    if (!noiseDone_) {
      noiseDone_ = true;
      link.SendNoiseOnce("\r\n");
    }
    link.Send(ParameterReply(line[5] - '0'));
  } else if (line == "ACT_20_  ") {
    link.Send(TrackListText());
  } else if (line.rfind("ACT_21_", 0) == 0 && line.size() == 9) {
    const int wanted = std::strtol(line.substr(7).c_str(), nullptr, 16);
    // strtol is lenient, so the number is spelled again and compared: "0a" comes back as "0A" and
    // "G1" as "00", and both are refused.
    if (Hex2(static_cast<unsigned>(wanted)) != line.substr(7)) {
      link.Error("track request without two upper-case hexadecimal digits: " + line);
      return;
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      // With track 257 in the list, "01" finds it. Where two tracks share a low byte, the first
      // listed is sent.
      if ((TrackNumber(i) & 0xFFu) != static_cast<unsigned>(wanted)) continue;
      std::string text = tracks_[i].text;
      // The protocol has no checksum of its own: the G record is the
      // track's, and a bad-checksum fault spoils it.
      if (link.NextFrameChecksumBad()) {
        // Changes the character after the first 'G' that starts a line. Turning '0' into '1' and
        // anything else into '0' makes sure it differs.
        const std::size_t g = text.find("\nG");
        if (g != std::string::npos && g + 2 < text.size()) text[g + 2] = text[g + 2] == '0' ? '1' : '0';
      }
      link.Send(text, Traffic::kTrack);
      return;
    }
    link.Note("no track numbered " + line.substr(7) + ": nothing sent");
  } else if (line == "ACT_31_00") {
    link.Send(WaypointText());
  } else if (line == "ACT_32_00") {
    // Nothing is sent yet; the answer follows the waypoint line.
    expectUpload_ = true;
  } else {
    link.Error("unknown command: " + line);
  }
}

void IqBasicProtocol::OnUploadLine(Link& link, const std::string& line) {
  link.Request(line);
  SimWaypoint w;
  if (!ParseIqUploadLine(line, w)) {
    link.Error("waypoint upload line not in the instrument's form: " + line);
    link.Send("Format error\r\n");
    return;
  }
  std::vector<SimWaypoint> all;
  {
    // Guards uploaded_ against UploadedWaypoints on another thread. The copy lets the file be
    // written after the lock is released.
    std::lock_guard lock(mutex_);
    uploaded_.push_back(w);
    all = uploaded_;
  }
  // With any other answer the waypoint still counts as uploaded and goes to the file, but later
  // listings do not show it.
  if (instrument_.uploadAnswer == " Done") memory_.push_back(w);
  if (!instrument_.receivedFile.empty()) {
    try {
      ReplaceFile(instrument_.receivedFile, GpxWaypointsText(all));
    } catch (const SimError& e) {
      // A SimError from writing the file is just noted, so the upload still gets its answer.
      link.Note(e.what());
    }
  }
  link.Send(instrument_.uploadAnswer + "\r\n");
}

}  // namespace kx::sim
