#pragma once
// Writing the pilot data, the altitude alarm or the competition identities
// into a Flymaster instrument. The job's value says which, and
// AccessJob::instrumentSettings holds what is written.
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr int kFlymasterPilotData = 0;     // "$PFMPLT": name, comp. number, glider brand and model
inline constexpr int kFlymasterAltitudeAlarm = 1; // "$PFMALT": the altitude in metres
inline constexpr int kFlymasterIds = 2;           // "$PFMIDS": competition ID, CIVL ID, pilot name (B1 NAV)

// A text as one field of a settings sentence: "$", "*", ",", CR, LF and
// the other control bytes are left out, so a name can neither end the
// sentence early nor start another one.
std::string FlymasterSettingsField(std::string_view text);

// The sentence a write sends (with "$", checksum and CR LF).
std::string FlymasterSettingsSentence(int command, const InstrumentSettings& settings);

// The job routine: 0, or -1 after its message (a failed product query
// leaves the status line empty).
int FlymasterWriteSettings(AccessJob& job);

}  // namespace kx
