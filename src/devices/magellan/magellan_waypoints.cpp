/*
 * Moves waypoints between the job and a Magellan receiver over the serial port. Both public
 * routines run the product query first and stop when it fails. Reading sends one request and
 * handles the sentences in a callback, which fills job.waypoints or, in identification mode, only
 * notes pilot ids. Writing sends the list one sentence at a time, with a fixed pause after each,
 * and closes with the end sentence.
 */
#include "devices/magellan/magellan_waypoints.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/notify_messages.h"
#include "devices/magellan/magellan_link.h"

namespace kx {

namespace {

// The receivers' own caption for every transfer message.
constexpr char kCaption[] = "Read GPS track log";
constexpr std::size_t kFirstRoom = 20;
// The upload gets no acknowledgement, so this pause after each waypoint is all that paces it.
constexpr std::uint64_t kAfterWaypointMs = 300;

void ReportAllocation(AccessJob& job, const char* text) {
  ReportError(job, std::string(text) + "\n" + std::strerror(ENOMEM), kCaption);
}

}  // namespace

int ReadMagellanWaypoints(AccessJob& job, bool identificationMode) {
  if (!identificationMode) {
    try {
      job.waypoints.clear();
      job.waypoints.reserve(kFirstRoom);
    } catch (const std::bad_alloc&) {
      ReportAllocation(job, "E301 Waypoint memory allocation");
      return -1;
    }
  }
  ReportStatus(job, "Requesting waypoints");
  if (WriteSerialText(job, kMagellanWaypointRequest) != 0) {
    ReportError(job, "E302 COM port write error", kCaption);
    return -1;
  }
  // Taken once before the transfer, so all waypoints of one download carry the same time.
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  static constexpr MagellanTransferTexts kTexts{"E303 COM port read error", "E305 Format error %",
                                                "E304 Format error %", kCaption};
  const int result = ReceiveMagellanTransfer(job, kTexts, [&](std::string_view sentence) {
    const MagellanWaypointSentence s = ParseMagellanWaypointSentence(sentence);
    // A sentence that yields no waypoint hands its own code back to ReceiveMagellanTransfer; a
    // waypoint stored or noted answers 1.
    if (!s.stored) return s.code;
    if (identificationMode) {
      NoteDownloadedPilotId(job, s.identifier, s.position);
      return 1;
    }
    Waypoint w;
    w.latitude = s.position.lat;
    w.longitude = s.position.lon;
    w.altitude = s.altitude;
    w.SetIdentifier(s.identifier);
    w.SetComment(s.comment);
    w.time = downloadTime;
    w.type = kWaypointPoint;
    try {
      job.waypoints.push_back(w);
    } catch (const std::bad_alloc&) {
      ReportAllocation(job, "E301 Track log memory allocation");
      return -17;
    }
    return 1;
  });
  if (result != 0) return -1;
  // Identification mode succeeds even when no waypoint came, while the normal mode below returns
  // -1 for an empty list.
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  return job.waypoints.empty() ? -1 : 0;
}

int MagellanReadWaypoints(AccessJob& job) {
  if (QueryMagellanProduct(job) != 0) return -1;
  return ReadMagellanWaypoints(job, false);
}

int MagellanWriteWaypoints(AccessJob& job) {
  if (QueryMagellanProduct(job) != 0) return -1;
  const auto total = static_cast<long long>(job.waypoints.size());
  long long sent = 0;
  for (const Waypoint& w : job.waypoints) {
    // Tested before each waypoint, so an abort falls between two sentences and the end sentence
    // still closes the transfer.
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      WriteSerialText(job, kMagellanEnd);
      return -1;
    }
    // The receiver answers nothing, so the write is all there is to check.
    if (WriteSerialText(job, MagellanWaypointUpload(w)) != 0) {
      // The count includes the waypoint whose write failed: when the third write fails, sent is 2
      // and the status says 3.
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent + 1));
      return -1;
    }
    ++sent;
    ReportStatus(job, FillPlaceholders("Waypoint % sent", sent));
    NotifyText(job, FillPlaceholders("Sent wpt %/%", sent, total));
    // An abort during the pause is answered at the top of the loop, or
    // comes too late once the last one is out.
    JobSleep(job, kAfterWaypointMs);
  }
  ReportStatus(job, FillPlaceholders("% waypoints sent", total));
  WriteSerialText(job, kMagellanEnd);
  return 0;
}

}  // namespace kx
