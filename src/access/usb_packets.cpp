/*
 * Frames and parses the packets on a unit's pipes and takes a unit from opening to a started
 * session. The last received packet stays in the UsbLink and is decoded in place, so a caller must
 * use it before the next read replaces it. The link's bulkPipe flag picks the pipe of the next
 * read; both StartUsbSession and ReadUsbPacket set it when the unit announces data. A job calls
 * OpenGarminUsbSession first, since it keeps the order of open, version and session start.
 */
#include "access/usb_packets.h"

#include <cstdio>
#include <vector>

namespace kx {

namespace {

constexpr char kSessionCaption[] = "Read GPS product data";

void Trace(AccessJob& job, std::string_view text) {
  if (job.trace) job.trace->TraceText(text);
}

// Bytes past packetLength count as 0. The bound matters because a new packet resets only the
// lengths, so the array can still hold bytes of an earlier one. For example, 0x34 0x12 read with
// width 2 gives 0x1234.
std::uint32_t Little(const UsbLink& link, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    if (at + i < link.packetLength) v |= static_cast<std::uint32_t>(link.packet[at + i]) << (8 * i);
  return v;
}

void UseBulkPipe(AccessJob& job, UsbLink& link, bool on) {
  link.bulkPipe = on;
  Trace(job, on ? "Bulk pipe TRUE\r\n" : "Bulk pipe FALSE\r\n");
}

int SessionError(AccessJob& job, const std::string& text) {
  ReportError(job, text, kSessionCaption);
  return -1;
}

}  // namespace

UsbPacketHeader UsbHeaderOf(const UsbLink& link) {
  UsbPacketHeader h;
  h.type = static_cast<std::uint8_t>(Little(link, 0, 1));
  h.id = static_cast<std::uint16_t>(Little(link, 4, 2));
  h.dataSize = Little(link, 8, 4);
  return h;
}

// The test keeps the unsigned subtraction from wrapping on a packet shorter than a header.
std::size_t UsbDataKept(const UsbLink& link) {
  return link.packetLength > kUsbHeaderSize ? link.packetLength - kUsbHeaderSize : 0;
}

int SendUsbPacket(AccessJob& job, UsbLink& link, std::uint8_t type, std::uint16_t id, const std::uint8_t* data,
                  std::size_t size) {
  // Zero-filled, so the reserved bytes 1 to 3, 6 and 7 go out as 0. A start session packet is 12
  // bytes, all 0 but for the 5 at offset 4.
  std::vector<std::uint8_t> bytes(kUsbHeaderSize + size, 0);
  bytes[0] = type;
  bytes[4] = static_cast<std::uint8_t>(id & 0xFF);
  bytes[5] = static_cast<std::uint8_t>(id >> 8);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>((size >> (8 * i)) & 0xFF);
  if (size > 0) std::copy(data, data + size, bytes.begin() + kUsbHeaderSize);
  return UsbWriteBulk(job, link, bytes.data(), bytes.size());
}

int ReadUsbPacket(AccessJob& job, UsbLink& link) {
  if (link.bulkPipe) {
    if (UsbReadBulk(job, link) < 0) return kUsbBulkReadFailed;
    // The type is the first byte, so it is known even for a short packet: 5 bytes starting with 20
    // pass here and end as kUsbBulkShort.
    if (UsbHeaderOf(link).type != kUsbApplicationLayer) return kUsbBulkNotApplication;
    if (link.packetLength < kUsbHeaderSize) return kUsbBulkShort;
    return 0;
  }
  if (UsbReadInterrupt(job, link) < 0) return kUsbInterruptReadFailed;
  const UsbPacketHeader h = UsbHeaderOf(link);
  if (h.type == kUsbApplicationLayer) return 0;
  if (h.type != kUsbProtocolLayer) return kUsbUnknownPacketType;
  if (h.id != kUsbDataAvailable) return kUsbOtherProtocolPacket;
  // Switched before the read, so that later calls stay on the bulk pipe even if this read fails.
  UseBulkPipe(job, link, true);
  if (UsbReadBulk(job, link) < 0) return kUsbBulkAfterNoticeFailed;
  if (UsbHeaderOf(link).type != kUsbApplicationLayer) return kUsbBulkAfterNoticeNotApp;
  if (link.packetLength < kUsbHeaderSize) return kUsbBulkAfterNoticeShort;
  return 0;
}

// Step codes are negative, so the subtraction adds: base 10 and code -3 give "E13 Packet read
// error".
std::string UsbPacketReadError(int base, int stepCode) {
  return "E" + std::to_string(base - stepCode) + " Packet read error";
}

int StartUsbSession(AccessJob& job, UsbLink& link, std::uint32_t& unitId) {
  UseBulkPipe(job, link, false);
  if (SendUsbPacket(job, link, kUsbProtocolLayer, kUsbStartSession) != 0)
    return SessionError(job, "E001 Bulk OUT error");
  const std::uint64_t start = job.clock ? job.clock->NowMs() : 0;
  for (;;) {
    // Looked at only between reads, so a read under way can run past the limit. Without a clock
    // there is no limit.
    if (job.clock && job.clock->NowMs() - start > kUsbSessionStartMs)
      return SessionError(job, "E007 Start session error");
    if (!link.bulkPipe) {
      if (UsbReadInterrupt(job, link) < 0) return SessionError(job, "E002 Start session error");
    } else if (const int r = UsbReadBulk(job, link); r == kBulkReadTimedOut) {
      // The announced data never came: the unit is back on the interrupt
      // pipe.
      UseBulkPipe(job, link, false);
      if (UsbReadInterrupt(job, link) < 0) return SessionError(job, "E008 Start session error");
    } else if (r < 0) {
      char text[48];
      std::snprintf(text, sizeof text, "E003 Start session error (%d)", r);
      return SessionError(job, text);
    }
    const UsbPacketHeader h = UsbHeaderOf(link);
    // Application packets left over from an earlier conversation.
    if (h.type == kUsbApplicationLayer) continue;
    if (h.type == kUsbProtocolLayer && h.id == kUsbSessionStarted) {
      if (link.packetLength != kUsbHeaderSize + 4) return SessionError(job, "E004 Start session error");
      unitId = Little(link, kUsbHeaderSize, 4);
      Trace(job, "Session started\r\n");
      return 0;
    }
    if (h.type == kUsbProtocolLayer && h.id == kUsbDataAvailable) {
      if (link.packetLength != kUsbHeaderSize) return SessionError(job, "E005 Start session error");
      UseBulkPipe(job, link, true);
      continue;
    }
    return SessionError(job, "E006 Start session error");
  }
}

// Only the version failure is reported here, because UsbReadApiVersion merely traces; the other
// two steps have reported their own by the time they return.
int OpenGarminUsbSession(AccessJob& job, UsbLink& link, std::uint32_t& unitId) {
  if (OpenUsbDevice(job, link) != 0) return -1;
  std::uint32_t version = 0;
  if (UsbReadApiVersion(job, link, version) != 0) return SessionError(job, "E100 Error reading API version");
  Trace(job, "API version = ");
  if (job.trace) job.trace->TraceHex32(version);
  Trace(job, "\r\n");
  if (StartUsbSession(job, link, unitId) != 0) return -1;
  Trace(job, "Unit ID = ");
  if (job.trace) job.trace->TraceHex32(unitId);
  Trace(job, "\r\n");
  return 0;
}

}  // namespace kx
