#pragma once
// A Garmin unit played by the test: a ByteLink that reads the program's
// packets (framed and checked here on their own, not by the program's
// code) and answers them as a unit of the serial link protocol would, with
// switches for the faults the tests need.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/byte_link.h"

namespace kx::garmin_test {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
  std::uint8_t id = 0;
  Bytes data;
};

inline std::string Frame(const Packet& p) {
  std::string f = "\x10";
  f.push_back(static_cast<char>(p.id));
  int sum = p.id + static_cast<int>(p.data.size());
  const auto put = [&](std::uint8_t b) {
    f.push_back(static_cast<char>(b));
    if (b == 0x10) f.push_back(static_cast<char>(b));
  };
  put(static_cast<std::uint8_t>(p.data.size()));
  for (std::uint8_t b : p.data) {
    sum += b;
    put(b);
  }
  put(static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF));
  f += "\x10\x03";
  return f;
}

inline void PutU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutF32(Bytes& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(b, v);
}
inline void PutText(Bytes& b, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ');
}

// The protocol array records of a unit: tag and value.
struct Capability {
  char tag;
  std::uint16_t value;
};

struct UnitScript {
  std::uint16_t productId = 118;
  std::uint16_t software = 350;
  std::string productText = "GPS TESTUNIT Software Version 3.50";
  bool ackProductRequest = false;   // acknowledges 254 before its product data
  std::optional<std::vector<Capability>> capabilities;  // none: the unit reports no protocols
  std::vector<Packet> trackRecords;     // sent after the count, one per acknowledge
  std::vector<Packet> waypointRecords;
  std::optional<std::uint16_t> countOverride;
  std::optional<Packet> commandAnswer;     // instead of the acknowledge of the command
  std::optional<Packet> completeOverride;  // instead of the transfer complete packet
  std::optional<Packet> countAnswer;       // instead of the records packet
  int silentAfterRecords = -1;  // stops answering after this many records
  int hangUpAfterRecords = -1;  // the line dies after this many records
  // Upload packets of the program (records, data, header, transfer
  // complete) acknowledged before the unit falls silent (or, with
  // hangUpInUpload, the line dies); -1: all of them.
  int uploadAcks = -1;
  bool hangUpInUpload = false;
  bool silent = false;
};

struct UnitLog {
  std::mutex mutex;
  UnitScript script;
  std::vector<Packet> received;  // every packet of the program, in order
  std::deque<std::uint8_t> out;
  bool open = false;
  bool dead = false;
  std::vector<std::pair<int, bool>> lines;

  bool Received(std::uint8_t id, std::uint16_t code) {
    std::lock_guard lock(mutex);
    return std::any_of(received.begin(), received.end(), [&](const Packet& p) {
      return p.id == id && p.data.size() >= 2 && (p.data[0] | p.data[1] << 8) == code;
    });
  }
  int CountOf(std::uint8_t id) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(received.begin(), received.end(), [&](const Packet& p) { return p.id == id; }));
  }
};

class FakeGarminUnit final : public ByteLink {
 public:
  explicit FakeGarminUnit(std::shared_ptr<UnitLog> log) : log_(std::move(log)) {}

  int Open(std::string_view) override {
    std::lock_guard lock(log_->mutex);
    log_->open = true;
    return 0;
  }
  void Close() override {
    std::lock_guard lock(log_->mutex);
    log_->open = false;
  }
  bool IsOpen() const override {
    std::lock_guard lock(log_->mutex);
    return log_->open;
  }
  int SetLine(int baud, bool xonXoff) override {
    std::lock_guard lock(log_->mutex);
    log_->lines.emplace_back(baud, xonXoff);
    return 0;
  }
  int Purge() override { return 0; }
  long Read(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds) override {
    {
      std::lock_guard lock(log_->mutex);
      if (log_->dead) return -EIO;
      if (!log_->out.empty()) {
        std::size_t n = 0;
        while (n < max && !log_->out.empty()) {
          buffer[n++] = log_->out.front();
          log_->out.pop_front();
        }
        return static_cast<long>(n);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
  int Write(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(log_->mutex);
    if (log_->dead) return EIO;
    for (std::size_t i = 0; i < size; ++i) Take(data[i]);
    return 0;
  }

 private:
  // Unstuffs the program's frames; a frame whose checksum is wrong is a
  // fault of the program and fails the test through an impossible id.
  void Take(std::uint8_t b) {
    if (!inFrame_) {
      if (b == 0x10) {
        inFrame_ = true;
        frame_.clear();
        dle_ = false;
      }
      return;
    }
    if (dle_) {
      dle_ = false;
      if (b == 0x03) {
        inFrame_ = false;
        Complete();
        return;
      }
      frame_.push_back(b);  // a stuffed DLE
      return;
    }
    if (b == 0x10 && !frame_.empty()) {
      dle_ = true;
      return;
    }
    frame_.push_back(b);
  }

  void Complete() {
    Packet p;
    if (frame_.size() < 3 || frame_[1] != frame_.size() - 3) {
      p.id = 0xEE;  // malformed
    } else {
      p.id = frame_[0];
      p.data.assign(frame_.begin() + 2, frame_.end() - 1);
      int sum = 0;
      for (std::uint8_t x : frame_) sum += x;
      if ((sum & 0xFF) != 0) p.id = 0xEF;  // bad checksum
    }
    log_->received.push_back(p);
    Answer(p);
  }

  void Send(const Packet& p) {
    for (char c : Frame(p)) log_->out.push_back(static_cast<std::uint8_t>(c));
  }
  static Packet Ack(std::uint8_t id) { return {6, {id, 0}}; }

  void NextRecord() {
    UnitScript& s = log_->script;
    if (s.hangUpAfterRecords >= 0 && sent_ >= static_cast<std::size_t>(s.hangUpAfterRecords)) {
      log_->dead = true;
      return;
    }
    if (s.silentAfterRecords >= 0 && sent_ >= static_cast<std::size_t>(s.silentAfterRecords)) return;
    if (sent_ < records_->size()) {
      Send((*records_)[sent_++]);
    } else if (sent_ == records_->size()) {
      ++sent_;
      Send(s.completeOverride ? *s.completeOverride : Packet{12, {static_cast<std::uint8_t>(command_), 0}});
    }
  }

  void Answer(const Packet& p) {
    UnitScript& s = log_->script;
    if (s.silent) return;
    if (p.id == 254) {
      if (s.ackProductRequest) Send(Ack(254));
      Bytes d;
      PutU16(d, s.productId);
      PutU16(d, s.software);
      for (char c : s.productText) d.push_back(static_cast<std::uint8_t>(c));
      d.push_back(0);
      Send({255, d});
    } else if (p.id == 6 && p.data.size() >= 1 && p.data[0] == 255) {
      if (!s.capabilities) return;
      Bytes d;
      for (const Capability& c : *s.capabilities) {
        d.push_back(static_cast<std::uint8_t>(c.tag));
        PutU16(d, c.value);
      }
      Send({253, d});
    } else if (p.id == 10 && p.data.size() == 2 && (p.data[0] == 6 || p.data[0] == 7)) {
      command_ = p.data[0];
      records_ = command_ == 6 ? &s.trackRecords : &s.waypointRecords;
      sent_ = 0;
      Send(s.commandAnswer ? *s.commandAnswer : Ack(10));
      Bytes d;
      PutU16(d, s.countOverride ? *s.countOverride : static_cast<std::uint16_t>(records_->size()));
      Send(s.countAnswer ? *s.countAnswer : Packet{27, d});
    } else if (p.id == 27 || p.id == 35 || p.id == 34 || p.id == 99 || p.id == 12) {
      if (s.uploadAcks >= 0 && uploadAcked_ >= s.uploadAcks) {
        log_->dead = s.hangUpInUpload;
        return;
      }
      ++uploadAcked_;
      Send(Ack(p.id));
    } else if (p.id == 6 && p.data.size() >= 1 && records_ != nullptr &&
               (p.data[0] == 27 || p.data[0] == 34 || p.data[0] == 35 || p.data[0] == 99)) {
      NextRecord();
    }
  }

  std::shared_ptr<UnitLog> log_;
  bool inFrame_ = false;
  bool dle_ = false;
  Bytes frame_;
  int command_ = 0;
  std::vector<Packet>* records_ = nullptr;
  std::size_t sent_ = 0;
  int uploadAcked_ = 0;
};

// --- records as the units send them ---

inline Packet D301(std::int32_t lat, std::int32_t lon, std::uint32_t time, float alt, bool newTrack) {
  Bytes d;
  PutU32(d, static_cast<std::uint32_t>(lat));
  PutU32(d, static_cast<std::uint32_t>(lon));
  PutU32(d, time);
  PutF32(d, alt);
  PutF32(d, 1.0e25f);
  d.push_back(newTrack ? 1 : 0);
  return {34, d};
}

inline Packet D300(std::int32_t lat, std::int32_t lon, std::uint32_t time, bool newTrack) {
  Bytes d;
  PutU32(d, static_cast<std::uint32_t>(lat));
  PutU32(d, static_cast<std::uint32_t>(lon));
  PutU32(d, time);
  d.push_back(newTrack ? 1 : 0);
  return {34, d};
}

inline Packet D100(const std::string& id, std::int32_t lat, std::int32_t lon, const std::string& comment) {
  Bytes d;
  PutText(d, id, 6);
  PutU32(d, static_cast<std::uint32_t>(lat));
  PutU32(d, static_cast<std::uint32_t>(lon));
  PutU32(d, 0);
  PutText(d, comment, 40);
  return {35, d};
}

// D108/D109/D110: the fixed part, then the texts as given (the caller adds
// the NULs, or leaves one out).
inline Packet Variable(int type, std::int32_t lat, std::int32_t lon, float alt, std::uint16_t symbol,
                       const std::string& texts, std::uint32_t time = 0) {
  const std::size_t fixed = type == 108 ? 48 : type == 109 ? 52 : 62;
  Bytes d(fixed, 0);
  d[0] = type == 108 ? 0 : 1;
  d[3] = type == 108 ? 0x60 : type == 109 ? 0x70 : 0x80;
  d[4] = static_cast<std::uint8_t>(symbol);
  d[5] = static_cast<std::uint8_t>(symbol >> 8);
  Bytes tail;
  PutU32(tail, static_cast<std::uint32_t>(lat));
  PutU32(tail, static_cast<std::uint32_t>(lon));
  PutF32(tail, alt);
  std::copy(tail.begin(), tail.end(), d.begin() + 24);
  if (type == 110) {
    Bytes t;
    PutU32(t, time);
    std::copy(t.begin(), t.end(), d.begin() + 56);
  }
  for (char c : texts) d.push_back(static_cast<std::uint8_t>(c));
  return {35, d};
}

}  // namespace kx::garmin_test
