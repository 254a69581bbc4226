/*
 * Describes the IQ Basic family as constant tables: one protocol with its line settings and job
 * routines, and one GPS type that refers to that protocol. IqBasicFamily returns a reference to
 * static data, valid for the whole run.
 */
#include "devices/iqbasic/iqbasic_family.h"

#include "core/track_log.h"
#include "devices/iqbasic/iqbasic_link.h"
#include "devices/iqbasic/iqbasic_tracks.h"
#include "devices/iqbasic/iqbasic_waypoints.h"

namespace kx {

namespace {

// A plain text line: no flow control, so every byte is data.
constexpr LineSettings kIqLine{kIqBaud, false};

constexpr ProtocolRow kProtocols[] = {
    {kProtocolIqBasic, "IQ Basic", kIqLine, kSourceIqBasic,
     [] {
       // The braces value-initialize the array, so access types not assigned here keep an empty
       // entry.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &IqReadTrack;
       r[kFlightList] = &IqFlightList;
       r[kReadWaypoints] = &IqReadWaypoints;
       r[kWriteWaypoints] = &IqWriteWaypoints;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsIqBasic, "IQBASIC", "IQ Basic / Flytec 6015", {kProtocolIqBasic, 0}, {kProtocolIqBasic, 0},
     {kProtocolIqBasic, 0}, kProtocolIqBasic, -1},
};

constexpr FamilyRow kFamily{"IQ Basic", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& IqBasicFamily() { return kFamily; }

}  // namespace kx
