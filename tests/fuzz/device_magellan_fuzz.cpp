// The downloads of a Magellan receiver: the input is what the instrument sends, its first byte
// picks the download (kx::fuzz::RunDeviceInput).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<kx::fuzz::DeviceCase> cases = kx::fuzz::FamilyCases("Magellan", {}, {});
  (void)kx::fuzz::RunDeviceInput(cases, data, size);
  return 0;
}
