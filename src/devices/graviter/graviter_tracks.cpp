/*
 * Downloads the flight memory in one piece and turns it into track points. GraviterReadTrack sets
 * the job's flags and identifies the instrument, then ReadGraviterMemory sends "y" and collects
 * bytes until the line falls silent. The bytes are placed in a zeroed buffer at their own
 * addresses, because the decoder follows addresses found in the image. Check, length test and
 * decoding come in that order, and the job gets its points after all of them have succeeded.
 */
#include "devices/graviter/graviter_tracks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/graviter/graviter_link.h"
#include "devices/graviter/graviter_memory.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kCaption[] = "Read GPS track log";
constexpr std::chrono::milliseconds kBeforeRequest{300};
constexpr std::chrono::milliseconds kImageSilence{2000};
constexpr std::size_t kPointsStart = 100;
constexpr std::uint64_t kProgressEvery = 2000;

// The text is taken from ENOMEM itself, since a bad_alloc need not leave a useful value in errno.
std::string WithSystemText(const char* text) { return std::string(text) + ": " + std::strerror(ENOMEM); }

std::string NoPositionsText(const GraviterFlightStart& s) {
  char text[160];
  std::snprintf(text, sizeof text,
                "The track log starting at %d-%02d-%02d  %02d:%02d does not contain any valid GPS positions", s.year,
                s.month, s.day, s.hour, s.minute);
  return text;
}

}  // namespace

int ReadGraviterMemory(AccessJob& job) {
  // Points gather in a local list, so any failure below leaves job.points as it was.
  std::vector<TrackPoint> points;
  try {
    points.reserve(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, WithSystemText("E200 Track log memory allocation"), kCaption);
    return -1;
  }
  ReportStatus(job, "Requesting track log");
  if (!JobPause(job, kBeforeRequest)) return -1;
  if (WriteSerialText(job, "y") != 0) {
    ReportError(job, "E201 COM port write error", kCaption);
    return -1;
  }
  // The image lies at its own addresses; what the instrument does not send
  // stays zero, so a list that points past the image reads zeros, never
  // memory outside the buffer.
  std::vector<std::uint8_t> buffer;
  try {
    buffer.assign(kGraviterBufferSize, 0);
  } catch (const std::bad_alloc&) {
    ReportError(job, WithSystemText("E202 Serial data buffer allocation"), kCaption);
    return -1;
  }
  std::size_t received = 0;
  bool overflow = false;
  Receiver rx(job, ReceiveOptions{false, kGraviterChunk});
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kImageSilence), [&](std::uint8_t byte) {
    // The limit is tested before the store, so an image of exactly kGraviterImageMax bytes is
    // accepted and one more byte ends the reception without being written.
    if (received >= kGraviterImageMax) {
      overflow = true;
      return false;
    }
    buffer[kGraviterImageStart + received++] = byte;
    if (received % kProgressEvery == 0) {
      ReportStatus(job, FillPlaceholders("% bytes received", static_cast<long long>(received)));
      SendNotify(job, "Byte count " + std::to_string(received));
    }
    return true;
  });
  // Silence is the normal end of an image, as no end mark is looked for. The callback itself stops
  // the reception on overflow, which is why that flag is tested after the switch.
  switch (end) {
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E203 COM port read error", kCaption);
      return -1;
    case ReceiveEnd::kDone:
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  if (overflow) {
    ReportError(job, "E206 Serial data buffer overflow", kCaption);
    return -1;
  }
  ReportStatus(job, FillPlaceholders("% bytes received", static_cast<long long>(received)));

  const std::span<const std::uint8_t> memory(buffer);
  // The check sees just the bytes received, while the decoder below gets the whole buffer, so that
  // addresses in the image can be used as indexes. A failed check skips the length test and the
  // decoding, and its code is reported by the switch at the end.
  int code = CheckGraviterImage(memory.subspan(kGraviterImageStart, received));
  // The instrument sends its whole memory. A lost 0x00 leaves the check byte
  // as it was but moves every byte after it to the address before, and the
  // flights would be decoded from the wrong places: only the length tells.
  if (code == 0 && received != kGraviterWholeImage) {
    ReportError(job,
                FillPlaceholders("E208 The memory image has % bytes instead of the whole memory's %",
                                 static_cast<long long>(received), static_cast<long long>(kGraviterWholeImage)),
                kCaption);
    return -1;
  }
  if (code == 0) {
    // The start of the flight list is a 24-bit address, high byte first: 0x01, 0x02, 0x03 give
    // 0x010203. The indexes count from the start of the buffer, not from kGraviterImageStart.
    const std::uint32_t first = static_cast<std::uint32_t>(buffer[1697]) << 16 |
                                static_cast<std::uint32_t>(buffer[1698]) << 8 | buffer[1699];
    // One notice is shown per flight without valid positions until ShowNotice returns true; from
    // then on such flights are passed over silently. The flag lives for one download.
    bool notices = true;
    code = DecodeGraviterFlights(memory, first, points, [&](const GraviterFlightStart& start) {
      if (!notices) return;
      WithJobUi(job, [&](Ui& ui) {
        if (ui.ShowNotice(NoPositionsText(start), "No log positions")) notices = false;
      });
    });
  }
  switch (code) {
    case kGraviterDecoded:
      break;
    case kGraviterNoMemory:
      ReportError(job, WithSystemText("E204 Track log memory allocation"), kCaption);
      return -1;
    case kGraviterListLoops:
      ReportError(job, "E207 The flight list leads back to a flight already read", kCaption);
      return -1;
    default:
      ReportError(job, FillPlaceholders("E205 Format error %", code), kCaption);
      return -1;
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(points.size())));
  job.points = std::move(points);
  return 0;
}

int GraviterReadTrack(AccessJob& job) {
  job.TimesAreUtc = 0;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 0;
  if (IdentifyGraviter(job) != 0) return -1;
  // This runs after a successful identification, so a failed one leaves both fields untouched.
  if (job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
  }
  return ReadGraviterMemory(job);
}

}  // namespace kx
