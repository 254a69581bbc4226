/*
 * Plays an instrument that answers "$"-framed text requests over a Link. The constructor turns
 * recordings into tracks and fills the waypoint and airspace memory. OnReceive then gathers bytes
 * into one sentence at a time, and OnSentence checks it, picks a branch by its first field and
 * sends the reply through the same Link. Uploads are kept for other threads under mutex_, and also
 * in run lists that a product request empties and the received files are written from.
 */
#include "sim/flytec_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/flytec_files.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

// Requests whose whole text is fixed; the program sends them exactly as
// written, so they are accepted as written even if a checksum were off.
constexpr std::string_view kLiteralRequests[] = {
    "$PBRSNP,*21", "$PBRTL,*74", "$PBRIGC,*21", "$PBRWPS,*38", "$PBRCTR,*29",
};

// The requests the program starts with an XON byte.
constexpr std::string_view kXonRequests[] = {"PBRSNP", "PBRTL", "PBRTR", "PBRIGC", "PBRWPS", "PBRCTR"};

// Gives at least one field, even for an empty body, so callers may read element 0. A trailing
// comma yields an empty last field: "PBRTL," becomes "PBRTL" and "".
std::vector<std::string> SplitCommas(std::string_view body) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = body.find(',', begin);
    out.emplace_back(body.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return out;
}

std::string StripBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Nine digits at most, so the value fits even a 32-bit unsigned long. After a failure v may hold
// part of the number and must not be used.
bool ParseUnsigned(std::string_view s, unsigned long& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// "DDMM.mmm" (or "DDDMM.mmm") as degrees.
std::optional<double> ParseMinutes(std::string_view s, std::size_t degreeDigits) {
  const std::size_t dot = s.find('.');
  // A missing dot gives npos and fails here too. At least one digit must follow the dot.
  if (dot != degreeDigits + 2 || s.size() < dot + 2) return std::nullopt;
  unsigned long deg = 0, min = 0, frac = 0;
  if (!ParseUnsigned(s.substr(0, degreeDigits), deg) || !ParseUnsigned(s.substr(degreeDigits, 2), min) ||
      !ParseUnsigned(s.substr(dot + 1), frac)) {
    return std::nullopt;
  }
  // The digits after the dot are scaled by how many there are: "4730.500" gives 500 / 1000 = 0.5,
  // so the result is 47 + 30.5 / 60, about 47.508 degrees.
  const double fraction = frac / std::pow(10.0, static_cast<double>(s.size() - dot - 1));
  return deg + (min + fraction) / 60.0;
}

// A number spelled as coordinates: the last three digits are the latitude's
// degrees, minutes and seconds, the ones before them the longitude's.
SimWaypoint IdentityWaypoint(std::string id, std::string name, int number) {
  const auto n = static_cast<unsigned>(number);
  SimWaypoint w;
  w.id = std::move(id);
  w.name = std::move(name);
  // For 1234567 the latitude takes 5, 6 and 7 as degrees, minutes and seconds. The longitude takes
  // 12, 3 and 4, its degrees being whatever stands before the last five digits.
  w.latitude = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  w.longitude = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
  return w;
}

std::string DefaultLoggerId(std::string_view serial) {
  std::string alnum;
  for (char c : serial) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) alnum.push_back(c);
  }
  // Serial "1234567" gives "567". With fewer than three usable characters zeros go in front, so
  // "A-7" gives "0A7" and an empty serial "000".
  if (alnum.size() >= 3) return Upper(alnum.substr(alnum.size() - 3));
  return std::string(3 - alnum.size(), '0') + Upper(alnum);
}

std::string TrackListBody(const FlytecTrack& t, std::size_t count, std::size_t index) {
  char buf[96];
  // Start and duration are in seconds: 45296 is written as 12:34:56. The index counts from 0, as
  // the slots do.
  std::snprintf(buf, sizeof buf, "PBRTL,%zu,%zu,%02d.%02d.%02d,%02u:%02u:%02u,%02u:%02u:%02u", count, index,
                t.day, t.month, t.year, t.start / 3600, t.start / 60 % 60, t.start % 60, t.duration / 3600,
                t.duration / 60 % 60, t.duration % 60);
  return buf;
}

std::string WaypointBody(const SimWaypoint& w) {
  char alt[16];
  // The clamp keeps the text to five characters at most. Shorter values are filled with zeros, so
  // 35 becomes "0035".
  std::snprintf(alt, sizeof alt, "%04d", std::clamp(w.altitude, -9999, 99999));
  return "PBRWPS," + FormatMinutes(w.latitude, 2) + "," + (w.latitude < 0 ? "S" : "N") + "," +
         FormatMinutes(w.longitude, 3) + "," + (w.longitude < 0 ? "W" : "E") + "," + Pad(w.id, 6) + "," +
         Pad(w.name, 17) + "," + alt;
}

}  // namespace

// Firmware is compared as text, character by character, and must be greater than the limit: "1.14"
// passes for a COMPETINO, "1.13" does not. Names match whatever their case or outer blanks, and an
// unknown product has no track list.
bool ModelHasTrackList(std::string_view product, std::string_view firmware) {
  const std::string name = Upper(StripBlanks(product));
  const std::string version = StripBlanks(firmware);
  if (name == "COMPETINO" || name == "5020") return version > std::string("1.13");
  if (name == "COMPEO" || name == "5030" || name == "GALILEO") return version > std::string("2.19");
  return name == "COMPEO+" || name == "6030" || name == "COMPETINO+" || name == "6020";
}

FlytecProtocol::FlytecProtocol(FlytecInstrument instrument) : instrument_(std::move(instrument)) {
  FlytecInstrument& c = instrument_;
  // Must be settled before the loop below, because each conversion is handed c.present.
  c.present.loggerId = c.loggerId.empty() ? DefaultLoggerId(c.serial) : c.loggerId;
  for (const Recording& r : c.recordings) tracks_.push_back(PresentAsFlytec(r.name, r.igcText, c.present));
  if (tracks_.size() > 100) throw SimError("at most 100 tracks: slot numbers have two digits");
  switch (c.trackList) {
    case FlytecInstrument::TrackList::kAuto:
      hasTrackList_ = ModelHasTrackList(c.product, c.firmware);
      break;
    case FlytecInstrument::TrackList::kYes:
      hasTrackList_ = true;
      break;
    case FlytecInstrument::TrackList::kNo:
      hasTrackList_ = false;
      break;
  }
  memory_ = c.waypoints;
  // The grouping by airspace is dropped here, since the list reply sends one sentence after
  // another.
  for (const auto& a : c.airspaces) stored_.insert(stored_.end(), a.begin(), a.end());
  if (c.compId) {
    // The upper limit keeps the longitude below 180 degrees: 17999999 gives 179 degrees, 9 minutes
    // and 9 seconds.
    if (*c.compId < 0 || *c.compId >= 18000000) throw SimError("--compid must be 0 to 17999999");
    memory_.push_back(IdentityWaypoint("COMPID", "COMPID " + std::to_string(*c.compId), *c.compId));
  }
  if (c.civlId) {
    if (*c.civlId < 0 || *c.civlId >= 18000000) throw SimError("--civlid must be 0 to 17999999");
    memory_.push_back(IdentityWaypoint("CIVLID", "CIVLID " + std::to_string(*c.civlId), *c.civlId));
  }
  if (c.dashId) {
    // With five digits and the leading "-" the text is at most six characters, which is all that
    // Pad leaves of an id.
    if (*c.dashId < 0 || *c.dashId > 99999) throw SimError("--dashid must be 0 to 99999");
    const std::string text = "-" + std::to_string(*c.dashId);
    memory_.push_back(SimWaypoint{text, text, 0.0, 0.0, 0});
  }
}

std::string FlytecProtocol::ProductBody() const {
  const FlytecInstrument& c = instrument_;
  return "PBRSNP," + c.product + "," + c.pilot + "," + c.serial + "," + c.firmware;
}

std::string FlytecProtocol::ProductSentence() const { return FrameSentence(ProductBody()); }

std::string FlytecProtocol::TrackListText() const {
  std::string s;
  for (std::size_t i = 0; i < tracks_.size(); ++i) s += FrameSentence(TrackListBody(tracks_[i], tracks_.size(), i));
  return s;
}

std::string FlytecProtocol::WaypointText() const {
  // Uploads append to memory_ on the wire's thread. The track list needs no lock, as tracks_ is
  // filled only in the constructor.
  std::lock_guard lock(mutex_);
  std::string s;
  for (const SimWaypoint& w : memory_) s += FrameSentence(WaypointBody(w));
  return s;
}

std::vector<SimWaypoint> FlytecProtocol::UploadedWaypoints() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}
std::vector<std::string> FlytecProtocol::UploadedAirspaceSentences() const {
  std::lock_guard lock(mutex_);
  return airspace_;
}

// Drops a half-received sentence so that it cannot join the next session's bytes. Its text may
// stay, because the next "$" overwrites it; memory and uploads are kept.
void FlytecProtocol::OnNewSession() { inSentence_ = false; }

void FlytecProtocol::SendSentence(Link& link, std::string_view body, Traffic traffic) {
  std::optional<std::uint8_t> checksum;
  // One more than the right checksum is wrong in every case, even when 0xFF wraps to 0x00.
  if (link.NextFrameChecksumBad()) checksum = static_cast<std::uint8_t>(SentenceChecksum(body) + 1);
  link.Send(FrameSentence(body, checksum), traffic);
}

void FlytecProtocol::WriteReceived(Link& link, const std::string& name, const std::string& text) {
  if (instrument_.receivedDir.empty()) return;
  try {
    ReplaceFile(instrument_.receivedDir + "/" + name, text);
  } catch (const SimError& e) {
    // Not the program's fault, but a test must not miss it.
    link.Error(std::string("--received: ") + e.what());
  }
}

// Sentence state lives in members, so a sentence may arrive split over several calls. runAfterXon
// speaks for the first byte of the run only, so a later "$" in the same run counts as sent without
// XON.
void FlytecProtocol::OnReceive(Link& link, std::string_view bytes, bool runAfterXon) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const bool afterXon = i == 0 && runAfterXon;
    if (inSentence_) {
      if (b == '\n') {
        inSentence_ = false;
        std::string line = sentence_;
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        } else {
          link.Error("sentence ends without CR before LF: " + line);
        }
        OnSentence(link, line, sentenceAfterXon_);
      } else if (b == '$') {
        // The new "$" starts a fresh sentence, so one lost line end costs one request and not the
        // next as well.
        link.Error("sentence cut short by a new \"$\": " + sentence_);
        sentence_ = "$";
        sentenceAfterXon_ = afterXon;
      } else {
        sentence_.push_back(static_cast<char>(b));
        // Bounds the buffer when no line end comes. What follows of the dropped sentence is then
        // reported byte by byte until the next "$".
        if (sentence_.size() > 200) {
          link.Error("over-long sentence: " + sentence_.substr(0, 40) + "...");
          inSentence_ = false;
        }
      }
    } else if (b == '$') {
      inSentence_ = true;
      sentence_ = "$";
      sentenceAfterXon_ = afterXon;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "unexpected byte 0x%02X between sentences", b);
      link.Error(text);
    }
  }
}

void FlytecProtocol::OnSentence(Link& link, const std::string& line, bool afterXon) {
  // Recorded before the checks, so refused sentences show up among the requests too.
  link.Request(line);
  const auto received = ParseReceived(line);
  if (!received) {
    link.Error("malformed sentence: " + line);
    return;
  }
  // The fixed requests are compared with their checksum included, so only that exact spelling is
  // let through.
  if (!received->matches &&
      std::find(std::begin(kLiteralRequests), std::end(kLiteralRequests), line) == std::end(kLiteralRequests)) {
    link.Error("checksum mismatch in " + line + ": the bytes give " + Hex2(SentenceChecksum(received->body)));
    return;
  }
  const std::string& body = received->body;
  const std::vector<std::string> fields = SplitCommas(body);
  const std::string& address = fields[0];
  // A missing XON is reported but the request is still answered, unlike a bad checksum, which ends
  // it above.
  if (!afterXon && std::find(std::begin(kXonRequests), std::end(kXonRequests), address) != std::end(kXonRequests)) {
    link.Error("request without a leading XON: " + line);
  }
  // Requests without arguments still carry a comma, so "PBRTL," counts as bare and "PBRTL" does
  // not.
  const bool bare = fields.size() == 2 && fields[1].empty();

  if (address == "PBRSNP") {
    if (!bare) link.Error("unexpected fields in " + line);
    // Noise before the first product reply, free of what would frame a
    // sentence.
    link.SendNoiseOnce("$\r\n");
    SendSentence(link, ProductBody());
    // Every job starts here: what follows is a new upload.
    runWaypoints_.clear();
    runAirspaces_.clear();
  } else if (address == "PBRTL") {
    if (!bare) link.Error("unexpected fields in " + line);
    if (!hasTrackList_) {
      link.Error("track list request, but this model and firmware have no track list");
      return;
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) SendSentence(link, TrackListBody(tracks_[i], tracks_.size(), i));
  } else if (address == "PBRTR") {
    if (fields.size() != 2 || fields[1].size() != 2 || fields[1][0] < '0' || fields[1][1] < '0' ||
        fields[1][1] > '9') {
      link.Error("bad track request: " + line);
      return;
    }
    if (!hasTrackList_) {
      link.Error("track request by number, but this model and firmware have no track list");
      return;
    }
    const std::size_t slot = static_cast<std::size_t>(fields[1][0] - '0') * 10 + static_cast<std::size_t>(fields[1][1] - '0');
    // "07" asks for slot 7. A first character above '9' passes the test above but gives 100 or
    // more, and this check refuses it because there are at most 100 tracks.
    if (slot >= tracks_.size()) {
      link.Error("track request for slot " + std::to_string(slot) + ", which holds no track");
      return;
    }
    link.Send(tracks_[slot].text, Traffic::kTrack);
  } else if (address == "PBRIGC") {
    if (!bare) link.Error("unexpected fields in " + line);
    // Having no track is a valid state and so a note, not a protocol error. This request also
    // works on models without a track list.
    if (tracks_.empty()) {
      link.Note("no current track to send");
      return;
    }
    link.Send(tracks_[0].text, Traffic::kTrack);
  } else if (address == "PBRWPS") {
    if (!bare) link.Error("unexpected fields in " + line);
    for (const SimWaypoint& w : memory_) SendSentence(link, WaypointBody(w));
  } else if (address == "PBRWPR") {
    StoreUploadedWaypoint(link, body);
  } else if (address == "PBRCTR") {
    if (!bare) link.Error("unexpected fields in " + line);
    // The airspaces it took, in the order they came, in the list's own
    // sentence name.
    std::vector<std::string> list;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the lock is not held while sending.
      list = stored_;
    }
    // Cuts the seven characters of "PBRCTRW" and keeps the rest: "PBRCTRW,2,0,..." goes out as
    // "PBRCTR,2,0,...". Stored bodies must be at least that long, or substr throws.
    for (const std::string& b : list) SendSentence(link, "PBRCTR" + b.substr(7), Traffic::kAirspace);
    // Ends the list, and is the whole reply when no airspace is stored.
    SendSentence(link, "PBRANS,1", Traffic::kAirspace);
  } else if (address == "PBRCTRW") {
    unsigned long count = 0, number = 0;
    // Sentences are numbered from 0, so the last of 3 is number 2. A count of 0 is refused, as no
    // number lies below it.
    if (fields.size() < 3 || !ParseUnsigned(fields[1], count) || !ParseUnsigned(fields[2], number) ||
        number >= count) {
      link.Error("bad airspace sentence: " + line);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // airspace_ keeps each accepted sentence for good, while pending_ holds only those of the
      // airspace still arriving.
      airspace_.push_back(body);
      pending_.push_back(body);
    }
    if (number + 1 == count) {
      std::vector<std::string> one;
      {
        std::lock_guard lock(mutex_);
        // Any answer other than '1' keeps the airspace out of later lists. The swap empties
        // pending_ either way, so the next airspace starts clean.
        if (instrument_.uploadAnswer == '1') stored_.insert(stored_.end(), pending_.begin(), pending_.end());
        one.swap(pending_);
      }
      runAirspaces_.push_back(std::move(one));
      // The file is replaced whole, so the text is built anew from this run's airspaces, whatever
      // the answer to them was. One that cannot be rebuilt is reported and left out.
      std::vector<SimAirspace> received;
      for (const auto& bodies : runAirspaces_) {
        SimAirspace a;
        if (AirspaceFromSentences(bodies, a)) {
          received.push_back(std::move(a));
        } else {
          link.Error("the sentences of an uploaded airspace make no airspace: $" + bodies.front());
        }
      }
      WriteReceived(link, "airspace.txt", OpenAirText(received));
    }
    // Only the last sentence of an airspace is answered; the ones before it get no reply.
    if (number + 1 == count) SendSentence(link, std::string("PBRANS,") + instrument_.uploadAnswer);
  } else {
    link.Error("unknown sentence: " + line);
  }
}

void FlytecProtocol::StoreUploadedWaypoint(Link& link, const std::string& body) {
  const std::vector<std::string> f = SplitCommas(body);
  // The field count is tested before any indexing. With a wrong count both values stay empty, and
  // the condition below stops before it touches f[2].
  const auto lat = f.size() == 8 ? ParseMinutes(f[1], 2) : std::nullopt;
  const auto lon = f.size() == 8 ? ParseMinutes(f[3], 3) : std::nullopt;
  unsigned long alt = 0;
  if (!lat || !lon || (f[2] != "N" && f[2] != "S") || (f[4] != "E" && f[4] != "W") || f[6].size() != 17 ||
      f[7].size() != 4 || !ParseUnsigned(f[7], alt)) {
    link.Error("bad waypoint upload: $" + body);
    return;
  }
  SimWaypoint w;
  // Id and name are kept as received, with any padding blanks.
  w.id = f[5];
  w.name = f[6];
  w.latitude = f[2] == "S" ? -*lat : *lat;
  w.longitude = f[4] == "W" ? -*lon : *lon;
  w.altitude = static_cast<int>(alt);
  {
    std::lock_guard lock(mutex_);
    uploaded_.push_back(w);
    // Joins the memory so that a later waypoint request lists it too. The upload itself gets no
    // reply.
    memory_.push_back(w);
  }
  runWaypoints_.push_back(w);
  WriteReceived(link, "waypoints.gpx", GpxWaypointsText(runWaypoints_));
}

}  // namespace kx::sim
