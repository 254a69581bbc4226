/*
 * Empties the track log and gives back its memory.
 */
#include "core/track_log.h"

namespace kx {

void ClearTrackLog(TrackLog& log, TrackSource& source) {
  // Swapping frees the capacity, which clear() would keep.
  std::vector<TrackPoint>().swap(log.points);
  source.GRecordAllowed = 0;
  source.TrackSaved = 0;
  source.HasPressureAltitude = 0;
  source.rawIgc.clear();
  std::string().swap(source.rawNative);
}

}  // namespace kx
