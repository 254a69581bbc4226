#pragma once
// The row of the registry for MapSource files (.mps): tracks and waypoints, read and written.
#include "formats/file_format.h"

namespace kx {

const FileFormat& MapSourceFormat();

}  // namespace kx
