#pragma once
// The CSV row of the registry of file formats: tracks only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& CsvFormat();

}  // namespace kx
