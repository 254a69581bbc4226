/*
 * Runs the three LogIt jobs that move no track: one identifies the logger and shows the result in
 * a box, the other two send a single command and read no answer. Both writing jobs go through
 * SendCommand, which opens the port, stops the logger, pauses and then writes, so their success
 * means only that the bytes were written. Each job leaves through EndJob on success and failure
 * alike.
 */
#include "devices/logit/logit_commands.h"

#include <chrono>

#include "access/job_control.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/common/field_text.h"
#include "devices/common/pmlr_sentences.h"
#include "devices/logit/logit_link.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kAfterStop{500};
constexpr std::size_t kNameWidth = 9;

// Passes the result through, so that a job's return statement also releases the job and then
// clears the busy flag.
int EndJob(AccessJob& job, int result) {
  ReleaseAccessJob(job);
  ClearBusyFlag(job);
  return result;
}

// The port at command speed; the status says when it cannot be had.
bool OpenCommandPort(AccessJob& job) {
  if (OpenSerialPort(job, kLogItCommandBaud, 0) == 0) return true;
  ReportStatus(job, "No serial port");
  return false;
}

// Stop, pause, then one command; the errors as the two jobs name them.
int SendCommand(AccessJob& job, std::string_view command, const char* stopError, const char* writeError,
                const char* caption, const char* done) {
  if (!OpenCommandPort(job)) return -1;
  if (!SendLogItStop(job)) {
    ReportError(job, stopError, caption);
    ReportStatus(job, "COM port rite error");
    return -1;
  }
  // A pause that fails ends the job before the command is written, with no message from here.
  if (!JobPause(job, kAfterStop)) return -1;
  if (WriteSerialText(job, command) != 0) {
    ReportError(job, writeError, caption);
    ReportStatus(job, "Write error");
    return -1;
  }
  ReportStatus(job, done);
  return 0;
}

}  // namespace

// Characters are dropped before the trimming, so they cannot use up the width: "A,B*C" gives "ABC"
// and six blanks. Bytes from 0x80 up are dropped too, and an empty name becomes nine blanks.
std::string LogItNameField(std::string_view name) {
  std::string kept;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != ',' && c != '*' && c != '$') kept.push_back(c);
  }
  std::string out = TrimFieldText(kept, kNameWidth);
  out.resize(kNameWidth, ' ');
  return out;
}

int LogItReadData(AccessJob& job) {
  if (IdentifyLogIt(job) != 0) return EndJob(job, -1);
  const LogItIdentity& id = LogItDataOf(job).identity;
  const std::string text = "Model: " + id.fields[0] + "\nUser name: " + id.fields[1] + "\nSerial No.: " +
                           id.fields[2] + "\nSoftware: " + id.fields[3];
  WithJobUi(job, [&](Ui& ui) { ui.ShowInfo(text, "Product Data"); });
  return EndJob(job, 0);
}

int LogItErase(AccessJob& job) {
  const int r = SendCommand(job, "$PMLR,99,00,02B5\r\n", "E301 COM port write error", "E300 COM port write error",
                            "Sending erase command", "Command sent (no verification)");
  return EndJob(job, r);
}

int LogItWriteName(AccessJob& job) {
  const std::string command = "$PMLR,IDGPS,01," + LogItNameField(job.instrumentSettings.pilotName) +
                              ",       *00\r\n";
  const int r = SendCommand(job, command, "E401 COM port write error", "E400 COM port write error", "Sending name",
                            "Name sent (no verification)");
  return EndJob(job, r);
}

}  // namespace kx
