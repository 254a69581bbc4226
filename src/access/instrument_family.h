#pragma once
// How an instrument family says who it is. Each family folder under
// devices/ exports one FamilyRow; devices/register.h lists them, and the
// JobTable, the line settings of each protocol, the command line's GPS
// names and the unattended job tables are all derived from that list, so a
// new family is one row and its routines, not an edit in five tables.
#include <array>
#include <span>

#include "access/access_job.h"

namespace kx {

// Runs the protocol on the job and returns its result code.
using JobRoutine = int (*)(AccessJob& job);

// GpsType values, in the order of their keywords.
inline constexpr int kGpsGarmin = 0;
inline constexpr int kGpsMlr = 1;
inline constexpr int kGpsTopNav = 2;
inline constexpr int kGpsLogIt = 3;
inline constexpr int kGpsIqCompeo = 4;
inline constexpr int kGpsGraviter = 5;
inline constexpr int kGpsMagellan = 6;
inline constexpr int kGpsXcTrainer = 7;
inline constexpr int kGpsXctMxp = 8;
inline constexpr int kGpsFlymaster = 9;
inline constexpr int kGpsDsx = 10;
inline constexpr int kGpsMlrc = 11;
inline constexpr int kGpsIqBasic = 12;
inline constexpr int kGpsMtk = 13;
inline constexpr int kGpsLeonardo = 14;
inline constexpr int kGpsAscent = 15;
inline constexpr int kGpsDigiflyAir = 16;
inline constexpr int kGpsTypeCount = 17;

// One JobTable column: a protocol of the family, and its routine for each
// access type (nullptr: the instrument cannot do that job). Variants of
// one protocol are rows that reuse its routines.
struct ProtocolRow {
  int protocolId = -1;
  const char* name = "";
  LineSettings line;
  int sourceKind = 0;  // the TrackSource kind of what its downloads bring
  std::array<JobRoutine, kAccessTypeCount> routines{};
};

// The instrument protocol a job talks and its value. protocolId -1: the
// GPS type has none for that kind of job.
struct JobProtocol {
  int protocolId = -1;
  int value = 0;
};

// One /GPS= keyword of the command line, and the protocol (with its value)
// that each kind of unattended job starts for it.
struct GpsTypeRow {
  int gpsType = -1;
  const char* keyword = "";
  const char* instrument = "";
  JobProtocol track;
  JobProtocol waypointDownload;
  JobProtocol waypointUpload;
  int flightList = -1;   // the flight list's protocol, -1 for none
  int usbProtocol = -1;  // with /USB: the protocol of every job, -1 when none
};

struct FamilyRow {
  const char* name = "";
  std::span<const ProtocolRow> protocols;
  std::span<const GpsTypeRow> gpsTypes;
};

}  // namespace kx
