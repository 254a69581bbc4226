/*
 * Builds and reads the frames of the Garmin serial link and packs the number fields inside their
 * data. On the way out, a frame gets its checksum first and its doubled DLE bytes after. On the
 * way in, a state machine takes one byte at a time, undoes the doubling and keeps a running sum,
 * so a frame may arrive split over many calls. The field helpers work on the plain data, before
 * framing or after deframing.
 */
#include "sim/garmin_link.h"

#include <cstring>

namespace kx::sim {

// Id 10 with data 06 00 sums to 10 + 2 + 6 = 18, so the checksum is 238 and the whole adds up to
// 256, which is zero in 8 bits.
std::uint8_t GarminChecksum(std::uint8_t id, std::string_view data) {
  unsigned sum = id + static_cast<unsigned>(data.size());
  for (char c : data) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(-sum);
}

std::string GarminFrame(std::uint8_t id, std::string_view data, bool spoilChecksum) {
  // The size travels in a single byte, so the cut must come before the checksum is taken.
  if (data.size() > 255) data = data.substr(0, 255);
  std::uint8_t checksum = GarminChecksum(id, data);
  // Spoiled before stuffing, so a checksum that becomes 0x10 is still doubled and the frame stays
  // well formed.
  if (spoilChecksum) ++checksum;
  std::string frame;
  frame.reserve(data.size() + 8);
  const auto stuffed = [&frame](unsigned char b) {
    frame.push_back(static_cast<char>(b));
    if (b == kGarminDle) frame.push_back(static_cast<char>(b));
  };
  frame.push_back(static_cast<char>(kGarminDle));
  // The id goes out undoubled; the deframer does not accept a DLE or ETX in this place as an id.
  frame.push_back(static_cast<char>(id));
  stuffed(static_cast<unsigned char>(data.size()));
  for (char c : data) stuffed(static_cast<unsigned char>(c));
  stuffed(checksum);
  frame.push_back(static_cast<char>(kGarminDle));
  frame.push_back(static_cast<char>(kGarminEtx));
  return frame;
}

// The counters of broken frames and stray bytes keep their values.
void GarminDeframer::Reset() {
  state_ = kIdle;
  pendingDle_ = false;
}

void GarminDeframer::Broken() {
  ++broken_;
  state_ = kIdle;
  pendingDle_ = false;
}

// False means either the first DLE of a pair or a broken frame; in the second case the state is
// already idle, so Feed just moves on to the next byte.
bool GarminDeframer::Unstuff(unsigned char b, unsigned char& value) {
  if (pendingDle_) {
    pendingDle_ = false;
    if (b != kGarminDle) {
      Broken();
      return false;
    }
    value = b;
    return true;
  }
  if (b == kGarminDle) {
    pendingDle_ = true;
    return false;
  }
  value = b;
  return true;
}

// Adds to complete without clearing it.
void GarminDeframer::Feed(std::string_view bytes, std::vector<GarminPacket>& complete) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    unsigned char v = 0;
    switch (state_) {
      case kIdle:
        if (b == kGarminDle) {
          state_ = kAfterDle;
        } else {
          ++stray_;
        }
        break;
      case kAfterDle:
        if (b == kGarminDle || b == kGarminEtx) {
          // The tail of a frame we came into halfway.
          state_ = kIdle;
          ++stray_;
          break;
        }
        packet_ = GarminPacket{b, {}, true};
        sum_ = b;
        pendingDle_ = false;
        state_ = kSize;
        break;
      case kSize:
        if (!Unstuff(b, v)) break;
        size_ = v;
        sum_ = static_cast<std::uint8_t>(sum_ + v);
        // An empty packet must skip kData, which compares sizes only after adding a byte and so
        // would never match zero.
        state_ = size_ == 0 ? kChecksum : kData;
        break;
      case kData:
        if (!Unstuff(b, v)) break;
        packet_.data.push_back(static_cast<char>(v));
        sum_ = static_cast<std::uint8_t>(sum_ + v);
        if (packet_.data.size() == size_) state_ = kChecksum;
        break;
      case kChecksum:
        if (!Unstuff(b, v)) break;
        // Sum 18 from the bytes before plus checksum 238 is 256, which the cast turns into 0.
        packet_.checksumOk = static_cast<std::uint8_t>(sum_ + v) == 0;
        state_ = kEndDle;
        break;
      case kEndDle:
        if (b == kGarminDle) {
          state_ = kEndEtx;
        } else {
          Broken();
        }
        break;
      case kEndEtx:
        if (b == kGarminEtx) {
          state_ = kIdle;
          complete.push_back(std::move(packet_));
          packet_ = {};
        } else {
          Broken();
        }
        break;
    }
  }
}

// Writing past the end grows the data and fills any gap with zeros, so fields can be put in any
// order.
void PutU16(std::string& data, std::size_t at, std::uint16_t v) {
  if (data.size() < at + 2) data.resize(at + 2, '\0');
  data[at] = static_cast<char>(v & 0xFF);
  data[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string& data, std::size_t at, std::uint32_t v) {
  if (data.size() < at + 4) data.resize(at + 4, '\0');
  // Shifting makes the order independent of the host: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutI32(std::string& data, std::size_t at, std::int32_t v) { PutU32(data, at, static_cast<std::uint32_t>(v)); }

void PutFloat(std::string& data, std::size_t at, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  PutU32(data, at, bits);
}

std::uint16_t GetU16(std::string_view data, std::size_t at) {
  // Data too short for the field reads as 0, which the caller cannot tell from a stored zero.
  if (data.size() < at + 2) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    static_cast<unsigned char>(data[at + 1]) << 8);
}

std::uint32_t GetU32(std::string_view data, std::size_t at) {
  if (data.size() < at + 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
  return v;
}

std::int32_t GetI32(std::string_view data, std::size_t at) { return static_cast<std::int32_t>(GetU32(data, at)); }

float GetFloat(std::string_view data, std::size_t at) {
  const std::uint32_t bits = GetU32(data, at);
  float v = 0;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace kx::sim
