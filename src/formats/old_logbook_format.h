#pragma once
// The row of the registry for Old logbook files (.dat), read only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& OldLogbookFormat();

}  // namespace kx
