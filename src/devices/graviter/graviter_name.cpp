/*
 * Stores the pilot name in the instrument over a short serial dialogue: identify it, send "T",
 * wait for "!", then send one write command per character of a fixed-width field.
 * GraviterNameField shapes the text and GraviterWriteCommand builds the commands, while
 * GraviterWriteName keeps the order and reports failures. No reply to the write commands is read.
 */
#include "devices/graviter/graviter_name.h"

#include <chrono>
#include <cstdio>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/graviter/graviter_link.h"

namespace kx {

namespace {

constexpr char kCaption[] = "Upload user name";
constexpr std::chrono::milliseconds kBeforeWrite{300};
// How long the acknowledge of "T" may take to begin.
constexpr std::chrono::milliseconds kAcknowledgeWait{1000};

}  // namespace

std::string GraviterNameField(std::string_view name) {
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string(kGraviterNameLength, ' ');
  const std::size_t last = name.find_last_not_of(" \t\r\n");
  std::string field(name.substr(first, last - first + 1));
  // One resize both cuts a long name and pads a short one: "  Ann B " becomes "Ann B" and 15
  // blanks. Blanks inside the name stay.
  field.resize(kGraviterNameLength, ' ');
  return field;
}

std::string GraviterWriteCommand(int address, unsigned char byte) {
  char command[16];
  std::snprintf(command, sizeof command, "W%06d%03u", address, static_cast<unsigned>(byte));
  return command;
}

int GraviterWriteName(AccessJob& job) {
  if (IdentifyGraviter(job) != 0) return -1;
  if (!JobPause(job, kBeforeWrite)) return -1;
  if (WriteSerialText(job, "T") != 0) {
    ReportError(job, "E300 COM port write error", kCaption);
    return -1;
  }
  // One chunk is the answer: the first bytes that come, within a short wait.
  int first = -1;
  Receiver rx(job, ReceiveOptions{false, kGraviterChunk});
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kAcknowledgeWait), [&](std::uint8_t byte) {
    // Returning false ends the reception at the first byte; if none comes, first stays -1 and E302
    // is reported below.
    first = byte;
    return false;
  });
  switch (end) {
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E301 COM port read error", kCaption);
      return -1;
    case ReceiveEnd::kDone:
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  if (first < 0) {
    ReportError(job, "E302 Missing command acknowledge", kCaption);
    return -1;
  }
  if (first != '!') {
    ReportError(job, "E303 Bad command acknowledge", kCaption);
    return -1;
  }
  const std::string name = GraviterNameField(job.instrumentSettings.pilotName);
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return -1;
    }
    // The character goes through unsigned char, so 0xE4 is sent as 228 and not as a negative
    // number. The addresses run from 208 to 227.
    const std::string command =
        GraviterWriteCommand(kGraviterNameAddress + static_cast<int>(i), static_cast<unsigned char>(name[i]));
    if (WriteSerialText(job, command) != 0) {
      ReportError(job, "E304 COM port write error", kCaption);
      return -1;
    }
  }
  return 0;
}

}  // namespace kx
