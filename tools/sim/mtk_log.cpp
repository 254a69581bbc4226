/*
 * Builds the flash contents of an MTK logger from a list of fixes and serves them as raw bytes.
 * Log works in two passes: it first encodes records, separators and an optional tag as separate
 * items, then packs these into sectors without splitting one. A sector's header is written only
 * when the sector is closed, because its record count is not known earlier. The used size kept at
 * the end decides how many sectors Image returns.
 */
#include "sim/mtk_log.h"

#include <cstring>

#include "sim/sim_error.h"

namespace kx::sim {

namespace {

void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
// Low half first, so the four bytes are little-endian like those of Put16.
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
std::uint32_t FloatBits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
void PutDouble(std::string& s, double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  Put32(s, static_cast<std::uint32_t>(b));
  Put32(s, static_cast<std::uint32_t>(b >> 32));
}

std::string Header(std::uint32_t count, std::uint32_t format, bool bad) {
  std::string h;
  Put16(h, count);
  Put32(h, format);
  Put16(h, 0x0002);   // logging mode: by time
  Put32(h, 10);       // period, tenths of a second
  Put32(h, 0);        // distance
  Put32(h, 0);        // speed
  // The 6 bytes held back are the mark, the zero byte and the four 0xBB that follow, so the header
  // is exactly kMtkHeaderSize long.
  h.append(kMtkHeaderSize - 6 - h.size(), '\xFF');
  h.push_back(bad ? ' ' : '*');
  h.push_back('\x00');
  h.append(4, '\xBB');
  return h;
}

// Sixteen bytes in all, with the type at offset 7 and the value at offset 8; Log reads both back
// from these places.
std::string Separator(std::uint8_t type, std::uint32_t value) {
  std::string s(7, '\xAA');
  s.push_back(static_cast<char>(type));
  Put32(s, value);
  s.append(4, '\xBB');
  return s;
}

// A field whose format bit is off takes no space, so record length depends on the format, and with
// satellite data on the index too. A reader needs the format in force to find the next record.
std::string Record(const DigiflyFix& f, std::uint32_t format, bool holux, std::uint16_t validity, int index) {
  std::string r;
  if (format & kMtkUtc) Put32(r, static_cast<std::uint32_t>(f.time));
  if (format & kMtkValid) Put16(r, validity);
  if (format & kMtkLat) {
    if (holux) Put32(r, FloatBits(static_cast<float>(f.latitude)));
    else PutDouble(r, f.latitude);
  }
  if (format & kMtkLon) {
    if (holux) Put32(r, FloatBits(static_cast<float>(f.longitude)));
    else PutDouble(r, f.longitude);
  }
  if (format & kMtkHeight) {
    const std::uint32_t b = FloatBits(static_cast<float>(f.gnss));
    // 1000 m is 0x447A0000 as a float and is stored as 00 7A 44.
    if (holux) {
      // The upper three bytes; heights in whole metres lose nothing.
      r.push_back(static_cast<char>(b >> 8 & 0xFF));
      r.push_back(static_cast<char>(b >> 16 & 0xFF));
      r.push_back(static_cast<char>(b >> 24 & 0xFF));
    } else {
      Put32(r, b);
    }
  }
  if (format & kMtkSpeed) Put32(r, FloatBits(36.5f));
  if (format & kMtkHeading) Put32(r, FloatBits(180.25f));
  if (format & (1u << 7)) Put16(r, 0);
  if (format & (1u << 8)) Put32(r, 0);
  if (format & (1u << 9)) Put16(r, 150);
  if (format & kMtkHdop) Put16(r, 90);
  if (format & (1u << 11)) Put16(r, 120);
  if (format & kMtkNsat) Put16(r, 0x0708);
  if (format & kMtkSid) {
    // Between one and four satellites, so entries of several sizes show.
    const std::uint32_t count = static_cast<std::uint32_t>(index % 4 + 1);
    // Each entry repeats the total count, then adds two bytes for each optional satellite field
    // that is switched on.
    for (std::uint32_t i = 0; i < count; ++i) {
      r.push_back(static_cast<char>(i + 3));
      r.push_back(static_cast<char>(i % 2));
      Put16(r, count);
      if (format & kMtkElevation) Put16(r, 40 + i);
      if (format & kMtkAzimuth) Put16(r, 200 + i);
      if (format & kMtkSnr) Put16(r, 35);
    }
  }
  if (format & kMtkReason) Put16(r, 1);
  if (format & kMtkMillis) Put16(r, 0);
  if (format & (1u << 19)) PutDouble(r, 0);
  // The XOR covers the fields alone; the star, which the holux layout lacks, is added afterwards
  // and not counted.
  std::uint8_t x = 0;
  for (char c : r) x ^= static_cast<std::uint8_t>(c);
  if (!holux) r.push_back('*');
  r.push_back(static_cast<char>(x));
  return r;
}

}  // namespace

MtkFlash::MtkFlash() : bytes_(kMtkFlashSize, 0xFF) {}

void MtkFlash::Log(const std::vector<DigiflyFix>& fixes, const MtkLayout& layout) {
  Erase();
  struct Item {
    std::string bytes;
    bool record;
  };
  std::vector<Item> items;
  if (layout.holux) items.push_back({std::string("HOLUXGR241LOGGER") + "    ", false});
  std::uint32_t format = kMtkFormat;
  const std::size_t half = fixes.size() / 2;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    // With five fixes the separator comes after the second record. With a single fix half is 0, so
    // it comes before the only record.
    if (layout.midwaySeparator && i == half) {
      format = kMtkMidwayFormat;
      items.push_back({Separator(2, format), false});
    }
    items.push_back({Record(fixes[i], format, layout.holux, 0x0002, static_cast<int>(i)), true});
    // One extra record follows the first fix, a second later and with zero position. It counts in
    // the sector header but not in fixes_.
    if (layout.noFixRecord && i == 0) {
      DigiflyFix none = fixes[i];
      none.time += 1;
      none.latitude = 0;
      none.longitude = 0;
      none.gnss = 0;
      items.push_back({Record(none, format, layout.holux, 0x0001, 0), true});
    }
  }
  fixes_ = fixes.size();
  // Sectors fill one after the other; the last one stays open (its count
  // 0xFFFF), as a logger leaves the sector it still writes.
  std::uint32_t sector = 0;
  std::uint32_t at = kMtkHeaderSize;
  std::uint32_t count = 0;
  // The header names the format in force at the sector's start. A separator changes only
  // nextFormat, which takes effect when the next sector opens.
  std::uint32_t sectorFormat = kMtkFormat;
  std::uint32_t nextFormat = kMtkFormat;
  auto close = [&](bool open) {
    const std::string h = Header(open ? 0xFFFF : count, sectorFormat, layout.badHeader && sector == 0);
    std::memcpy(bytes_.data() + sector * kMtkSectorSize, h.data(), h.size());
  };
  for (const Item& item : items) {
    // The record limit, off at 0, holds back records only; a separator may still enter a full
    // sector.
    const bool full = layout.sectorRecords > 0 && item.record && count >= layout.sectorRecords;
    // The extra 4 keeps at least four erased bytes at the end of each sector.
    if (full || at + item.bytes.size() + 4 > kMtkSectorSize) {
      close(false);
      ++sector;
      if ((sector + 1) * kMtkSectorSize > kMtkFlashSize) throw SimError("mtk: the fixes do not fit the flash");
      at = kMtkHeaderSize;
      count = 0;
      sectorFormat = nextFormat;
    }
    std::memcpy(bytes_.data() + sector * kMtkSectorSize + at, item.bytes.data(), item.bytes.size());
    at += static_cast<std::uint32_t>(item.bytes.size());
    if (item.record) ++count;
    if (!item.record && item.bytes[7] == 2 && item.bytes[0] == '\xAA') {
      std::memcpy(&nextFormat, item.bytes.data() + 8, 4);
    }
  }
  // Runs even without fixes, leaving one open sector with a header and no records.
  close(true);
  used_ = sector * kMtkSectorSize + at;
}

std::string MtkFlash::Read(std::uint32_t address, std::uint32_t count) const {
  std::string out;
  out.reserve(count);
  // The 64-bit counter keeps address plus count from wrapping near 2^32. Addresses beyond the
  // flash read as 0xFF, so the result always has count bytes.
  for (std::uint64_t a = address; a < static_cast<std::uint64_t>(address) + count; ++a) {
    out.push_back(a < bytes_.size() ? static_cast<char>(bytes_[a]) : '\xFF');
  }
  return out;
}

void MtkFlash::Erase() {
  std::fill(bytes_.begin(), bytes_.end(), 0xFF);
  used_ = 0;
  fixes_ = 0;
}

std::string MtkFlash::Image() const {
  // Rounds up to whole sectors: one byte into the second sector gives two, and after Erase the
  // image is empty.
  const std::uint32_t sectors = (used_ + kMtkSectorSize - 1) / kMtkSectorSize;
  return Read(0, sectors * kMtkSectorSize);
}

}  // namespace kx::sim
