/*
 * Sends waypoints, waypoints as a track, or the outlines of selected airspaces to the unit, one
 * packet at a time. An upload announces its record count, sends the records and closes with a
 * transfer-complete packet, and AwaitAck holds back each next packet until the last one is
 * acknowledged. UploadWaypoints and UploadTrack take protocol and type numbers from
 * GarminDataOf(job).protocols, so the jobs at the end run GarminProductStep first. SendCtrOutlines
 * knows nothing of the link: it turns each selected airspace into points and gives them to a
 * CtrSender, which GarminUploadCtr connects to UploadTrack.
 */
#include "devices/garmin/garmin_uploads.h"

#include <array>
#include <chrono>
#include <string>

#include "airspace/segmentation.h"
#include "core/track_point.h"
#include "devices/common/notify_messages.h"
#include "devices/garmin/garmin_link.h"
#include "devices/garmin/garmin_records.h"

namespace kx {

namespace {

constexpr char kWaypointCaption[] = "Upload waypoints";
constexpr char kTrackCaption[] = "Upload track log";
constexpr char kCtrCaption[] = "Upload CTR";
constexpr std::chrono::milliseconds kAckWait{5000};
// The header packet is two bytes, the name and a NUL, so 50 characters make 53 bytes, well inside
// kGarminRecordMax.
constexpr std::size_t kTrackNameMax = 50;

// The texts of one acknowledge step: time-out, port error, wrong packet.
struct AckTexts {
  const char* timeout;
  const char* portError;
  const char* wrong;
};

// Waits for the acknowledge of packet id. withAbort: a failure sends the
// abort command (every step but the final one). 0 or -1 after the message.
int AwaitAck(AccessJob& job, std::uint8_t id, const AckTexts& texts, const char* caption, bool withAbort = true) {
  const int r = ReadGarminPacket(job, kAckWait);
  // The packet is examined only when the read gave 0; after a time-out or port error
  // LastGarminPacket is not the answer to this step. A null failure means the right acknowledge
  // came.
  const char* failure = r == -1   ? texts.timeout
                        : r != 0  ? texts.portError
                        : LastGarminPacket(job).IsAckOf(id) ? nullptr
                                                            : texts.wrong;
  if (failure == nullptr) return 0;
  if (withAbort) return FailGarminStep(job, failure, caption);
  ReportError(job, failure, caption);
  return -1;
}

int SendRecords(AccessJob& job, long long n) {
  const std::array<std::uint8_t, 2> count{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
  return SendGarminPacket(job, kGarminRecords, 2, count.data());
}

int SendTransferComplete(AccessJob& job, std::uint16_t command) {
  const std::array<std::uint8_t, 2> code{static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(command >> 8)};
  return SendGarminPacket(job, kGarminTransferComplete, 2, code.data());
}

void PowerOffIfWanted(AccessJob& job, bool menuCounts) {
  if (GarminPowerOffWanted(job, menuCounts)) SendGarminCommand(job, kGarminTurnOffPower);
}

int UploadWaypoints(AccessJob& job) {
  const long long n = static_cast<long long>(job.waypoints.size());
  // Nothing to send is a success, even with a unit that has no waypoint protocol, because this
  // comes before that check.
  if (n == 0) return 0;
  const GarminProtocols& p = GarminDataOf(job).protocols;
  if (p[kGpWaypointProtocol] == 0) return FailGarminStep(job, "E406 No waypoint log protocol defined", kWaypointCaption);
  const std::uint16_t type = p[kGpWaypointType];

  SendRecords(job, n);
  if (AwaitAck(job, kGarminRecords,
               {"E400 Timeout while waiting for ack. packet", "E400 COM port error while waiting for ack. packet",
                "E401 Bad acknowledge packet type or format"},
               kWaypointCaption) != 0) {
    return -1;
  }
  std::array<std::uint8_t, kGarminRecordMax> data{};
  for (long long i = 1; i <= n; ++i) {
    if (JobAborted(job)) return AbortGarminTransfer(job);
    if (i % 5 == 0) ReportStatus(job, FillPlaceholders("Sending waypoint % of %", i, n));
    const std::size_t size = EncodeGarminWaypoint(type, job.waypoints[static_cast<std::size_t>(i - 1)], data);
    SendGarminPacket(job, kGarminWaypointData, static_cast<std::uint8_t>(size), data.data());
    NotifyText(job, FillPlaceholders("Sent wpt %/%", i, n));
    if (AwaitAck(job, kGarminWaypointData,
                 {"E402 Timeout while waiting for ack. packet", "E402 COM port error while waiting for ack. packet",
                  "E403 Bad acknowledge packet type or format"},
                 kWaypointCaption) != 0) {
      return -1;
    }
  }
  ReportStatus(job, FillPlaceholders("Waypoint % of % sent", n, n));
  SendTransferComplete(job, kGarminTransferWaypoints);
  // The unit has acknowledged all the records by now, so a failure here is reported without the
  // abort command.
  if (AwaitAck(job, kGarminTransferComplete,
               {"E404 Timeout while waiting for ack. packet", "E404 COM port error while waiting for ack. packet",
                "E405 Bad acknowledge packet type or format"},
               kWaypointCaption, false) != 0) {
    return -1;
  }
  PowerOffIfWanted(job, true);
  return 0;
}

// One track upload of points named name; ctr is the airspace's number, or
// 0 for waypoints sent as a track.
int UploadTrack(AccessJob& job, const WaypointList& points, std::string_view name, int ctr) {
  const long long n = static_cast<long long>(points.size());
  if (n == 0) return 0;
  const char* caption = ctr > 0 ? kCtrCaption : kTrackCaption;
  const std::uint16_t protocol = GarminDataOf(job).protocols[kGpTrackProtocol];
  if (protocol == 0) return FailGarminStep(job, "E508 No track log protocol defined", caption);

  // Outside A300 the header is announced as a record of its own: four points under A301 give a
  // count of 5.
  SendRecords(job, protocol == 300 ? n : n + 1);
  if (AwaitAck(job, kGarminRecords,
               {"E500 Timeout while waiting for ack. packet", "E500 COM port error while waiting for ack. packet",
                "E501 Bad acknowledge packet type or format"},
               caption) != 0) {
    return -1;
  }
  std::array<std::uint8_t, kGarminRecordMax> data{};
  // The count announces a header under A302 as well, and a unit that
  // counts its packets takes the log only when one comes.
  if (protocol != 300) {
    data.fill(0);
    data[0] = 1;  // displayed, colour 0
    const std::string text = GarminTrackName(name);
    // The name starts at 2 and the zero fill supplies its NUL, hence the length + 3 below: HOME
    // makes a packet of 7 bytes.
    for (std::size_t i = 0; i < text.size(); ++i) data[2 + i] = static_cast<std::uint8_t>(text[i]);
    SendGarminPacket(job, kGarminTrackHeader, static_cast<std::uint8_t>(text.size() + 3), data.data());
    if (AwaitAck(job, kGarminTrackHeader,
                 {"E502 Timeout while waiting for ack. packet", "E502 COM port error while waiting for ack. packet",
                  "E503 Bad acknowledge packet type or format"},
                 caption) != 0) {
      return -1;
    }
  }
  for (long long i = 1; i <= n; ++i) {
    if (JobAborted(job)) return AbortGarminTransfer(job);
    if (i % 5 == 0) {
      ReportStatus(job, ctr > 0 ? FillPlaceholders("CTR %: Sending point % of %", ctr, i, n)
                                : FillPlaceholders("Sending point % of %", i, n));
    }
    const Waypoint& w = points[static_cast<std::size_t>(i - 1)];
    const std::size_t size = EncodeGarminUploadPoint(protocol, w.latitude, w.longitude, data);
    SendGarminPacket(job, kGarminTrackData, static_cast<std::uint8_t>(size), data.data());
    if (AwaitAck(job, kGarminTrackData,
                 {"E504 Timeout while waiting for ack. packet", "E504 COM port error while waiting for ack. packet",
                  "E505 Bad acknowledge packet type or format"},
                 caption) != 0) {
      return -1;
    }
  }
  ReportStatus(job, ctr > 0 ? FillPlaceholders("CTR %: Point % of % sent", ctr, n, n)
                            : FillPlaceholders("Point % of % sent", n, n));
  SendTransferComplete(job, kGarminTransferTrackLog);
  if (AwaitAck(job, kGarminTransferComplete,
               {"E506 Timeout while waiting for ack. packet", "E506 COM port error while waiting for ack. packet",
                "E507 Bad acknowledge packet type or format"},
               caption, false) != 0) {
    return -1;
  }
  // With false the menu option does not count, only the setting of an unattended job.
  // GarminUploadCtr comes through here once for each outline it sends, so this runs between
  // outlines as well.
  PowerOffIfWanted(job, false);
  return 0;
}

}  // namespace

bool GarminPowerOffWanted(const AccessJob& job, bool menuCounts) {
  // An unattended job decides by its own setting alone, whether that is on or off; the menu option
  // and menuCounts matter only without one.
  if (job.unattended) return job.unattended->powerOff;
  return menuCounts && job.options.garminPowerOff;
}

std::string GarminTrackName(std::string_view name) {
  return GarminIdentifierChars(name.substr(0, std::min(name.size(), kTrackNameMax)));
}

int SendCtrOutlines(AccessJob& job, const CtrSender& send) {
  // Counts the selected airspaces, those without an outline included, so the numbers in the
  // messages follow the selection and not the uploads.
  int number = 0;
  int firstWithoutPoints = 0;
  for (const CtrRecord& airspace : job.airspaces) {
    if (!airspace.selected) continue;
    ++number;
    CtrOutline outline;
    if (SegmentCtr(airspace, job.settings.CtrSegError, outline) != 0) {
      // One airspace without an outline does not stop the rest. With three selected and the second
      // failing, 1 and 3 are sent, then the message names 2 and the result is -1; further failures
      // are not named.
      if (firstWithoutPoints == 0) firstWithoutPoints = number;
      continue;
    }
    WaypointList points;
    points.reserve(outline.size());
    for (const GeoDeg& g : outline) {
      Waypoint w;
      // The unit's positions are in semicircles, 2^31 of them to 180 degrees, so 90 degrees become
      // 1073741824. The other fields of w stay at their defaults, as a track upload reads the
      // position alone.
      const LatLonSemi s = RadiansToSemicircles({g.lat * kDegToRad, g.lon * kDegToRad});
      w.latitude = s.lat;
      w.longitude = s.lon;
      points.push_back(w);
    }
    outline.clear();
    // A unit that did not take one outline is not fed the next: the job
    // ends failed with that upload's message.
    if (send(points, number, airspace.name) != 0) return -1;
  }
  if (firstWithoutPoints != 0) {
    ReportError(job, FillPlaceholders("No points for CTR % sent", firstWithoutPoints), kCtrCaption);
    return -1;
  }
  return 0;
}

int GarminWriteWaypoints(AccessJob& job) {
  if (GarminProductStep(job) != 0) return -1;
  return UploadWaypoints(job);
}

int GarminWriteWaypointsAsTrack(AccessJob& job) {
  if (GarminProductStep(job) != 0) return -1;
  // front() on an empty list is undefined, so this check has to come before the name is taken.
  if (job.waypoints.empty()) return 0;
  const std::string name(job.waypoints.front().Identifier());
  return UploadTrack(job, job.waypoints, name, 0);
}

int GarminUploadCtr(AccessJob& job) {
  if (GarminProductStep(job) != 0) return -1;
  // The number starts at 1, which makes UploadTrack use the CTR caption and status texts;
  // GarminWriteWaypointsAsTrack passes 0 for the plain ones.
  return SendCtrOutlines(job, [&job](const WaypointList& points, int number, std::string_view name) {
    return UploadTrack(job, points, name, number);
  });
}

}  // namespace kx
