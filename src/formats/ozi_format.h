#pragma once
// The row of the registry for OziExplorer track files (.plt), read and written.
#include "formats/file_format.h"

namespace kx {

const FileFormat& OziFormat();

}  // namespace kx
