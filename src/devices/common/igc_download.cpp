/*
 * Takes in one track of IGC text and, at the end of a download, hands the joined points to the
 * job. Bytes go from the Receiver into FeedIgcBytes until the line falls silent; then the line
 * ends, the points and the A record are checked in that order.
 */
#include "devices/common/igc_download.h"

#include <string_view>

#include "ui/ui.h"

namespace kx {

int ReceiveIgcTrackText(AccessJob& job, IgcReceiver& receiver, const ReceiveOptions& options,
                        std::chrono::milliseconds silence, const IgcLineCallback& afterLine,
                        const IgcTrackTexts& texts) {
  // The raw text may already hold earlier tracks, so the check of line ends below starts from
  // here.
  const std::size_t rawStart = receiver.raw ? receiver.raw->size() : 0;
  Receiver rx(job, options);
  IgcFeedResult fed;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(silence), [&](std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    // The result outlives the callback because the kDone branch builds its message from it.
    fed = FeedIgcBytes(receiver, std::string_view(&c, 1), afterLine);
    return fed.ok();
  });
  switch (end) {
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, texts.readError, texts.caption);
      return -1;
    case ReceiveEnd::kDone:
      ReportError(job, texts.feedFailure(fed), texts.caption);
      return -1;
  }
  const IgcTrackState& track = receiver.track;
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(track.points.size())));
  // Checked before the points and the A record, since a lost line end can be what made them go
  // missing.
  if (receiver.raw && IgcLineEndsLost(std::string_view(*receiver.raw).substr(rawStart))) {
    ReportError(job, texts.lineEndMissing, texts.caption);
    return -1;
  }
  if (track.points.empty()) {
    ReportError(job, "No points detected", texts.caption);
    return -1;
  }
  if (!track.HasARecord()) {
    ReportError(job, "Bad or missing A-record", texts.caption);
    return -1;
  }
  return 0;
}

int HandOverIgcDownload(AccessJob& job, std::vector<TrackPoint> joined, RawIgcBuffer raw, bool everyTrackSigned,
                        std::string_view caption) {
  job.points = std::move(joined);
  // A session's client gets the points only; the raw text is kept beside
  // the program's own track log and must not replace it.
  if (!job.session) job.rawIgc = std::move(raw);
  if (everyTrackSigned) return 1;
  if (!job.session) WithJobUi(job, [caption](Ui& ui) { ui.ShowInfo("No G-records found", caption); });
  return 0;
}

}  // namespace kx
