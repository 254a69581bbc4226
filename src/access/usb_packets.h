#pragma once
// The Garmin packet layer on USB: packets with a 12-byte little-endian
// header (type, 3 reserved bytes, id, 2 reserved bytes, data size) and no
// acknowledgements, written on the bulk OUT pipe and read from the
// interrupt pipe until the unit announces data on the bulk pipe. A
// conversation begins with a session start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/usb_pipes.h"

namespace kx {

inline constexpr std::size_t kUsbHeaderSize = 12;

// Packet types.
inline constexpr std::uint8_t kUsbProtocolLayer = 0;
inline constexpr std::uint8_t kUsbApplicationLayer = 20;

// Packet ids of the USB protocol layer.
inline constexpr std::uint16_t kUsbDataAvailable = 2;
inline constexpr std::uint16_t kUsbStartSession = 5;
inline constexpr std::uint16_t kUsbSessionStarted = 6;

inline constexpr std::uint64_t kUsbSessionStartMs = 10000;

// The header of the packet in link.packet (fields the unit did not send
// read as 0) and where its kept data begins.
struct UsbPacketHeader {
  std::uint8_t type = 0;
  std::uint16_t id = 0;
  std::uint32_t dataSize = 0;
};
UsbPacketHeader UsbHeaderOf(const UsbLink& link);
// The kept data bytes after the header (at most 255).
std::size_t UsbDataKept(const UsbLink& link);
inline const std::uint8_t* UsbData(const UsbLink& link) { return link.packet.data() + kUsbHeaderSize; }

// Header and data on the bulk OUT pipe. 0 or -1.
int SendUsbPacket(AccessJob& job, UsbLink& link, std::uint8_t type, std::uint16_t id,
                  const std::uint8_t* data = nullptr, std::size_t size = 0);

// Step codes of ReadUsbPacket.
enum UsbPacketReadResult : int {
  kUsbInterruptReadFailed = -1,
  kUsbOtherProtocolPacket = -2,     // a USB protocol packet other than data available
  kUsbBulkAfterNoticeFailed = -3,   // the bulk read after data available failed
  kUsbBulkAfterNoticeNotApp = -4,   //   ... gave no application packet
  kUsbBulkAfterNoticeShort = -5,    //   ... gave one shorter than a header
  kUsbUnknownPacketType = -6,
  kUsbBulkReadFailed = -7,          // on the bulk pipe from the start
  kUsbBulkNotApplication = -8,
  kUsbBulkShort = -9,
};

// The next application packet into link.packet, from the bulk pipe once it
// was announced (the switch holds for the rest of the job). 0 or a
// UsbPacketReadResult.
int ReadUsbPacket(AccessJob& job, UsbLink& link);

// "E%d Packet read error" with base minus the step code: what the
// routines report for a failed ReadUsbPacket.
std::string UsbPacketReadError(int base, int stepCode);

// Starts the unit's session: sends start session and waits up to 10 s for
// session started, following the unit to the bulk pipe when it announces
// data first. unitId is the unit's 32-bit id. Failures are reported with
// the caption "Read GPS product data" (E001 to E008). 0 or -1.
int StartUsbSession(AccessJob& job, UsbLink& link, std::uint32_t& unitId);

// What every Garmin USB job does first: opens the unit, reads the API
// version ("E100 Error reading API version") and starts the session,
// tracing the version and the unit id. 0 or -1 (reported).
int OpenGarminUsbSession(AccessJob& job, UsbLink& link, std::uint32_t& unitId);

}  // namespace kx
