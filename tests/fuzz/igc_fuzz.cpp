// The IGC reader of the registry and its writer over what it read, and the
// check of the file's security record.
#include "fuzz_support.h"
#include "track_files/igc_security.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kx::fuzz::AsText(data, size);
  kx::fuzz::FuzzTrackFormat("igc", text);
  (void)kx::VerifyIgcSecurity(text, kx::BuiltInIgcSecurityKey());
  return 0;
}
