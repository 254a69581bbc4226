/*
 * Downloads the track log or the waypoints as one exchange: send the command, read its
 * acknowledge, read the record count, take that many packets, then the transfer-complete packet. A
 * data packet is acknowledged only after it has been checked, and a failed step ends the transfer
 * with -1. Protocol and type numbers come from GarminDataOf(job).protocols, so the jobs at the end
 * run GarminProductStep before a transfer. Track points go straight into job.points and are
 * cleared on failure; waypoints gather in a local list that replaces job.waypoints only at the
 * end.
 */
#include "devices/garmin/garmin_transfers.h"

#include <chrono>
#include <new>
#include <string>

#include "access/receive.h"
#include "core/track_log.h"
#include "devices/common/download_progress.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/notify_messages.h"
#include "devices/garmin/garmin_link.h"
#include "devices/garmin/garmin_records.h"
#include "devices/garmin/garmin_uploads.h"

namespace kx {

namespace {

constexpr char kTrackCaption[] = "Read GPS track log";
constexpr char kWaypointCaption[] = "Read GPS waypoints";
// Allowed for each packet, not for the whole transfer, so a long log may take any time as long as
// packets keep coming.
constexpr std::chrono::milliseconds kPacketWait{5000};

// The texts of one read's failure: what a time-out and a port error say.
struct ReadTexts {
  const char* timeout;
  const char* portError;
};

// A packet read; false after the failed step's message.
bool ReadStep(AccessJob& job, const ReadTexts& texts, const char* caption) {
  // 0 is a packet, -1 a time-out, and any other value counts as a port error.
  const int r = ReadGarminPacket(job, kPacketWait);
  if (r == 0) return true;
  FailGarminStep(job, r == -1 ? texts.timeout : texts.portError, caption);
  return false;
}

// withTotal has to match text, which holds four placeholders with the total and three without it.
// The time is split into whole seconds and the remaining milliseconds: 12345 gives 12 and 345.
std::string SecondsText(const char* text, long long count, long long total, std::uint64_t elapsedMs,
                        bool withTotal) {
  const auto secs = static_cast<long long>(elapsedMs / 1000);
  const auto ms = static_cast<long long>(elapsedMs % 1000);
  return withTotal ? FillPlaceholders(text, count, total, secs, ms) : FillPlaceholders(text, count, secs, ms);
}

std::uint64_t NowMs(const AccessJob& job) { return JobClockOf(job).NowMs(); }

}  // namespace

int ReadGarminTrackLog(AccessJob& job) {
  const GarminProtocols& p = GarminDataOf(job).protocols;
  const std::uint16_t protocol = p[kGpTrackProtocol];
  const std::uint16_t pointType = p[kGpTrackPoint];
  if (protocol == 0) return FailGarminStep(job, "E212 No track log protocol defined", kTrackCaption);

  ReportStatus(job, "Requesting track log download");
  SendGarminCommand(job, kGarminTransferTrackLog);
  if (!ReadStep(job, {"E200 Timeout while waiting for data packet", "E200 COM port error while waiting for data packet"},
                kTrackCaption)) {
    return -1;
  }
  if (!LastGarminPacket(job).IsAckOf(kGarminCommandData)) {
    return FailGarminStep(job, "E201 Bad acknowledge packet type or format", kTrackCaption);
  }
  if (!ReadStep(job,
                {"E202 Timeout while waiting for record count packet",
                 "E202 COM port error while waiting for count packet"},
                kTrackCaption)) {
    return -1;
  }
  // A reference, not a copy: the reads below refill the same packet, and packet.id and packet.size
  // then describe the newest one.
  const GarminPacket& packet = LastGarminPacket(job);
  if (packet.id != kGarminRecords || packet.size < 2) return FailGarminStep(job, "E203 Bad record count packet", kTrackCaption);
  // Two bytes, so n is at most 65535. It counts packets, track headers included, so fewer than n
  // points may arrive.
  const long long n = packet.U16(0);
  SendGarminAck(job, kGarminRecords);

  job.points.clear();
  try {
    job.points.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return FailGarminStep(job, "E204 Track log memory allocation", kTrackCaption);
  }
  const std::uint64_t startMs = NowMs(job);
  DownloadProgress progress(job);
  progress.Begin(0, n);

  // A broken transfer leaves no partial track: the points read so far are dropped before the
  // message goes out.
  const auto fail = [&](const char* text) {
    job.points.clear();
    return FailGarminStep(job, text, kTrackCaption);
  };
  for (long long i = 1; i <= n; ++i) {
    const int r = ReadGarminPacket(job, kPacketWait);
    if (r != 0) {
      return fail(r == -1 ? "E205 Timeout while waiting for log data packet"
                          : "E205 COM port error while waiting for log data packet");
    }
    if (JobAborted(job)) {
      job.points.clear();
      return AbortGarminTransfer(job);
    }
    if (packet.id == kGarminTrackData) {
      TrackPoint point;
      if (!DecodeGarminTrackPoint(pointType, packet.data.data(), packet.size, point)) {
        return fail("E206 Packet type/length mismatch");
      }
      // The first point starts a track even if its record does not say so, as with D303 and D304.
      // The flag has to be set before the point is copied into the list.
      if (job.points.empty()) point.flags |= kTrackPointStart;
      job.points.push_back(point);
      progress.AddPoint(point);
      SendGarminAck(job, kGarminTrackData);
    } else if (packet.id == kGarminTrackHeader) {
      // Under the other protocols a header is acknowledged and its content dropped. It takes one
      // turn of the loop, as it is part of n.
      if (protocol == 300) return fail("E208 Packet type/protocol mismatch");
      SendGarminAck(job, kGarminTrackHeader);
    } else {
      return fail("E209 Bad data packet");
    }
    if (i % 5 == 0) {
      const int left = progress.RemainingSeconds();
      ReportStatus(job, FillPlaceholders("Track position % of % (%m %s)", i, n, left / 60, left % 60));
      NotifyText(job, FillPlaceholders("Progress %/%", i, n));
    }
  }

  // With n at 0 the loop is skipped and this is the next packet expected, so an empty log is a
  // success with no points.
  const int r = ReadGarminPacket(job, kPacketWait);
  if (r != 0) {
    return fail(r == -1 ? "E211 Timeout while waiting for transfer complete packet"
                        : "E211 COM port error while waiting for transfer complete packet");
  }
  if (packet.id != kGarminTransferComplete || packet.size < 2) {
    return fail("E210 Bad transfer complete packet type or format");
  }
  SendGarminAck(job, kGarminTransferComplete);
  ReportStatus(job, SecondsText("% track positions read (%.% secs)", static_cast<long long>(job.points.size()), 0,
                                NowMs(job) - startMs, false));
  if (GarminPowerOffWanted(job, true)) SendGarminCommand(job, kGarminTurnOffPower);
  return 0;
}

int ReadGarminWaypoints(AccessJob& job, bool identificationMode) {
  const GarminProtocols& p = GarminDataOf(job).protocols;
  if (p[kGpWaypointProtocol] == 0) return FailGarminStep(job, "E310 No waypoint log protocol defined", kWaypointCaption);
  const std::uint16_t type = p[kGpWaypointType];

  ReportStatus(job, "Requesting waypoint download");
  SendGarminCommand(job, kGarminTransferWaypoints);
  if (!ReadStep(job, {"E300 Timeout while waiting for ack. packet", "E300 COM port error while waiting for ack. packet"},
                kWaypointCaption)) {
    return -1;
  }
  if (!LastGarminPacket(job).IsAckOf(kGarminCommandData)) {
    return FailGarminStep(job, "E301 Bad acknowledge packet type or format", kWaypointCaption);
  }
  if (!ReadStep(job,
                {"E302 Timeout while waiting for record count packet",
                 "E302 COM port error while waiting for count packet"},
                kWaypointCaption)) {
    return -1;
  }
  const GarminPacket& packet = LastGarminPacket(job);
  if (packet.id != kGarminRecords || packet.size < 2) {
    return FailGarminStep(job, "E303 Bad record count packet", kWaypointCaption);
  }
  const long long n = packet.U16(0);
  SendGarminAck(job, kGarminRecords);
  const std::uint64_t startMs = NowMs(job);
  // Taken once, so all waypoints of a download share one time, moved from the Unix epoch to that
  // of TrackTime.
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);

  WaypointList received;
  if (!identificationMode) {
    try {
      received.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return FailGarminStep(job, "E304 Waypoint memory allocation", kWaypointCaption);
    }
  }
  for (long long i = 1; i <= n; ++i) {
    if (!ReadStep(job,
                  {"E305 Timeout while waiting for wpt. data packet",
                   "E305 COM port error while waiting for wpt. data packet"},
                  kWaypointCaption)) {
      return -1;
    }
    if (JobAborted(job)) return AbortGarminTransfer(job);
    Waypoint w;
    // A packet with another id is not decoded at all and fails like one that is too short, with
    // E306.
    const GarminWaypointDecode decoded =
        packet.id == kGarminWaypointData
            ? DecodeGarminWaypoint(type, packet.data.data(), packet.size, downloadTime, w)
            : GarminWaypointDecode::kBadPacket;
    if (decoded == GarminWaypointDecode::kBadPacket) {
      return FailGarminStep(job, "E306 Bad waypoint data packet", kWaypointCaption);
    }
    if (decoded == GarminWaypointDecode::kBadContent) {
      return FailGarminStep(job, "E309 Bad waypoint data packet", kWaypointCaption);
    }
    if (identificationMode) {
      NoteDownloadedPilotId(job, w.Identifier(), {w.latitude, w.longitude});
    } else {
      received.push_back(w);
    }
    SendGarminAck(job, kGarminWaypointData);
    NotifyWaypointCount(job, static_cast<int>(i));
    if (i % 5 == 0) ReportStatus(job, FillPlaceholders("Waypoint % of % received", i, n));
  }

  const int r = ReadGarminPacket(job, kPacketWait);
  if (r != 0) {
    return FailGarminStep(job,
                    r == -1 ? "E308 Timeout while waiting for transfer complete packet"
                            : "E308 COM port error while waiting for transfer complete packet",
                    kWaypointCaption);
  }
  if (packet.id != kGarminTransferComplete || packet.size < 2) {
    return FailGarminStep(job, "E307 Bad transfer complete packet type or format", kWaypointCaption);
  }
  SendGarminAck(job, kGarminTransferComplete);
  // Identification ends before job.waypoints is replaced, so a list already there survives it.
  if (identificationMode) return 0;
  ReportStatus(job, SecondsText("% of % waypoints read (%.% secs)", static_cast<long long>(received.size()), n,
                                NowMs(job) - startMs, true));
  // Every failure above returns before this, so the job keeps its earlier waypoints unless the
  // whole transfer succeeded.
  job.waypoints = std::move(received);
  return 0;
}

int GarminReadWaypoints(AccessJob& job) {
  if (GarminProductStep(job) != 0) return -1;
  return ReadGarminWaypoints(job, false);
}

int GarminReadTrack(AccessJob& job) {
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  job.SourceKind = kSourceGarmin;
  if (GarminProductStep(job) != 0) return -1;
  if (job.settings.CompMode) {
    // Reset first, so that an id from an earlier read does not remain when the unit's waypoints
    // give none.
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
    // A unit without a waypoint protocol goes straight on to the track log; with one, a failed
    // identity read ends the job before the log is requested.
    if (GarminDataOf(job).protocols[kGpWaypointProtocol] != 0 && ReadGarminWaypoints(job, true) != 0) return -1;
  }
  return ReadGarminTrackLog(job);
}

}  // namespace kx
