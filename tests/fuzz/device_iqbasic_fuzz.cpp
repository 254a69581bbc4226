// The downloads of the IQ Basic: the input is what the instrument sends, its first byte
// picks the download (kx::fuzz::RunDeviceInput).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<kx::fuzz::DeviceCase> cases = kx::fuzz::FamilyCases("IQ Basic", {}, {});
  (void)kx::fuzz::RunDeviceInput(cases, data, size);
  return 0;
}
