#pragma once
// An airspace's boundary as a closed outline of straight chords: every arc
// and circle is replaced by chords that stay within the error bound
// (CtrSegError, whole metres).
//
// The outline is built in a buffer of its own and handed back; nothing here
// touches the track log or the waypoint list, so an export or an upload can
// never replace a flight the user has not saved.
#include <cstdint>
#include <string>
#include <vector>

#include "airspace/airspace.h"

namespace kx {

inline constexpr int kCtrSegErrorMin = 1;
// Neighbouring outline points closer than this are dropped.
inline constexpr double kOutlineMinSpacing = 100.0;

using CtrOutline = std::vector<GeoDeg>;

// 0 with the outline in out, or -1 (out empty) when the airspace has no
// segment, the outline has fewer than two points, a distance could not be
// computed, or a curve reaches so far round the globe that its points are
// no positions. segError below 1 counts as 1.
int SegmentCtr(const CtrRecord& airspace, int segError, CtrOutline& out);

// "C" + two letters for the list position and three for the point's index:
// the third airspace's first points are CACAAA, CACAAB, ...
std::string OutlinePointId(int listPosition, int index);

// The number of chords of a whole circle: 2.22 * sqrt(radius / error),
// rounded, at least 8.
int WholeCircleChords(double radius, int segError);

}  // namespace kx
