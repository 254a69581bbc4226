/*
 * Runs the serial conversation beneath the Ascent jobs. QueryAscentStatus opens the port, repeats
 * a one-byte request until a status decodes, and stores the result in the job's device data for
 * later steps. ReceiveAscentBlocks then relies on that open port to fetch a numbered series of
 * fixed-size blocks, passing each accepted one to the caller's callback. Both return 0 on success
 * and -1 on failure.
 */
#include "devices/ascent/ascent_link.h"

#include <chrono>
#include <cstdio>

#include "access/receive.h"
#include "access/serial_port.h"

namespace kx {

namespace {

constexpr char kProductCaption[] = "Read product data";
constexpr std::chrono::milliseconds kStatusSilence{200};
// A line that never falls silent (noise, an instrument stuck sending) must
// not hold an attempt for ever: each ends at this much job time.
constexpr std::chrono::milliseconds kStatusAttemptMax{3000};
constexpr std::chrono::milliseconds kAfterStatus{500};
constexpr std::chrono::milliseconds kBlockSilence{5000};
constexpr std::uint8_t kStatusRequest[] = {0x01};
// Blocks of an earlier sequence are skipped until block 1 comes; an
// instrument that never sends it must not keep the job asking.
constexpr int kSkippedBlocksMax = 64;

int Be16(const std::uint8_t* b) { return b[0] << 8 | b[1]; }

}  // namespace

std::optional<AscentStatus> DecodeAscentStatus(std::span<const std::uint8_t> b) {
  // Extra bytes are ignored and a short reply is refused, so the fixed offsets below stay in
  // range. Numbers are big-endian: 01 2C is 300.
  if (b.size() < kAscentStatusSize || b[0] != kAscentStatusType) return std::nullopt;
  AscentStatus s;
  for (std::size_t i = 0; i < 4; ++i) s.serial[i] = b[1 + i];
  s.hardware = Be16(&b[5]);
  s.software = Be16(&b[7]);
  s.sectors = Be16(&b[10]);
  return s;
}

std::string AscentProductLine(const AscentStatus& s) {
  char text[96];
  std::snprintf(text, sizeof text, "Ascent, SNR %02X%02X%02X%02X, SW %d.%d, HW %d", s.serial[0], s.serial[1],
                s.serial[2], s.serial[3], s.software / 1000, s.software % 1000, s.hardware);
  return text;
}

int QueryAscentStatus(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kAscentBaud, 0) != 0) return -1;
  // A count of zero or less in the job means 10 attempts.
  const int attempts = job.connectAttempts > 0 ? job.connectAttempts : 10;
  for (int left = attempts; left > 0; --left) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", left));
    if (WriteSerialBytes(job, kStatusRequest, sizeof kStatusRequest) != 0) {
      ReportError(job, "E500 COM port write error", kProductCaption);
      return -1;
    }
    std::vector<std::uint8_t> reply;
    Receiver rx(job, ReceiveOptions{false, 64});
    const ReceiveLimit limit{kStatusSilence, JobNow(job) + kStatusAttemptMax};
    // Bytes past the 18th are read but dropped, and the callback never stops the receive. The
    // attempt thus runs until the line is quiet or its time is up, which keeps leftovers out of
    // the next reply.
    const ReceiveEnd end = rx.Receive(limit, [&](std::uint8_t byte) {
      if (reply.size() < kAscentStatusSize) reply.push_back(byte);
      return true;
    });
    if (end == ReceiveEnd::kAborted) return -1;
    if (end == ReceiveEnd::kReadError) {
      ReportError(job, "E503 COM port read error", kProductCaption);
      return -1;
    }
    const std::optional<AscentStatus> status = DecodeAscentStatus(reply);
    // Silence and the deadline both arrive here; an empty, short or mistyped reply simply uses up
    // one attempt.
    if (!status) continue;
    AscentJobData& data = DeviceDataOf<AscentJobData>(job);
    data.status = *status;
    char identity[32];
    std::snprintf(identity, sizeof identity, "Ascent: %02X%02X%02X%02X", status->serial[0], status->serial[1],
                  status->serial[2], status->serial[3]);
    job.DeviceModel = "Ascent";
    job.DeviceIdentity = identity;
    ReportStatus(job, "Product data read");
    ReportProduct(job, AscentProductLine(*status));
    // The status and device texts are already set at this point, yet a pause that returns false
    // still makes the whole query fail.
    return JobPause(job, kAfterStatus) ? 0 : -1;
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

int ReceiveAscentBlocks(AccessJob& job, std::span<const std::uint8_t> request, std::uint8_t type,
                        std::size_t payload, const AscentBlockTexts& texts, const AscentBlockConsumer& take) {
  constexpr std::size_t kHeader = 4;  // type, number (2), length
  std::vector<std::uint8_t> block;
  block.reserve(kHeader + payload);
  bool firstSeen = false;
  int last = 0;
  int skipped = 0;
  Receiver rx(job, ReceiveOptions{false, kHeader + payload});
  while (true) {
    // The same request both starts the series and asks for each further block, so it is sent again
    // on every pass, including after a skipped block.
    if (WriteSerialBytes(job, request.data(), request.size()) != 0) {
      ReportError(job, texts.writeError, texts.caption);
      return -1;
    }
    block.clear();
    bool badType = false;
    // No deadline is needed, since the callback stops after at most kHeader + payload bytes. It
    // also stops at a wrong first byte, so badType must be checked before the block is read.
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kBlockSilence), [&](std::uint8_t byte) {
      if (block.empty() && byte != type) {
        badType = true;
        return false;
      }
      block.push_back(byte);
      return block.size() < kHeader + payload;
    });
    switch (end) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, texts.readError, texts.caption);
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        ReportError(job, "Timeout waiting for data", texts.caption);
        return -1;
    }
    if (badType) {
      ReportError(job, "Data error (bad message ID)", texts.caption);
      return -1;
    }
    const int number = Be16(&block[1]);
    if (!firstSeen) {
      // Whatever came before the start of the sequence is the end of an
      // earlier one: read, dropped, and the instrument asked again.
      if (number != 1) {
        if (++skipped > kSkippedBlocksMax) {
          ReportError(job, "Data error (bad block number)", texts.caption);
          return -1;
        }
        continue;
      }
      firstSeen = true;
    } else if (number != 0 && number != last + 1) {
      ReportError(job, "Data error (bad block number)", texts.caption);
      return -1;
    }
    last = number;
    // The span points into block, which the next pass clears, so take must copy what it keeps.
    // Block 0 is handed over before the return because it carries data as well.
    if (take(number, block[3], std::span<const std::uint8_t>(block).subspan(kHeader)) != 0) return -1;
    if (number == 0) return 0;
  }
}

}  // namespace kx
