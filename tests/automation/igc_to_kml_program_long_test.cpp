// kestrix-cli /IGC2KML on every real flight of the test data: the logbook
// file keeps every fix, and the other programs that read KML take it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "automation/child_process.h"
#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_test_support.h"
#include "ui/settings.h"

namespace kx {
namespace {

using automation_test::Child;

using automation_test::kCli;

// The coordinate tuples of one coordinates element, from its start tag.
std::size_t CountTuples(const std::string& text, std::size_t from) {
  const std::size_t begin = text.find("<coordinates>", from);
  const std::size_t end = text.find("</coordinates>", begin);
  if (begin == std::string::npos || end == std::string::npos) return 0;
  std::istringstream in(text.substr(begin + 13, end - begin - 13));
  std::size_t n = 0;
  std::string tuple;
  while (in >> tuple) ++n;
  return n;
}

std::size_t CountAllTuples(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("<coordinates>"); at != std::string::npos; at = text.find("<coordinates>", at + 1)) {
    n += CountTuples(text, at);
  }
  return n;
}

TEST(IgcToKmlProgram, EveryFixOfEveryRealFlight) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const auto files = kmltest::IgcTestFiles();
  ASSERT_FALSE(files.empty()) << "no IGC test data";
  const bool xmllint = kmltest::HaveTool("xmllint");
  const bool gpsbabel = kmltest::HaveTool("gpsbabel");
  access_test::TempDir dir;
  for (const auto& igc : files) {
    SCOPED_TRACE(igc);
    const std::string stem = std::filesystem::path(igc).stem();
    const std::string igcText = ReadWholeFile(igc).value_or("");
    ASSERT_EQ(WriteFileNew(dir / (stem + ".igc"), igcText), 0);
    const IgcParse fixes = ParseIgcText(igcText);
    ASSERT_FALSE(fixes.points.empty()) << fixes.error;

    Child cli(kCli, {"/IGC2KML=" + (dir / stem)}, {"XDG_CONFIG_HOME=" + dir.path()});
    ASSERT_EQ(cli.Wait(600000), 0) << cli.ReadErr();
    const std::string kml = dir / (stem + ".kml");
    const std::string text = ReadWholeFile(kml).value_or("");

    // The Tracklog placemark holds every fix, at its time.
    const std::size_t tracklog = text.find("<name>Tracklog</name>");
    ASSERT_NE(tracklog, std::string::npos);
    EXPECT_EQ(CountTuples(text, tracklog), fixes.points.size());
    const KmlTrackRead read = ReadKmlTrack(nullptr, text, true, KmlHashSalt(Settings::Defaults()));
    ASSERT_EQ(read.points.size(), fixes.points.size()) << read.error;
    for (std::size_t i = 0; i < read.points.size(); ++i) {
      ASSERT_EQ(read.points[i].time, fixes.points[i].time) << i;
      ASSERT_EQ(read.points[i].pressureAltitude, fixes.points[i].pressureAltitude) << i;
    }
    EXPECT_EQ(read.signature, 0) << "a conversion is not signed";

    if (xmllint) {
      const auto lint = kmltest::RunCommand("xmllint --noout " + kmltest::Quoted(kml));
      EXPECT_EQ(lint.status, 0) << lint.output.substr(0, 500);
    }
    if (gpsbabel) {
      const auto b = kmltest::RunCommand("gpsbabel -t -i kml -f " + kmltest::Quoted(kml) + " -o unicsv -F -");
      ASSERT_EQ(b.status, 0) << b.output.substr(0, 500);
      std::size_t lines = 0;
      for (char c : b.output) lines += c == '\n';
      // A header line, then one line per point of every line string: the
      // track and the result placemarks.
      EXPECT_EQ(lines, 1 + CountAllTuples(text));
    }
  }
}

}  // namespace
}  // namespace kx
