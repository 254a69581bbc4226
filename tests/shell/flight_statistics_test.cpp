// The "Flight statistics" dialog's session, driven as a person drives the
// dialog: the guard, the positions it takes, the texts it shows at once,
// the trip search on its own thread, Halt, Save and Exit.
#include "shell/flight_statistics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "analysis/trip_support.h"
#include "core/clock.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/igc_reader.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#endif

namespace kx {
namespace {

constexpr const char* kOpenTitle = "Initialize track statistics dialog box";
// 2007-08-10 12:34:56 UTC.
constexpr std::int64_t kNow = 1186749296;
// 2007-08-10 10:00:00 UTC.
constexpr TrackTime kMorning = 555674400;

std::string IgcPath(const char* name) { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name; }

// The whole number of semicircles nearest to 125 m north along the meridian
// at this latitude: M(phi) = a (1 - e2) / (1 - e2 sin^2 phi)^1.5 metres per
// radian. 125.003 m at 46.9 N.
std::int32_t MeridianStep125m(std::int32_t latitude) {
  const double a = 6378137.0, e2 = 0.006694379990141317, pi = 3.14159265358979323846;
  const double s = std::sin(latitude * pi / 2147483648.0);
  const double m = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
  return static_cast<std::int32_t>(std::lround(125.0 / (m * pi / 2147483648.0)));
}

// A flight due north at 125 m per step, one step every `seconds`.
std::vector<TrackPoint> NorthFlight(int count, int seconds, std::vector<std::int32_t> altitudes = {}) {
  const std::int32_t lat0 = kmltest::DegToSemi(46.9);
  const std::int32_t step = MeridianStep125m(lat0);
  std::vector<TrackPoint> points;
  for (int i = 0; i < count; ++i) {
    TrackPoint p;
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = kMorning + static_cast<TrackTime>(i * seconds);
    p.latitude = lat0 + i * step;
    p.longitude = kmltest::DegToSemi(8.4);
    p.altitude = i < static_cast<int>(altitudes.size()) ? altitudes[i] : 15000 + 10 * i;
    p.pressureAltitude = 1500 + i;
    points.push_back(p);
  }
  return points;
}

std::vector<int> Rows(int count) {
  std::vector<int> rows(static_cast<std::size_t>(count));
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

// "%.2f" of metres as km, written here with the C library in the C locale.
std::string Km2(double metres) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", metres * 0.001);
  return buf;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A state holding a track, shown in the track log view, with its settings
// and track folder in a temporary folder of its own.
struct Desk {
  Desk() {
    state.viewMode = kViewTracklog;
    state.settings.TrackLogDir = folder.Path();
    state.settings.LogFilter = 0;
    state.settings.VarioFilter = 0;
  }
  void Install(std::vector<TrackPoint> points, bool downloaded = false) {
    state.track.points = std::move(points);
    state.source.SourceKind = downloaded ? kSourceFlytec : kSourceFile;
    state.source.GRecordAllowed = downloaded ? 1 : 0;
    state.source.TimesAreUtc = 1;
    state.source.HasPressureAltitude = 1;
    state.source.DeviceDescription = downloaded ? "COMPEO+, SN1234567, SW1.25" : "";
  }
  void InstallIgc(const char* name) {
    const auto text = ReadWholeFile(IgcPath(name));
    ASSERT_TRUE(text.has_value()) << IgcPath(name);
    IgcTrackRead read = ReadIgcTrack(*text);
    ASSERT_TRUE(read.error.empty()) << read.error;
    Install(std::move(read.points));
    state.source.TimesAreUtc = read.timesAreUtc ? 1 : 0;
    state.source.HasPressureAltitude = read.hasPressureAltitude ? 1 : 0;
  }
  std::vector<int> AllRows() const { return Rows(static_cast<int>(state.track.count())); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.Boxes()) out.push_back(b.kind + ": " + b.caption + ": " + b.text);
    return out;
  }
  void QueueSavePath(const std::string& path) {
    FileDialogResult r;
    r.path = path;
    ui.QueueFile(r);
  }

  test::TempFolder folder;
  ScriptedUi ui;
  FixedClock clock{kNow};
  AppState state{ui, clock};
};

// Runs the search to its end and gives its result.
int SearchToTheEnd(FlightStatisticsSession& session) {
  std::atomic<int> result{-2};
  EXPECT_TRUE(session.StartSearch({}, [&](int r) { result = r; }));
  EXPECT_TRUE(WaitFor([&] { return result.load() != -2; }));
  session.Close();  // the worker's last act comes after done
  return result.load();
}

using Boxes = std::vector<std::string>;

TEST(FlightStatisticsGuard, RefusesWhileBusyOrInAnotherViewAndIgnoresAnEmptyLog) {
  struct Case {
    const char* name;
    bool busy;
    int view;
    bool withTrack;
    bool shown;
    Boxes boxes;
  };
  const Case cases[] = {
      {"track log shown", false, kViewTracklog, true, true, {}},
      {"device job running", true, kViewTracklog, true, false, {"error: Get flight statistics: Busy GPS driver"}},
      {"waypoints shown", false, kViewWaypoints, true, false, {"error: Get flight statistics: Incorrect view mode"}},
      {"busy comes first", true, kViewCtr, true, false, {"error: Get flight statistics: Busy GPS driver"}},
      {"empty track log", false, kViewTracklog, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    if (c.withTrack) desk.Install(NorthFlight(20, 10));
    desk.state.BusyFlag = c.busy ? 1 : 0;
    desk.state.viewMode = c.view;
    EXPECT_EQ(CanShowFlightStatistics(desk.state), c.shown);
    EXPECT_EQ(desk.Boxes(), c.boxes);
  }
}

TEST(FlightStatisticsOpen, TakesTenPositionsAndRefusesFewer) {
  struct Case {
    const char* name;
    std::vector<int> rows;
    bool opened;
    Boxes boxes;
  };
  const Case cases[] = {
      {"ten positions", Rows(10), true, {}},
      {"nine positions", Rows(9), false, {std::string("error: ") + kOpenTitle + ": Too few positions selected"}},
      {"one position", {4}, false, {std::string("error: ") + kOpenTitle + ": Too few positions selected"}},
      {"nothing selected", {}, false, {std::string("error: ") + kOpenTitle + ": No position(s) selected"}},
      {"rows beyond the log", {10, 11, 12}, false, {std::string("error: ") + kOpenTitle + ": No position(s) selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.Install(NorthFlight(10, 10));
    FlightStatisticsSession session(desk.state);
    EXPECT_EQ(session.Open(c.rows), c.opened);
    EXPECT_EQ(desk.Boxes(), c.boxes);
    if (c.opened) {
      EXPECT_EQ(session.Stats().count, 10);
    } else {
      EXPECT_FALSE(session.StartSearch({}, {}));  // nothing to search
    }
  }
}

// A flight north at a steady 125 m per step: every distance and speed is
// known without the program's own arithmetic.
TEST(FlightStatisticsOpen, TheFieldsOfFlightsWithKnownFigures) {
  struct Case {
    const char* name;
    int count;
    int seconds;
    std::vector<std::int32_t> altitudes;  // decimetres; the rest climb from 1500 m
    FlightStatisticsTexts texts;
  };
  const Case cases[] = {
      // 19 steps of 125.003 m: 2.375 km; 45 km/h over 10 s and over 60 s.
      {"steady 45 km/h", 20, 10, {12345, -15},
       {"2007-08-10", "10:00:00", "10:03:10", "0 : 03 : 10", "1519 m", "-1 m", "45 km/h", "45 km/h", "2.4 km"}},
      // Decimetres truncate toward zero after adding 5: -14 dm is 0 m.
      {"lowest point -14 dm", 20, 10, {-14},
       {"2007-08-10", "10:00:00", "10:03:10", "0 : 03 : 10", "1519 m", "0 m", "45 km/h", "45 km/h", "2.4 km"}},
      // 45 s in all: no position lies more than 60 s after the first, so no
      // mean speed; the 10-second window holds two steps of 5 s.
      {"shorter than a minute", 10, 5, {},
       {"2007-08-10", "10:00:00", "10:00:45", "0 : 00 : 45", "1509 m", "1500 m", "0 km/h", "90 km/h", "1.1 km"}},
      // More than an hour: 400 steps of 10 s.
      {"over an hour", 401, 10, {},
       {"2007-08-10", "10:00:00", "11:06:40", "1 : 06 : 40", "1900 m", "1500 m", "45 km/h", "45 km/h", "50.0 km"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.Install(NorthFlight(c.count, c.seconds, c.altitudes));
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    const FlightStatisticsTexts& t = session.Texts();
    EXPECT_EQ(t.date, c.texts.date);
    EXPECT_EQ(t.start, c.texts.start);
    EXPECT_EQ(t.finish, c.texts.finish);
    EXPECT_EQ(t.duration, c.texts.duration);
    EXPECT_EQ(t.maxHeight, c.texts.maxHeight);
    EXPECT_EQ(t.minHeight, c.texts.minHeight);
    EXPECT_EQ(t.meanSpeed, c.texts.meanSpeed);
    EXPECT_EQ(t.topSpeed, c.texts.topSpeed);
    EXPECT_EQ(t.totalDistance, c.texts.totalDistance);
    EXPECT_EQ(desk.Boxes(), Boxes{});
  }
}

// A real flight read with the program's IGC reader; the expected texts come
// from the file's B records read here on their own, and the distance from
// an exact geodesic where one is installed.
TEST(FlightStatisticsOpen, TheFieldsOfARealFlight) {
  for (const char* name : {"tri.igc", "MurphyJ-2022-03-26.igc"}) {
    SCOPED_TRACE(name);
    Desk desk;
    desk.InstallIgc(name);
    const std::vector<TrackPoint> fixes = kmltest::ReadIgcFixes(IgcPath(name));
    ASSERT_EQ(fixes.size(), desk.state.track.count());

    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    const FlightStatisticsTexts& t = session.Texts();

    char buf[64];
    const CalendarTime first = TrackTimeToCalendar(fixes.front().time);
    const CalendarTime last = TrackTimeToCalendar(fixes.back().time);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", first.year, first.month, first.day);
    EXPECT_EQ(t.date, buf);
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", first.hour, first.minute, first.second);
    EXPECT_EQ(t.start, buf);
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", last.hour, last.minute, last.second);
    EXPECT_EQ(t.finish, buf);
    const unsigned seconds = fixes.back().time - fixes.front().time;
    std::snprintf(buf, sizeof buf, "%u : %02u : %02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    EXPECT_EQ(t.duration, buf);
    // The GNSS altitudes of an IGC file are whole metres.
    int lo = 1 << 30, hi = -(1 << 30);
    for (const TrackPoint& p : fixes) {
      lo = std::min(lo, p.altitude / 10);
      hi = std::max(hi, p.altitude / 10);
    }
    EXPECT_EQ(t.maxHeight, std::to_string(hi) + " m");
    EXPECT_EQ(t.minHeight, std::to_string(lo) + " m");
#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
    const auto& geod = GeographicLib::Geodesic::WGS84();
    double total = 0;
    for (std::size_t i = 1; i < fixes.size(); ++i) {
      double s12 = 0;
      const double k = 180.0 / 2147483648.0;
      geod.Inverse(fixes[i - 1].latitude * k, fixes[i - 1].longitude * k, fixes[i].latitude * k,
                   fixes[i].longitude * k, s12);
      total += s12;
    }
    std::snprintf(buf, sizeof buf, "%.1f km", total * 0.001);
    EXPECT_EQ(t.totalDistance, buf);
#endif
    EXPECT_EQ(desk.Boxes(), Boxes{});
  }
}

TEST(FlightStatisticsOpen, SignedFlagAndDownloadStampFollowTheTrackSource) {
  for (bool downloaded : {true, false}) {
    SCOPED_TRACE(downloaded ? "downloaded" : "read from a file");
    Desk desk;
    desk.Install(NorthFlight(20, 10), downloaded);
    desk.state.source.TimesAreUtc = downloaded ? 1 : 0;
    desk.state.source.HasPressureAltitude = downloaded ? 1 : 0;
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    const FlightStats& s = session.Stats();
    EXPECT_EQ(s.isSigned, downloaded ? 1 : 0);
    EXPECT_EQ(s.downloadStamp, downloaded ? static_cast<std::int32_t>(kNow - kUnixToTrackTime) : -1);
    EXPECT_EQ(s.utcTimes, downloaded ? 1 : 0);
    EXPECT_EQ(s.pressureAltitude, downloaded ? 1 : 0);
    EXPECT_EQ(s.competition, 0);
    EXPECT_EQ(s.competitionPilotId, -1);
    EXPECT_EQ(s.civlPilotId, -1);
  }
}

TEST(FlightStatisticsOpen, TheVarioAndSpeedFiltersAndTheirMessages) {
  // Row 12 jumps 100 m up in 10 s; row 15 lies 50 km off the line.
  std::vector<TrackPoint> spiky = NorthFlight(30, 10);
  spiky[12].altitude += 1000;
  spiky[15].longitude += kmltest::DegToSemi(0.66);
  // Every step crosses 50 km: no stretch of slow steps at all.
  std::vector<TrackPoint> zigzag = NorthFlight(20, 10);
  for (std::size_t i = 1; i < zigzag.size(); i += 2) zigzag[i].longitude += kmltest::DegToSemi(0.66);

  const std::string vario = std::string("info: ") + kOpenTitle + ": 1 positions have been removed due to vario filtering";
  const std::string speed = std::string("info: ") + kOpenTitle + ": Position(s) have been removed during track speed analysis";
  struct Case {
    const char* name;
    const std::vector<TrackPoint>* points;
    std::int32_t varioLimit;
    std::int32_t logFilter;
    bool opened;
    int count;
    Boxes boxes;
  };
  const Case cases[] = {
      {"no filter", &spiky, 0, 0, true, 30, {}},
      {"vario filter", &spiky, 5, 0, true, 29, {vario}},
      {"vario limit above the climb", &spiky, 11, 0, true, 30, {}},
      {"speed filter", &spiky, 0, 1, true, 29, {speed}},
      {"both, vario first", &spiky, 5, 1, true, 28, {vario, speed}},
      {"speed filter leaves nothing", &zigzag, 0, 1, false, 0,
       {std::string("error: ") + kOpenTitle + ": Too few positions left after track speed analysis"}},
      {"a clean flight loses nothing", nullptr, 5, 1, true, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.Install(c.points ? *c.points : NorthFlight(20, 10));
    desk.state.settings.VarioFilter = c.varioLimit;
    desk.state.settings.LogFilter = c.logFilter;
    FlightStatisticsSession session(desk.state);
    EXPECT_EQ(session.Open(desk.AllRows()), c.opened);
    EXPECT_EQ(desk.Boxes(), c.boxes);
    if (c.opened) {
      EXPECT_EQ(session.Stats().count, c.count);
    }
    // The filters work on the session's copy only.
    EXPECT_EQ(desk.state.track.count(), c.points ? c.points->size() : 20u);
  }
}

// A closed flight around three turn points, so every result is there;
// checked against the plain nested loops of the test oracle.
std::vector<TrackPoint> ClosedFlight() {
  return testing_trip::Polygon({{0, 0}, {8000, 2000}, {3000, 9000}, {150, 100}}, 60);
}

TEST(FlightStatisticsSearch, ResultsComeFromTheWorkerWithItsProgressTexts) {
  Desk desk;
  desk.Install(ClosedFlight());
  FlightStatisticsSession session(desk.state);
  ASSERT_TRUE(session.Open(desk.AllRows()));
  EXPECT_FALSE(session.Finished());
  EXPECT_EQ(session.Results().open, "");  // nothing before the search has finished

  std::mutex m;
  std::vector<std::string> progress;
  std::vector<std::thread::id> callers;
  std::atomic<int> result{-2};
  ASSERT_TRUE(session.StartSearch(
      [&](std::string_view text) {
        std::lock_guard lock(m);
        progress.emplace_back(text);
        callers.push_back(std::this_thread::get_id());
      },
      [&](int r) {
        {
          std::lock_guard lock(m);
          callers.push_back(std::this_thread::get_id());
        }
        result = r;
      }));
  ASSERT_TRUE(WaitFor([&] { return result.load() != -2; }));
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(session.Finished());
  // Finished: Halt has nothing to say.
  EXPECT_EQ(session.Halt(), "");

  TripResult expected;
  oracle::RunTrip(desk.state.track.points, desk.state.settings.LoopFlightGap, false, nullptr, &expected, nullptr);
  ASSERT_GT(expected.fai.score, 0.0);
  const TripTexts t = session.Results();
  EXPECT_EQ(t.open, Km2(expected.open.ab));
  EXPECT_EQ(t.threePoints, Km2(expected.three.sum));
  EXPECT_EQ(t.fourPoints, Km2(expected.four.sum));
  EXPECT_EQ(t.fivePoints, Km2(expected.five.sum));
  EXPECT_EQ(t.outAndReturn, Km2(expected.outAndReturn.score));
  EXPECT_EQ(t.triangle, Km2(expected.flat.score));
  EXPECT_EQ(t.fai, Km2(expected.fai.score));
  // By hand: the legs between the corners are 8.2, 8.6 and 9.5 km; the
  // first turn point must come after the start, a step (137 m) into the
  // first leg, and the 180 m closing gap comes off: about 25.9 km.
  EXPECT_NEAR(std::stod(t.triangle), 25.9, 0.15);

  session.Close();
  std::lock_guard lock(m);
  ASSERT_GE(progress.size(), 8u);
  EXPECT_EQ(progress.front(), "Computing distance matrix");
  EXPECT_EQ(progress[6], "Computing triangle distance");
  EXPECT_EQ(progress.back().rfind("Computing completed (", 0), 0u) << progress.back();
  for (const std::thread::id& id : callers) EXPECT_NE(id, std::this_thread::get_id());
  // The texts went to the dialog, not to the main window's status line.
  for (const std::string& s : desk.ui.StatusHistory()) EXPECT_NE(s, "Computing distance matrix");
}

TEST(FlightStatisticsSave, BeforeTheResultsAreInNothingIsSaved) {
  Desk desk;
  desk.Install(ClosedFlight(), true);
  const std::string refusal = "error: Save track log: Statistics not yet finished";
  {
    // The search never started.
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    desk.QueueSavePath(desk.folder / "early.kml");
    EXPECT_EQ(session.Save("too early"), -1);
    EXPECT_EQ(desk.Boxes(), Boxes{refusal});
  }
  desk.ui.ClearRecords();
  {
    // The search is held at its first step while Save is pressed.
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    std::atomic<int> result{-2};
    ASSERT_TRUE(session.StartSearch(
        [&](std::string_view) {
          std::unique_lock lock(m);
          started = true;
          cv.notify_all();
          cv.wait(lock, [&] { return release; });
        },
        [&](int r) { result = r; }));
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return started; });
    }
    EXPECT_FALSE(session.Finished());
    EXPECT_EQ(session.Save("still too early"), -1);
    EXPECT_EQ(desk.Boxes(), Boxes{refusal});
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    session.Close();
    EXPECT_EQ(result.load(), 0);
  }
  EXPECT_EQ(desk.state.source.TrackSaved, 0);
  EXPECT_TRUE(test::FolderEntries(desk.folder.Path()).empty());
  // No file dialog was ever asked for.
  for (const auto& r : desk.ui.Records()) EXPECT_NE(r.kind, "file");
}

TEST(FlightStatisticsSave, AFinishedFlightIsWrittenWithAValidHashAndMarkedSaved) {
  Desk desk;
  desk.Install(ClosedFlight(), true);
  FlightStatisticsSession kept(desk.state);
  ASSERT_TRUE(kept.Open(desk.AllRows()));
  ASSERT_TRUE(kept.StartSearch({}, {}));
  ASSERT_TRUE(WaitFor([&] { return kept.Finished(); }));

  const std::string path = desk.folder / "flight.kml";
  desk.QueueSavePath(path);
  EXPECT_EQ(kept.Save("Three turn points\r\nover the Alps"), 0);
  EXPECT_EQ(desk.state.source.TrackSaved, 1);
  EXPECT_EQ(desk.Boxes(), Boxes{"info: Save Volmark track: Track saved (Signature OK)"});
  EXPECT_EQ(desk.ui.LastFileRequest().folder, desk.folder.Path());

  const KmlHashCheck check = CheckKmlFileHash(path, KmlHashSalt(desk.state.settings));
  EXPECT_EQ(check.status, KmlHashStatus::Valid) << check.message;
  EXPECT_EQ(check.points, desk.state.track.count());
  const std::string text = ReadWholeFile(path).value_or("");
  EXPECT_NE(text.find("Three turn points\r\nover the Alps"), std::string::npos);
  EXPECT_NE(text.find("instrument=\"COMPEO+, SN1234567, SW1.25\""), std::string::npos);
  // The search's results are in the file: the FAI triangle as the dialog shows it.
  EXPECT_NE(text.find(kept.Results().fai), std::string::npos);
  EXPECT_EQ(test::FolderEntries(desk.folder.Path()), std::vector<std::string>{"flight.kml"});
}

// The description field holds 7999 UTF-16 units; a longer text loses its
// end, never half a character (a character beyond the BMP takes two).
TEST(FlightStatisticsSave, TheDescriptionIsCutToWhatItsFieldHolds) {
  const std::string e = "\xC3\xA9";            // one unit
  const std::string clef = "\xF0\x9D\x84\x9E";  // two units
  struct Case {
    const char* name;
    std::string typed;
    std::string written;
  };
  const Case cases[] = {
      {"fits exactly", std::string(7998, 'a') + e, std::string(7998, 'a') + e},
      {"one unit too many", std::string(7998, 'a') + e + "b", std::string(7998, 'a') + e},
      {"a pair that would not fit", std::string(7998, 'a') + clef, std::string(7998, 'a')},
      {"a pair that fits", std::string(7997, 'a') + clef + "b", std::string(7997, 'a') + clef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.Install(ClosedFlight(), true);
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    ASSERT_EQ(SearchToTheEnd(session), 0);
    // Close has released the positions: a Save after Exit has nothing to write.
    EXPECT_EQ(session.Save(c.typed), -1);
    EXPECT_EQ(desk.Boxes(), Boxes{"error: Save track log: Statistics not yet finished"});
    desk.ui.ClearRecords();

    ASSERT_TRUE(session.Open(desk.AllRows()));
    ASSERT_TRUE(session.StartSearch({}, {}));
    ASSERT_TRUE(WaitFor([&] { return session.Finished(); }));
    const std::string path = desk.folder / "flight.kml";
    desk.QueueSavePath(path);
    ASSERT_EQ(session.Save(c.typed), 0);
    const std::string text = ReadWholeFile(path).value_or("");
    // The statistics follow the description inside the same section.
    const std::string head = "<description><![CDATA[";
    const std::size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = at + head.size();
    EXPECT_EQ(text.compare(from, c.written.size(), c.written), 0);
    EXPECT_NE(text.compare(from + c.written.size(), 1, "a"), 0);
    if (c.typed.size() > c.written.size()) {
      EXPECT_NE(text.compare(from + c.written.size(), 1, c.typed, c.written.size(), 1), 0);
    }
    std::remove(path.c_str());
  }
}

// An opening that fails after a finished search leaves nothing to save:
// the old results belong to other positions.
TEST(FlightStatisticsSave, AFailedSecondOpeningForgetsTheOldResults) {
  Desk desk;
  desk.Install(ClosedFlight(), true);
  FlightStatisticsSession session(desk.state);
  ASSERT_TRUE(session.Open(desk.AllRows()));
  ASSERT_TRUE(session.StartSearch({}, {}));
  ASSERT_TRUE(WaitFor([&] { return session.Finished(); }));
  EXPECT_FALSE(session.Open(Rows(9)));
  EXPECT_FALSE(session.Finished());
  desk.QueueSavePath(desk.folder / "flight.kml");
  EXPECT_EQ(session.Save("old"), -1);
  EXPECT_EQ(desk.Boxes(), (Boxes{std::string("error: ") + kOpenTitle + ": Too few positions selected",
                                 "error: Save track log: Statistics not yet finished"}));
  EXPECT_TRUE(test::FolderEntries(desk.folder.Path()).empty());
}

TEST(FlightStatisticsSave, AFileThatCannotBeWrittenLeavesTheTrackUnsaved) {
  enum class Fault { MissingFolder, ReadOnlyFolder, DialogCancelled };
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"folder missing", Fault::MissingFolder},
      {"folder not writable", Fault::ReadOnlyFolder},
      {"dialog cancelled", Fault::DialogCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permissions do not stop the superuser.
    if (c.fault == Fault::ReadOnlyFolder && ::geteuid() == 0) continue;
    Desk desk;
    desk.Install(ClosedFlight(), true);
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    ASSERT_TRUE(session.StartSearch({}, {}));
    ASSERT_TRUE(WaitFor([&] { return session.Finished(); }));
    const std::string readOnly = desk.folder / "read-only";
    switch (c.fault) {
      case Fault::MissingFolder:
        desk.QueueSavePath(desk.folder / "no such folder/flight.kml");
        break;
      case Fault::ReadOnlyFolder:
        ASSERT_EQ(::mkdir(readOnly.c_str(), 0500), 0);
        desk.QueueSavePath(readOnly + "/flight.kml");
        break;
      case Fault::DialogCancelled:
        break;
    }
    EXPECT_EQ(session.Save("lost"), -1);
    EXPECT_EQ(desk.state.source.TrackSaved, 0);
    if (c.fault == Fault::DialogCancelled) {
      EXPECT_EQ(desk.Boxes(), Boxes{});
    } else {
      ASSERT_EQ(desk.ui.Boxes().size(), 1u);
      EXPECT_EQ(desk.ui.Boxes()[0].kind, "error");
      EXPECT_EQ(desk.ui.Boxes()[0].caption, "Error opening new file");
    }
    const std::vector<std::string> left = test::FolderEntries(desk.folder.Path());
    EXPECT_TRUE(left.empty() || (left == std::vector<std::string>{"read-only"})) << left.size();
    if (c.fault == Fault::ReadOnlyFolder) {
      EXPECT_TRUE(test::FolderEntries(readOnly).empty());
    }
  }
}

// A long flight, halted as the triangle stage begins: the search still
// finishes, with every result but the triangles, and Exit returns.
TEST(FlightStatisticsSearch, HaltStopsTheTriangleStageAndExitReturns) {
  Desk desk;
  desk.InstallIgc("bigflat.igc");
  FlightStatisticsSession session(desk.state);
  ASSERT_TRUE(session.Open(desk.AllRows()));
  std::atomic<bool> atTriangles{false};
  std::string haltText;
  std::atomic<int> result{-2};
  ASSERT_TRUE(session.StartSearch(
      [&](std::string_view text) {
        if (text != "Computing triangle distance") return;
        // What the dialog would do for a person pressing the button now.
        haltText = session.Halt();
        atTriangles = true;
      },
      [&](int r) { result = r; }));
  ASSERT_TRUE(WaitFor([&] { return atTriangles.load(); }));
  session.Close();
  EXPECT_EQ(haltText, "Computation halted");
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(session.Finished());
  const TripTexts t = session.Results();
  EXPECT_NE(t.open, "0.00");
  EXPECT_NE(t.fivePoints, "0.00");
  EXPECT_EQ(t.triangle, "0.00");
  EXPECT_EQ(t.fai, "0.00");

  // Left alone, the same search finds both triangles.
  FlightStatisticsSession unhalted(desk.state);
  ASSERT_TRUE(unhalted.Open(desk.AllRows()));
  ASSERT_EQ(SearchToTheEnd(unhalted), 0);
  EXPECT_NE(unhalted.Results().triangle, "0.00");
  EXPECT_NE(unhalted.Results().fai, "0.00");
  EXPECT_EQ(unhalted.Results().open, t.open);
}

// Halt pressed at some moment of a running search, then Exit: whatever the
// moment, Exit waits for the worker, and the search is finished after it.
TEST(FlightStatisticsSearch, HaltAtAnyMomentThenExit) {
  Desk desk;
  desk.InstallIgc("bigflat.igc");
  FlightStatisticsSession session(desk.state);
  ASSERT_TRUE(session.Open(desk.AllRows()));
  std::atomic<int> result{-2};
  ASSERT_TRUE(session.StartSearch({}, [&](int r) { result = r; }));
  const std::string text = session.Halt();
  EXPECT_TRUE(text == "Computation halted" || (text.empty() && session.Finished())) << text;
  session.Close();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(session.Finished());
}

// The session goes away while its worker searches: the worker is halted
// and waited for before the record it reads is released.
TEST(FlightStatisticsSearch, DestroyingTheSessionDuringTheSearchIsSafe) {
  Desk desk;
  desk.InstallIgc("bigflat.igc");
  std::atomic<int> result{-2};
  std::atomic<int> progressCalls{0};
  {
    FlightStatisticsSession session(desk.state);
    ASSERT_TRUE(session.Open(desk.AllRows()));
    ASSERT_TRUE(session.StartSearch([&](std::string_view) { ++progressCalls; }, [&](int r) { result = r; }));
    ASSERT_TRUE(WaitFor([&] { return progressCalls.load() > 0; }));
  }
  EXPECT_EQ(result.load(), 0);  // done came before the session was gone
  EXPECT_EQ(desk.state.source.TrackSaved, 0);
}

TEST(FlightStatisticsSearch, ASecondOpeningStartsAfresh) {
  Desk desk;
  desk.Install(ClosedFlight());
  FlightStatisticsSession session(desk.state);
  ASSERT_TRUE(session.Open(desk.AllRows()));
  ASSERT_TRUE(session.StartSearch({}, {}));
  // Opening again on fewer positions waits for the running search first.
  ASSERT_TRUE(session.Open(Rows(60)));
  EXPECT_EQ(session.Stats().count, 60);
  EXPECT_FALSE(session.Finished());
  ASSERT_EQ(SearchToTheEnd(session), 0);
  EXPECT_TRUE(session.Finished());
}

}  // namespace
}  // namespace kx
