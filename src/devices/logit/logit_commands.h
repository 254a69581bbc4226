#pragma once
// The LogIt jobs that are no download: the product data shown in a box,
// the erase of the track memory and the owner name write. Each ends the
// job itself (release and BusyFlag).
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

// Shows Model, User name, Serial No. and Software in the "Product Data" box.
int LogItReadData(AccessJob& job);
// Sends the erase command; the logger gives no answer.
int LogItErase(AccessJob& job);
// Sends job.instrumentSettings.pilotName as the owner name.
int LogItWriteName(AccessJob& job);

// The name as it is sent: only printable characters that cannot end a
// field or the sentence, trimmed, cut or padded with blanks to 9.
std::string LogItNameField(std::string_view name);

}  // namespace kx
