/*
 * Plays the instrument's side of the serial conversation. The constructor encodes all recordings
 * into blocks once; after that OnReceive separates single reply bytes from text lines, and OnLine
 * checks each line and dispatches it by its first field. A track transfer is held in sending_ and
 * nextBlock_: the request sends the first block and each acknowledgement sends the next. Results
 * that other threads may read are guarded by mutex_, which is released before anything is sent on
 * the link.
 */
#include "sim/flymaster_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/flytec_files.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

// These values lie in the range 0xB0 to 0xBF, which OnReceive takes out of the stream before it
// assembles lines. A new reply byte has to stay in that range.
constexpr std::uint8_t kAck = 0xB1;
constexpr std::uint8_t kBadCheck = 0xB2;
constexpr std::uint8_t kCancel = 0xB3;
constexpr std::size_t kNameWidth = 16;

// Requests the program sends as fixed texts. The list request's "*72" is
// not the checksum of its body (that is 56), but it is what instruments in
// the field are sent and answer.
constexpr std::string_view kLiteralRequests[] = {"$PBRSNP,*21", "$PFMDNL,LST,*72", "$PFMWPL,*3c", "$PFMOFF*14"};

// Empty fields are kept and the result has at least one element, so OnLine may read f[0]
// unchecked. "PBRSNP," gives "PBRSNP" and an empty string.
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

// Looks only behind the last star. A checksum made of digits alone, such as "*21", has no case and
// passes both this test and its lower case twin.
bool HasUpperHexLetter(std::string_view line) {
  const std::size_t star = line.rfind('*');
  if (star == std::string_view::npos) return false;
  for (char c : line.substr(star + 1)) {
    if (c >= 'A' && c <= 'F') return true;
  }
  return false;
}
bool HasLowerHexLetter(std::string_view line) {
  const std::size_t star = line.rfind('*');
  if (star == std::string_view::npos) return false;
  for (char c : line.substr(star + 1)) {
    if (c >= 'a' && c <= 'f') return true;
  }
  return false;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// What the newer software echoes of a name.
std::string Normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out.push_back((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : ' ');
  }
  return out;
}

// "DDMM.mmm" or "DDDMM.mmm" as degrees.
std::optional<double> ParseMinutes(std::string_view s, std::size_t degreeDigits) {
  // Fixes the length and the place of the point first, so that the digit loop and the std::stoi
  // calls below work on known positions.
  if (s.size() != degreeDigits + 6 || s[degreeDigits + 2] != '.') return std::nullopt;
  double v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == degreeDigits + 2) continue;
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  }
  // With two degree digits, "4633.463" splits into 46, 33 and 463, which makes 46 + 33.463 / 60 =
  // 46.55772 degrees.
  const int deg = std::stoi(std::string(s.substr(0, degreeDigits)));
  const int min = std::stoi(std::string(s.substr(degreeDigits, 2)));
  const int frac = std::stoi(std::string(s.substr(degreeDigits + 3, 3)));
  if (min >= 60) return std::nullopt;
  v = deg + (min + frac / 1000.0) / 60.0;
  return v;
}

// Prints the magnitude only; WaypointBody carries the sign in the hemisphere letter.
std::string Decimal(double v, int places) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", places, std::fabs(v));
  return buf;
}

std::string WaypointBody(const FmWaypoint& w) {
  // Coordinates go out in decimal degrees, unlike the degrees and minutes of an upload, and an
  // altitude below zero is sent as 0. The demo launch becomes
  // "PFMWPL,46.55772,N,7.90252,E,1580,Launch".
  std::string body = "PFMWPL," + Decimal(w.w.latitude, 5) + "," + (w.w.latitude < 0 ? "S" : "N") + "," +
                     Decimal(w.w.longitude, 5) + "," + (w.w.longitude < 0 ? "W" : "E") + "," +
                     std::to_string(std::max(0, w.w.altitude)) + "," + w.w.name;
  if (w.airfield) body += ",1";
  return body;
}

// A number spelled as coordinates, as the identity waypoints carry it: the
// last three digits are the latitude's degrees, minutes and seconds, the
// ones before them the longitude's.
FmWaypoint IdentityWaypoint(const std::string& name, int number) {
  const auto n = static_cast<unsigned>(number);
  FmWaypoint w;
  w.w.name = name;
  // For 10203 the digits 2, 0, 3 give latitude 2 degrees 0 minutes 3 seconds, and the leading 1
  // and 0 give longitude 0 degrees 1 minute 0 seconds.
  w.w.latitude = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  w.w.longitude = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
  return w;
}

std::string GpxText(const std::vector<FmWaypoint>& waypoints) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"kestrix-sim\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (const FmWaypoint& w : waypoints) {
    char pos[80];
    std::snprintf(pos, sizeof pos, "  <wpt lat=\"%.6f\" lon=\"%.6f\">\n", w.w.latitude, w.w.longitude);
    s += pos;
    s += "    <ele>" + std::to_string(w.w.altitude) + "</ele>\n";
    s += "    <name>" + XmlEscape(w.w.name) + "</name>\n";
    if (w.airfield) s += "    <type>Airfield</type>\n";
    s += "  </wpt>\n";
  }
  s += "</gpx>\n";
  return s;
}

}  // namespace

FlymasterProtocol::FlymasterProtocol(FlymasterInstrument instrument) : instrument_(std::move(instrument)) {
  FlymasterInstrument& c = instrument_;
  unsigned long serial = 0;
  // Takes the leading digits only: "12A" gives 12 and "A12" gives 0. The product sentence still
  // shows the text unchanged.
  for (char ch : c.serial) {
    if (ch < '0' || ch > '9') break;
    serial = serial * 10 + static_cast<unsigned>(ch - '0');
  }
  for (const Recording& r : c.recordings) {
    FmTrack t = FmEncodeTrack(FmFixesOfIgc(r.igcText, r.name), r.name, c.firmwareMajor, c.firmwareMinor,
                              static_cast<std::uint32_t>(serial));
    // FmEncodeTrack puts the flight information first, so erasing the first block removes exactly
    // that. Tracks given as blocks are appended below as they are.
    if (!c.flightInfo) t.blocks.erase(t.blocks.begin());
    tracks_.push_back(std::move(t));
  }
  tracks_.insert(tracks_.end(), c.blockTracks.begin(), c.blockTracks.end());
  if (tracks_.size() > 255) throw SimError("at most 255 tracks");
  // Uploads are appended to this same list, so a later waypoint request returns them after the
  // configured and identity waypoints.
  memory_ = c.waypoints;
  if (c.compId) memory_.push_back(IdentityWaypoint("COMPID " + std::to_string(*c.compId), *c.compId));
  if (c.civlId) memory_.push_back(IdentityWaypoint("CIVLID " + std::to_string(*c.civlId), *c.civlId));
}

std::string FlymasterProtocol::ProductSentence() const {
  const FlymasterInstrument& c = instrument_;
  return FrameSentence("PBRSNP," + c.product + ",," + c.serial + "," + c.software);
}

std::string FlymasterProtocol::TrackListText() const {
  std::string s;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const FmTrack& t = tracks_[i];
    const FmDate d = FmDateOf(t.start);
    char body[96];
    const std::size_t count =
        instrument_.listCount ? static_cast<std::size_t>(*instrument_.listCount) : tracks_.size();
    // The index counts from 0 and the total is repeated on each line. A lone track starting at
    // noon on 2020-01-01 and lasting 60 seconds gives "PFMLST,1,0,01.01.20,12:00:00,00:01:00".
    std::snprintf(body, sizeof body, "PFMLST,%zu,%zu,%02d.%02d.%02d,%02d:%02d:%02d,%02u:%02u:%02u", count, i,
                  d.day, d.month, d.year % 100, d.hour, d.minute, d.second, t.duration / 3600, t.duration / 60 % 60,
                  t.duration % 60);
    s += FrameSentence(body);
  }
  return s;
}

std::string FlymasterProtocol::WaypointText() const {
  // The lock is needed because uploads extend memory_ while the instrument is being played.
  std::lock_guard lock(mutex_);
  std::string s;
  for (const FmWaypoint& w : memory_) s += FrameSentence(WaypointBody(w));
  return s;
}

std::vector<FmWaypoint> FlymasterProtocol::UploadedWaypoints() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}
std::vector<std::string> FlymasterProtocol::SettingsReceived() const {
  std::lock_guard lock(mutex_);
  return settings_;
}
bool FlymasterProtocol::PoweredOff() const {
  std::lock_guard lock(mutex_);
  return poweredOff_;
}
std::string FlymasterProtocol::ReplyBytes() const {
  std::lock_guard lock(mutex_);
  return replyBytes_;
}

// Drops a half-received line and an unfinished transfer. Waypoints, settings and the power-off
// mark outlive the session.
void FlymasterProtocol::OnNewSession() {
  inLine_ = false;
  line_.clear();
  sending_.reset();
}

void FlymasterProtocol::SendSentence(Link& link, std::string_view body) {
  std::optional<std::uint8_t> checksum;
  // Adding one always gives a wrong checksum, even when 255 wraps to 0. The link is asked once per
  // sentence, because it counts frames to find the one to spoil.
  if (link.NextFrameChecksumBad()) checksum = static_cast<std::uint8_t>(SentenceChecksum(body) + 1);
  link.Send(FrameSentence(body, checksum));
}

void FlymasterProtocol::SendNextBlock(Link& link) {
  const FmTrack& t = tracks_[*sending_];
  // Reached only by a track whose blocks lack an end marker, which can be given through
  // blockTracks. The transfer then ends without a further byte.
  if (nextBlock_ >= t.blocks.size()) {
    sending_.reset();
    return;
  }
  std::string block = t.blocks[nextBlock_++];
  // The length identifies the end marker: FmBlock output has at least four bytes, for the doubled
  // type, the length and the check.
  const bool end = block.size() == 2;
  // The end marker has no check byte to spoil, so it is not counted as a frame. The change is made
  // to a copy, and a repeated request gets the intact block.
  if (!end && link.NextFrameChecksumBad()) block.back() = static_cast<char>(block.back() ^ 0x5A);
  link.Send(block, Traffic::kTrack);
  if (end) sending_.reset();  // no answer is due to the end of the track
}

void FlymasterProtocol::OnReplyByte(Link& link, std::uint8_t byte) {
  {
    // Recorded before the byte is judged, so ReplyBytes also shows unknown bytes and those sent
    // with no transfer running.
    std::lock_guard lock(mutex_);
    replyBytes_.push_back(static_cast<char>(byte));
  }
  if (!sending_) {
    // A cancel may cross with the end of a track, so it is accepted when idle, while any other
    // reply byte is an error.
    if (byte != kCancel) link.Error("reply byte " + Hex2(byte) + " with no block outstanding");
    return;
  }
  switch (byte) {
    case kAck:
      SendNextBlock(link);
      return;
    // A reported bad check ends the transfer instead of repeating the block; the program has to
    // request the track again.
    case kBadCheck:
    case kCancel:
      link.Note(std::string("transfer ended by the program with ") + Hex2(byte));
      sending_.reset();
      return;
    default:
      // The transfer stays open here, so an acknowledgement after the unknown byte still brings
      // the next block.
      link.Error("unknown reply byte " + Hex2(byte));
  }
}

void FlymasterProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    // Taken out first, whatever the line state, so a reply byte arriving in the middle of a
    // request does not disturb the text around it. Since line_ and inLine_ persist between calls,
    // a request may also arrive in several pieces.
    if (b >= 0xB0 && b <= 0xBF) {
      OnReplyByte(link, b);
      continue;
    }
    if (ch == '$') {
      // The unfinished text is reported and dropped, and the new dollar sign starts afresh.
      if (inLine_) link.Error("request cut short: " + line_);
      inLine_ = true;
      line_ = "$";
      continue;
    }
    if (!inLine_) {
      if (ch != '\r' && ch != '\n') link.Error("byte " + Hex2(b) + " outside a request");
      continue;
    }
    if (ch == '\r') continue;
    if (ch == '\n') {
      // Cleared before the line is handled. OnLine receives line_ by reference, so nothing it
      // calls may change that string.
      inLine_ = false;
      OnLine(link, line_);
      continue;
    }
    line_.push_back(ch);
    // The limit includes the dollar sign. What follows of an overlong request is reported byte by
    // byte as outside a request, until a line end or a new dollar sign.
    if (line_.size() > 200) {
      link.Error("request too long");
      inLine_ = false;
    }
  }
}

void FlymasterProtocol::OnLine(Link& link, const std::string& line) {
  link.Request(line);
  const bool literal = std::find(std::begin(kLiteralRequests), std::end(kLiteralRequests), line) !=
                       std::end(kLiteralRequests);
  const std::optional<ReceivedSentence> r = ParseReceived(line);
  if (!r) {
    link.Error("not a sentence: " + line);
    return;
  }
  // A fixed request is excused from the checksum only when the whole line matches one of the
  // listed texts.
  if (!r->matches && !literal) {
    link.Error("bad checksum: " + line);
    return;
  }
  const std::vector<std::string> f = SplitCommas(r->body);
  const std::string& id = f[0];
  if (id == "PBRSNP") {
    {
      std::lock_guard lock(mutex_);
      // A product request begins a new run for the received file; uploaded_ keeps the waypoints of
      // all runs.
      runUploads_.clear();
    }
    link.SendNoiseOnce("$");
    // Strips the dollar sign and the checksum again, so that SendSentence can frame the body
    // itself and spoil the checksum when asked.
    SendSentence(link, ProductSentence().substr(1, ProductSentence().find('*') - 1));
    return;
  }
  if (id == "PFMOFF") {
    std::lock_guard lock(mutex_);
    poweredOff_ = true;
    return;
  }
  // Has to come before the general PFMDNL case, which would refuse "LST" as a malformed start
  // time.
  if (id == "PFMDNL" && f.size() >= 2 && f[1] == "LST") {
    const std::string all = TrackListText();
    std::size_t pos = 0;
    while (pos < all.size()) {
      const std::size_t end = all.find("\r\n", pos);
      const std::string sentence = all.substr(pos, end - pos);
      // Each line is sent as its own frame, so the bad checksum setting can hit a single one of
      // them.
      SendSentence(link, sentence.substr(1, sentence.find('*') - 1));
      pos = end + 2;
    }
    return;
  }
  if (id == "PFMDNL") {
    if (HasUpperHexLetter(line)) link.Error("track request checksum not in lower case: " + line);
    // A valid body is "PFMDNL,200101120000,": the start as year, month, day, hour, minute and
    // second in two digits each, then an empty third field from the closing comma.
    if (f.size() != 3 || f[1].size() != 12 || !f[2].empty()) {
      link.Error("bad track request: " + line);
      return;
    }
    bool ok = true;
    int v[6];
    for (int i = 0; i < 6; ++i) {
      const std::string two = f[1].substr(static_cast<std::size_t>(i) * 2, 2);
      if (two[0] < '0' || two[0] > '9' || two[1] < '0' || two[1] > '9') ok = false;
      v[i] = ok ? std::stoi(two) : 0;
    }
    if (!ok) {
      link.Error("bad track request time: " + line);
      return;
    }
    const std::uint32_t start =
        FmSecondsOf(2000 + v[0], v[1], v[2], static_cast<std::uint32_t>(v[3] * 3600 + v[4] * 60 + v[5]));
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      // The start must match to the second, and the first track with it wins. A request during a
      // transfer replaces the one under way.
      if (tracks_[i].start == start) {
        sending_ = i;
        nextBlock_ = 0;
        SendNextBlock(link);
        return;
      }
    }
    link.Error("no track starts at " + f[1]);
    return;
  }
  if (id == "PFMWPL") {
    // Copied so that the lock is not held while the sentences go out.
    std::vector<FmWaypoint> all;
    {
      std::lock_guard lock(mutex_);
      all = memory_;
    }
    for (const FmWaypoint& w : all) SendSentence(link, WaypointBody(w));
    return;
  }
  if (id == "PFMWPR") {
    if (HasLowerHexLetter(line)) link.Error("waypoint checksum not in upper case: " + line);
    StoreUpload(link, r->body);
    return;
  }
  if (id == "PFMPLT" || id == "PFMALT" || id == "PFMIDS") {
    if (HasUpperHexLetter(line)) link.Error("settings checksum not in lower case: " + line);
    const bool b1 = instrument_.product == "B1NAV";
    // PFMIDS belongs to the B1NAV and the other two to the remaining models. A mismatch is
    // reported, but the sentence is still stored.
    if ((id == "PFMIDS") != b1) link.Error(id + " sent to a " + instrument_.product);
    {
      std::lock_guard lock(mutex_);
      settings_.push_back(r->body);
    }
    WriteReceived(link);
    return;
  }
  link.Error("unknown request: " + line);
}

void FlymasterProtocol::StoreUpload(Link& link, const std::string& body) {
  // PFMWPR,lat,N,lon,E,,name16,alt[,1]
  const std::vector<std::string> f = SplitCommas(body);
  // The name must fill its 16 characters, padded, and the altitude its four; a ninth field marks
  // an airfield.
  if (f.size() < 8 || f.size() > 9 || !f[5].empty() || f[6].size() != kNameWidth || f[7].size() != 4) {
    link.Error("bad waypoint upload: " + body);
    return;
  }
  const auto lat = ParseMinutes(f[1], 2);
  const auto lon = ParseMinutes(f[3], 3);
  if (!lat || !lon || (f[2] != "N" && f[2] != "S") || (f[4] != "E" && f[4] != "W") ||
      (f.size() == 9 && f[8] != "1")) {
    link.Error("bad waypoint upload: " + body);
    return;
  }
  FmWaypoint w;
  w.w.name = Trim(f[6]);
  w.w.latitude = f[2] == "S" ? -*lat : *lat;
  w.w.longitude = f[4] == "W" ? -*lon : *lon;
  w.w.altitude = std::stoi(f[7]);
  w.airfield = f.size() == 9;
  {
    std::lock_guard lock(mutex_);
    // Three lists with different lives: all uploads, those since the last product request for the
    // file, and the memory that a waypoint request reads back.
    uploaded_.push_back(w);
    runUploads_.push_back(w);
    memory_.push_back(w);
  }
  // Written before the answer, so a program that has seen the answer finds the file already up to
  // date.
  WriteReceived(link);
  using Answer = FlymasterInstrument::UploadAnswer;
  Answer answer = instrument_.uploadAnswer;
  if (answer == Answer::kBySoftware) answer = instrument_.software == "1.14" ? Answer::kEcho : Answer::kAck;
  if (answer == Answer::kEcho) SendSentence(link, "PFMWPR," + f[6]);
  // The echo returns the name as received, while the acknowledgement returns it in capitals with
  // other characters blanked, still 16 wide: "Landing-field   " becomes "LANDING FIELD   ".
  if (answer == Answer::kAck) SendSentence(link, "PFMWPR,ACK," + Normalised(f[6]));
}

// Rewrites both files in full from copies taken under the lock. The GPX covers the current run,
// but the settings cover everything received since construction. If the first file fails, the
// second is not attempted.
void FlymasterProtocol::WriteReceived(Link& link) {
  if (instrument_.receivedFile.empty()) return;
  std::vector<FmWaypoint> uploads;
  std::string settings;
  {
    std::lock_guard lock(mutex_);
    uploads = runUploads_;
    for (const std::string& s : settings_) settings += s + "\n";
  }
  try {
    ReplaceFile(instrument_.receivedFile, GpxText(uploads));
    ReplaceFile(instrument_.receivedFile + ".settings", settings);
  } catch (const SimError& e) {
    // Not the program's fault, but a test must not miss it.
    link.Error(std::string("--received: ") + e.what());
  }
}

}  // namespace kx::sim
