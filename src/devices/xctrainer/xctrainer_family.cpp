/*
 * Describes the XC Trainer and the Top Navigator as constant tables: protocol rows with their line
 * settings and job routines, and the GPS types that lead to them by protocol id. Two small
 * builders fill the routine arrays at compile time, so the finished row needs no set-up at run
 * time.
 */
#include "devices/xctrainer/xctrainer_family.h"

#include "core/track_log.h"
#include "devices/xctrainer/xctrainer_link.h"
#include "devices/xctrainer/xctrainer_tracks.h"
#include "devices/xctrainer/xctrainer_waypoints.h"

namespace kx {

namespace {

// The two TNCM protocols differ in their waypoint reader alone; the log reader and the waypoint
// writer are shared and tell the instruments apart by job.protocolId. Slots not set here stay
// empty.
constexpr std::array<JobRoutine, kAccessTypeCount> TncmRoutines(JobRoutine readWaypoints) {
  std::array<JobRoutine, kAccessTypeCount> r{};
  r[kReadTrack] = &TncmReadTrack;
  r[kReadWaypoints] = readWaypoints;
  r[kWriteWaypoints] = &TopNavWriteWaypoints;
  return r;
}

// MXP mode covers the track log; both waypoint slots stay empty.
constexpr std::array<JobRoutine, kAccessTypeCount> MxpRoutines() {
  std::array<JobRoutine, kAccessTypeCount> r{};
  r[kReadTrack] = &MxpReadTrack;
  return r;
}

// XON/XOFF stays on for the XC Trainer across its speed changes (its
// waypoint download turns it off for the binary records).
constexpr ProtocolRow kProtocols[] = {
    {kProtocolTopNavigator, "Top Navigator", {kTopNavBaud, false}, kSourceTopNavigator,
     TncmRoutines(&TopNavReadWaypoints)},
    {kProtocolXcTrainer, "XC Trainer", {0, true}, kSourceTopNavigator, TncmRoutines(&XcTrainerReadWaypoints)},
    {kProtocolTopNavigatorMxp, "Top Navigator MXP", {kXctTrackBaud, false}, kSourceTopNavigator, MxpRoutines()},
    {kProtocolXcTrainerMxp, "XC Trainer MXP", {kXctTrackBaud, true}, kSourceTopNavigator, MxpRoutines()},
};

constexpr JobProtocol kNone{};
constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsTopNav, "TOPNAV", "Top Navigator", {kProtocolTopNavigator, 0}, kNone, {kProtocolTopNavigator, 0}, -1, -1},
    {kGpsXcTrainer, "XCTRAINER", "XC Trainer", {kProtocolXcTrainer, 0}, kNone, {kProtocolXcTrainer, 0}, -1, -1},
    {kGpsXctMxp, "XCT_MXP", "XC Trainer in MXP mode", {kProtocolXcTrainerMxp, 57600}, kNone, kNone, -1, -1},
};

constexpr FamilyRow kFamily{"XC Trainer and Top Navigator", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& XcTrainerFamily() { return kFamily; }

}  // namespace kx
