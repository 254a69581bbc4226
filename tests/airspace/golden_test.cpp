// The writers' whole output for one sample file, byte for byte. Run with
// KESTRIX_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change,
// then read the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "core/files.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

const std::string kDir = std::string(KESTRIX_SOURCE_DIR) + "/tests/data/openair/";

void ExpectGolden(const std::string& name, std::string text) {
  // The program's version is not part of what the file says.
  const std::size_t creator = text.find("creator=\"Kestrix ");
  if (creator != std::string::npos) text.replace(creator, text.find('"', creator + 9) - creator + 1, "creator=\"Kestrix\"");
  if (std::getenv("KESTRIX_UPDATE_GOLDEN")) {
    ASSERT_EQ(WriteFileReplacing(kDir + name, text), 0);
  }
  const std::optional<std::string> want = ReadWholeFile(kDir + name);
  ASSERT_TRUE(want) << name;
  EXPECT_EQ(text, *want) << name;
}

TEST(AirspaceGolden, SampleFileThroughEveryWriter) {
  ScriptedUi ui;
  AirspaceList list;
  ASSERT_EQ(ReadOpenAirFile(ui, kDir + "sample.txt", {}, list), 3);
  EXPECT_TRUE(ui.Saw("CTR at line 25:  DY record (not implemented)"));
  for (CtrRecord& r : list) r.selected = true;
  ExpectGolden("sample_arcs.txt", WriteOpenAirText(list, true));
  std::string text;
  ASSERT_EQ(WriteOpenAirOutline(list, 50, text), 0);
  ExpectGolden("sample_points.txt", text);
  const int rows[] = {0, 1, 2};
  ASSERT_EQ(ExportCtrGpx(list, rows, 50, CalendarTime{2024, 6, 0, 1, 12, 0, 0, 0}, text), 0);
  ExpectGolden("sample.gpx", text);
  ASSERT_EQ(ExportCtrMapScript(list, rows, 50, text), 0);
  ExpectGolden("sample_map.txt", text);
}

}  // namespace
}  // namespace kx
