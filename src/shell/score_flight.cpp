/*
 * Scores the track log on a worker thread and maps projected positions to window pixels. Start
 * copies the positions and launches the search; Collect is polled until the worker is done, then
 * joins it and releases the result to the methods that read it.
 */
#include "shell/score_flight.h"

#include "automation/score_command.h"
#include "state/app_state.h"

namespace kx {

bool CanScoreFlight(AppState& state) {
  if (state.track.points.size() < 2) {
    state.ui.ShowError("Track log has less than 2 positions", kScoreFlightCaption);
    return false;
  }
  return true;
}

ScoreFlightSession::ScoreFlightSession(AppState& state) : state_(state) {}

ScoreFlightSession::~ScoreFlightSession() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

bool ScoreFlightSession::Start(const ScoreRuleSet& rules) {
  // running_ stays set until Collect has joined the worker. Assigning a new thread to one still
  // joinable would terminate the program.
  if (running_) return false;
  // The worker gets its own copy: the track log may change while it runs.
  fixes_.clear();
  fixes_.reserve(state_.track.points.size());
  for (std::size_t i = 0; i < state_.track.points.size(); ++i) {
    const TrackPoint& p = state_.track.points[i];
    const LatLonRad r = PointRadians(p);
    fixes_.push_back({static_cast<int>(i), p.time, r.lat * kRadToDeg, r.lon * kRadToDeg});
  }
  // Only the address is kept, so the rule set must outlive its use by the worker and the result
  // methods.
  rules_ = &rules;
  stop_ = false;
  done_ = false;
  running_ = true;
  worker_ = std::thread([this] {
    ScoreOptions options;
    options.stop = &stop_;
    result_ = ScoreFlight(fixes_, *rules_, options);
    done_ = true;
  });
  return true;
}

bool ScoreFlightSession::Collect() {
  if (!running_ || !done_) return false;
  worker_.join();
  running_ = false;
  haveResult_ = true;
  return true;
}

std::string ScoreFlightSession::ResultText() const {
  if (!haveResult_ || !rules_) return "";
  return ScoreResultText(result_, fixes_, *rules_);
}

std::vector<int> ScoreFlightSession::TrackIndices() const {
  std::vector<int> out;
  if (!haveResult_) return out;
  // result_.points holds positions within fixes_; the index stored there by Start leads back to
  // the track log.
  for (const int p : result_.points) out.push_back(fixes_[p].index);
  return out;
}

bool ScoreFlightSession::Closed() const {
  return haveResult_ && rules_ && result_.found && rules_->types[result_.type].shape != ScoreShape::FreeFlight;
}

std::vector<PixelPoint> TrackPixels(const ProjectedTrack& track, int width, int height, std::span<const int> indices) {
  std::vector<PixelPoint> out;
  if (width < 2 || height < 2 || track.points.empty()) return out;
  const double w1 = width - 1, h1 = height - 1;
  const double xr = track.maxX - track.minX, yr = track.maxY - track.minY;
  double s = 1.0;
  // Takes the smaller of the two scales so the whole track fits, comparing by products to avoid
  // dividing by a zero range. Ranges of 1000 by 250 in a 201 by 101 window give 100000 >= 50000,
  // so s = 200 / 1000 = 0.2. If both ranges are 0, s stays 1 and the point lands in the centre.
  if (xr > 0.0 || yr > 0.0) s = xr * h1 >= yr * w1 ? w1 / xr : h1 / yr;
  const double xc = (track.minX + track.maxX) / 2.0, yc = (track.minY + track.maxY) / 2.0;
  for (const int i : indices) {
    if (i < 0 || i >= static_cast<int>(track.points.size())) continue;
    const PlaneXY& p = track.points[i];
    // Pixel rows grow downwards while y grows upwards, hence the subtraction from h1.
    out.push_back({PixelRound(s * (p.x - xc) + w1 / 2.0), static_cast<int>(h1) - PixelRound(s * (p.y - yc) + h1 / 2.0)});
  }
  return out;
}

}  // namespace kx
