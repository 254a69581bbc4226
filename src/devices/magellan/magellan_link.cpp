/*
 * Runs the conversation with a receiver over the serial port. The product query opens the port, so
 * it comes before a transfer; it repeats its request until a reply parses and keeps the product
 * number and version in the job's data. A transfer then feeds each byte to the framer and hands
 * complete sentences to the caller's callback, whose answer decides whether to go on. Both use the
 * one framer in the job's data and reset it before receiving.
 */
#include "devices/magellan/magellan_link.h"

#include <chrono>
#include <optional>

#include "access/receive.h"
#include "access/serial_port.h"
#include "devices/common/product_query.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kProductAttempt{2000};
constexpr std::chrono::milliseconds kAfterProduct{500};
constexpr std::chrono::milliseconds kTransferSilence{1000};

// One product request and its two seconds.
ProductAttempt AskMagellanProduct(AccessJob& job, MagellanJobData& data, MagellanProductReply& reply) {
  if (WriteSerialText(job, kMagellanVersionRequest) != 0) return ProductRequestNotSent(job);
  const JobTime deadline = JobNow(job) + kProductAttempt;
  data.framer.Reset();
  // A new receiver each attempt: what was left of the last one's bytes is
  // no reply to this request.
  Receiver rx(job, ReceiveOptions::OnLine(job));
  std::optional<MagellanProductReply> found;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(deadline), [&](std::uint8_t byte) {
    const int f = data.framer.Push(byte);
    if (f == 0) return true;
    // A broken sentence or one that is not the reply is only a lost try.
    if (f == 1) found = ParseMagellanProduct(data.framer.Sentence());
    data.framer.Reset();
    return !found;
  });
  // The byte handler stops the receive only once found is filled; the other ends are dealt with
  // here, before found is read.
  if (const auto ended = ProductReceiveEnd(job, end)) return *ended;
  reply = *found;
  return ProductAttempt::kAnswered;
}

}  // namespace

MagellanJobData& MagellanDataOf(AccessJob& job) { return DeviceDataOf<MagellanJobData>(job); }

int QueryMagellanProduct(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kMagellanBaud, 0) != 0) return -1;
  MagellanJobData& data = MagellanDataOf(job);
  MagellanProductReply reply;
  if (AskForProduct(job, [&] { return AskMagellanProduct(job, data, reply); }) != 0) return -1;
  data.product = reply.product;
  data.version100 = reply.version100;
  const std::string line = MagellanProductLine(reply);
  job.DeviceDescription = line;
  ReportStatus(job, "Product data read");
  ReportProduct(job, line);
  // A pause that fails leaves DeviceModel and DeviceIdentity unset, although the product number,
  // version and description are already stored.
  if (!JobPause(job, kAfterProduct)) return -1;
  job.DeviceModel = "Magellan";
  job.DeviceIdentity = FillPlaceholders("Magellan: %", reply.product);
  return 0;
}

int ReceiveMagellanTransfer(AccessJob& job, const MagellanTransferTexts& texts,
                            const std::function<int(std::string_view sentence)>& take) {
  MagellanFramer& framer = MagellanDataOf(job).framer;
  // A transfer before this one may have ended by silence in the middle of
  // a sentence.
  framer.Reset();
  Receiver rx(job, ReceiveOptions::OnLine(job));
  JobTime deadline = JobNow(job) + kTransferSilence;
  for (;;) {
    enum class Verdict { kSentence, kEnd, kFailed } verdict = Verdict::kSentence;
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(deadline), [&](std::uint8_t byte) {
      const int f = framer.Push(byte);
      if (f == 0) return true;
      if (f > 1) {
        // Unlike the product query, a transfer does not skip a damaged sentence: the first framing
        // error ends it.
        ReportError(job, FillPlaceholders(texts.framerError, f), texts.caption);
        verdict = Verdict::kFailed;
        return false;
      }
      const int code = take(framer.Sentence());
      if (code < 0) {
        // The callback's code is negative and shown positive, so -16 from a parser appears as 16.
        ReportError(job, FillPlaceholders(texts.parseError, -code), texts.caption);
        verdict = Verdict::kFailed;
      } else if (code == 0) {
        verdict = Verdict::kEnd;
      }
      // Every complete sentence starts the second of silence again.
      return false;
    });
    switch (end) {
      case ReceiveEnd::kDone:
        if (verdict == Verdict::kEnd) return 0;
        if (verdict == Verdict::kFailed) return -1;
        // Bytes of an unfinished sentence do not move the deadline, so a sentence that stalls
        // halfway still runs into the silence.
        deadline = JobNow(job) + kTransferSilence;
        continue;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        // Silence counts as success even when no sentence came, so the caller has to check what it
        // collected.
        WriteSerialText(job, kMagellanStop);
        return 0;
      case ReceiveEnd::kAborted:
        WriteSerialText(job, kMagellanStop);
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, texts.readError, texts.caption);
        return -1;
    }
  }
}

}  // namespace kx
