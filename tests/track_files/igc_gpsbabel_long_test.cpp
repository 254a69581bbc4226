// Cross-checks against gpsbabel, an IGC reader nobody here wrote: it must
// read what Kestrix writes with the same fixes, and Kestrix must read the
// real flights as it does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/clock.h"
#include "core/files.h"
#include "formats/convert.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"
#include "track_files/gpsbabel_test_support.h"
#include "track_files/track_files_test_support.h"

// Each test hands an IGC file to gpsbabel in a child process, parses the CSV it prints, and
// compares the rows with the points the program's own IGC reader finds in the same file. The files
// come from the writer, from real flights as they are, and from real flights after conversion.
// RunGpsbabel, ParseUnicsv, TracksOf and SameFix form the chain, and ExpectGpsbabelReads runs it.
// A failed launch yields empty text and so no rows, which surfaces as a wrong row count.
extern char** environ;

namespace kx {
namespace {

using testing::HaveGpsbabel;
using testing::SplitCsv;

// gpsbabel -t -i igc -f FILE -o unicsv -F -, its standard output.
std::string RunGpsbabel(const std::string& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end of the pipe becomes the child's standard output; its error output goes to
  // /dev/null so that messages cannot mix with the CSV.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The argument pointers below point into these strings, so the vector must stay alive and
  // unchanged until the spawn. No shell is involved, so a file name with blanks needs no quoting.
  std::vector<std::string> args = {"gpsbabel", "-t", "-i", "igc", "-f", file, "-o", "unicsv", "-F", "-"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns an error number, with 0 for success.
  const int rc = posix_spawnp(&pid, "gpsbabel", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[65536];
    // read returns 0 only once every write end is closed. That is why the parent closes its own
    // copy first; otherwise this loop would wait for ever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    // The child is waited for after its output has been drained. The other way round, a child with
    // more output than the pipe holds would block on writing while the parent blocked on waiting.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return out;
}

struct BabelFix {
  double lat = 0, lon = 0;
  // An empty altitude column is kept apart from the number 0, because SameFix expects exactly that
  // difference.
  bool hasAltitude = false;
  double altitude = 0;
  std::string date, time;  // "2019/06/15", "11:57:27"
};

// Columns are found by their headings, not by fixed places, and a negative altitude index means
// there is no such column. Empty input or unusable headings give an empty list.
std::vector<BabelFix> ParseUnicsv(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::vector<BabelFix> fixes;
  if (!std::getline(in, line)) return fixes;
  testing::UnicsvColumns columns;
  if (!testing::FindUnicsvColumns(line, columns)) return fixes;
  const auto [lat, lon, alt, date, time] = columns;
  while (std::getline(in, line)) {
    const auto f = SplitCsv(line);
    BabelFix x;
    // A row that is too short or holds no number throws here and fails the test instead of
    // slipping in as a zero.
    x.lat = std::stod(f.at(static_cast<std::size_t>(lat)));
    x.lon = std::stod(f.at(static_cast<std::size_t>(lon)));
    if (alt >= 0 && !f.at(static_cast<std::size_t>(alt)).empty()) {
      x.hasAltitude = true;
      x.altitude = std::stod(f[static_cast<std::size_t>(alt)]);
    }
    x.date = f.at(static_cast<std::size_t>(date));
    x.time = f.at(static_cast<std::size_t>(time));
    fixes.push_back(x);
  }
  return fixes;
}

// Thousandths of a minute, the file's precision.
long long Milli(std::int32_t semi) { return std::llround(semi * (10800000.0 / 2147483648.0)); }
// A degree has 60 minutes and so 60000 thousandths: 46.5 becomes 2790000. The overload for
// semicircles scales 2^31 to 180 degrees, or 10800000, so both sides meet in the same whole
// number.
long long Milli(double degrees) { return std::llround(degrees * 60000.0); }

enum class Track { Pressure, Gnss };

::testing::AssertionResult SameFix(const TrackPoint& p, const BabelFix& b, Track track) {
  const CalendarTime c = TrackTimeToCalendar(p.time);
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", c.year, c.month, c.day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  if (b.date != date || b.time != time)
    return ::testing::AssertionFailure() << "time " << b.date << " " << b.time << " vs " << date << " " << time;
  // Both sides are rounded to the file's step before comparing, since gpsbabel prints degrees and
  // the points hold semicircles.
  if (Milli(b.lat) != Milli(p.latitude) || Milli(b.lon) != Milli(p.longitude))
    return ::testing::AssertionFailure() << "position " << b.lat << "," << b.lon << " at " << time;
  // gpsbabel takes an altitude of 0 for a missing one.
  const long long dm = track == Track::Pressure ? std::int64_t{p.pressureAltitude} * 10 : p.altitude;
  // Both kinds are compared in decimetres: pressure altitude is in whole metres and is multiplied
  // by ten, so 812 matches a printed 812.0 as 8120. For a zero the altitude must be absent; for
  // anything else it must be present and equal.
  if (dm == 0 ? b.hasAltitude : !b.hasAltitude || std::llround(b.altitude * 10) != dm)
    return ::testing::AssertionFailure() << (track == Track::Pressure ? "pressure" : "GNSS") << " altitude "
                                         << (b.hasAltitude ? std::to_string(b.altitude) : "missing") << " vs "
                                         << dm / 10 << " at " << time;
  return ::testing::AssertionSuccess();
}

// gpsbabel gives one track per altitude kind the file holds: the pressure
// track, then the GNSS track.
std::vector<Track> TracksOf(const std::vector<TrackPoint>& pts, std::size_t rows) {
  bool pressure = false;
  for (const auto& p : pts) pressure = pressure || p.pressureAltitude != 0;
  // For 3000 points, 6000 rows mean both tracks and 3000 mean one, whose kind follows from whether
  // some point has a pressure altitude. Another count gives an empty list, which the caller treats
  // as a failure.
  if (rows == 2 * pts.size()) return {Track::Pressure, Track::Gnss};
  if (rows == pts.size()) return {pressure ? Track::Pressure : Track::Gnss};
  return {};
}

void ExpectGpsbabelReads(const std::string& file, const std::vector<TrackPoint>& pts, bool everyFix) {
  const std::vector<BabelFix> fixes = ParseUnicsv(RunGpsbabel(file));
  const std::vector<Track> tracks = TracksOf(pts, fixes.size());
  ASSERT_FALSE(tracks.empty()) << file << ": gpsbabel read " << fixes.size() << " rows for " << pts.size()
                               << " fixes";
  const std::size_t n = pts.size();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    for (std::size_t i = 0; i < n; ++i) {
      // Without everyFix only the first and last point of each track are compared; the row count
      // has been matched already.
      if (!everyFix && i != 0 && i != n - 1) continue;
      // The tracks follow one another in the output, so point 5 of the second of two 3000-point
      // tracks is row 3005.
      ASSERT_TRUE(SameFix(pts[i], fixes[t * n + i], tracks[t])) << file << " fix " << i;
    }
  }
}

// The first 35 characters of a B record are the letter, time, position, validity and both
// altitudes. Cutting there drops extensions and a trailing carriage return, which may differ
// between two files with the same fixes.
std::vector<std::string> BLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] == 'B') lines.push_back(line.substr(0, 35));
  return lines;
}

class GpsbabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  }
  testing::ScratchDir dir;
};

TEST_F(GpsbabelTest, ReadsWhatKestrixWritesWithTheSameFixes) {
  // The track starts half an hour before midnight at the end of a month; at a second or more per
  // fix, 3000 fixes run into the next day, so the date must roll over too.
  std::vector<TrackPoint> pts = testing::GridTrack(3000, CalendarToTrackTime(testing::Cal(2021, 7, 31, 23, 30)));
  pts[5].altitude = -30;    // written as 0: missing for gpsbabel
  pts[6].latitude = 1 << 30;  // the pole, written as 89 degrees 60 minutes
  pts[7].longitude = INT32_MIN;
  const struct {
    const char* name;
    bool signedAndEnl;
    bool pressure;
  } variants[] = {{"signed-enl.igc", true, true}, {"plain.igc", false, true}, {"no-pressure.igc", false, false}};
  // The variants differ in the extra records and in pressure altitude. Without pressure gpsbabel
  // gives a single track, which takes the other branch of TracksOf.
  for (const auto& v : variants) {
    std::vector<TrackPoint> written = pts;
    if (!v.pressure)
      for (auto& p : written) p.pressureAltitude = 0;
    IgcWriteOptions o;
    o.gRecordAllowed = 1;
    o.wantG = v.signedAndEnl;
    o.addEnl = v.signedAndEnl;
    o.pilot = "Test Pilot";
    o.instrumentText = "Instrument 1";
    const std::string text = WriteIgcText(written, o);
    const std::string file = dir.File(v.name);
    ASSERT_EQ(WriteFileNew(file, text), 0);
    // What Kestrix itself reads back is what gpsbabel must see.
    const IgcParse back = ParseIgcText(text);
    ASSERT_EQ(back.points.size(), written.size()) << back.error;
    // The comparison uses the points read back, not the ones made above, because the file is
    // coarser: the height of -30 decimetres is 0 in it.
    ExpectGpsbabelReads(file, back.points, true);
  }
}

TEST_F(GpsbabelTest, RealFlightsReadAsGpsbabelReadsThem) {
  const auto files = testing::TestDataIgcFiles();
  // An empty list would make the loop pass without checking a single flight.
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    const auto text = ReadWholeFile(f);
    ASSERT_TRUE(text.has_value()) << f;
    const IgcParse r = ParseIgcText(*text);
    ASSERT_TRUE(r.error.empty()) << f << ": " << r.error;
    ExpectGpsbabelReads(f, r.points, false);
  }
}

TEST_F(GpsbabelTest, ConvertedRealFlightsKeepEveryFix) {
  // The conversion takes its time from this clock, so the result does not depend on when the test
  // runs.
  const FixedClock clock(1700000000);
  for (const std::string& f : testing::TestDataIgcFiles()) {
    const std::string out = dir.File(std::filesystem::path(f).filename().string());
    const ConvertOutcome r = ConvertTrackFile(f, out, false, clock);
    ASSERT_EQ(r.exitCode, 0) << f << ": " << r.message;
    const std::string original = *ReadWholeFile(f);
    const std::string converted = testing::ReadText(out);
    std::vector<std::string> before = BLines(original);
    std::vector<std::string> after = BLines(converted);
    // The counts must agree before the loop pairs the lines by index.
    ASSERT_EQ(after.size(), before.size()) << f;
    EXPECT_EQ(r.message, std::to_string(before.size()) + " positions written");
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Index 24 follows the letter B, six digits of time, eight characters of latitude and nine
      // of longitude. Masking it on both sides allows the conversion to change that letter and
      // nothing else in the 35 characters.
      before[i][24] = after[i][24] = '?';  // the validity letter
      ASSERT_EQ(after[i], before[i]) << f << " fix " << i;
    }
    // The converted file must carry no security record at all, which is a different result from
    // one that fails to verify.
    EXPECT_EQ(VerifyIgcSecurity(converted, BuiltInIgcSecurityKey()), IgcSecurityCheck::NoRecord);
    const std::vector<BabelFix> fixes = ParseUnicsv(RunGpsbabel(out));
    const IgcParse back = ParseIgcText(converted);
    EXPECT_FALSE(TracksOf(back.points, fixes.size()).empty())
        << out << ": gpsbabel read " << fixes.size() << " rows for " << back.points.size() << " fixes";
    // Unlike the untouched flights, converted ones are compared at every fix.
    ExpectGpsbabelReads(out, back.points, true);
  }
}

}  // namespace
}  // namespace kx
