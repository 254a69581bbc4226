#pragma once
// The logic of the "OLC statistics" dialog, without the dialog: the guard,
// the positions (the stored IGC text or the selected rows), the search on a
// worker thread with the texts of its result rows as each stage delivers
// them, Halt, the two saves and the closing that waits for the worker.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "analysis/contest.h"
#include "track_files/contest_claim.h"

namespace kx {

struct AppState;

inline constexpr char kOlcCaption[] = "OLC statistics";
inline constexpr char kOlcOpenCaption[] = "Initialize OLC statistics";
inline constexpr char kOlcTablesCaption[] = "Initialize OLC statistics dialog box";

// Before the dialog opens: "Busy GPS driver", "Incorrect view mode" (title
// kOlcCaption); with the IGC buffer "No raw IGC buffer stored" when none is
// held; without it false without a word for an empty track log.
bool CanShowOlcStatistics(AppState& state, bool igcBuffer);

// One point row of a result box: position number (index + 1), "%02d:%02d:%02d",
// latitude and longitude in DMS text, and the leg that ends at the point
// ("%.2f" km; empty where no leg ends).
struct OlcRowTexts {
  std::string number, time, latitude, longitude, leg;
};

// The five boxes. A result not found (yet) has empty texts throughout.
struct OlcBoxTexts {
  std::array<OlcRowTexts, 2> maxDistance;  // A, B
  std::string maxDistanceKm;               // "%.2f km"
  std::array<OlcRowTexts, 5> freeDistance;  // A, B, C, D, E
  std::string freeDistanceSum;              // "%.2f km"
  struct Triangle {
    std::array<OlcRowTexts, 5> rows;  // A, B, C (legs CA, AB, BC), D = start, E = end
    std::string sum;                  // perimeter "%.2f km"
    std::string result;               // perimeter - DE "%.2f km"
    std::string gap;                  // DE "%.2f"
    // Free triangle: [0] = gap / perimeter; FAI: AB, BC, CA of the
    // perimeter; each "%.2f %%".
    std::array<std::string, 3> percents;
  };
  Triangle freeTriangle, faiTriangle;
  std::array<OlcRowTexts, 3> outAndReturn;  // A, B (leg AB), C (leg BC)
  std::string outAndReturnSum;              // "%.2f km"
  std::string outAndReturnCheck;            // AC "%.2f"
};
OlcBoxTexts MakeOlcBoxTexts(std::span<const TrackPoint> points, const OlcResults& results);

// What the dialog shows: the status line, the boxes, the final-result line
// (empty until the search completed).
struct OlcDisplay {
  std::string status;
  OlcBoxTexts boxes;
  std::string best;
  bool finished = false;
};

class OlcStatisticsSession {
 public:
  explicit OlcStatisticsSession(AppState& state);
  // Halts the search and waits for its worker.
  ~OlcStatisticsSession();
  OlcStatisticsSession(const OlcStatisticsSession&) = delete;
  OlcStatisticsSession& operator=(const OlcStatisticsSession&) = delete;

  // The opening: the positions of the source, then sampling and tables.
  // False after the error box that closes the dialog.
  bool Open(bool igcBuffer, std::span<const int> selectedRows);
  // The worker; changed is called on it whenever the status line or a
  // result changed (the dialog posts it on to its own thread). False after
  // "Could not create optimisation thread".
  bool Start(std::function<void()> changed);

  OlcDisplay Display() const;
  // What the 500 ms timer shows.
  std::string ProgressText() const;
  // The fields as the dialog fills them from the settings.
  OlcUserData UserData() const;

  // Halt, and the start of Exit: the search stops at its next check and the
  // saves do nothing from now on.
  void Halt();
  // "&Save" and "&Save with IGC": nothing while halted or not finished;
  // true when the file was written.
  bool Save(const OlcUserData& typed, bool withIgc);
  // Halts and waits until the worker has ended; releases the positions.
  void Close();

  const OlcSession* Session() const { return session_.get(); }

 private:
  void Work();
  void Publish(const std::string* status);

  AppState& state_;
  std::unique_ptr<OlcSession> session_;
  std::function<void()> changed_;
  OlcResults working_;  // written by the search, on the worker thread only
  mutable std::mutex mutex_;
  OlcResults shown_;
  std::string status_;
};

}  // namespace kx
