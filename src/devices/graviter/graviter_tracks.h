#pragma once
// The Graviter track download: the whole flight memory as one image,
// every flight in it decoded into one track log.
#include "access/access_job.h"

namespace kx {

// Asks for the memory image, receives and checks it and decodes its
// flights into the job's points. 0, or -1 after its one message.
int ReadGraviterMemory(AccessJob& job);

// The job routine (the family's row names it).
int GraviterReadTrack(AccessJob& job);

}  // namespace kx
