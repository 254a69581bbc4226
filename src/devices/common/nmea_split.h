#pragma once
// Checking and splitting of received NMEA-style sentences, shared by every
// instrument family that answers in "$...*hh" lines.
#include <string_view>
#include <vector>

#include "access/nmea.h"

namespace kx {

// line: one received sentence from its "$" on, CR and LF already removed.
// Its checksum is checked first: a sentence CheckNmeaChecksum refuses
// gives that code (kNmeaNoDollar and the others; checksum digits may be
// upper or lower case). Otherwise fields receives at most maxFields views
// into line (field 0 is the identifier, "$PBRSNP" and so on; the last
// field ends before "*") and the count is returned. Fields beyond
// maxFields are cut off uncounted.
int SplitNmeaSentence(std::string_view line, std::vector<std::string_view>& fields,
                      int maxFields);

}  // namespace kx
