#pragma once
// The logic of the "Flight statistics" dialog, without the dialog: the
// guard, the positions it analyses, the basic statistics shown at once, the
// trip search on a worker thread of its own, Halt, Save and Exit. The dialog
// only shows the texts and forwards its buttons, so a test drives the same
// path a person does.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analysis/flight_stats.h"
#include "analysis/statistics_worker.h"

namespace kx {

struct AppState;

inline constexpr const char* kFlightStatisticsCaption = "Get flight statistics";
// The title of the messages Open shows.
inline constexpr const char* kFlightStatisticsOpenCaption = "Initialize track statistics dialog box";
// What the dialog shows when done reports -1 (the search had no memory);
// the session itself says nothing then, since done runs on the worker.
inline constexpr const char* kSearchMemoryFailureText = "Memory allocation error";
inline constexpr const char* kSearchMemoryFailureCaption = "Analysing track";
// The description field "&Log description (max. 8000 chars.):" holds this
// many UTF-16 units (8000 with the terminator); Save keeps no more.
inline constexpr std::size_t kLogDescriptionMax = 7999;

// The texts of the fields filled when the dialog opens.
struct FlightStatisticsTexts {
  std::string date;           // "Date (UTC)"
  std::string start;          // "Start / Finish (UTC)"
  std::string finish;
  std::string duration;       // "Duration (hh:mm:ss)"
  std::string maxHeight;      // "Max./ min. height"
  std::string minHeight;
  std::string meanSpeed;      // "Max. mean/top speed"
  std::string topSpeed;
  std::string totalDistance;  // "Total distance"
};

// The seven results of the trip search, each "%.2f" km.
struct TripTexts {
  std::string open;          // "Greatest dist. between any two points"
  std::string threePoints;   // "Greatest distance using 3 points"
  std::string fourPoints;    // "Greatest distance using 4 points"
  std::string fivePoints;    // "Greatest distance using 5 points"
  std::string outAndReturn;  // "Greatest out-and-return"
  std::string triangle;      // "Greatest triangle"
  std::string fai;           // "Greatest FAI triangle"
};

// Before the dialog opens: "Busy GPS driver" while a device job runs,
// "Incorrect view mode" unless the track log is shown (both titled
// kFlightStatisticsCaption); false without a word for an empty track log.
bool CanShowFlightStatistics(AppState& state);

class FlightStatisticsSession {
 public:
  explicit FlightStatisticsSession(AppState& state);
  // Halts the search and waits for the worker: the record outlives it.
  ~FlightStatisticsSession();
  FlightStatisticsSession(const FlightStatisticsSession&) = delete;
  FlightStatisticsSession& operator=(const FlightStatisticsSession&) = delete;

  // The dialog's opening: the selected positions as the collector takes
  // them (the rows in list order, split into flight parts; an empty
  // selection is "No position(s) selected"), the vario and speed filters
  // with their messages (titled "Initialize track statistics dialog box"),
  // the signed flag and download stamp, the statistics. False after the
  // message that closes the dialog. Opening again first halts and waits for
  // a search of the earlier opening.
  bool Open(std::span<const int> selectedRows);
  const FlightStatisticsTexts& Texts() const { return texts_; }

  // Starts the trip search. progress gets the search's status texts and
  // done its result (0, or -1 when its memory could not be had), both on
  // the worker thread: the dialog posts them on to its own thread, and on
  // -1 shows kSearchMemoryFailureText titled kSearchMemoryFailureCaption
  // (the results then never finish). False when no thread could be
  // started, or Open has not succeeded: the dialog then stays with the
  // basic statistics and Save says they are not finished.
  bool StartSearch(std::function<void(std::string_view)> progress, std::function<void(int result)> done);
  // The results once the search has finished; empty texts before.
  TripTexts Results() const;
  // The search has put all its results in. A halted search finishes too:
  // halted before its triangles were found, they show 0.00.
  bool Finished() const;

  // "&Halt computation": the status text to show ("Computation halted"),
  // or empty when the results were complete already.
  std::string Halt();
  // "&Save": "Statistics not yet finished" (titled "Save track log") before
  // the results are in (or after Close); otherwise the logbook save with the
  // description (cut to kLogDescriptionMax) and the track log's instrument,
  // which marks the track saved only when the file was written. 0 when
  // written.
  int Save(std::string_view description);
  // "E&xit": halts, waits for the worker and releases the positions; the
  // session has nothing more to save after it.
  void Close();

  const FlightStats& Stats() const { return *stats_; }

 private:
  AppState& state_;
  std::unique_ptr<FlightStats> stats_;
  StatisticsWorker worker_;
  FlightStatisticsTexts texts_;
  bool opened_ = false;
};

}  // namespace kx
