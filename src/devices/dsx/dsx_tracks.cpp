/*
 * Downloads one flight as IGC text together with its decoded points. DsxReadTrack sets the job's
 * fields, runs ReadAndDownload and says farewell whatever came of it. The steps in between depend
 * on their order: connect, parse the flight list, choose a flight, request it by number, decode
 * its bytes into an IgcReceiver, and hand over points and raw text. Flights stay in the order of
 * the recorder's reply, and only the rows shown to the person are reversed. The list ends by
 * silence, the flight by its end mark or silence.
 */
#include "devices/dsx/dsx_tracks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "access/receive.h"
#include "devices/common/download_progress.h"
#include "devices/common/igc_download.h"
#include "devices/common/igc_line.h"
#include "devices/common/track_choice.h"
#include "devices/common/track_directory.h"
#include "devices/dsx/dsx_link.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kListCaption[] = "Read GPS track list";
constexpr char kSelectCaption[] = "Select track";
constexpr std::string_view kRecsText = "recs n.";
constexpr std::chrono::milliseconds kListSilence{2000};
// The recorder takes its time to start a flight; once the text flows a
// short silence means it has ended.
constexpr std::chrono::milliseconds kFirstByteSilence{10000};
constexpr std::chrono::milliseconds kTrackSilence{2000};
constexpr std::size_t kRawStart = 20000;
constexpr std::size_t kPointsStart = 1000;
// The record letter, 79 characters and the CR.
constexpr std::size_t kMaxLine = 81;

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

std::string MemoryText(std::string_view what) { return std::string(what) + ": " + std::strerror(ENOMEM); }

// The person's pick of one flight; its index in flights, or -1 after the
// failure's message (none for a cancel).
int ChooseFlight(AccessJob& job, const std::vector<DsxFlight>& flights) {
  const std::vector<std::string> rows = DsxTrackListRows(flights);
  // trackNumbers must hold at least one entry here. A negative first entry leads on to the list
  // request below.
  if (job.unattended && job.unattended->trackNumbers.front() >= 0) {
    // A run without a person names the flight by the recorder's number.
    for (int n : job.unattended->trackNumbers) {
      // Searches from the end, so when two flights carry the same number the later one in the
      // reply is taken. The order of trackNumbers comes first: the first number that is found
      // wins.
      for (std::size_t i = flights.size(); i-- > 0;) {
        if (n >= 0 && flights[i].number == n) return static_cast<int>(i);
      }
    }
    ReportError(job, kNoTrackSelectedText, kDsxTrackCaption);
    return -1;
  }
  ChoiceRequest request;
  request.caption = "Track List (" + job.portName + ", " + job.DeviceModel + ")";
  request.prompt = "Select a track (latest first)\nNo.         Records";
  request.items = rows;
  request.preselected = {0};
  request.needsPerson = true;
  std::vector<int> picked;
  if (!WithJobUi(job, [&](Ui& ui) { picked = ui.AskChoice(request); })) return -1;
  if (picked.empty()) return -1;
  if (picked.front() == ChoiceRequest::kNoPerson) {
    ReportError(job, kNoPersonForTrackListText, kDsxTrackCaption);
    return -1;
  }
  const int row = picked.front();
  // The row is checked before it becomes an index, since the caller uses the result on flights
  // unchecked.
  if (row < 0 || row >= static_cast<int>(flights.size())) {
    ReportError(job, "Dialog box error", kSelectCaption);
    return -1;
  }
  // Row 0 is the last flight of the reply.
  return static_cast<int>(flights.size()) - 1 - row;
}

int ReadFlightList(AccessJob& job, std::vector<DsxFlight>& flights) {
  ReportStatus(job, "Requesting track list");
  if (SendDsxCommand(job, "FL\r") != 0) {
    ReportError(job, "E500 COM port write error", kListCaption);
    return -1;
  }
  DsxFlightListParser parser;
  int code = 0;
  Receiver rx(job, ReceiveOptions{false, kDsxChunk});
  // The consumer stops only on a format error, so kDone below means a bad list and silence is the
  // normal end.
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    code = parser.Push(byte);
    return code == 0;
  });
  switch (end) {
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E503 COM port read error", kListCaption);
      return -1;
    case ReceiveEnd::kDone:
      ReportError(job, FillPlaceholders("E505 Format error %", code), kListCaption);
      return -1;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  flights = parser.Flights();
  ReportStatus(job, FillPlaceholders("% tracks in track list found", static_cast<long long>(flights.size())));
  // An empty list is a failure without an error message; the status line already says that 0
  // tracks were found.
  return flights.empty() ? -1 : 0;
}

std::string BadRecordTypeText(int byte) {
  char text[40];
  // The mask keeps the output to two hex digits; a negative int would otherwise print as eight.
  std::snprintf(text, sizeof text, "E205 Bad record type (%02X)", static_cast<unsigned>(byte) & 0xFFu);
  return text;
}

// Requests the flight and receives it up to "ZZZZ" or the silence that
// stands for it. 0 with the points and the raw text, -1 after the
// failure's one message (none after an abort).
int ReceiveFlight(AccessJob& job, const DsxFlight& flight, IgcReceiver& receiver) {
  ReportStatus(job, "Requesting track log");
  char command[8];
  // The remainder keeps the number to three digits, so the command and its terminating zero fit
  // the buffer: flight 7 gives "F007" and the CR.
  std::snprintf(command, sizeof command, "F%03d\r", flight.number % 1000);
  if (SendDsxCommand(job, command) != 0) {
    ReportError(job, "E202 COM port write error", kDsxTrackCaption);
    return -1;
  }
  DownloadProgress progress(job);
  progress.Begin(0);
  const IgcLineCallback afterLine = [&](const IgcTrackState& track, bool pointAdded) {
    if (!pointAdded) return;
    const std::int64_t count = progress.AddPoint(track.points.back());
    // The first point changes the status; after that the position is shown at points 101, 201, 301
    // and so on.
    if (count == 1) {
      ReportStatus(job, "Receiving track log");
    } else if (count % 100 == 1) {
      progress.ReportPosition("Track position % (%m %s)");
      progress.NotifyProgress();
    }
  };
  bool started = false;    // the "#" has come
  bool textCame = false;   // and a byte after it
  bool ended = false;      // "ZZZZ"
  std::size_t lineLength = 0;
  IgcFeedResult fed;
  bool tooLong = false;
  Receiver rx(job, ReceiveOptions{false, kDsxChunk});
  const ByteConsumer take = [&](std::uint8_t byte) {
    // Whatever comes before the "#" is discarded, and the "#" itself does not count as text, so
    // the long wait still holds after it.
    if (!started) {
      started = byte == '#';
      return true;
    }
    const bool first = !textCame;
    textCame = true;
    // lineLength counts the bytes since the last line feed, leaving out CRs at the start of a
    // line. A full record reaches 81 with its CR; one more byte before the line feed ends the
    // transfer.
    if (byte == '\n') {
      lineLength = 0;
    } else if ((lineLength > 0 || byte != '\r') && ++lineLength > kMaxLine) {
      tooLong = true;
      return false;
    }
    const char c = static_cast<char>(byte);
    const bool endOfLine = byte == '\n';
    // Looked at before the current byte is fed, so at a line feed it holds the finished line with
    // its CR but without the line feed.
    const std::string_view line = receiver.lines.Line();
    if (endOfLine && line == "ZZZZ\r") {
      // The end mark is no record: keep it in the text, decode nothing.
      receiver.raw->push_back(c);
      receiver.lines.Reset();
      ended = true;
      return false;
    }
    // Fed one byte at a time, so the end mark can be recognised before its line feed reaches the
    // decoder.
    fed = FeedIgcBytes(receiver, std::string_view(&c, 1), afterLine);
    if (!fed.ok()) return false;
    // The long wait is for the first byte only.
    return !first;
  };
  for (;;) {
    // The first text byte makes take return false just to leave Receive. No check below applies to
    // it, so the loop comes round and waits again, now with 2 seconds of silence instead of 10.
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(textCame ? kTrackSilence : kFirstByteSilence), take);
    if (end == ReceiveEnd::kAborted) return -1;
    if (end == ReceiveEnd::kReadError) {
      ReportError(job, "E203 COM port read error", kDsxTrackCaption);
      return -1;
    }
    if (end != ReceiveEnd::kDone) break;  // the silence ends the flight like its end mark
    // tooLong is checked by itself because take returns before feeding that byte, and fed still
    // holds the result of the one before.
    if (tooLong) {
      ReportError(job, "E207 Too long sentence", kDsxTrackCaption);
      return -1;
    }
    if (!fed.ok()) {
      switch (fed.kind) {
        case IgcFeedResult::kBadRecordType:
          ReportError(job, BadRecordTypeText(fed.value), kDsxTrackCaption);
          break;
        case IgcFeedResult::kLineTooLong:
          ReportError(job, "E207 Too long sentence", kDsxTrackCaption);
          break;
        case IgcFeedResult::kNoMemory:
          ReportError(job, MemoryText("E204 Track log memory allocation"), kDsxTrackCaption);
          break;
        case IgcFeedResult::kFormatError:
        case IgcFeedResult::kOk:
          ReportError(job, FillPlaceholders("E206 Format error %", fed.value), kDsxTrackCaption);
          break;
      }
      return -1;
    }
    if (ended) break;
  }
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(receiver.track.points.size())));
  // A silence ends the flight as its end mark does, but a silence in the
  // middle of a line (or a line end lost on the way) is a flight cut
  // short, not the whole of it.
  if (IgcLineEndsLost(*receiver.raw)) {
    ReportError(job, "Track log line end missing", kDsxTrackCaption);
    return -1;
  }
  return 0;
}

}  // namespace

// Takes one byte and returns 0 to go on or a code from 1 to 6 that says what was wrong. A line
// "012 recs n.000345" gives number 12 and records 345; whatever follows a blank after that is
// skipped.
int DsxFlightListParser::Push(std::uint8_t byte) {
  // The first error stays: later bytes change nothing and get the same code.
  if (error_ != 0) return error_;
  const bool lineEnd = byte == '\r' || byte == '\n';
  switch (state_) {
    case kLineStart:
      // Skips empty lines, the line feed after a CR, and the "#" prompt.
      if (lineEnd || byte == '#') return 0;
      // Tested when a further flight starts, so a list of exactly kDsxMaxFlights passes and only
      // the next line gives error 6.
      if (static_cast<int>(flights_.size()) >= kDsxMaxFlights) return error_ = 6;
      if (!IsDigit(byte)) return error_ = 1;
      // The first digit is taken here, hence position_ starts at 1 and two more digits complete
      // the number.
      current_ = DsxFlight{byte - '0', 0};
      position_ = 1;
      state_ = kNumber;
      return 0;
    case kNumber:
      if (!IsDigit(byte)) return error_ = 1;
      current_.number = current_.number * 10 + (byte - '0');
      if (++position_ == 3) state_ = kBlank;
      return 0;
    case kBlank:
      if (byte != ' ') return error_ = 2;
      position_ = 0;
      state_ = kRecs;
      return 0;
    case kRecs:
      if (static_cast<char>(byte) != kRecsText[static_cast<std::size_t>(position_)]) return error_ = 3;
      if (++position_ == static_cast<int>(kRecsText.size())) {
        position_ = 0;
        state_ = kRecords;
      }
      return 0;
    case kRecords:
      if (!IsDigit(byte)) return error_ = 4;
      // Six digits at most, so the value stays within 999999 and cannot overflow an int.
      current_.records = current_.records * 10 + (byte - '0');
      if (++position_ == 6) state_ = kAfterRecords;
      return 0;
    case kAfterRecords:
      if (byte == ' ') {
        state_ = kText;
        return 0;
      }
      if (!lineEnd) return error_ = 5;
      // A line that ends with its numbers still names a flight.
      flights_.push_back(current_);
      state_ = kLineStart;
      return 0;
    case kText:
      if (!lineEnd) return 0;
      // A flight is kept only at its line end, so a last line broken off by the silence does not
      // appear in the list.
      flights_.push_back(current_);
      state_ = kLineStart;
      return 0;
  }
  return 0;
}

std::vector<std::string> DsxTrackListRows(const std::vector<DsxFlight>& flights) {
  std::vector<std::string> rows;
  // Counts down without i ever going below zero. ChooseFlight undoes this order: with 5 flights,
  // row 0 is index 4 and row 4 is index 0.
  for (std::size_t i = flights.size(); i-- > 0;) {
    char row[40];
    std::snprintf(row, sizeof row, "%03d       %d", flights[i].number, flights[i].records);
    rows.emplace_back(row);
  }
  return rows;
}

namespace {

int ReadAndDownload(AccessJob& job) {
  if (ConnectDsx(job) != 0) return -1;
  // The connection starts with an empty product line.
  ReportProduct(job, "DSX");
  std::vector<DsxFlight> flights;
  if (ReadFlightList(job, flights) != 0) return -1;
  const int chosen = ChooseFlight(job, flights);
  // A cancel ends here too, so the caller gets -1 for it as for a failure.
  if (chosen < 0) return -1;
  RawIgcBuffer raw;
  IgcReceiver receiver;
  try {
    // Room is taken before the flight is requested, so a shortage of memory shows up before any
    // track data flows.
    raw.text.reserve(kRawStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, MemoryText("E200 Track log memory allocation"), kDsxTrackCaption);
    return -1;
  }
  try {
    receiver.StartTrack(kPointsStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "E201 Track log memory allocation", kDsxTrackCaption);
    return -1;
  }
  // The receiver writes straight into raw.text, so raw must stay in place until ReceiveFlight has
  // returned; it is moved away only at the handover.
  receiver.raw = &raw.text;
  if (ReceiveFlight(job, flights[static_cast<std::size_t>(chosen)], receiver) != 0) return -1;
  IgcTrackState& track = receiver.track;
  // No error message here: the status line already says "0 points received".
  if (track.points.empty()) return -1;
  if (!track.HasARecord()) {
    ReportError(job, "Bad or missing A-record", kDsxTrackCaption);
    return -1;
  }
  // The header values are copied out of the track, because the handover takes only the points and
  // raw.
  raw.firstFixTime = track.startTime;
  raw.manufacturer = track.manufacturer;
  raw.identifier = track.identifier;
  // One G record is enough to count the track as signed.
  const bool signedTrack = track.gRecords > 0;
  return HandOverIgcDownload(job, std::move(track.points), std::move(raw), signedTrack, kDsxTrackCaption);
}

}  // namespace

int DsxReadTrack(AccessJob& job) {
  job.DeviceModel = "DSX";
  job.DeviceDescription = "DSX";
  job.DeviceIdentity = "DSX";
  ReportProduct(job, "DSX");
  if (job.settings.CompMode) {
    job.competitionIdFound = -1;
    job.civlIdFound = -1;
  }
  job.TimesAreUtc = 1;
  job.HasPressureAltitude = 1;
  const int result = ReadAndDownload(job);
  job.GRecordAllowed = result != 0 ? 1 : 0;
  // Runs after failures and aborts as well; CloseDsx does nothing when the port never opened, and
  // result keeps the download's outcome.
  CloseDsx(job);
  return result;
}

}  // namespace kx
