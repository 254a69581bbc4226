#pragma once
// The unattended job an unattended run carries: what its command line
// asked for. The state object holds it; the command line fills it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "access/instrument_family.h"
#include "access/notify_channel.h"
#include "competition/pilot_list.h"
#include "core/track_point.h"

namespace kx {

// JobKind values.
inline constexpr int kJobNone = 0;
inline constexpr int kJobKmlLog = 1;
inline constexpr int kJobOziLog = 2;  // OZI_LOG and RD_LOG
inline constexpr int kJobIgcLog = 3;
inline constexpr int kJobMpsLog = 4;
inline constexpr int kJobReadWaypoints = 5;
inline constexpr int kJobWriteWaypoints = 6;
inline constexpr int kJobWriteWaypoints2 = 7;
inline constexpr int kJobIgcToKml = 8;
inline constexpr int kJobDatToKml = 9;
inline constexpr int kJobOpenFile = 10;  // LOGFILE or a bare file name
inline constexpr int kJobCompLog = 11;
inline constexpr int kJobWriteCtr = 13;
inline constexpr int kJobUsername = 14;
inline constexpr int kJobReadGeoWaypoints = 15;
inline constexpr int kJobCheckKml = 16;
inline constexpr int kJobFlightList = 17;


// Window states of WIN.
inline constexpr int kWindowHidden = 0;
inline constexpr int kWindowMinimised = 1;
inline constexpr int kWindowNormal = 2;

inline constexpr std::size_t kFileNameMax = 259;
inline constexpr std::size_t kCommandLinePilotNameMax = 80;
inline constexpr std::size_t kCompetitionIdMax = 20;
inline constexpr std::size_t kNotifyNameMax = 256;
inline constexpr int kTrackSlots = 20;
inline constexpr int kConnectionAttemptsMax = 86400;

struct CommandLineJob {
  int JobKind = kJobNone;
  int GpsType = kGpsGarmin;
  // "COMn", "\\.\COMn" or a device path; empty: the PortName setting.
  std::string portName;
  bool usb = false;
  std::string fileName;
  bool overwrite = false;
  bool exit = false;
  int windowState = kWindowNormal;
  std::string pilotName;      // UTF-8
  std::string competitionId;
  // NOTIFY: the name as given, the connection when a listener answered (the
  // "notify window found"), and the tick count when the option was read.
  std::string notifyName;
  std::shared_ptr<IdentifiedNotifySink> notify;
  std::string notifyError;    // why no listener answered
  std::uint32_t notifyTick = 0;
  int sessionNumber = 0;
  bool sessionGiven = false;
  int posX = 0;
  int posY = 0;
  int competitionFileType = 0;  // COMP_LOG: 0 KML, 1 IGC
  int compId = -1;
  int civlId = -1;
  TrackTime filterStart = 0;
  TrackTime filterStop = 0;
  std::string competitionDir;
  bool compSpecial = false;
  // COMP_FS: the pilot list file and the list read from it while the
  // command line was read (a list that cannot be read refuses the line).
  std::string pilotListFile;
  std::shared_ptr<const PilotList> pilotList;
  bool noSplit = false;
  bool noCheck = false;
  bool powerOff = false;
  int connectionAttempts = 0;  // 0: callers use 30
  bool noLoopOpt = false;
  std::array<int, kTrackSlots> trackNumbers = MakeNoTracks();
  // SENDLOG: seconds between position reports to the notify listener; 0 off.
  int positionReportInterval = 0;

  // SESSION when given, else the tick count of NOTIFY.
  std::uint32_t NotifyIdentifier() const {
    return sessionGiven ? static_cast<std::uint32_t>(sessionNumber) : notifyTick;
  }

 private:
  static std::array<int, kTrackSlots> MakeNoTracks() {
    std::array<int, kTrackSlots> a{};
    a.fill(-1);
    return a;
  }
};

}  // namespace kx
