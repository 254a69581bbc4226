#include "shell/flight_statistics.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "analysis/filters.h"
#include "commands/competition_save.h"
#include "core/coordinates.h"
#include "core/utf8.h"
#include "state/app_state.h"
#include "track_files/kml_save.h"
#include "ui/guards.h"

namespace kx {

namespace {

constexpr const char* kOpenCaption = kFlightStatisticsOpenCaption;
// Fewer positions than this make no flight worth a statistic.
constexpr std::size_t kMinimumPositions = 10;

std::string ClockText(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buf;
}

std::string Formatted(const char* format, long long v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The integer part of the value plus 0.5, as the speed fields show it.
std::string SpeedText(double kmh) { return Formatted("%lld km/h", static_cast<long long>(kmh + 0.5)); }

std::string KilometreText(double metres, int decimals) { return FormatFixed(metres * 0.001, decimals); }

FlightStatisticsTexts MakeTexts(const FlightStats& s) {
  FlightStatisticsTexts t;
  const CalendarTime day = TrackTimeToCalendar(s.firstTime);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%4d-%02d-%02d", day.year, day.month, day.day);
  t.date = buf;
  t.start = ClockText(s.firstTime);
  t.finish = ClockText(s.lastTime);
  std::snprintf(buf, sizeof buf, "%u : %02u : %02u", s.duration / 3600, s.duration / 60 % 60, s.duration % 60);
  t.duration = buf;
  t.maxHeight = Formatted("%lld m", s.maxAltitude);
  t.minHeight = Formatted("%lld m", s.minAltitude);
  t.meanSpeed = SpeedText(s.maxMeanSpeed);
  t.topSpeed = SpeedText(s.topSpeed);
  t.totalDistance = KilometreText(s.totalDistance, 1) + " km";
  return t;
}

// What the description field can hold: at most kLogDescriptionMax UTF-16
// units, never half a character. A text that is not UTF-8 is passed on
// whole, so the writer refuses it with its own message.
std::string_view DescriptionField(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return text;
    const std::size_t u = n == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (units + u > kLogDescriptionMax) return text.substr(0, i);
    units += u;
    i += n;
  }
  return text;
}

}  // namespace

bool CanShowFlightStatistics(AppState& state) {
  if (RequireView(state.ui, kFlightStatisticsCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) {
    return false;
  }
  return !state.track.empty();
}

FlightStatisticsSession::FlightStatisticsSession(AppState& state)
    : state_(state), stats_(std::make_unique<FlightStats>()) {}

FlightStatisticsSession::~FlightStatisticsSession() { Close(); }

bool FlightStatisticsSession::Open(std::span<const int> selectedRows) {
  Ui& ui = state_.ui;
  const Settings& settings = state_.settings;
  const TrackSource& source = state_.source;
  // A search of an earlier opening may still be reading the old positions,
  // and its results must not be saved for the new ones.
  stats_->haltRequest.store(1);
  worker_.Wait();
  stats_->finished.store(0);
  opened_ = false;

  std::vector<TrackPoint> points;
  const int collected = CollectSelectedPositions(ui, settings, state_.track, source, selectedRows, false, &points);
  if (collected < 0) {
    ui.ShowSystemError("Track log memory allocation", ENOMEM);
    return false;
  }
  if (collected == 0) {
    ui.ShowError("No position(s) selected", kOpenCaption);
    return false;
  }
  if (static_cast<std::size_t>(collected) < kMinimumPositions) {
    ui.ShowError("Too few positions selected", kOpenCaption);
    return false;
  }
  points.resize(static_cast<std::size_t>(collected));

  const std::size_t afterVario = ApplyVarioFilter(points, settings.VarioFilter);
  if (afterVario < points.size()) {
    const std::size_t removed = points.size() - afterVario;
    points.resize(afterVario);
    ui.ShowInfo(Formatted("%lld positions have been removed due to vario filtering", static_cast<long long>(removed)),
                kOpenCaption);
  }
  if (settings.LogFilter) {
    const std::size_t afterSpeed = ApplyTrackSpeedFilter(points);
    if (afterSpeed < points.size()) {
      if (afterSpeed < kMinimumPositions) {
        ui.ShowError("Too few positions left after track speed analysis", kOpenCaption);
        return false;
      }
      points.resize(afterSpeed);
      ui.ShowInfo("Position(s) have been removed during track speed analysis", kOpenCaption);
    }
  }

  FlightStats& s = *stats_;
  s.count = static_cast<int>(points.size());
  s.points = std::move(points);
  // Only a track an instrument handed over in this run, and that its family
  // trusts, carries the download stamp and earns the logbook hash: the same
  // rule as the competition save's.
  const bool downloaded = source.GRecordAllowed == 1;
  s.isSigned = downloaded ? 1 : 0;
  s.downloadStamp = downloaded ? static_cast<std::int32_t>(state_.clock.UtcTrackTime()) : -1;
  s.competition = 0;
  s.competitionPilotId = -1;
  s.civlPilotId = -1;
  s.utcTimes = source.TimesAreUtc ? 1 : 0;
  s.pressureAltitude = source.HasPressureAltitude ? 1 : 0;
  s.trip = TripResult{};
  ComputeFlightStats(s);
  texts_ = MakeTexts(s);
  opened_ = true;
  return true;
}

bool FlightStatisticsSession::StartSearch(std::function<void(std::string_view)> progress,
                                          std::function<void(int result)> done) {
  if (!opened_) return false;
  TripOptions options = SaveTripOptions(state_);
  options.progress = nullptr;
  if (progress) {
    options.progress = [progress = std::move(progress)](const std::string& text) { progress(text); };
  }
  return worker_.Start(*stats_, std::move(options), std::move(done));
}

TripTexts FlightStatisticsSession::Results() const {
  TripTexts t;
  // The finished flag is set after the results are written: once it reads
  // 1 the worker writes none of them any more.
  if (!Finished()) return t;
  const TripResult& r = stats_->trip;
  t.open = KilometreText(r.open.ab, 2);
  t.threePoints = KilometreText(r.three.sum, 2);
  t.fourPoints = KilometreText(r.four.sum, 2);
  t.fivePoints = KilometreText(r.five.sum, 2);
  t.outAndReturn = KilometreText(r.outAndReturn.score, 2);
  t.triangle = KilometreText(r.flat.score, 2);
  t.fai = KilometreText(r.fai.score, 2);
  return t;
}

bool FlightStatisticsSession::Finished() const { return stats_->finished.load() == 1; }

std::string FlightStatisticsSession::Halt() {
  const bool finished = Finished();
  stats_->haltRequest.store(1);
  return finished ? std::string() : std::string("Computation halted");
}

int FlightStatisticsSession::Save(std::string_view description) {
  Ui& ui = state_.ui;
  if (!opened_ || !Finished()) {
    ui.ShowError("Statistics not yet finished", "Save track log");
    return -1;
  }
  const int result = SaveLogbookFile(ui, state_.settings, *stats_, DescriptionField(description),
                                     std::string_view(state_.source.DeviceDescription));
  if (result == 0) state_.source.TrackSaved = 1;
  return result;
}

void FlightStatisticsSession::Close() {
  stats_->haltRequest.store(1);
  worker_.Wait();
  opened_ = false;
  std::vector<TrackPoint>().swap(stats_->points);
  stats_->count = 0;
}

}  // namespace kx
