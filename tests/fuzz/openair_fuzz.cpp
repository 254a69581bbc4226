// The OpenAir reader (strict, or lenient when the first byte is odd), and
// what is made of every airspace it read: the outlines of its circles and
// arcs and the OpenAir, GPX and map script writers.
#include <numeric>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kx::OpenAirOptions options;
  options.lenient = data[0] & 1;
  kx::OpenAirParse parse;
  if (!kx::ParseOpenAirText(kx::fuzz::AsText(data + 1, size - 1), options, parse)) return 0;
  const kx::AirspaceList& list = parse.airspaces;
  std::vector<int> rows(list.size());
  std::iota(rows.begin(), rows.end(), 0);
  const int segError = kx::Settings::Defaults().CtrSegError;
  std::string out;
  (void)kx::WriteOpenAirText(list, false);
  (void)kx::WriteOpenAirOutline(list, segError, out, false);
  out.clear();
  (void)kx::ExportCtrGpx(list, rows, segError, kx::fuzz::FixedNow(), out);
  out.clear();
  (void)kx::ExportCtrMapScript(list, rows, segError, out);
  return 0;
}
