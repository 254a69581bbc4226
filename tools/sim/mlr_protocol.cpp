/*
 * Plays the receiver's side of the conversation: incoming bytes are collected into lines, and each
 * line is answered before the next is looked at. A command either triggers a complete reply, such
 * as a dump framed by DEBUT and FIN, or is reported as an error. The fixes are prepared once in
 * the constructor and only read afterwards. Uploaded waypoints are the state shared with other
 * threads, so they are touched under the mutex.
 */
#include "sim/mlr_protocol.h"

#include <cstdlib>

#include "sim/flytec_files.h"

namespace kx::sim {

namespace {

// Lines are compared with these texts as a whole, check field included, so a command with a wrong
// check ends up as unknown. Changing a field means recomputing the last one with PmlrCommandCheck.
constexpr char kIdentify[] = "$PMLR,26,01,01,0339";
constexpr char kStop[] = "$PMLR,06,00,02A9";
constexpr char kTrackDump[] = "$PMLR,24,02,0101,0399";
constexpr char kWaypointDump[] = "$PMLR,24,02,0301,039B";
constexpr std::int64_t kGpsAhead = 14;

std::string Ddmm(double degrees, int degreeDigits) {
  const double a = std::abs(degrees);
  const int d = static_cast<int>(a);
  const double m = (a - d) * 60.0;
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%06.3f", degreeDigits, d, m);
  return text;
}

// "$GPWPL,DDMM.mmm,N,DDDMM.mmm,E,<identifier padded to 6><symbol><comment>".
std::string GpwplBody(const SimWaypoint& w) {
  // Cut and padded to exactly six characters so that the symbol always sits at index 6 of the last
  // field, where Upload looks for it.
  std::string id = w.id.substr(0, 6);
  id.resize(6, ' ');
  return "GPWPL," + Ddmm(w.latitude, 2) + "," + (w.latitude < 0 ? "S" : "N") + "," + Ddmm(w.longitude, 3) + "," +
         (w.longitude < 0 ? "W" : "E") + "," + id + "0" + w.name.substr(0, 22);
}

// The inverse of Ddmm: "4730.000" with two degree digits is 47 + 30 / 60 = 47.5. Text shorter than
// the degree digits gives 0, and the caller applies the sign.
double FromDdmm(const std::string& text, int degreeDigits) {
  if (text.size() < static_cast<std::size_t>(degreeDigits)) return 0;
  return std::atof(text.substr(0, static_cast<std::size_t>(degreeDigits)).c_str()) +
         std::atof(text.substr(static_cast<std::size_t>(degreeDigits)).c_str()) / 60.0;
}

// Empty fields are kept, so n commas give n + 1 fields and an empty string gives one.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = s.find(',', begin);
    out.push_back(s.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) return out;
    begin = comma + 1;
  }
}

}  // namespace

MlrProtocol::MlrProtocol(MlrInstrument instrument) : instrument_(std::move(instrument)) {
  for (const Recording& r : instrument_.recordings) {
    for (PmlrFix f : PmlrFixes(r)) {
      if (instrument_.gpsTime) f.time = static_cast<std::uint32_t>(f.time + kGpsAhead);
      fixes_.push_back(f);
    }
  }
}

std::vector<SimWaypoint> MlrProtocol::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Drops a half-received line from the previous session; the waypoints uploaded so far remain.
void MlrProtocol::OnNewSession() { lines_.Reset(); }

void MlrProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (const std::string& line : lines_.Push(bytes)) OnLine(link, line);
}

void MlrProtocol::OnLine(Link& link, const std::string& line) {
  link.Request(line);
  // Uploads differ in content, so they are matched by prefix before the exact comparisons.
  if (line.rfind("$GPWPL,", 0) == 0) {
    Upload(link, line);
    return;
  }
  if (line == kIdentify) {
    // The doubled comma leaves the field after the product empty, which puts the product text in
    // field 5.
    const std::string body = "PMLR,IDGPS,01," + instrument_.product + ",," + instrument_.serial + "," +
                             instrument_.software + "," + instrument_.productText;
    link.Send(NmeaLine(body, link.NextFrameChecksumBad()));
    link.SendNoiseOnce("$");
  } else if (line == kStop) {
    // Without cyclic output a stop command is accepted and gets no reply.
    if (instrument_.cyclicWaypoints) {
      for (int round = 0; round < instrument_.cycles; ++round) {
        for (const SimWaypoint& w : instrument_.waypoints) link.Send(NmeaLine(GpwplBody(w), link.NextFrameChecksumBad()));
      }
    }
  } else if (line == kTrackDump) {
    TrackDump(link);
  } else if (line == kWaypointDump) {
    WaypointDump(link);
  } else {
    link.Error("unknown command: " + line);
  }
}

void MlrProtocol::TrackDump(Link& link) {
  // Leaves the program time to change its line speed before the first frame; at fixed speed there
  // is nothing to wait for.
  if (!instrument_.fixedSpeed) link.PauseOutput(instrument_.switchSeconds);
  int seq = instrument_.firstSequence;
  link.Send(PmlrFrameBytes(seq, 'T', 1, "DEBUT", link.NextFrameChecksumBad()), Traffic::kTrack);
  // A value of 0 would make n zero and the loop endless, because i advances by n.
  const int per = std::max(1, instrument_.trackPerFrame);
  int frames = 0;
  for (std::size_t i = 0; i < fixes_.size();) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(per), fixes_.size() - i);
    std::string records;
    for (std::size_t k = 0; k < n; ++k) {
      // Record numbers start at 1 and run on across frames.
      records += PmlrTrackRecordBytes(static_cast<int>(i + k + 1), fixes_[i + k], 0);
    }
    ++frames;
    seq = (seq + 1) & 0xFF;
    // Only the transmitted number jumps; seq itself goes on normally. Starting at 0 with a skip at
    // data frame 2, the data frames carry 1, 3, 3, 4.
    const int sent = frames == instrument_.skipSequenceAt ? (seq + 1) & 0xFF : seq;
    const int count = frames == 1 && instrument_.claimCount > 0 ? instrument_.claimCount : static_cast<int>(n);
    if (count != static_cast<int>(n)) {
      // As many records as claimed, so only the count is wrong.
      while (records.size() < static_cast<std::size_t>(count) * 18) records += records.substr(0, 18);
      // With 27 real records, a claim of 30 repeats the first one to reach 540 bytes, and a claim
      // of 10 cuts to 180. Since i still moves on by 27, records cut off are not sent later.
      records.resize(static_cast<std::size_t>(count) * 18);
    }
    link.Send(PmlrFrameBytes(sent, 'T', 1, PmlrDataBody(count, records), link.NextFrameChecksumBad()),
              Traffic::kTrack);
    i += n;
  }
  seq = (seq + 1) & 0xFF;
  link.Send(PmlrFrameBytes(seq, 'T', 1, "FIN", link.NextFrameChecksumBad()), Traffic::kTrack);
}

void MlrProtocol::WaypointDump(Link& link) {
  if (!instrument_.fixedSpeed) link.PauseOutput(instrument_.switchSeconds);
  int seq = instrument_.firstSequence;
  link.Send(PmlrFrameBytes(seq, 'W', 2, "DEBUT", link.NextFrameChecksumBad()));
  const auto& all = instrument_.waypoints;
  const int per = std::max(1, instrument_.waypointsPerFrame);
  bool first = true;
  for (std::size_t i = 0; i < all.size();) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(per), all.size() - i);
    std::string records;
    for (std::size_t k = 0; k < n; ++k) records += PmlrWaypointRecordBytes(all[i + k]);
    int count = static_cast<int>(n);
    if (first && instrument_.claimCount > 0) {
      count = instrument_.claimCount;
      while (records.size() < static_cast<std::size_t>(count) * 22) records += records.substr(0, 22);
      records.resize(static_cast<std::size_t>(count) * 22);
    }
    first = false;
    seq = (seq + 1) & 0xFF;
    link.Send(PmlrFrameBytes(seq, 'W', 2, PmlrDataBody(count, records), link.NextFrameChecksumBad()));
    i += n;
  }
  // The dump then stops after its last data frame, without FIN.
  if (instrument_.noEndFrame) return;
  seq = (seq + 1) & 0xFF;
  link.Send(PmlrFrameBytes(seq, 'W', 2, "FIN", link.NextFrameChecksumBad()));
}

void MlrProtocol::Upload(Link& link, const std::string& line) {
  const std::size_t star = line.find('*');
  // Exactly two characters must follow the star; the collector has already removed CR LF.
  if (star == std::string::npos || star + 3 != line.size()) {
    link.Error("upload without checksum: " + line);
    return;
  }
  unsigned x = 0;
  for (std::size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(line[i]);
  // A wrong checksum is reported but the waypoint is still stored, as with a malformed name field
  // below. A missing checksum or a wrong field count rejects the upload.
  if (std::strtoul(line.substr(star + 1).c_str(), nullptr, 16) != x) link.Error("upload with a bad checksum: " + line);
  const std::vector<std::string> f = Split(line.substr(0, star));
  if (f.size() != 6) {
    link.Error("upload of " + std::to_string(f.size()) + " fields: " + line);
    return;
  }
  const std::string& name = f[5];
  if (name.size() != 6 + 1 + 22 || name[6] != '0') link.Error("upload name field not 6 + symbol + 22: " + line);
  SimWaypoint w;
  w.latitude = FromDdmm(f[1], 2) * (f[2] == "S" ? -1 : 1);
  w.longitude = FromDdmm(f[3], 3) * (f[4] == "W" ? -1 : 1);
  w.id = name.substr(0, std::min<std::size_t>(6, name.size()));
  while (!w.id.empty() && w.id.back() == ' ') w.id.pop_back();
  w.name = name.size() > 7 ? name.substr(7) : "";
  while (!w.name.empty() && w.name.back() == ' ') w.name.pop_back();
  // The list is copied under the lock so that the file is written without holding it.
  std::vector<SimWaypoint> all;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(w);
    all = received_;
  }
  if (!instrument_.receivedPath.empty()) ReplaceFile(instrument_.receivedPath, GpxWaypointsText(all));
}

}  // namespace kx::sim
