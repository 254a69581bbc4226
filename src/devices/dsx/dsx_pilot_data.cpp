/*
 * Reads five fields from the recorder, shows them in a form and sends back what was changed, plus
 * a telephone number that is never read. DsxWritePilotData runs ReadAndWrite, which connects, asks
 * for the fields one by one, and turns the answer into commands with DsxPilotDataCommands. The
 * values read serve twice, to fill the form and to tell which answers differ. The farewell follows
 * success, cancel and failure alike while the port is open.
 */
#include "devices/dsx/dsx_pilot_data.h"

#include <chrono>
#include <optional>

#include "access/receive.h"
#include "devices/common/field_text.h"
#include "devices/dsx/dsx_link.h"

namespace kx {

namespace {

constexpr char kRequestCaption[] = "Request user data";
constexpr std::chrono::milliseconds kReplySilence{1000};
constexpr std::chrono::milliseconds kAfterReply{200};
constexpr std::chrono::milliseconds kBeforeWrite{1000};
constexpr std::chrono::milliseconds kBeforeClose{500};
constexpr std::size_t kReplyMax = 80;

// One field as the recorder holds it. 0, or -1 after the message.
int ReadField(AccessJob& job, Receiver& rx, int field, std::string& value) {
  const std::string command = "E" + std::to_string(field) + "\r";
  if (SendDsxCommand(job, command) != 0) {
    ReportError(job, "COM port write error", kRequestCaption);
    return -1;
  }
  // Cleared first, so a reply of a bare CR gives an empty value and counts as success.
  value.clear();
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kReplySilence), [&](std::uint8_t byte) {
    if (byte == '\r') return false;
    // The line feed after the previous reply's CR belongs to no value.
    if (byte == '\n') return true;
    // Bytes past the 80th are dropped but still consumed up to the CR, so the tail of a long reply
    // is not taken for the next field's value.
    if (value.size() < kReplyMax) value.push_back(static_cast<char>(byte));
    return true;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", kRequestCaption);
      return -1;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job, "Response timeout", kRequestCaption);
      return -1;
  }
  return JobPause(job, kAfterReply) ? 0 : -1;
}

// The whole conversation up to the writes. 1 when the data went, 0 when
// the person cancelled, -1 after a failure's message.
int ReadAndWrite(AccessJob& job) {
  if (ConnectDsx(job) != 0) return -1;
  DsxReadFields read;
  Receiver rx(job, ReceiveOptions{false, kDsxChunk});
  // Asks E1 to E5. The sixth field has no place in read, which is one shorter than the table of
  // lengths.
  for (int field = 1; field < kDsxFieldCount; ++field) {
    std::string& value = read[static_cast<std::size_t>(field - 1)];
    if (ReadField(job, rx, field, value) != 0) return -1;
    if (value.size() > kDsxFieldLengths[static_cast<std::size_t>(field - 1)]) {
      value.resize(kDsxFieldLengths[static_cast<std::size_t>(field - 1)]);
    }
  }
  std::optional<std::vector<std::string>> typed;
  const FormRequest form = DsxPilotDataForm(read, job.settings.DsxDataMode);
  // Both a false WithJobUi and a form without an answer end as 0, before any write.
  if (!WithJobUi(job, [&](Ui& ui) { typed = ui.AskForm(form); }) || !typed) return 0;
  for (const std::string& command : DsxPilotDataCommands(read, *typed)) {
    ReportStatus(job, "Sending " + command.substr(0, 2));
    // H1 can only be the first command, so it goes at once; the others wait a second, even when
    // one of them comes first. Changes to fields 1 and 3 and a telephone number give H1, a second,
    // H3, a second, C1.
    if (command.substr(0, 2) != "H1" && !JobPause(job, kBeforeWrite)) return -1;
    // A failure here stops the rest, but the commands before it have already gone.
    if (SendDsxCommand(job, command + "\r") != 0) {
      ReportError(job, "COM port write error", kDsxPilotDataCaption);
      return -1;
    }
  }
  return 1;
}

}  // namespace

std::array<std::string_view, kDsxFieldCount> DsxFieldLabels(int mode) {
  if (mode == 1) return {"Pilot name", "Comp. ID", "Comp. class", "Call sign", "Aircraft type", "Telephone no."};
  return {"Pilot name", "Comp. ID", "CIVLID", "Glider", "Sponsor", "Telephone no."};
}

FormRequest DsxPilotDataForm(const DsxReadFields& read, int mode) {
  FormRequest form;
  form.caption = kDsxPilotDataCaption;
  form.prompt = std::string(kDsxPilotDataNote) + "\n";
  const auto labels = DsxFieldLabels(mode);
  for (int i = 0; i < kDsxFieldCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    form.fields.push_back({std::string(labels[k]), i < kDsxFieldCount - 1 ? read[k] : std::string()});
  }
  return form;
}

std::vector<std::string> DsxPilotDataCommands(const DsxReadFields& read, const std::vector<std::string>& typed) {
  std::vector<std::string> commands;
  for (int i = 0; i < kDsxFieldCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // A short answer leaves its remaining fields unsent.
    if (k >= typed.size()) break;
    const std::string value = TrimFieldText(typed[k], kDsxFieldLengths[k]);
    if (value.empty()) continue;
    // This case has to come before the comparison: at index 5 read has no element.
    if (i == kDsxFieldCount - 1) {
      commands.push_back("C1" + value);
      // Against what the dialog showed, as OK would take it: a value that
      // only lost its blanks is unchanged.
    } else if (value != TrimFieldText(read[k], kDsxFieldLengths[k])) {
      // Fields count from 1 on the line, so a new value "AB" at index 1 becomes "H2AB".
      commands.push_back("H" + std::to_string(i + 1) + value);
    }
  }
  return commands;
}

int DsxWritePilotData(AccessJob& job) {
  const int outcome = ReadAndWrite(job);
  if (job.port && job.port->IsOpen()) {
    JobSleep(job, static_cast<std::uint64_t>(kBeforeClose.count()));
    CloseDsx(job);
  }
  // An abort keeps its "Transfer aborted" on the status line.
  if (!JobAborted(job)) ReportStatus(job, outcome == 1 ? "Data sent" : "");
  // A cancel counts as success for the caller; only the status text differs.
  return outcome < 0 ? -1 : 0;
}

}  // namespace kx
