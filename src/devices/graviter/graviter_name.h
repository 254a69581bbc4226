#pragma once
// Writing the owner's name into the Graviter's memory.
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr std::size_t kGraviterNameLength = 20;
inline constexpr int kGraviterNameAddress = 208;

// The name as the instrument keeps it: trimmed, cut or padded with blanks
// to exactly 20 characters.
std::string GraviterNameField(std::string_view name);

// "W", the address as six digits, the byte as three.
std::string GraviterWriteCommand(int address, unsigned char byte);

// The job routine (the family's row names it): identification, then the
// name of job.instrumentSettings.pilotName. Nothing is reported on success.
int GraviterWriteName(AccessJob& job);

}  // namespace kx
