/*
 * Carries the serial conversation with a Garmin unit, from bytes on the wire to a checked protocol
 * array. Outgoing packets pass through GarminFrame, and incoming bytes go through the parser kept
 * in the job, which holds one packet at a time. GarminProductStep runs the opening exchange in a
 * fixed order: open the port, request the product data, store its texts, learn the protocols, then
 * check them. The protocols come from the unit's own array or, when it stays silent, from a table
 * keyed by product and software version.
 */
#include "devices/garmin/garmin_link.h"

#include <algorithm>
#include <cstring>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/product_query.h"

namespace kx {

namespace {

constexpr char kProductCaption[] = "Requesting GPS product data";
constexpr char kCheckCaption[] = "Read GPS product data";
constexpr std::chrono::milliseconds kProductWait{2000};
constexpr std::chrono::milliseconds kCapabilityWait{5000};
constexpr std::size_t kProductTextMax = 80;

// As the highest version it leaves a row without an upper limit.
constexpr std::uint16_t kAll = 0xFFFF;

// An old unit's protocols. Every row has L001, A010, A100 and A200 routes
// with the row's waypoint type, no route link and no track header; a track
// is A300 with D300, the almanac A500.
struct CapabilityRow {
  std::uint16_t product;
  std::uint16_t lowest;
  std::uint16_t highest;
  std::uint16_t waypointType;
  std::uint16_t routeHeader;
  bool track;
  std::uint16_t proximityType;  // 0: no proximity protocol
  std::uint16_t almanacType;
};

// Products with several rows split the version range between them. Product 77 with software 355
// falls in 350 to 360 and so gets no proximity protocol, while 361 gets type 403.
constexpr CapabilityRow kCapabilities[] = {
    {7, 0, kAll, 100, 200, false, 0, 500},     {13, 0, kAll, 100, 200, true, 400, 500},
    {14, 0, kAll, 100, 200, false, 400, 500},  {15, 0, kAll, 151, 200, false, 151, 500},
    {18, 0, kAll, 100, 200, true, 400, 500},   {22, 0, kAll, 152, 200, true, 152, 500},
    {23, 0, kAll, 100, 200, true, 400, 500},   {24, 0, kAll, 100, 200, true, 400, 500},
    {25, 0, kAll, 100, 200, true, 400, 500},   {29, 400, kAll, 102, 201, true, 102, 500},
    {29, 0, 399, 101, 201, true, 101, 500},    {31, 0, kAll, 100, 201, true, 0, 500},
    {35, 0, kAll, 100, 200, true, 400, 500},   {36, 300, kAll, 152, 200, true, 0, 500},
    {36, 0, 299, 152, 200, true, 152, 500},    {39, 0, kAll, 151, 201, true, 0, 500},
    {41, 0, kAll, 100, 201, true, 0, 500},     {42, 0, kAll, 100, 200, true, 400, 500},
    {44, 0, kAll, 101, 201, true, 101, 500},   {45, 0, kAll, 152, 201, true, 0, 500},
    {47, 0, kAll, 100, 201, true, 0, 500},     {48, 0, kAll, 154, 201, true, 0, 501},
    {49, 0, kAll, 102, 201, true, 102, 501},   {50, 0, kAll, 152, 201, true, 0, 501},
    {53, 0, kAll, 152, 201, true, 0, 501},     {55, 0, kAll, 100, 201, true, 0, 500},
    {56, 0, kAll, 100, 201, true, 0, 500},     {59, 0, kAll, 100, 201, true, 0, 500},
    {61, 0, kAll, 100, 201, true, 0, 500},     {62, 0, kAll, 100, 201, true, 0, 500},
    {71, 0, kAll, 155, 201, true, 0, 501},     {72, 0, kAll, 104, 201, true, 0, 501},
    {73, 0, kAll, 103, 201, true, 0, 501},     {74, 0, kAll, 100, 201, true, 0, 500},
    {76, 0, kAll, 102, 201, true, 102, 501},   {77, 361, kAll, 103, 201, true, 403, 501},
    {77, 350, 360, 103, 201, true, 0, 501},    {77, 301, 349, 103, 201, true, 403, 501},
    {77, 0, 300, 100, 201, true, 400, 501},    {87, 0, kAll, 103, 201, true, 403, 501},
    {88, 0, kAll, 102, 201, true, 102, 501},   {95, 0, kAll, 103, 201, true, 403, 501},
    {96, 0, kAll, 103, 201, true, 403, 501},   {97, 0, kAll, 103, 201, true, 0, 501},
    {100, 0, kAll, 103, 201, true, 403, 501},  {105, 0, kAll, 103, 201, true, 403, 501},
    {106, 0, kAll, 103, 201, true, 403, 501},  {112, 0, kAll, 152, 201, true, 0, 501},
};
static_assert(std::size(kCapabilities) == 48);

// Doubles a data byte equal to DLE, so that a single DLE inside a frame can only belong to its
// end. A size of 16 goes out as 10 10 hex.
void PutStuffed(std::string& frame, std::uint8_t byte) {
  frame.push_back(static_cast<char>(byte));
  if (byte == kGarminDle) frame.push_back(static_cast<char>(byte));
}

}  // namespace

// Command 7, for example, has id 10, size 2 and data 7, 0. The sum is 19, the checksum 256 - 19 =
// 237, and the frame in hex is 10 0A 02 07 00 ED 10 03.
std::string GarminFrame(std::uint8_t id, std::uint8_t size, const std::uint8_t* data) {
  std::string frame;
  // Worst case with everything stuffed: two bytes each for DLE and id, size, checksum and the DLE
  // ETX tail, plus twice the data.
  frame.reserve(2u * size + 8u);
  frame.push_back(static_cast<char>(kGarminDle));
  // The id goes out unstuffed, so it must be neither DLE nor ETX; Feed refuses both in this place.
  frame.push_back(static_cast<char>(id));
  std::uint8_t sum = static_cast<std::uint8_t>(id + size);
  PutStuffed(frame, size);
  for (std::size_t i = 0; i < size; ++i) {
    sum = static_cast<std::uint8_t>(sum + data[i]);
    PutStuffed(frame, data[i]);
  }
  // The negated sum makes id, size, data and checksum add up to 0 modulo 256, which is what Feed
  // tests.
  PutStuffed(frame, static_cast<std::uint8_t>(-sum));
  frame.push_back(static_cast<char>(kGarminDle));
  frame.push_back(static_cast<char>(kGarminEtx));
  return frame;
}

// Callers return at once on false and need not tell a half pair from a broken one, because state_
// has already been set for either case.
bool GarminPacketParser::Unstuff(std::uint8_t& byte) {
  if (pendingDle_) {
    pendingDle_ = false;
    if (byte == kGarminDle) return true;
    state_ = kIdle;
    return false;
  }
  if (byte == kGarminDle) {
    pendingDle_ = true;
    return false;
  }
  return true;
}

// Fills packet_ in place, so its contents count only after a true return and only until the next
// packet begins to arrive.
bool GarminPacketParser::Feed(std::uint8_t byte) {
  switch (state_) {
    case kIdle:
      if (byte == kGarminDle) state_ = kAfterDle;
      return false;
    case kAfterDle:
      // When reception starts in mid-frame, a DLE pair is stuffed data and DLE ETX is the tail of
      // a frame whose start was missed. Neither begins a packet.
      if (byte == kGarminDle || byte == kGarminEtx) {
        state_ = kIdle;
        return false;
      }
      packet_.id = byte;
      checksum_ = byte;
      // Reset() changes only state_, so a half pair left by an abandoned packet has to be cleared
      // here or it would spoil the size byte.
      pendingDle_ = false;
      state_ = kSize;
      return false;
    case kSize:
      if (!Unstuff(byte)) return false;
      packet_.size = byte;
      checksum_ = static_cast<std::uint8_t>(checksum_ + byte);
      index_ = 0;
      // Clears the previous packet's data, so an offset beyond the new size reads as zero and not
      // as old bytes.
      packet_.data.fill(0);
      // An empty packet has no data byte to wait for; its next byte is already the checksum.
      state_ = byte == 0 ? kChecksum : kData;
      return false;
    case kData:
      if (!Unstuff(byte)) return false;
      // index_ stays below 255, because the state changes as soon as it reaches size, which is a
      // single byte.
      packet_.data[index_++] = byte;
      checksum_ = static_cast<std::uint8_t>(checksum_ + byte);
      if (index_ >= packet_.size) state_ = kChecksum;
      return false;
    case kChecksum:
      if (!Unstuff(byte)) return false;
      checksum_ = static_cast<std::uint8_t>(checksum_ + byte);
      // The sum now includes the checksum byte itself. With the sums of command 7, 19 + 237 = 256,
      // which is 0 in eight bits.
      state_ = checksum_ == 0 ? kTrailerDle : kIdle;
      return false;
    case kTrailerDle:
      state_ = byte == kGarminDle ? kTrailerEtx : kIdle;
      return false;
    case kTrailerEtx:
      state_ = kIdle;
      return byte == kGarminEtx;
  }
  return false;
}

bool GarminTableProtocols(std::uint16_t productId, std::uint16_t software, GarminProtocols& p) {
  for (const CapabilityRow& row : kCapabilities) {
    // Both version limits are inclusive.
    if (row.product != productId || software < row.lowest || software > row.highest) continue;
    p[kGpPhysical] = 0;
    p[kGpLink] = 1;
    p[kGpCommand] = 10;
    p[kGpTransmission] = 0;
    p[kGpWaypointProtocol] = 100;
    p[kGpWaypointType] = row.waypointType;
    p[kGpRouteProtocol] = 200;
    p[kGpRouteHeader] = row.routeHeader;
    p[kGpRouteWaypoint] = row.waypointType;
    p[kGpRouteLink] = 0;
    // Without a track both slots are 0, which CheckGarminProtocols takes as a unit without track
    // transfer.
    p[kGpTrackProtocol] = row.track ? 300 : 0;
    p[kGpTrackHeader] = 0;
    p[kGpTrackPoint] = row.track ? 300 : 0;
    p[kGpProximityProtocol] = row.proximityType != 0 ? 400 : 0;
    p[kGpProximityType] = row.proximityType;
    p[kGpAlmanacProtocol] = 500;
    p[kGpAlmanacType] = row.almanacType;
    return true;
  }
  return false;
}

// Used both to filter reported types while parsing the array and to judge the finished array, so a
// type added here passes both places.
bool GarminWaypointTypeAccepted(std::uint16_t type) {
  switch (type) {
    case 100: case 101: case 102: case 103: case 104: case 107: case 108: case 109: case 110:
    case 150: case 151: case 152: case 154: case 155:
      return true;
    default:
      return false;
  }
}

// Each record is a tag character and a 16-bit value, low byte first. The bytes 41 64 00 44 67 00
// hex read as A100 then D103: waypoint protocol 100 with waypoint type 103.
std::string ParseGarminProtocolArray(const GarminPacket& packet, GarminProtocols& p) {
  // Which application protocol the "D" records that follow belong to.
  enum class Owner { kNone, kWaypoint, kRoute, kTrack, kProximity, kAlmanac } owner = Owner::kNone;
  // One or two leftover bytes are ignored. At most 85 records fit, so the last value ends at
  // offset 254, inside data.
  const std::size_t records = packet.size / 3u;
  for (std::size_t r = 0; r < records; ++r) {
    const char tag = static_cast<char>(packet.data[3 * r]);
    const std::uint16_t value = packet.U16(3 * r + 1);
    switch (tag) {
      case 'P':
        p[kGpPhysical] = value;
        owner = Owner::kNone;
        break;
      case 'L':
        p[kGpLink] = value;
        owner = Owner::kNone;
        break;
      case 'T':
        p[kGpTransmission] = value;
        owner = Owner::kNone;
        break;
      case 'A':
        // An application protocol not listed below leaves no owner, so the D records after it are
        // skipped and not credited to the previous protocol.
        owner = Owner::kNone;
        if (value == 10 || value == 11) {
          p[kGpCommand] = value;
        } else if (value == 100) {
          p[kGpWaypointProtocol] = value;
          owner = Owner::kWaypoint;
        } else if (value == 200 || value == 201) {
          p[kGpRouteProtocol] = value;
          owner = Owner::kRoute;
        } else if (value >= 300 && value <= 302) {
          p[kGpTrackProtocol] = value;
          owner = Owner::kTrack;
        } else if (value == 400) {
          p[kGpProximityProtocol] = value;
          owner = Owner::kProximity;
        } else if (value == 500) {
          p[kGpAlmanacProtocol] = value;
          owner = Owner::kAlmanac;
        }
        break;
      case 'D':
        switch (owner) {
          case Owner::kNone:
            break;
          case Owner::kWaypoint:
            // An unaccepted type leaves the slot at the caller's 0, which CheckGarminProtocols
            // then reports as E183.
            if (GarminWaypointTypeAccepted(value)) p[kGpWaypointType] = value;
            break;
          case Owner::kRoute:
            // The kind of route record is told by its value, not by its position after the A
            // record.
            if (GarminWaypointTypeAccepted(value)) p[kGpRouteWaypoint] = value;
            if (value >= 200 && value <= 202) p[kGpRouteHeader] = value;
            if (value == 210) p[kGpRouteLink] = value;
            break;
          case Owner::kTrack:
            if (value >= 300 && value <= 304) p[kGpTrackPoint] = value;
            if (value >= 310 && value <= 312) p[kGpTrackHeader] = value;
            break;
          case Owner::kProximity:
            if (value == 400 || value == 403 || value == 450) p[kGpProximityType] = value;
            break;
          case Owner::kAlmanac:
            if (value == 500 || value == 501 || value == 550 || value == 551) p[kGpAlmanacType] = value;
            break;
        }
        break;
      default:
        // Slots filled by earlier records keep their values, so the caller must discard the array
        // on an error text.
        return "Bad protocol tag character";
    }
  }
  return {};
}

GarminJobData& GarminDataOf(AccessJob& job) { return DeviceDataOf<GarminJobData>(job); }

int SendGarminPacket(AccessJob& job, std::uint8_t id, std::uint8_t size, const std::uint8_t* data) {
  // The frame is binary and may hold zero bytes, hence the explicit length in the write.
  const std::string frame = GarminFrame(id, size, data);
  return WriteSerialBytes(job, reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
}

int SendGarminAck(AccessJob& job, std::uint8_t id) {
  // The acknowledged id travels as a 16-bit value with a zero high byte, the form IsAckOf expects
  // from the unit.
  const std::uint8_t data[2] = {id, 0};
  return SendGarminPacket(job, kGarminAck, 2, data);
}

int FailGarminStep(AccessJob& job, std::string_view text, std::string_view caption) {
  ReportError(job, text, caption);
  // The result of the abort command is ignored, since the step has failed either way.
  SendGarminCommand(job, kGarminAbortTransfer);
  return -1;
}

int AbortGarminTransfer(AccessJob& job) {
  ReportStatus(job, "Transfer aborted");
  SendGarminCommand(job, kGarminAbortTransfer);
  return -1;
}

int SendGarminCommand(AccessJob& job, std::uint16_t code) {
  // Low byte first, the order in which U16 reads values back.
  const std::uint8_t data[2] = {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
  return SendGarminPacket(job, kGarminCommandData, 2, data);
}

// A chunk may end in the middle of a packet or hold the start of the next. Parser state and
// unparsed bytes therefore stay in the job, and a later call goes on where this one stopped, even
// after a timeout.
int ReadGarminPacket(AccessJob& job, std::chrono::milliseconds timeout) {
  GarminJobData& d = GarminDataOf(job);
  // Bytes of a packet that arrived with the previous one.
  while (d.chunkNext < d.chunkSize) {
    if (d.parser.Feed(d.chunk[d.chunkNext++])) return 0;
  }
  const JobClock& clock = JobClockOf(job);
  const std::uint64_t start = clock.NowMs();
  while (clock.NowMs() - start <= static_cast<std::uint64_t>(timeout.count())) {
    const int n = ReadSerialAvailable(job, d.chunk.data(), d.chunk.size());
    d.chunkNext = 0;
    if (n < 0) {
      // Empties the chunk, so that a later call doesn't parse its old bytes again.
      d.chunkSize = 0;
      return -2;
    }
    d.chunkSize = static_cast<std::size_t>(n);
    while (d.chunkNext < d.chunkSize) {
      if (d.parser.Feed(d.chunk[d.chunkNext++])) return 0;
    }
  }
  return -1;
}

namespace {

// The product request until the unit answers with its product data.
// 0 (the data is the last packet), or -1 after the message.
int RequestProduct(AccessJob& job) {
  GarminJobData& d = GarminDataOf(job);
  const auto isProduct = [&] {
    const GarminPacket& p = d.parser.Packet();
    // Two 16-bit values, product id and software version, come first; more than 4 bytes means
    // there is some text as well.
    return p.id == kGarminProductData && p.size > 4;
  };
  return AskForProduct(job, [&] {
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return ProductAttempt::kFailed;
    }
    // Drops a packet left half received by an earlier attempt, so its remainder can't swallow the
    // start of this answer.
    d.parser.Reset();
    // A failed write shows as the read that follows failing.
    SendGarminPacket(job, kGarminProductRequest, 0, nullptr);
    int r = ReadGarminPacket(job, kProductWait);
    // The unit may acknowledge the request before it answers. The second read gets a full wait of
    // its own, so one attempt can last about 4 seconds.
    if (r == 0 && d.parser.Packet().IsAckOf(kGarminProductRequest)) r = ReadGarminPacket(job, kProductWait);
    if (r == -2) {
      ReportError(job, "COM port read error", kProductCaption);
      return ProductAttempt::kFailed;
    }
    // Silence and a packet of another kind both count as unanswered.
    return r == 0 && isProduct() ? ProductAttempt::kAnswered : ProductAttempt::kUnanswered;
  });
}

// The protocol array, or the table's row for a unit that sends none.
// 0, or -1 after the message.
int LearnProtocols(AccessJob& job) {
  GarminJobData& d = GarminDataOf(job);
  GarminProtocols& p = d.protocols;
  // Both values are copied before the first read below, which overwrites the product packet in the
  // parser.
  const std::uint16_t productId = d.parser.Packet().U16(0);
  const std::uint16_t software = d.parser.Packet().U16(2);
  p.fill(0);
  // The first acknowledge answers the product data; later ones answer whichever packet came last.
  std::uint8_t last = kGarminProductData;
  for (;;) {
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return -1;
    }
    SendGarminAck(job, last);
    const int r = ReadGarminPacket(job, kCapabilityWait);
    if (r == -2) {
      ReportError(job, "COM port error while waiting for protocol capability packet", kProductCaption);
      return -1;
    }
    // No packet for 5 seconds marks a unit that doesn't report its protocols, so the table
    // decides.
    if (r == -1) {
      if (!GarminTableProtocols(productId, software, p)) {
        ReportError(job, "GPS product ID not supported", kProductCaption);
        return -1;
      }
      break;
    }
    const GarminPacket& packet = d.parser.Packet();
    if (packet.id != kGarminProtocolArray) {
      // Another packet is acknowledged at the top of the next round, and the wait starts afresh.
      last = packet.id;
      continue;
    }
    const std::string bad = ParseGarminProtocolArray(packet, p);
    if (!bad.empty()) {
      ReportError(job, bad, kProductCaption);
      return -1;
    }
    SendGarminAck(job, kGarminProtocolArray);
    break;
  }
  // Neither the table nor the array parser writes these three slots, and p was zeroed above.
  p[kGpProductId] = productId;
  p[kGpSoftware] = software;
  p[kGpSoftware2] = software;
  return 0;
}

}  // namespace

// The first mismatch decides the message. A waypoint or track protocol of 0 passes, as the unit
// then simply lacks that transfer; the route, proximity and almanac slots are not judged.
int CheckGarminProtocols(AccessJob& job, const GarminProtocols& p) {
  const char* bad = nullptr;
  if (p[kGpLink] != 1) {
    bad = "E180 Unsupported link protocol";
  } else if (p[kGpCommand] != 10) {
    bad = "E181 Unsupported device command protocol";
  } else if (p[kGpWaypointProtocol] != 0 && p[kGpWaypointProtocol] != 100) {
    bad = "E182 Unsupported waypoint transfer protocol";
  } else if (p[kGpWaypointProtocol] == 100 && !GarminWaypointTypeAccepted(p[kGpWaypointType])) {
    bad = "E183 Unsupported waypoint data type";
  } else if (p[kGpTrackProtocol] != 0 &&
             (p[kGpTrackProtocol] < 300 || p[kGpTrackProtocol] > 302 || p[kGpTrackPoint] < 300 ||
              p[kGpTrackPoint] > 304)) {
    bad = "E185 Unsupported track log data type";
  }
  if (bad == nullptr) return 0;
  ReportError(job, bad, kCheckCaption);
  return -1;
}

void TakeGarminProductData(AccessJob& job, const GarminPacket& packet) {
  std::string text;
  // Stops at the first zero byte, so any further strings in the packet are left out.
  for (std::size_t i = 4; i < packet.size && packet.data[i] != 0 && text.size() < kProductTextMax; ++i) {
    text.push_back(static_cast<char>(packet.data[i]));
  }
  GarminDataOf(job).product = text;
  ReportStatus(job, "Product data read");
  ReportProduct(job, text);
  job.DeviceModel = "Garmin";
  job.DeviceDescription = text.substr(0, kDeviceDescriptionMax);
  // The limit applies to the prefix and text together, so the prefix costs the text 8 characters.
  job.DeviceIdentity = ("Garmin: " + text).substr(0, kDeviceIdentityMax);
}

int GarminProductStep(AccessJob& job) {
  // Clears the product line first, so a failed exchange doesn't leave an earlier unit's text
  // showing.
  ReportProduct(job, "");
  if (OpenSerialPort(job, kGarminBaud, 0) != 0) return -1;
  if (RequestProduct(job) != 0) return -1;

  GarminJobData& d = GarminDataOf(job);
  // Must come before LearnProtocols, whose reads replace the product packet. LearnProtocols itself
  // takes the id and version from that same packet, so nothing may read from the port between the
  // two. The device texts are therefore set even when the protocols turn out unsupported.
  TakeGarminProductData(job, d.parser.Packet());

  if (LearnProtocols(job) != 0) return -1;
  return CheckGarminProtocols(job, d.protocols);
}

}  // namespace kx
