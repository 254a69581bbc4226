/*
 * Writes one settings sentence into the instrument and reads no reply to it.
 * FlymasterWriteSettings has to query the product first, because the product name decides which
 * commands are let through. It then builds the sentence from the job's settings, sends it and
 * waits half a second.
 */
#include "devices/flymaster/flymaster_settings.h"

#include <chrono>
#include <string>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/flymaster/flymaster_link.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kAfterWrite{500};

}  // namespace

std::string FlymasterSettingsField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // As unsigned char, bytes from 0x80 up pass the test against 0x20 even where plain char is
    // signed, so they are kept. "Jo$e, A" becomes "Joe A".
    const auto b = static_cast<unsigned char>(c);
    if (c == '$' || c == '*' || c == ',' || b < 0x20 || b == 0x7F) continue;
    out.push_back(c);
  }
  return out;
}

std::string FlymasterSettingsSentence(int command, const InstrumentSettings& s) {
  const auto f = FlymasterSettingsField;
  std::string body;
  switch (command) {
    case kFlymasterAltitudeAlarm:
      body = "PFMALT," + std::to_string(s.altitudeAlarm) + ",";
      break;
    case kFlymasterIds:
      body = "PFMIDS," + f(s.competitionId) + "," + f(s.civlId) + "," + f(s.pilotName);
      break;
    // Any value other than the two above builds the pilot data sentence.
    default:
      body = "PFMPLT," + f(s.pilotName) + "," + f(s.competitionNumber) + "," + f(s.gliderBrand) + "," +
             f(s.gliderModel) + ",";
      break;
  }
  return FlymasterSentence(body, false);
}

int FlymasterWriteSettings(AccessJob& job) {
  if (QueryFlymasterProduct(job) != 0) {
    ReportStatus(job, "");
    return -1;
  }
  const bool b1Nav = IsB1Nav(FlymasterDataOf(job).product);
  const int command = job.value;
  if (command == kFlymasterIds && !b1Nav) {
    ReportError(job, "Command available for B1 NAV only", "Set pilot data");
    return -1;
  }
  if (command != kFlymasterIds && b1Nav) {
    ReportError(job, "Command not available for B1 NAV",
                command == kFlymasterAltitudeAlarm ? "Set altitude alarm" : "Set pilot data");
    return -1;
  }
  const bool written = WriteSerialText(job, FlymasterSettingsSentence(command, job.instrumentSettings)) == 0;
  if (!written) ReportError(job, "E401 COM port write error", "Set Flymaster data");
  // The pause follows a failed write too. If it is cut short, the status line is left as it was.
  if (!JobPause(job, kAfterWrite)) return -1;
  ReportStatus(job, written ? "Data sent" : "");
  return written ? 0 : -1;
}

}  // namespace kx
