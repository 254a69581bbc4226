#pragma once
// The Garmin job routines on USB: the application protocols of the serial
// unit, in USB packets without acknowledgements. Each routine opens the
// unit, starts its session and reads its product data and protocols
// first; the unit is closed again when the routine ends.
#include "access/access_job.h"
#include "access/usb_pipes.h"

namespace kx {

// Opens the unit through link (job.usbSource, or this machine's), starts
// the session and learns the unit's protocols (in the job's Garmin working
// data). 0, or -1 after its one message.
int GarminUsbProductStep(AccessJob& job, UsbLink& link);

// The jobs.
int GarminUsbReadWaypoints(AccessJob& job);
// In competition mode the identity waypoints are read first when the menu
// option asks for it.
int GarminUsbReadTrack(AccessJob& job);
int GarminUsbWriteWaypoints(AccessJob& job);
int GarminUsbWriteWaypointsAsTrack(AccessJob& job);
int GarminUsbUploadCtr(AccessJob& job);

}  // namespace kx
