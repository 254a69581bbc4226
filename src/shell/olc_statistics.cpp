/*
 * Runs the contest search on a worker thread and turns its results into dialog texts. Open builds
 * a session from the IGC text or the selected rows, and Start launches the worker on it. The
 * search writes into working_, which belongs to the worker; copies go into shown_ under mutex_,
 * and Display formats its texts from there. After the search the worker stays alive until it is
 * halted, and Close ends it before the session is destroyed.
 */
#include "shell/olc_statistics.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "analysis/filters.h"
#include "core/coordinates.h"
#include "state/app_state.h"
#include "ui/guards.h"

namespace kx {

namespace {

std::string Km(double metres) { return FormatFixed(metres * 0.001, 2); }
std::string Percent(double part, double whole) {
  // A whole of 0 gives "0.00 %" in place of a division by zero; 25 of 200 gives "12.50 %".
  return FormatFixed(whole > 0 ? part / whole * 100.0 : 0.0, 2) + " %";
}

OlcRowTexts Row(std::span<const TrackPoint> points, int index, const double* legMetres) {
  OlcRowTexts r;
  if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return r;
  const TrackPoint& p = points[static_cast<std::size_t>(index)];
  r.number = std::to_string(index + 1);
  const CalendarTime c = TrackTimeToCalendar(p.time);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  r.time = buf;
  const LatLonSemi cs = SemicirclesToCentiArcSeconds({p.latitude, p.longitude});
  r.latitude = FormatDms(cs.lat, true);
  r.longitude = FormatDms(cs.lon, false);
  if (legMetres) r.leg = Km(*legMetres);
  return r;
}

OlcBoxTexts::Triangle TriangleTexts(std::span<const TrackPoint> points, const OlcTriangle& t, bool fai) {
  OlcBoxTexts::Triangle x;
  if (!t.found) return x;
  // Each leg stands in the row of the point it ends at, so the closing leg CA belongs to A. The
  // start and end rows carry no leg.
  x.rows = {Row(points, t.a, &t.ca), Row(points, t.b, &t.ab), Row(points, t.c, &t.bc), Row(points, t.start, nullptr),
            Row(points, t.end, nullptr)};
  x.sum = Km(t.perimeter) + " km";
  x.result = Km(t.result) + " km";
  x.gap = Km(t.gap);
  if (fai) {
    x.percents = {Percent(t.ab, t.perimeter), Percent(t.bc, t.perimeter), Percent(t.ca, t.perimeter)};
  } else {
    x.percents[0] = Percent(t.gap, t.perimeter);
  }
  return x;
}

}  // namespace

bool CanShowOlcStatistics(AppState& state, bool igcBuffer) {
  if (RequireView(state.ui, kOlcCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return false;
  if (igcBuffer) {
    if (state.source.rawIgc.empty()) {
      state.ui.ShowError("No raw IGC buffer stored", kOlcCaption);
      return false;
    }
    return true;
  }
  return !state.track.empty();
}

OlcBoxTexts MakeOlcBoxTexts(std::span<const TrackPoint> points, const OlcResults& r) {
  OlcBoxTexts b;
  if (r.maxDistance.found) {
    b.maxDistance = {Row(points, r.maxDistance.a, nullptr), Row(points, r.maxDistance.b, nullptr)};
    b.maxDistanceKm = Km(r.maxDistance.ab) + " km";
  }
  if (r.freeDistance.found) {
    const OlcFreeDistance& f = r.freeDistance;
    b.freeDistance[0] = Row(points, f.at[0], nullptr);
    // legs[k - 1] runs from point k - 1 to point k: four legs for five points, so the first row
    // has none.
    for (int k = 1; k < 5; ++k) b.freeDistance[k] = Row(points, f.at[k], &f.legs[k - 1]);
    b.freeDistanceSum = Km(f.sum) + " km";
  }
  b.freeTriangle = TriangleTexts(points, r.freeTriangle, false);
  b.faiTriangle = TriangleTexts(points, r.faiTriangle, true);
  if (r.outAndReturn.found) {
    const OlcOutAndReturn& o = r.outAndReturn;
    b.outAndReturn = {Row(points, o.a, nullptr), Row(points, o.b, &o.ab), Row(points, o.c, &o.bc)};
    b.outAndReturnSum = Km(o.Sum()) + " km";
    b.outAndReturnCheck = Km(o.ac);
  }
  return b;
}

OlcStatisticsSession::OlcStatisticsSession(AppState& state) : state_(state) {}

OlcStatisticsSession::~OlcStatisticsSession() { Close(); }

bool OlcStatisticsSession::Open(bool igcBuffer, std::span<const int> selectedRows) {
  Close();
  Ui& ui = state_.ui;
  // The session is built aside and becomes session_ only when every step has succeeded. After a
  // failure session_ is null, since Close has dropped any earlier one, and Start and Save then
  // return false.
  auto session = std::make_unique<OlcSession>();
  if (igcBuffer) {
    if (std::string m = OlcPositionsFromIgcBuffer(state_.source.rawIgc.text, session->points, session->source);
        !m.empty()) {
      ui.ShowError(m, kOlcOpenCaption);
      return false;
    }
  } else {
    const int n = CollectSelectedPositions(ui, state_.settings, state_.track, state_.source, selectedRows, false,
                                           &session->points);
    if (n < 0) {
      ui.ShowSystemError("Track log memory allocation", ENOMEM);
      return false;
    }
    if (n == 0) {
      ui.ShowError("No position(s) selected", kOlcOpenCaption);
      return false;
    }
    session->points.resize(static_cast<std::size_t>(n));
    session->source = OlcSourceOfTrackLog(state_.source);
  }
  if (std::string m = PrepareOlcSession(*session); !m.empty()) {
    // The caption depends on the exact wording that PrepareOlcSession returns, so a change to that
    // text must be made here too.
    const bool tables = m == "Could not allocate memory for distance table";
    ui.ShowError(m, tables ? kOlcTablesCaption : kOlcOpenCaption);
    return false;
  }
  session_ = std::move(session);
  working_ = OlcResults{};
  std::lock_guard<std::mutex> lock(mutex_);
  shown_ = OlcResults{};
  status_.clear();
  return true;
}

bool OlcStatisticsSession::Start(std::function<void()> changed) {
  // A worker that has ended stays joinable until it is joined, so a session cannot run a second
  // search after its first.
  if (!session_ || session_->worker.joinable()) return false;
  changed_ = std::move(changed);
  // Cleared before the thread exists; clearing it afterwards could wipe out the 1 that Work stores
  // at its end.
  session_->workerEnded.store(0);
  try {
    session_->worker = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    state_.ui.ShowError("Could not create optimisation thread", kOlcOpenCaption);
    return false;
  }
  return true;
}

// A null status keeps the last status line. changed_ is called after the lock is released, because
// a callback that calls Display would otherwise lock mutex_ twice on one thread, which std::mutex
// does not allow.
void OlcStatisticsSession::Publish(const std::string* status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = working_;
    if (status) status_ = *status;
  }
  if (changed_) changed_();
}

void OlcStatisticsSession::Work() {
  OlcSession& s = *session_;
  OlcSearchOptions o;
  o.threads = s.threads;
  o.halt = &s.halt;
  o.progress = &s.progress;
  // The search tells its stages on this thread, between writing the results
  // of one stage and starting the next: the rows found so far are whole.
  o.status = [this](const std::string& text) { Publish(&text); };
  // The triangle rows follow the search while it runs.
  o.trianglesImproved = [this](const OlcResults& partial) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shown_ = partial;
    }
    if (changed_) changed_();
  };
  const int rc = RunOlcSearch(s.points, s.sampling, s.tables, o, working_);
  if (rc == kOlcSearchNoMemory) {
    const std::string text = "Could not allocate memory for distance table";
    Publish(&text);
  } else {
    Publish(nullptr);
  }
  // The results are stored before finished is raised, so a thread that sees the flag finds them
  // complete.
  s.results = working_;
  if (working_.finished) s.finished.store(1);
  if (changed_) changed_();
  // The results stay on show until the dialog halts or closes.
  {
    // The wait wakes about every 200 ms to look at halt again, so a missed notification delays the
    // end but cannot prevent it.
    std::unique_lock<std::mutex> lock(s.waitMutex);
    while (s.halt.load() == 0) s.waitEvent.wait_for(lock, std::chrono::milliseconds(200));
  }
  s.progress.total.store(0);
  s.tables.Release();
  // Set last, because up to here the worker still uses the session.
  s.workerEnded.store(1);
}

OlcDisplay OlcStatisticsSession::Display() const {
  OlcDisplay d;
  if (!session_) return d;
  OlcResults r;
  {
    // Held for the copy only. The texts are formatted after the release, so a worker that wants to
    // publish is not held up by it.
    std::lock_guard<std::mutex> lock(mutex_);
    r = shown_;
    d.status = status_;
  }
  d.boxes = MakeOlcBoxTexts(session_->points, r);
  d.finished = r.finished;
  if (r.finished) d.best = OlcBestResultText(r.claim);
  return d;
}

std::string OlcStatisticsSession::ProgressText() const {
  if (!session_) return " ";
  return OlcProgressText(session_->progress);
}

OlcUserData OlcStatisticsSession::UserData() const { return OlcUserDataFromSettings(state_.settings); }

void OlcStatisticsSession::Halt() {
  if (session_) HaltOlcSession(*session_);
}

bool OlcStatisticsSession::Save(const OlcUserData& typed, bool withIgc) {
  if (!session_) return false;
  return WriteOlcFile(state_.ui, state_.settings, *session_, typed, withIgc);
}

void OlcStatisticsSession::Close() {
  if (!session_) return;
  // Work holds a reference to *session_ and the thread object lives inside it, so the worker must
  // have ended before reset destroys both.
  EndOlcSession(*session_);
  session_.reset();
}

}  // namespace kx
