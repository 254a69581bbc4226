#pragma once
// The graph windows of the View menu: the rate view (vario, glide or polar)
// and the track view, each a window of its own beside the main window, and
// the "Set view intervals" dialog. The windows draw once per size into a
// picture of their own and repaint from it; what they draw comes reduced
// to pixels from shell/graph_plot.h.
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

#include "shell/graph_plot.h"
#include "shell/graph_views.h"

namespace kx {

struct AppState;

class RateViewWindow final : public QWidget {
 public:
  RateViewWindow(AppState& state, RateSeries series, QWidget* owner);
  RateMode Mode() const { return series_.mode; }
  const RateSeries& Series() const { return series_; }
  // The read-out the last mouse move left, empty before one.
  const QString& Readout() const { return readout_; }
  // How many column reductions were computed: one per plot width seen.
  int Reductions() const { return reductions_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  QSize sizeHint() const override;

 private:
  bool Render();
  const std::vector<ColumnValue>& ColumnsFor(int plotWidth);

  AppState& state_;
  RateSeries series_;
  QImage picture_;
  RateLayout layout_;
  QString readout_;
  std::map<int, std::vector<ColumnValue>> columns_;  // per plot width
  int reductions_ = 0;
};

class TrackViewWindow final : public QWidget {
 public:
  TrackViewWindow(AppState& state, ProjectedTrack track, QWidget* owner);
  // Another opening: the old points go, the new ones are drawn.
  void SetTrack(ProjectedTrack track);
  void ReleaseTrack();
  std::size_t PointCount() const { return track_.points.size(); }
  // A scored flight drawn over the track: its points (track positions) in
  // order, and for a closed type the leg back to the first turn point.
  void SetScoreOverlay(std::vector<int> points, bool closed);
  const std::vector<int>& ScoreOverlay() const { return overlay_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override;

 private:
  bool Render();

  AppState& state_;
  ProjectedTrack track_;
  QImage picture_;
  std::vector<int> overlay_;
  bool overlayClosed_ = false;
};

class ViewIntervalsDialog final : public QDialog {
 public:
  ViewIntervalsDialog(AppState& state, ViewIntervals& intervals, QWidget* parent);
  void accept() override;

 private:
  AppState& state_;
  ViewIntervals& intervals_;
  QLineEdit* vario_ = nullptr;
  QLineEdit* glide_ = nullptr;
  QLineEdit* polar_ = nullptr;
};

// What the window keeps for the graph views while the program runs: the
// intervals and the two windows (at most one rate view and one track view).
class GraphViews final : public QObject {
 public:
  explicit GraphViews(QObject* owner);
  ViewIntervals intervals;
  QPointer<RateViewWindow> rate;
  QPointer<TrackViewWindow> track;
};

// The graph views of a window, made on first use.
GraphViews& GraphViewsOf(QWidget& window);

}  // namespace kx
