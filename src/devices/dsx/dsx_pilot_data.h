#pragma once
// Rewriting the pilot and glider data a DSX recorder puts into the headers
// of its flights: the five fields are read first, shown for change, and
// only what the person changed goes back.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "ui/ui.h"

namespace kx {

inline constexpr char kDsxPilotDataCaption[] = "Set DSX pilot data";
inline constexpr char kDsxPilotDataNote[] = "Blank/unchanged fields are not sent";
// Fields 1 to 5 as the recorder numbers them, then the telephone number.
inline constexpr int kDsxFieldCount = 6;
inline constexpr std::array<std::size_t, kDsxFieldCount> kDsxFieldLengths = {62, 6, 14, 14, 14, 20};

using DsxReadFields = std::array<std::string, kDsxFieldCount - 1>;

// The labels of the six fields in a data mode (the DsxDataMode setting):
// 1 gliding and motor planes, anything else free flight.
std::array<std::string_view, kDsxFieldCount> DsxFieldLabels(int mode);

// The question of the values to write: caption "Set DSX pilot data", the
// note, and the six fields labelled for mode, each filled with what was
// read (already cut to its length), the telephone empty. The answers come
// back in field order.
FormRequest DsxPilotDataForm(const DsxReadFields& read, int mode);

// The commands an answer sends, in order: "H1".."H5" for each field that
// is not empty and differs from what was read, "C1" for a telephone
// number that is not empty; values trimmed and cut to their lengths. The
// CR is not part of them.
std::vector<std::string> DsxPilotDataCommands(const DsxReadFields& read, const std::vector<std::string>& typed);

// The job routine of the row (WriteSettings).
int DsxWritePilotData(AccessJob& job);

}  // namespace kx
