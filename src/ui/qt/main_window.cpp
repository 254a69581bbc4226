/*
 * Builds the main window and keeps its list in step with the program's state. The quick buttons,
 * Exit, the menu items and the accelerators end in Run, which passes the command to
 * RunDesktopCommand and reloads the list when ShapeOf shows a difference. A timer lets WatchJobs
 * do the same for background jobs. Both reload through LoadView, which records what it showed so
 * that the next tick finds nothing new. Close ends the session once, and closed_ turns away later
 * commands.
 */
#include "ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "commands/download.h"
#include "commands/igc_commands.h"
#include "shell/command_table.h"
#include "shell/flight_statistics.h"
#include "state/app_state.h"
#include "ui/qt/background_dialog.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/igc_dialog.h"
#include "ui/qt/statistics_dialog.h"

namespace kx {

namespace {

// Sizes in dialog units; DialogUnit turns them into pixels, so the window grows with its font.
constexpr int kWindowWidthUnits = 342;
constexpr int kSmallHeightUnits = 200;
constexpr int kDefaultHeightUnits = 310;

}  // namespace

// The order matters: the line sinks and LoadView use widgets made by BuildControls, RefreshChecks
// needs the actions from BuildMenus, and the column widths are summed after LoadView has had its
// chance to set them.
MainWindow::MainWindow(AppState& state, QtUi& ui, ProgramSession& session)
    : state_(state), ui_(ui), session_(session) {
  setObjectName("Kestrix");
  BuildControls();
  BuildMenus();
  ui_.SetOwner(this);
  ui_.SetLineSinks([this](const QString& t) { status_->setText(t); },
                   [this](const QString& t) { product_->setText(t); });
  RefreshChecks();
  LoadView();
  RefreshTitle();
  const QSizeF du = DialogUnit();
  // Wide enough for the track log's columns without a scroll bar, whatever
  // the font: its columns are the widest of the four views.
  int columns = 0;
  for (int c = 0; c < model_->columnCount(); ++c) columns += list_->columnWidth(c);
  // The scroll bar's width is counted even while it is hidden, so that a longer track does not
  // push the last column out of sight.
  const int chrome = list_->verticalScrollBar()->sizeHint().width() + 2 * list_->frameWidth() +
                     centralWidget()->layout()->contentsMargins().left() +
                     centralWidget()->layout()->contentsMargins().right() + 4;
  resize(std::max(static_cast<int>(std::lround(kWindowWidthUnits * du.width())), columns + chrome),
         static_cast<int>(std::lround(kDefaultHeightUnits * du.height())));
  // Job threads never touch the window: when a job ends its data is shown
  // from here, on the user interface thread.
  connect(&jobWatch_, &QTimer::timeout, this, [this] { WatchJobs(); });
  jobWatch_.start(100);
}

// The sinks capture this window and write to its labels, so they are taken back before the labels
// are destroyed.
MainWindow::~MainWindow() {
  ui_.SetLineSinks({}, {});
  ui_.SetOwner(nullptr);
}

// A dialog unit is a quarter of a character across and an eighth of the
// font's height. The character is a digit, not the font's average: the
// list is mostly numbers, and a proportional font's average is narrower.
QSizeF MainWindow::DialogUnit() const {
  // With a digit 8 pixels wide and a font 16 high, a unit is 2 by 2 pixels, and 342 by 310 units
  // make 684 by 620 pixels.
  const QFontMetricsF m(font());
  return {m.horizontalAdvance(QLatin1Char('0')) / 4.0, m.height() / 8.0};
}

void MainWindow::BuildControls() {
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);

  auto* buttons = new QGridLayout;
  const auto quick = DesktopQuickButtons();
  int index = 0;
  for (const QuickButton& b : quick) {
    auto* button = new QPushButton(QString::fromUtf8(b.text));
    // Copied because b refers into a local list, while the lambda lives as long as the button.
    const int id = b.commandId;
    connect(button, &QPushButton::clicked, this, [this, id] { Run(id); });
    if (id == cmd::kSaveLog) {
      button->setObjectName("SaveLog");
      button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
      // Save log spans both rows in column 4 and does not advance index. The others fill columns
      // from the top: index 0 goes to row 0, column 0, index 1 below it, index 2 to row 0, column
      // 1. Eight fit before column 4 is reached.
      buttons->addWidget(button, 0, 4, 2, 1);
    } else {
      buttons->addWidget(button, index % 2, index / 2);
      ++index;
    }
  }
  outer->addLayout(buttons);

  product_ = new QLabel("Product");
  product_->setObjectName("ProductLine");
  status_ = new QLabel("Status");
  status_->setObjectName("StatusLine");
  for (QLabel* line : {product_, status_}) {
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setMinimumWidth(1);  // a long file name must not widen the window
    outer->addWidget(line);
  }

  auto* row = new QHBoxLayout;
  auto* select = new QLabel("&Select item(s)");
  row->addWidget(select);
  row->addStretch(1);
  utm_ = new QCheckBox("&UTM");
  // Only these two views are reloaded at once; LoadView reads the box each time, so the setting
  // still holds when the view changes later.
  connect(utm_, &QCheckBox::toggled, this, [this] {
    if (state_.viewMode == kViewTracklog || state_.viewMode == kViewWaypoints) LoadView();
  });
  row->addWidget(utm_);
  auto* abort = new QPushButton("&Abort transfer");
  abort->setObjectName("AbortTransfer");
  connect(abort, &QPushButton::clicked, this, [this] { AbortTransfer(state_); });
  row->addWidget(abort);
  auto* exit = new QPushButton("E&xit");
  connect(exit, &QPushButton::clicked, this, [this] { Run(cmd::kExit); });
  row->addWidget(exit);
  outer->addLayout(row);

  list_ = new QTableView;
  list_->setObjectName("List");
  model_ = new ViewModel(state_, this);
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideRight);
  list_->verticalHeader()->hide();
  // Fixed row heights and columns: the view never measures its contents,
  // so a long track costs only the rows on screen.
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  select->setBuddy(list_);
  outer->addWidget(list_, 1);

  setCentralWidget(central);
}

void MainWindow::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  std::map<std::string, QMenu*> submenus;
  for (const CommandRow& row : DesktopCommandTable()) {
    // A reference to the map's slot: it is null on first use, and filling it here lets later rows
    // of the same menu find it. Menus therefore appear in the order the table first names them.
    QMenu*& menu = menus[row.menu];
    if (!menu) menu = menuBar()->addMenu(QString::fromUtf8(row.menu));
    QMenu* target = menu;
    if (row.submenu) {
      // The key includes the menu, so submenus of the same name under two menus stay apart.
      QMenu*& sub = submenus[std::string(row.menu) + "/" + row.submenu];
      if (!sub) sub = menu->addMenu(QString::fromUtf8(row.submenu));
      target = sub;
    }
    // An empty menu gets no separator, so none stands at its top.
    if (row.separatorBefore && !target->isEmpty()) target->addSeparator();
    QAction* action = target->addAction(QString::fromUtf8(row.text));
    if (row.shortcut && *row.shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
    action->setCheckable(row.checkable);
    action->setEnabled(row.state == CommandState::Enabled ||
                       (row.state == CommandState::Later && HasWindowDialog(row.id)));
    const int id = row.id;
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    actions_[id] = action;
  }
  for (const CommandRow& row : DesktopAcceleratorTable()) {
    auto* action = new QAction(QString::fromUtf8(row.text), this);
    action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
    action->setShortcutContext(Qt::WindowShortcut);
    const int id = row.id;
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    // These actions sit in no menu; adding them to the window is what makes their shortcuts work.
    addAction(action);
    actions_[id] = action;
  }
}

QAction* MainWindow::Action(int commandId) const {
  const auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

// A click flips a checkable item by itself, so the marks are set again from the state after a
// command. setChecked does not emit triggered, so this runs no command.
void MainWindow::RefreshChecks() {
  for (const auto& [id, action] : actions_) {
    if (action->isCheckable()) action->setChecked(CommandChecked(state_, id));
  }
}

namespace {

// Enough of the lists to tell that a command replaced or shortened one.
// What the list shows of the state: the track's buffer and the sizes of
// the lists, and the view.
std::array<std::size_t, 6> ShapeOf(const AppState& s) {
  // The buffer's address tells a replaced track from the old one even at equal length, and the
  // size tells a shortened one: dropping one of 500 points gives 499. Values edited in place
  // change none of the six entries and cause no reload by themselves.
  return {reinterpret_cast<std::size_t>(s.track.points.data()), s.track.points.size(), s.waypoints.size(),
          s.airspaces.size(), s.pilots.size(), static_cast<std::size_t>(s.viewMode)};
}

}  // namespace

void MainWindow::Run(int commandId) {
  if (closed_) return;
  const auto before = ShapeOf(state_);
  RunDesktopCommand(state_, *this, commandId);
  // The command may have closed the window, and then nothing is refreshed any more.
  if (closed_) return;
  RefreshChecks();
  // A command that put other data in the list (a file read, a delete) or
  // switched the view shows it now; the others keep the selection.
  if (state_.BusyFlag.load() == 0 && !(ShapeOf(state_) == before)) LoadView();
}

void MainWindow::WatchJobs() {
  const int busy = state_.BusyFlag.load();
  // Reloads when a job starts (0 to 1) or ends (1 to 0), but not when one nonzero value follows
  // another. With no job before or now, a differing shape still gives away one that ran between
  // two ticks.
  if ((busy != 0) != (lastBusy_ != 0) || (busy == 0 && ShapeOf(state_) != shown_)) LoadView();
  lastBusy_ = busy;
}

// Gives ascending row numbers without repeats, whatever order the rows were selected in: ranges
// 5-6 and 2-3 give 2, 3, 5, 6. Ranges that share a row would list it twice without the unique
// step.
std::vector<int> MainWindow::SelectedRows() {
  std::vector<int> rows;
  if (!list_->selectionModel()) return rows;
  for (const QItemSelectionRange& range : list_->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool MainWindow::UtmDisplay() { return utm_->isChecked(); }

void MainWindow::LoadView() {
  const bool busy = state_.BusyFlag.load() != 0;
  lastBusy_ = state_.BusyFlag.load();
  // Compared before Load hands the model its new view and UTM setting. When both stay the same,
  // the widths the user dragged survive the reload.
  const bool sameShape = model_->ViewMode() == state_.viewMode && model_->Utm() == UtmDisplay();
  model_->Load(state_.viewMode, UtmDisplay(), busy);
  shown_ = ShapeOf(state_);
  if (!sameShape) ApplyColumnWidths();
  RefreshTitle();
}

void MainWindow::ApplyColumnWidths() {
  const QFontMetrics m(list_->font());
  const int pad = 2 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 6;
  const int digit = m.horizontalAdvance(QLatin1Char('0'));
  const auto& columns = model_->Columns();
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    const ViewColumn& column = columns[static_cast<std::size_t>(c)];
    const int title = list_->horizontalHeader()->fontMetrics().horizontalAdvance(QString::fromStdString(column.title));
    // The wider of contents and title wins: 10 characters at 7 pixels make 70, a title of 84
    // pixels raises that to 84, and the padding is added to either.
    list_->setColumnWidth(c, std::max(column.widthChars * digit, title) + pad);
  }
}

void MainWindow::SelectAllRows() { list_->selectAll(); }

int MainWindow::ListSizeHeightUnits(int size) const {
  if (size == 0) return kSmallHeightUnits;
  if (size == 1) return kDefaultHeightUnits;
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const int available = s ? s->availableGeometry().height() : 768;
  const int frame = frameGeometry().height() - geometry().height();
  // Cutting the fraction off keeps the window, with its frame, within the screen's free height.
  // With 1040 pixels free, a frame of 40 and a unit 2 high, this gives 500.
  return static_cast<int>((available - frame) / DialogUnit().height());
}

void MainWindow::SetListSize(int size) {
  const int units = ListSizeHeightUnits(size);
  const int height = static_cast<int>(std::lround(units * DialogUnit().height()));
  listSize_ = size;
  if (height == this->height()) return;
  QPoint at = pos();
  if (size == 2) {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // A window as tall as the free area must start at its top, or its lower end would leave the
    // screen.
    at.setY(s ? s->availableGeometry().top() : 0);
  }
  resize(width(), height);
  move(at);
}

void MainWindow::RefreshTitle() { setWindowTitle(QString::fromStdString(WindowTitle(state_))); }

void MainWindow::Close() {
  if (closed_) return;
  // Set before the session closes, so a second call arriving meanwhile returns at once. The timer
  // stops next, so no tick reloads the list from a state being shut down.
  closed_ = true;
  jobWatch_.stop();
  const bool clean = session_.Close();
  hide();
  if (!clean) {
    // A job thread is stuck in a call into this window; tearing the state
    // down under it is worse than leaving at once.
    std::fflush(nullptr);
    // Leaves without running destructors or exit handlers, which is why the streams are flushed
    // first.
    std::_Exit(state_.LastJobFailed.load());
  }
  if (state_.loop) state_.loop->Quit();
  else QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Close();
  event->accept();
}

// Cancelling changes nothing. The window's own font stays as it is, so DialogUnit and the list
// sizes are unaffected; row height and column widths are in pixels of the list's font and must be
// worked out again.
void MainWindow::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, list_->font(), this, "Font");
  if (!ok) return;
  list_->setFont(chosen);
  list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(chosen).height() + 4);
  product_->setFont(chosen);
  ApplyColumnWidths();
}

void MainWindow::ShowAbout() {
  QMessageBox::about(this, "About Kestrix",
                     QString("<b>Kestrix %1</b><p>Track logs and waypoints from GPS receivers and flight "
                             "instruments, flight analysis and competition downloads for free-flight "
                             "pilots and organisers.</p>")
                         .arg(KESTRIX_VERSION));
}

void MainWindow::RunIgcFileFormatDialog() {
  auto points = GatherIgcPositions(state_, SelectedRows());
  // Without positions there is nothing to save, and the dialog is not shown.
  if (!points) return;
  IgcFileFormatDialog dialog(state_, std::move(*points), this);
  dialog.exec();
  list_->setFocus();
}

void MainWindow::RunFlightStatisticsDialog() {
  FlightStatisticsSession session(state_);
  // The dialog uses the session, so its block ends before session.Close, which runs whether or not
  // Open succeeded.
  if (session.Open(SelectedRows())) {
    FlightStatisticsDialog dialog(state_, session, this);
    dialog.exec();
  }
  session.Close();
  list_->setFocus();
}

bool MainWindow::HasDialog(int commandId) { return HasWindowDialog(commandId); }

void MainWindow::RunDialog(int commandId) {
  DialogContext context{state_, *this};
  RunWindowDialog(commandId, context);
  list_->setFocus();
}

void MainWindow::RunInBackground(std::string_view caption, const std::function<void(BackgroundWork&)>& work) {
  // The length is passed along because a string_view need not end in a null character.
  RunWithProgress(this, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())), work);
}

}  // namespace kx
