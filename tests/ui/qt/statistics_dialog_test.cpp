// The Flight statistics dialog: Save is refused while its search still
// runs, and saves once the results are in; Exit waits for the search.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "shell/flight_statistics.h"
#include "track_files/igc_reader.h"
#include "ui/qt/qt_test_support.h"
#include "ui/qt/statistics_dialog.h"

namespace kx::qt_test {
namespace {

TEST(StatisticsDialog, SaveIsRefusedWhileTheSearchRunsAndSavesAfterIt) {
  TempHome home;
  Person person;
  Desktop d;
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  d.state.track.points = ReadIgcTrack(text.str()).points;
  ASSERT_FALSE(d.state.track.empty());
  std::vector<int> all(d.state.track.count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);

  FlightStatisticsSession session(d.state);
  ASSERT_TRUE(session.Open(all));
  // The search waits at its first step until the test lets it go on.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  bool first = true;
  const auto letGo = [&] {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  };
  FlightStatisticsDialog dialog(d.state, session, &d.window, [&](std::string_view) {
    std::unique_lock lock(m);
    if (!first) return;
    first = false;
    cv.wait(lock, [&] { return release; });
  });
  // Declared after the dialog, so it goes first: a failing check must not
  // leave the search waiting while the dialog's end waits for it.
  struct LetGoAtEnd {
    std::function<void()> go;
    ~LetGoAtEnd() { go(); }
  } atEnd{letGo};
  dialog.show();
  dialog.findChild<QPushButton*>("Save")->click();
  EXPECT_TRUE(person.Saw("Save track log", "Statistics not yet finished")) << person.All();
  EXPECT_FALSE(session.Finished());
  letGo();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return !dialog.findChild<QLabel*>("Fai")->text().isEmpty(); }, 30000));
  const std::string path = home.Path("tri.kml");
  person.ChooseFile(path);
  dialog.findChild<QPushButton*>("Save")->click();
  std::ifstream saved(path);
  EXPECT_TRUE(saved.good()) << person.All();
  EXPECT_EQ(d.state.source.TrackSaved, 1);
  dialog.findChild<QPushButton*>("Exit")->click();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace kx::qt_test
