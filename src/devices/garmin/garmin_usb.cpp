/*
 * Carries out the Garmin transfers over USB: a job routine makes a UsbLink, runs the product step
 * on it, and then hands the same link to a read or upload helper. The product step must come
 * first, because it opens the session and fills the job's protocol table, which chooses the record
 * formats and holds 0 where the unit named no protocol. A transfer in either direction is a record
 * count, the announced records and a transfer-complete packet; a download is first asked for by a
 * command. A failed step gives -1, which ends the job.
 */
#include "devices/garmin/garmin_usb.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "access/receive.h"
#include "access/usb_packets.h"
#include "core/track_log.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/notify_messages.h"
#include "devices/garmin/garmin_link.h"
#include "devices/garmin/garmin_records.h"
#include "devices/garmin/garmin_uploads.h"

namespace kx {

namespace {

constexpr char kProductCaption[] = "Read GPS product data";
constexpr char kTrackCaption[] = "Read track log";
constexpr char kWaypointCaption[] = "Read waypoints";
constexpr char kUploadWaypointsCaption[] = "Upload waypoints";
constexpr char kUploadTrackCaption[] = "Upload track log";
constexpr char kUploadCtrCaption[] = "Upload CTR";
// Packets with this id may come between the product data and the protocol array; the product step
// reads past them.
constexpr std::uint16_t kExtendedProductData = 248;

void Trace(AccessJob& job, std::string_view text) {
  if (job.trace) job.trace->TraceText(text);
}

// Returns -1 so that a failing step can report and leave in one statement.
int Fail(AccessJob& job, const std::string& text, const char* caption) {
  ReportError(job, text, caption);
  return -1;
}

// The application packet just read, in the form the record decoders take;
// ids beyond one byte are no packet of these protocols and read as 0.
struct AppPacket {
  // The full 16-bit id is what the routines here compare. Cut to one byte, an id such as 0x0122
  // would pass for 0x22.
  std::uint16_t id = 0;
  GarminPacket packet;
};
AppPacket Received(const UsbLink& link) {
  AppPacket p;
  p.id = UsbHeaderOf(link).id;
  p.packet.id = p.id <= 0xFF ? static_cast<std::uint8_t>(p.id) : 0;
  // Data beyond the packet's buffer is dropped, so the copy below stays within the array whatever
  // length arrived.
  const std::size_t kept = std::min<std::size_t>(UsbDataKept(link), p.packet.data.size());
  p.packet.size = static_cast<std::uint8_t>(kept);
  std::copy_n(UsbData(link), kept, p.packet.data.begin());
  return p;
}

// One application packet into p; a failure gives the step's code (see
// UsbPacketReadError).
int Read(AccessJob& job, UsbLink& link, AppPacket& p) {
  // p is replaced only after a successful read; on failure it still holds the packet before.
  const int r = ReadUsbPacket(job, link);
  if (r == 0) p = Received(link);
  return r;
}

int SendApp(AccessJob& job, UsbLink& link, std::uint16_t id, const std::uint8_t* data, std::size_t size) {
  return SendUsbPacket(job, link, kUsbApplicationLayer, id, data, size);
}
int SendCommand(AccessJob& job, UsbLink& link, std::uint16_t code) {
  // Words travel low byte first: 0x0102 goes out as 02 01.
  const std::uint8_t data[2] = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)};
  return SendApp(job, link, kGarminCommandData, data, 2);
}
int SendWord(AccessJob& job, UsbLink& link, std::uint16_t id, std::uint16_t value) {
  const std::uint8_t data[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return SendApp(job, link, id, data, 2);
}

// The result of the send is not passed on: by now the transfer is complete and its outcome stands.
void PowerOffIfWanted(AccessJob& job, UsbLink& link, bool menuCounts) {
  if (GarminPowerOffWanted(job, menuCounts)) SendCommand(job, link, kGarminTurnOffPower);
}

// Replaces job.points with the unit's track log. The announced count covers header records as well
// as points, so the loop counts packets, and the number of points stored can be smaller.
int ReadTrackLog(AccessJob& job, UsbLink& link) {
  const GarminProtocols& p = GarminDataOf(job).protocols;
  const std::uint16_t protocol = p[kGpTrackProtocol];
  if (protocol == 0) return Fail(job, "E237 No track log protocol defined", kTrackCaption);
  Trace(job, "Requesting track log\r\n");
  ReportStatus(job, "Requesting track log download");
  if (SendCommand(job, link, kGarminTransferTrackLog) != 0) return Fail(job, "E203 Bulk OUT error", kTrackCaption);

  AppPacket packet;
  if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(203, r), kTrackCaption);
  if (packet.id != kGarminRecords || packet.packet.size < 2) {
    return Fail(job, "E213 Bad record count packet", kTrackCaption);
  }
  // The count is a 16-bit word, so the reservation below is for at most 65535 points.
  const long long n = packet.packet.U16(0);
  job.points.clear();
  // Room for all n records is taken before the first is read, so a shortage of memory shows here
  // and not in the middle of the transfer.
  try {
    job.points.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return Fail(job, "E214 Track log memory allocation", kTrackCaption);
  }
  // From here on a failure also empties job.points, so that no partial track is left for the
  // caller.
  const auto fail = [&](const std::string& text) {
    job.points.clear();
    return Fail(job, text, kTrackCaption);
  };
  for (long long i = 1; i <= n; ++i) {
    // An abort is noticed between packets. It drops the points, sends the unit a session start on
    // the protocol layer and shows a status line instead of an error, but still returns -1.
    if (JobAborted(job)) {
      job.points.clear();
      SendUsbPacket(job, link, kUsbProtocolLayer, kUsbStartSession);
      ReportStatus(job, "Transfer aborted");
      return -1;
    }
    if (const int r = Read(job, link, packet); r != 0) return fail(UsbPacketReadError(214, r));
    if (packet.id == kGarminTrackData) {
      TrackPoint point;
      if (!DecodeGarminTrackPoint(p[kGpTrackPoint], packet.packet.data.data(), packet.packet.size, point)) {
        return fail("E224 Packet type/length mismatch");
      }
      // The first point stored opens a segment whatever the unit said. The test is on the list and
      // not on i, because with a header as record 1 the first point is record 2.
      if (job.points.empty()) point.flags |= kTrackPointStart;
      job.points.push_back(point);
      NotifyPosition(job, point);
    } else if (packet.id == kGarminTrackHeader) {
      // Protocol 300 has no track headers, so one arriving under it contradicts the protocol
      // table. Under the others it is counted but stores nothing.
      if (protocol == 300) return fail("E225 Packet type/protocol mismatch");
    } else {
      return fail("E226 Bad data packet");
    }
    // Progress is in records, headers included: with n = 250 it is shown at 100 and 200.
    if (i % 100 == 0) NotifyText(job, FillPlaceholders("Progress %/%", i, n));
    if (i == 1) ReportStatus(job, "Receiving track positions");
  }
  // The closing packet is not part of the announced count and has to be read separately.
  if (const int r = Read(job, link, packet); r != 0) return fail(UsbPacketReadError(226, r));
  if (packet.id != kGarminTransferComplete || packet.packet.size < 2) {
    return fail("E236 Bad transfer complete packet type or format");
  }
  // Points, not records: 501 records with one header among them report 500.
  ReportStatus(job, FillPlaceholders("% track positions read", static_cast<long long>(job.points.size())));
  PowerOffIfWanted(job, link, true);
  return 0;
}

int ReadWaypoints(AccessJob& job, UsbLink& link, bool identificationMode) {
  const GarminProtocols& p = GarminDataOf(job).protocols;
  if (p[kGpWaypointProtocol] == 0) return Fail(job, "E336 No waypoint protocol defined", kWaypointCaption);
  Trace(job, "Requesting waypoints\r\n");
  ReportStatus(job, "Requesting waypoint download");
  if (SendCommand(job, link, kGarminTransferWaypoints) != 0) return Fail(job, "E303 Bulk OUT error", kWaypointCaption);

  AppPacket packet;
  if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(303, r), kWaypointCaption);
  if (packet.id != kGarminRecords || packet.packet.size < 2) {
    return Fail(job, "E313 Bad record count packet", kWaypointCaption);
  }
  const long long n = packet.packet.U16(0);
  // Taken once before the loop, so all waypoints of a download are decoded with the same time. The
  // subtraction moves Unix seconds to the epoch of TrackTime.
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  WaypointList received;
  if (!identificationMode) {
    try {
      received.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return Fail(job, "E314 Track log memory allocation", kWaypointCaption);
    }
  }
  for (long long i = 1; i <= n; ++i) {
    if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(314, r), kWaypointCaption);
    Waypoint w;
    // A packet with another id is not decoded at all but treated like an undecodable one, so both
    // end in E324; E325 is kept for bad content.
    const GarminWaypointDecode decoded =
        packet.id == kGarminWaypointData
            ? DecodeGarminWaypoint(p[kGpWaypointType], packet.packet.data.data(), packet.packet.size, downloadTime, w)
            : GarminWaypointDecode::kBadPacket;
    if (decoded == GarminWaypointDecode::kBadPacket) return Fail(job, "E324 Bad waypoint data packet", kWaypointCaption);
    if (decoded == GarminWaypointDecode::kBadContent) return Fail(job, "E325 Bad waypoint data packet", kWaypointCaption);
    NotifyWaypointCount(job, static_cast<int>(i));
    if (identificationMode) {
      NoteDownloadedPilotId(job, w.Identifier(), {w.latitude, w.longitude});
    } else {
      received.push_back(w);
    }
    if (i == 1) ReportStatus(job, "Receiving waypoints");
  }
  if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(325, r), kWaypointCaption);
  if (packet.id != kGarminTransferComplete || packet.packet.size < 2) {
    return Fail(job, "E335 Bad transfer complete packet type or format", kWaypointCaption);
  }
  // The identity pass ends without a count message, and the caller goes on to the track log over
  // the same link.
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints read", static_cast<long long>(received.size())));
  job.waypoints = std::move(received);
  return 0;
}

// An empty list succeeds without sending anything, not even a count of 0.
int UploadWaypoints(AccessJob& job, UsbLink& link) {
  const std::size_t n = job.waypoints.size();
  if (n == 0) return 0;
  const GarminProtocols& p = GarminDataOf(job).protocols;
  if (p[kGpWaypointProtocol] == 0) return Fail(job, "E406 No waypoint protocol defined", kUploadWaypointsCaption);
  if (SendWord(job, link, kGarminRecords, static_cast<std::uint16_t>(n)) != 0) {
    return Fail(job, "E403 Bulk OUT error", kUploadWaypointsCaption);
  }
  std::array<std::uint8_t, kGarminRecordMax> data{};
  for (const Waypoint& w : job.waypoints) {
    const std::size_t size = EncodeGarminWaypoint(p[kGpWaypointType], w, data);
    if (SendApp(job, link, kGarminWaypointData, data.data(), size) != 0) {
      return Fail(job, "E404 Bulk OUT error", kUploadWaypointsCaption);
    }
  }
  // The closing packet carries the command code of the transfer it ends, here the one for
  // waypoints.
  if (SendWord(job, link, kGarminTransferComplete, kGarminTransferWaypoints) != 0) {
    return Fail(job, "E405 Bulk OUT error", kUploadWaypointsCaption);
  }
  ReportStatus(job, "Transfer completed");
  PowerOffIfWanted(job, link, true);
  return 0;
}

// Sends the points as one track log. ctr only selects the caption of the error messages; the
// packets are the same for an outline and for waypoints.
int UploadTrack(AccessJob& job, UsbLink& link, const WaypointList& points, std::string_view name, bool ctr) {
  const std::size_t n = points.size();
  if (n == 0) return 0;
  const char* caption = ctr ? kUploadCtrCaption : kUploadTrackCaption;
  const std::uint16_t protocol = GarminDataOf(job).protocols[kGpTrackProtocol];
  if (protocol == 0) return Fail(job, "E509 No track log protocol defined", caption);
  // The header counts as a record: ten points announce 10 under protocol 300 and 11 under the
  // others.
  if (SendWord(job, link, kGarminRecords, static_cast<std::uint16_t>(protocol == 300 ? n : n + 1)) != 0) {
    return Fail(job, "E503 Bulk OUT error", caption);
  }
  std::array<std::uint8_t, kGarminRecordMax> data{};
  // As on the serial link, the count announces a header under A302 too.
  if (protocol != 300) {
    // The zero fill also supplies the end of the name. The name starts at byte 2, so the size is
    // its length plus 3: a name of 5 characters makes 8 bytes, and the longest, 50 characters,
    // makes 53.
    data.fill(0);
    data[0] = 1;
    const std::string text = GarminTrackName(name);
    std::copy(text.begin(), text.end(), data.begin() + 2);
    if (SendApp(job, link, kGarminTrackHeader, data.data(), text.size() + 3) != 0) {
      return Fail(job, "E504 Bulk OUT error", caption);
    }
  }
  // Each point format has its own error number, so the message shows which one was being sent.
  const char* writeError = protocol == 300 ? "E505 Bulk OUT error" : protocol == 301 ? "E506 Bulk OUT error"
                                                                                     : "E507 Bulk OUT error";
  for (const Waypoint& w : points) {
    const std::size_t size = EncodeGarminUploadPoint(protocol, w.latitude, w.longitude, data);
    if (SendApp(job, link, kGarminTrackData, data.data(), size) != 0) return Fail(job, writeError, caption);
  }
  if (SendWord(job, link, kGarminTransferComplete, kGarminTransferTrackLog) != 0) {
    return Fail(job, "E508 Bulk OUT error", caption);
  }
  ReportStatus(job, "Transfer completed");
  PowerOffIfWanted(job, link, false);
  return 0;
}

UsbLink LinkFor(const AccessJob& job) {
  UsbLink link;
  link.source = job.usbSource;
  return link;
}

}  // namespace

int GarminUsbProductStep(AccessJob& job, UsbLink& link) {
  ReportProduct(job, "");
  std::uint32_t unitId = 0;
  if (OpenGarminUsbSession(job, link, unitId) != 0) return -1;
  Trace(job, "Requesting product information\r\n");
  ReportStatus(job, "Requesting product information");
  if (SendApp(job, link, kGarminProductRequest, nullptr, 0) != 0) return Fail(job, "E104 Bulk OUT error", kProductCaption);

  AppPacket packet;
  if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(104, r), kProductCaption);
  // The first four bytes are the two words read below; a packet with nothing after them is
  // refused.
  if (packet.id != kGarminProductData || packet.packet.size <= 4) {
    return Fail(job, "E114 Bad product data packet", kProductCaption);
  }
  TakeGarminProductData(job, packet.packet);
  job.DeviceIdentity = "Garmin USB: " + std::to_string(unitId);

  GarminProtocols& p = GarminDataOf(job).protocols;
  // Cleared before the protocol array is parsed, because the transfers take 0 to mean that the
  // unit lacks a protocol, and an entry from an earlier unit would pass for this one's.
  p.fill(0);
  p[kGpProductId] = packet.packet.U16(0);
  p[kGpSoftware] = packet.packet.U16(2);
  p[kGpSoftware2] = p[kGpSoftware];
  // Runs until the protocol array arrives; extended product data is skipped however often it
  // comes, and any other packet is an error. The step's result is then that of
  // CheckGarminProtocols.
  for (;;) {
    if (const int r = Read(job, link, packet); r != 0) return Fail(job, UsbPacketReadError(114, r), kProductCaption);
    if (packet.id == kExtendedProductData) continue;
    if (packet.id != kGarminProtocolArray) return Fail(job, "E124 Bad protocol array data packet", kProductCaption);
    if (!ParseGarminProtocolArray(packet.packet, p).empty()) {
      return Fail(job, "E126 Bad protocol tag character", kProductCaption);
    }
    return CheckGarminProtocols(job, p);
  }
}

int GarminUsbReadWaypoints(AccessJob& job) {
  UsbLink link = LinkFor(job);
  if (GarminUsbProductStep(job, link) != 0) return -1;
  return ReadWaypoints(job, link, false);
}

int GarminUsbReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  job.SourceKind = kSourceGarmin;
  UsbLink link = LinkFor(job);
  if (GarminUsbProductStep(job, link) != 0) return -1;
  if (job.settings.CompMode) {
    // Both results go back to -1 even when no waypoints are read below, so an earlier find is not
    // carried over.
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
    // The protocol is tested here because ReadWaypoints fails without one, which would cost the
    // user the track log as well. A failed pass ends the job before the track is requested.
    if (job.options.garminUsbCheckWaypoints && GarminDataOf(job).protocols[kGpWaypointProtocol] != 0 &&
        ReadWaypoints(job, link, true) != 0) {
      return -1;
    }
  }
  return ReadTrackLog(job, link);
}

int GarminUsbWriteWaypoints(AccessJob& job) {
  UsbLink link = LinkFor(job);
  if (GarminUsbProductStep(job, link) != 0) return -1;
  return UploadWaypoints(job, link);
}

int GarminUsbWriteWaypointsAsTrack(AccessJob& job) {
  UsbLink link = LinkFor(job);
  if (GarminUsbProductStep(job, link) != 0) return -1;
  // Must come before front(), which needs a non-empty list. The unit has been identified by then
  // even if there is nothing to send.
  if (job.waypoints.empty()) return 0;
  const std::string name(job.waypoints.front().Identifier());
  return UploadTrack(job, link, job.waypoints, name, false);
}

int GarminUsbUploadCtr(AccessJob& job) {
  UsbLink link = LinkFor(job);
  if (GarminUsbProductStep(job, link) != 0) return -1;
  // All outlines go over the one link opened above, so the product step runs once. The airspace's
  // number is not needed here; UploadTrack reports its own failures and returns what
  // SendCtrOutlines expects.
  return SendCtrOutlines(job, [&job, &link](const WaypointList& points, int, std::string_view name) {
    return UploadTrack(job, link, points, name, true);
  });
}

}  // namespace kx
