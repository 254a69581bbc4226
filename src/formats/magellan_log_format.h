#pragma once
// The row of the registry for Magellan track logs (.log), read only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& MagellanLogFormat();

}  // namespace kx
