#pragma once
// The Flytec family's airspace transfers: the selected airspaces of the
// job go up one sentence per point or circle and three per arc, each
// airspace acknowledged; the instrument's list comes back in the same
// sentences.
#include <string_view>

#include "access/access_job.h"

namespace kx {

// The selected airspaces of job.airspaces into the instrument. 0 or -1.
int FlytecUploadCtr(AccessJob& job);
// The instrument's airspaces into job.airspaces (emptied on failure). 0 or -1.
int FlytecReadCtrList(AccessJob& job);

// One sentence of the list, without "$" and checksum, into the list being
// received: 0 more to come, 1 the list ended, or a code (negative) of
// "E702 Format error %".
class FlytecCtrListReader {
 public:
  explicit FlytecCtrListReader(AirspaceList& out) : out_(out) {}
  int Take(std::string_view sentence);
  // Airspaces completed so far.
  int Completed() const { return completed_; }

 private:
  AirspaceList& out_;
  bool open_ = false;
  long count_ = 0;
  long expected_ = 0;
  enum class Arc { kNone, kAfterCentre, kAfterStart } arc_ = Arc::kNone;
  int completed_ = 0;
};

}  // namespace kx
