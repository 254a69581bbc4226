#pragma once
// "Score flight": the cross-country score of the loaded track log under a
// contest's rules, worked out off the user interface thread, shown as text
// and drawn over the track view. The window's dialog holds a session and
// only shows what it has.
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "scoring/rules.h"
#include "scoring/solver.h"
#include "shell/graph_plot.h"
#include "shell/graph_views.h"

namespace kx {

struct AppState;

inline constexpr const char* kScoreFlightCaption = "Score flight";

// False after the message that refuses it: no track log, or too few points.
bool CanScoreFlight(AppState& state);

class ScoreFlightSession {
 public:
  explicit ScoreFlightSession(AppState& state);
  ~ScoreFlightSession();  // stops and joins a running search
  ScoreFlightSession(const ScoreFlightSession&) = delete;
  ScoreFlightSession& operator=(const ScoreFlightSession&) = delete;

  // Starts a search of the track log's points under the rules; false while
  // one runs.
  bool Start(const ScoreRuleSet& rules);
  // The search ends with the best found so far, not proved.
  void Stop() { stop_ = true; }
  bool Running() const { return running_ && !done_; }
  // Once the worker is done: joins it and takes its result; false before.
  bool Collect();

  const ScoreResult& Result() const { return result_; }
  const ScoreRuleSet* Rules() const { return rules_; }
  // The result for a person, or "" before the first one.
  std::string ResultText() const;
  // The track log positions of the result's points, in flight order.
  std::vector<int> TrackIndices() const;
  bool Closed() const;  // the result's last turn point goes back to the first

 private:
  AppState& state_;
  std::vector<ScoreFix> fixes_;
  const ScoreRuleSet* rules_ = nullptr;
  ScoreResult result_;
  bool haveResult_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  bool running_ = false;
  std::thread worker_;
};

// The pixels of the given track positions as TrackPolyline places the track.
std::vector<PixelPoint> TrackPixels(const ProjectedTrack& track, int width, int height, std::span<const int> indices);

}  // namespace kx
