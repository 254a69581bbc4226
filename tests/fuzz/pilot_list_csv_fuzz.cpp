// A pilot list read as the CSV list (a text without a single tag), and the CSV text written
// from what was read, which must read back as it was written.
#include "competition/pilot_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(kx::fuzz::AsText(data, size));
  for (char& c : text) c = c == '<' ? ' ' : c;
  const kx::PilotListDecode decode = kx::DecodePilotList(text);
  if (decode.result != 0) return 0;
  const kx::PilotListDecode again = kx::DecodePilotList(kx::FormatPilotListCsv(decode.list));
  if (again.result != 0 || again.list.entries != decode.list.entries) __builtin_trap();
  return 0;
}
