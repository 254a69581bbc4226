/*
 * Plays a receiver that speaks in "$" sentences with checksums. OnReceive cuts the byte stream
 * into sentences, OnSentence checks each one, acknowledges it when handshaking is on, and answers
 * the request or stores the waypoint. Replies are built as plain bodies by the free functions, and
 * SendSentences adds the framing and any wanted checksum fault. Uploaded waypoints are kept under
 * the mutex, apart from the unit's own list, so a later waypoint request does not send them back.
 */
#include "sim/magellan_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim/flytec_files.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

constexpr std::size_t kLineMax = 200;

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = s.find(',', at);
    // An empty field gives an empty string and a text without commas gives one field, so positions
    // in the result match those in the sentence.
    out.emplace_back(s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) return out;
    at = comma + 1;
  }
}

// "DDMM.mmm,N" and the like.
std::string Coordinate(double degrees, int digits, char positive, char negative) {
  // Zero degrees takes the positive letter.
  return FormatMinutes(degrees, digits) + "," + (degrees < 0 ? negative : positive);
}

// Reads degrees and minutes run together: "4634.641" gives 46 + 34.641 / 60 = 46.57735. A sign is
// refused because the hemisphere carries it, and a single letter other than the negative one
// counts as positive.
std::optional<double> Degrees(const std::string& text, const std::string& hemisphere, char negative) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The empty text needs its own test, because strtod then also stops at the end of the string.
  if (text.empty() || *end != '\0' || v < 0) return std::nullopt;
  const double degrees = std::floor(v / 100) + std::fmod(v, 100) / 60.0;
  if (hemisphere.size() != 1) return std::nullopt;
  return hemisphere[0] == negative ? -degrees : degrees;
}

std::string TrackBody(const GarminFix& f) {
  const std::time_t t = static_cast<std::time_t>(f.time);
  std::tm tm{};
  // The time and date fields are in UTC.
  gmtime_r(&t, &tm);
  char tail[64];
  // The receivers keep no altitude below the sea's.
  const long altitude = std::lround(std::max(0.0, f.altitude));
  // An altitude of 570 is written as 00570. tm_year counts from 1900, so 124 becomes 24.
  std::snprintf(tail, sizeof tail, ",%05ld,M,%02d%02d%02d.00,A,,%02d%02d%02d", altitude, tm.tm_hour, tm.tm_min,
                tm.tm_sec, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return "PMGNTRK," + Coordinate(f.latitude, 2, 'N', 'S') + "," + Coordinate(f.longitude, 3, 'E', 'W') + tail;
}

}  // namespace

std::vector<std::string> MagellanTrackSentences(const MagellanUnit& unit) {
  std::vector<std::string> out;
  for (const GarminTrackLog& track : unit.tracks) {
    for (const GarminFix& f : track.fixes) out.push_back(TrackBody(f));
  }
  // The end command closes the list even when there are no fixes, so the host is not left waiting.
  out.emplace_back("PMGNCMD,END");
  return out;
}

std::string MagellanWaypointBody(const SimWaypoint& w) {
  char altitude[16];
  // At least four digits: 570 becomes 0570, and anything below zero becomes 0000.
  std::snprintf(altitude, sizeof altitude, "%04d", std::max(0, w.altitude));
  return "PMGNWPL," + Coordinate(w.latitude, 2, 'N', 'S') + "," + Coordinate(w.longitude, 3, 'E', 'W') + "," +
         altitude + ",M," + w.id + "," + w.name + ",a";
}

std::vector<std::string> MagellanWaypointSentences(const MagellanUnit& unit) {
  std::vector<std::string> out;
  for (const SimWaypoint& w : unit.waypoints) out.push_back(MagellanWaypointBody(w));
  // Identity waypoints follow the ordinary ones but come before the end command.
  if (unit.compId) out.push_back(MagellanWaypointBody(GarminIdentityWaypoint("COMPID", *unit.compId)));
  if (unit.civlId) out.push_back(MagellanWaypointBody(GarminIdentityWaypoint("CIVLID", *unit.civlId)));
  out.emplace_back("PMGNCMD,END");
  return out;
}

std::optional<SimWaypoint> ParseMagellanWaypoint(std::string_view body) {
  const std::vector<std::string> f = Split(body);
  // The first eight fields must be there; the comment in the ninth may be missing and the name
  // then stays empty.
  if (f.size() < 8 || f[0] != "PMGNWPL") return std::nullopt;
  const auto lat = Degrees(f[1], f[2], 'S');
  const auto lon = Degrees(f[3], f[4], 'W');
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  char* end = nullptr;
  const long altitude = std::strtol(f[5].c_str(), &end, 10);
  if (f[5].empty() || *end != '\0') return std::nullopt;
  SimWaypoint w;
  w.latitude = *lat;
  w.longitude = *lon;
  // Feet are turned into metres and rounded: 1000 with "F" gives 305.
  w.altitude = static_cast<int>(f[6] == "F" ? std::lround(altitude * 0.3048) : altitude);
  if (f[6] != "F" && f[6] != "M") return std::nullopt;
  w.id = f[7];
  if (f.size() > 8) w.name = f[8];
  return w;
}

std::vector<SimWaypoint> MagellanProtocol::ReceivedWaypoints() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// A new session goes back to the handshake mode set at the start, whatever the last host switched
// it to. Received waypoints are kept.
void MagellanProtocol::OnNewSession() {
  handshake_ = unit_.handshake;
  line_.clear();
  inLine_ = false;
}

// A sentence may arrive in pieces, so line_ and inLine_ carry the state from one call to the next.
void MagellanProtocol::OnReceive(Link& link, std::string_view bytes, bool /*afterXon*/) {
  for (char c : bytes) {
    if (c == '$') {
      // A "$" always starts afresh: the unfinished sentence is reported and dropped, and the new
      // one is read normally.
      if (inLine_) link.Error("a sentence broken off by a new \"$\": " + line_);
      line_.assign(1, c);
      inLine_ = true;
    } else if (!inLine_) {
      // Line ends between sentences pass without an error.
      if (c != '\r' && c != '\n') link.Error("a byte outside a sentence: " + Hex2(static_cast<unsigned char>(c)));
    } else if (c == '\n') {
      inLine_ = false;
      if (line_.empty() || line_.back() != '\r') {
        link.Error("a sentence without CR before its LF: " + line_);
        continue;
      }
      line_.pop_back();
      // line_ now holds the sentence from its "$" on, without CR LF.
      OnSentence(link, line_);
    } else if (line_.size() < kLineMax) {
      // Characters beyond the limit are dropped. The CR of an overlong sentence is then normally
      // lost too, so it is reported as lacking one and never acted on.
      line_.push_back(c);
    }
  }
}

void MagellanProtocol::SendSentences(Link& link, const std::vector<std::string>& bodies, Traffic traffic) {
  std::string out;
  for (const std::string& body : bodies) {
    // Asked once for each sentence, so one sentence in the middle of a transfer can be spoiled.
    const bool spoil = link.NextFrameChecksumBad();
    // XOR with a value other than zero always changes the checksum, so a spoiled sentence cannot
    // match by chance.
    out += FrameSentence(body, spoil ? std::optional<std::uint8_t>(SentenceChecksum(body) ^ 0x5A) : std::nullopt);
  }
  link.Send(out, traffic);
}

void MagellanProtocol::OnSentence(Link& link, const std::string& line) {
  const auto sentence = ParseReceived(line);
  if (!sentence) {
    link.Error("a sentence without a checksum: " + line);
    return;
  }
  link.Request(sentence->body);
  // The request is passed to the link before this test, but a sentence with a wrong checksum gets
  // neither an acknowledgement nor a reply.
  if (!sentence->matches) {
    link.Error("a wrong checksum " + Hex2(sentence->carried) + " (should be " +
               Hex2(SentenceChecksum(sentence->body)) + "): " + line);
    return;
  }
  const std::string& body = sentence->body;
  if (body.rfind("PMGNCSM,", 0) == 0) return;  // the host's handshake
  // The host turns handshaking off and on; the switch itself is answered
  // in the mode it leaves.
  const bool answer = handshake_;
  if (body == "PMGNCMD,HANDOFF") handshake_ = false;
  if (body == "PMGNCMD,HANDON") handshake_ = true;
  // The acknowledgement repeats the checksum received and leaves before the reply itself.
  if (answer) link.Send(FrameSentence("PMGNCSM," + Hex2(sentence->carried)));
  if (body == "PMGNCMD,VERSION") {
    link.SendNoiseOnce("$*\r\n");
    SendSentences(link, {"PMGNVER," + std::to_string(unit_.product) + "," + unit_.version + "," + unit_.name},
                  Traffic::kReply);
  } else if (body == "PMGNCMD,TRACK,2" || body == "PMGNCMD,TRACK") {
    SendSentences(link, MagellanTrackSentences(unit_), Traffic::kTrack);
  } else if (body == "PMGNCMD,WAYPOINT") {
    SendSentences(link, MagellanWaypointSentences(unit_), Traffic::kReply);
  } else if (body == "PMGNCMD,STOP") {
    // SendSentences hands a whole transfer to the link in one piece, so there is nothing to break
    // off here.
    link.Note("transfer stopped by the host");
  } else if (body.rfind("PMGNWPL,", 0) == 0) {
    const auto w = ParseMagellanWaypoint(body);
    if (!w) {
      link.Error("a waypoint the receiver cannot read: " + line);
      return;
    }
    std::vector<SimWaypoint> all;
    {
      std::lock_guard lock(mutex_);
      // Each upload is appended, so sending the same waypoint twice stores it twice.
      received_.push_back(*w);
      // The copy lets the file be written after the lock is released.
      all = received_;
    }
    // Not every host ends an upload with the end command, so the file
    // follows every waypoint.
    if (unit_.receivedPath.empty()) return;
    try {
      // The file gets the whole list each time, not just the new waypoint.
      ReplaceFile(unit_.receivedPath, GarminReceivedGpx(all, {}));
    } catch (const SimError& e) {
      // A failed write is only reported; the waypoint stays in memory and goes out with the next
      // successful write.
      link.Error(std::string("the received waypoints were not written: ") + e.what());
    }
  } else if (body == "PMGNCMD,END" || body == "PMGNCMD,HANDON" || body == "PMGNCMD,HANDOFF") {
    // The end of an upload, and the host's handshake switch.
  } else {
    link.Note("a sentence the receiver does not know: " + body);
  }
}

}  // namespace kx::sim
