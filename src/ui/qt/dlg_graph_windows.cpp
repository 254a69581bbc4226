/*
 * Draws the rate and track graphs into an image as large as the window, then copies that image to
 * the screen at each paint. Render builds the image, and paintEvent calls it again only when the
 * image and window sizes differ, so dropping the image is how new data forces a redraw.
 * GraphViewsOf ties the intervals and the window pointers to one owner window, and
 * ViewIntervalsDialog edits those intervals in place.
 */
#include "ui/qt/dlg_graph_windows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/score_flight.h"
#include "state/app_state.h"

namespace kx {

namespace {

// Reductions kept per plot width; a long resize drag sees many widths and
// must not keep them all.
constexpr std::size_t kCachedWidths = 64;

QPolygon Polygon(const std::vector<PixelPoint>& points) {
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const PixelPoint& p : points) polygon.append(QPoint(p.x, p.y));
  return polygon;
}

QSize GraphSizeHint(const QWidget& w) {
  const QFontMetrics m(w.font());
  return QSize(m.averageCharWidth() * 90, m.height() * 28);
}

void TextOnWhite(QPainter& painter, const QRect& rect, const QString& text) {
  painter.fillRect(rect, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace

RateViewWindow::RateViewWindow(AppState& state, RateSeries series, QWidget* owner)
    : QWidget(owner, Qt::Window), state_(state), series_(std::move(series)) {
  setObjectName("RateView");
  // Closing deletes the window, which is why GraphViews holds it in a QPointer that turns null by
  // itself.
  setAttribute(Qt::WA_DeleteOnClose);
  // Qt skips clearing the background, so paintEvent has to cover the whole window; the full-size
  // image does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(RateViewTitle(series_.mode));
  // Without tracking, moves arrive only while a button is held, and the read-out would not follow
  // the pointer.
  setMouseTracking(true);
  resize(sizeHint());
}

QSize RateViewWindow::sizeHint() const { return GraphSizeHint(*this); }

// Keeps one reduction per width; series_ never changes after construction, so the width alone is
// enough of a key. A new width arriving when 64 are kept empties the whole map, which also ends
// references returned earlier. Use the result before the next call.
const std::vector<ColumnValue>& RateViewWindow::ColumnsFor(int plotWidth) {
  auto found = columns_.find(plotWidth);
  if (found != columns_.end()) return found->second;
  if (columns_.size() >= kCachedWidths) columns_.clear();
  ++reductions_;
  return columns_.emplace(plotWidth, ReduceRateColumns(series_.perSecond, series_.seconds, plotWidth)).first->second;
}

bool RateViewWindow::Render() {
  // No area means nothing to draw, which is not a failure, so the answer is true.
  if (width() <= 0 || height() <= 0) return true;
  QImage picture(size(), QImage::Format_RGB32);
  // A null image means it could not be allocated. After close() the window is on its way to
  // deletion, so a caller that gets false must not go on drawing.
  if (picture.isNull()) {
    state_.ui.ShowError("Window setup", RateViewCaption(series_.mode));
    close();
    return false;
  }
  picture.fill(Qt::white);
  // Kept as a member because the read-out in paintEvent and mouseMoveEvent must use the same
  // layout as the picture on screen.
  layout_ = ComputeRateLayout(width(), height());
  const RateLayout& l = layout_;
  QPainter painter(&picture);
  const QPen green(QColor(0, 255, 0), 1);
  const QPen black(Qt::black, 1);
  if (l.plotWidth > 0 && series_.mode == RateMode::kPolar) {
    const PolarScale s = ComputePolarScale(l);
    painter.setPen(green);
    painter.drawLine(l.margin, s.zeroRow, l.margin + l.plotWidth, s.zeroRow);
    painter.drawLine(l.margin, 0, l.margin, l.h1);
    for (int k = 10; k <= 70; k += 10) {
      // At 0.1 km/h per pixel, the tick for 50 stands 500 pixels right of the margin.
      const int x = PixelRound(l.margin + k / s.kmhPerPixel);
      painter.drawLine(x, s.zeroRow - 10, x, s.zeroRow + 10);
    }
    for (int k = -4; k <= 4; ++k) {
      // Rows grow downwards, so k is subtracted: with zeroRow 200 and unitPixels 40, k = 4 gives
      // row 40 and k = -4 gives row 360.
      const int y = PixelRound(s.zeroRow - k * s.unitPixels);
      painter.drawLine(l.margin - 10, y, l.margin, y);
    }
    painter.setPen(black);
    // Polar dots come straight from the series, so this mode never calls ColumnsFor and
    // reductions_ stays 0.
    painter.drawPoints(Polygon(PolarDots(series_, l)));
  } else if (l.plotWidth > 0) {
    const RateScale s = ComputeRateScale(series_, l);
    painter.setPen(green);
    painter.drawLine(l.margin, s.zeroRow, l.margin + l.plotWidth, s.zeroRow);
    painter.drawLine(l.margin, 0, l.margin, l.h1);
    for (int y : RateTickRows(s, l)) painter.drawLine(l.margin - 10, y, l.margin, y);
    painter.setPen(black);
    painter.drawPolyline(Polygon(RateCurve(ColumnsFor(l.plotWidth), l, s)));
  }
  if (series_.mode != RateMode::kPolar) {
    // Drawn after the curve, so the white boxes cover any part of it that runs beneath the texts.
    TextOnWhite(painter, QRect(l.margin + 10, 0, 250, 15), QString::fromStdString(RateMaxText(series_)));
    TextOnWhite(painter, QRect(l.margin + 10, 15, 250, 15), QString::fromStdString(RateMinText(series_)));
  }
  // The painter must let go of the image before it is moved into picture_.
  painter.end();
  picture_ = std::move(picture);
  return true;
}

void RateViewWindow::resizeEvent(QResizeEvent*) {
  if (!isMinimized()) Render();
}

void RateViewWindow::paintEvent(QPaintEvent*) {
  if (picture_.size() != size() && !Render()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
  // The read-out goes on the window and not into picture_, so a mouse move costs one image copy
  // and the old text disappears with it.
  if (!readout_.isEmpty()) {
    TextOnWhite(painter, QRect(layout_.margin + 10, layout_.h1 - 25, 250, 20), readout_);
  }
}

void RateViewWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  readout_ = QString::fromStdString(RateReadout(series_, layout_, at.x(), at.y()));
  update();
}

TrackViewWindow::TrackViewWindow(AppState& state, ProjectedTrack track, QWidget* owner)
    : QWidget(owner, Qt::Window), state_(state), track_(std::move(track)) {
  setObjectName("TrackView");
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(kTrackViewTitle);
  resize(sizeHint());
}

QSize TrackViewWindow::sizeHint() const { return GraphSizeHint(*this); }

void TrackViewWindow::SetTrack(ProjectedTrack track) {
  track_ = std::move(track);
  // A null image has size 0 by 0, which differs from the window's size, so the next paint renders
  // the new track.
  picture_ = QImage();
  update();
}

void TrackViewWindow::ReleaseTrack() {
  track_ = ProjectedTrack{};
  picture_ = QImage();
  // The overlay holds positions in the track just dropped, so it must go too. SetTrack leaves it
  // alone; call this first when changing tracks.
  overlay_.clear();
}

void TrackViewWindow::SetScoreOverlay(std::vector<int> points, bool closed) {
  overlay_ = std::move(points);
  overlayClosed_ = closed;
  picture_ = QImage();
  update();
}

bool TrackViewWindow::Render() {
  if (width() <= 0 || height() <= 0) return true;
  QImage picture(size(), QImage::Format_RGB32);
  if (picture.isNull()) {
    state_.ui.ShowError("Window setup", kTrackViewCaption);
    close();
    return false;
  }
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, 1));
  const std::vector<PixelPoint> line = TrackPolyline(track_, width(), height());
  // A polyline needs two points to show anything, so a single point is drawn as a dot; an empty
  // track draws nothing.
  if (line.size() == 1) painter.drawPoint(line.front().x, line.front().y);
  else painter.drawPolyline(Polygon(line));
  if (!overlay_.empty()) {
    // A free flight from start to finish through its turn points; a closed
    // type as its turn points joined round, with the closing fixes joined
    // by a dashed line.
    const std::vector<PixelPoint> at = TrackPixels(track_, width(), height(), overlay_);
    painter.setPen(QPen(Qt::red, 2));
    // Points S, A, B, C, F give the ring A-B-C-A and a dashed line S-F. Four points are the least
    // that leave two turn points to join; fewer are drawn as an open line.
    if (overlayClosed_ && at.size() >= 4) {
      std::vector<PixelPoint> round(at.begin() + 1, at.end() - 1);
      round.push_back(round.front());
      painter.drawPolyline(Polygon(round));
      painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
      painter.drawLine(at.front().x, at.front().y, at.back().x, at.back().y);
    } else {
      painter.drawPolyline(Polygon(at));
    }
    // Puts back a solid pen, since the closed case leaves a dashed one that would break up the
    // circles' outlines.
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::red);
    for (const PixelPoint& p : at) painter.drawEllipse(QPoint(p.x, p.y), 3, 3);
  }
  painter.end();
  picture_ = std::move(picture);
  return true;
}

void TrackViewWindow::resizeEvent(QResizeEvent*) {
  if (!isMinimized()) Render();
}

void TrackViewWindow::paintEvent(QPaintEvent*) {
  if (picture_.size() != size() && !Render()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

ViewIntervalsDialog::ViewIntervalsDialog(AppState& state, ViewIntervals& intervals, QWidget* parent)
    : QDialog(parent), state_(state), intervals_(intervals) {
  setWindowTitle(kIntervalsDialogTitle);
  const IntervalTexts texts = FormatViewIntervals(intervals);
  auto field = [](const std::string& text, const char* name) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(name);
    edit->setMaxLength(kIntervalFieldMax);
    return edit;
  };
  vario_ = field(texts.vario, "VarioInterval");
  glide_ = field(texts.glide, "GlideInterval");
  polar_ = field(texts.polar, "PolarInterval");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow("Vario interval (s)", vario_);
  form->addRow("Glide interval (s)", glide_);
  auto* polarRow = new QHBoxLayout;
  polarRow->addWidget(polar_, 1);
  polarRow->addWidget(new QLabel("(track points)"));
  form->addRow("Polar interval", polarRow);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("Ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &ViewIntervalsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ViewIntervalsDialog::reject);
  layout->addWidget(buttons);
}

// Values go through the reference straight into the intervals the caller owns. When the parse
// fails, the dialog stays open with the typed texts.
void ViewIntervalsDialog::accept() {
  const IntervalTexts texts{vario_->text().toStdString(), glide_->text().toStdString(),
                            polar_->text().toStdString()};
  if (!ParseViewIntervals(texts, &intervals_)) {
    state_.ui.ShowError(kIntervalsErrorText, kIntervalsErrorCaption);
    return;
  }
  // The base class must be named here; a plain accept() would call this method again without end.
  QDialog::accept();
}

GraphViews::GraphViews(QObject* owner) : QObject(owner) { setObjectName("GraphViews"); }

// Finds the object by the name its constructor sets. If the two names differed, each call would
// make a new object and lose the intervals and the open windows. The window is the parent and
// deletes it.
GraphViews& GraphViewsOf(QWidget& window) {
  if (auto* views = window.findChild<GraphViews*>("GraphViews", Qt::FindDirectChildrenOnly)) return *views;
  return *new GraphViews(&window);
}

}  // namespace kx
