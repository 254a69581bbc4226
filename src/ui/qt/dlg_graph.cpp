#include "shell/command_table.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_graph_windows.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

void ShowRateView(RateMode mode, DialogContext& context) {
  GraphViews& views = GraphViewsOf(context.window);
  // One rate view at a time: while one is open the others wait for it.
  if (views.rate) {
    views.rate->raise();
    return;
  }
  RateSeries series;
  if (!OpenRateView(context.state, context.window.SelectedRows(), mode, views.intervals, &series)) return;
  views.rate = new RateViewWindow(context.state, std::move(series), &context.window);
  views.rate->show();
}

void ShowTrackView(DialogContext& context) {
  GraphViews& views = GraphViewsOf(context.window);
  // The open view gives up its points first; it shows the new ones when
  // they can be had, and closes when not.
  if (views.track) {
    views.track->ReleaseTrack();
    views.track->hide();
  }
  ProjectedTrack track;
  if (!OpenTrackView(context.state, context.window.SelectedRows(), &track)) {
    if (views.track) views.track->close();
    return;
  }
  if (views.track) {
    views.track->SetTrack(std::move(track));
  } else {
    views.track = new TrackViewWindow(context.state, std::move(track), &context.window);
  }
  views.track->show();
  views.track->raise();
}

}  // namespace

bool HasGraphDialog(int commandId) {
  switch (commandId) {
    case cmd::kShowTrack:
    case cmd::kShowVario:
    case cmd::kShowGlide:
    case cmd::kShowPolar:
    case cmd::kSetIntervals:
      return true;
    default:
      return false;
  }
}

void RunGraphDialog(int commandId, DialogContext& context) {
  switch (commandId) {
    case cmd::kShowTrack:
      ShowTrackView(context);
      return;
    case cmd::kShowVario:
      ShowRateView(RateMode::kVario, context);
      return;
    case cmd::kShowGlide:
      ShowRateView(RateMode::kGlide, context);
      return;
    case cmd::kShowPolar:
      ShowRateView(RateMode::kPolar, context);
      return;
    case cmd::kSetIntervals: {
      ViewIntervalsDialog dialog(context.state, GraphViewsOf(context.window).intervals, &context.window);
      dialog.exec();
      return;
    }
    default:
      return;
  }
}

}  // namespace kx
