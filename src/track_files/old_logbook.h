#pragma once
// The old logbook file (.dat): big-endian 32-bit words, a header of four,
// UTM positions of one zone, a sum word and an optional validation word.
// Read only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "track_files/track_format.h"

namespace kx {

class Ui;

inline constexpr const char* kOldLogbookReadCaption = "Decoding track log file";

// The validation modulus of the format: the validation word is the
// complement of the file's bits, most significant first, read as a number
// modulo this prime.
inline constexpr std::uint32_t kOldLogbookModulus = 1798262341u;  // 0x6B2F4E45

TrackFileRead ReadOldLogbookFile(std::string_view data, const TrackReadContext& context);

// True when data has the shape of such a file (its size agrees with the
// header's count and the header's marker bit is set), so a ".dat" that is
// a waypoint list is told apart.
bool LooksLikeOldLogbookFile(std::string_view data);

// The file of an unattended job: the job's file name with ".dat" appended,
// read with the decoder above. A failure is shown (titled "Reading .dat log
// file" for the file's own faults) and gives nothing.
std::optional<TrackFileRead> ReadOldLogbookFileForJob(const std::string& jobFileName, Ui& ui);

}  // namespace kx
