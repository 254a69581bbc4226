// The downloads of an MTK or Holux logger at the speeds of its menu items: the input is what the instrument sends, its first byte
// picks the download (kx::fuzz::RunDeviceInput).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<kx::fuzz::DeviceCase> cases = kx::fuzz::FamilyCases("MTK", {}, {115200, 38400});
  (void)kx::fuzz::RunDeviceInput(cases, data, size, true);  // the logger is read on a thread of its own
  return 0;
}
