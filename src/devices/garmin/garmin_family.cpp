/*
 * Ties the Garmin routines to the register of families. Two protocol rows, one for serial and one
 * for USB, each carry a table of job routines indexed by access type, and a single GPS type row
 * refers to both protocols. All rows are compile-time constants, so GarminFamily can hand out a
 * reference that stays valid.
 */
#include "devices/garmin/garmin_family.h"

#include "core/track_log.h"
#include "devices/garmin/garmin_link.h"
#include "devices/garmin/garmin_transfers.h"
#include "devices/garmin/garmin_uploads.h"
#include "devices/garmin/garmin_usb.h"

namespace kx {

namespace {

constexpr ProtocolRow kProtocols[] = {
    {kProtocolGarminSerial, "Garmin serial", {kGarminBaud, false}, kSourceGarmin,
     [] {
       // Access types without an assignment below keep the empty value that r{} gives them.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &GarminReadTrack;
       r[kReadWaypoints] = &GarminReadWaypoints;
       r[kWriteWaypoints] = &GarminWriteWaypoints;
       r[kWriteWaypointsAsTrack] = &GarminWriteWaypointsAsTrack;
       r[kUploadCtr] = &GarminUploadCtr;
       return r;
     }()},
    {kProtocolGarminUsb, "Garmin USB", {0, false}, kSourceGarmin,
     [] {
       // Same access types as the serial row, served by the USB routines.
       std::array<JobRoutine, kAccessTypeCount> r{};
       r[kReadTrack] = &GarminUsbReadTrack;
       r[kReadWaypoints] = &GarminUsbReadWaypoints;
       r[kWriteWaypoints] = &GarminUsbWriteWaypoints;
       r[kWriteWaypointsAsTrack] = &GarminUsbWriteWaypointsAsTrack;
       r[kUploadCtr] = &GarminUsbUploadCtr;
       return r;
     }()},
};

constexpr GpsTypeRow kGpsTypes[] = {
    {kGpsGarmin, "GARMIN", "Garmin (USB when /USB is given)", {kProtocolGarminSerial, 0},
     {kProtocolGarminSerial, 0}, {kProtocolGarminSerial, 0}, -1, kProtocolGarminUsb},
};

constexpr FamilyRow kFamily{"Garmin", kProtocols, kGpsTypes};

}  // namespace

const FamilyRow& GarminFamily() { return kFamily; }

}  // namespace kx
