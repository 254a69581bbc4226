#pragma once
// Receiving one track as IGC text: the instruments that send their flights
// as the text of an IGC file share how the text is taken in and what is
// checked once it has come, since the text carries no check of its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "access/receive.h"
#include "devices/common/igc_line.h"

namespace kx {

// A family's texts for a received track's failures.
struct IgcTrackTexts {
  std::string_view caption;
  std::string_view readError;       // the port failed
  std::string_view lineEndMissing;  // a line end was lost (see IgcLineEndsLost)
  // A line the reader refused.
  std::function<std::string(const IgcFeedResult&)> feedFailure;
};

// Takes the track's text into receiver until the line is silent for
// silence, each line handed to afterLine; then reports "% points received"
// and checks the line ends, that there are points and an A record. 0, or
// -1 after its one message (none after an abort, which the receive has
// said).
int ReceiveIgcTrackText(AccessJob& job, IgcReceiver& receiver, const ReceiveOptions& options,
                        std::chrono::milliseconds silence, const IgcLineCallback& afterLine,
                        const IgcTrackTexts& texts);

// A download's end: the joined points into the job and, unless a network
// session owns the job, the raw text beside them. 1 when every track was
// signed; otherwise 0 after the note "No G-records found" (caption).
int HandOverIgcDownload(AccessJob& job, std::vector<TrackPoint> joined, RawIgcBuffer raw, bool everyTrackSigned,
                        std::string_view caption);

}  // namespace kx
