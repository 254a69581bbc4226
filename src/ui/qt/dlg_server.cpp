/*
 * Runs a command server for as long as its window exists and shows the sessions in a table. A
 * timer calls Poll on the user interface thread, and the server reports back through two callbacks
 * that write the table rows and the status line. The Close button, Escape and the title bar all
 * pass through CloseServer, which asks first, then stops the timer and shuts the server down. The
 * destructor shuts down again, so Shutdown has to bear being called twice.
 */
#include "ui/qt/dlg_server.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "server/command_server.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kStartCaption[] = "Start server";
// Milliseconds between polls: 1000 / 50 gives about 20 polls a second at most.
constexpr int kPollMs = 50;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

ServerDialog::ServerDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setWindowTitle("Server");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Listen address"), 0, 0);
  address_ = new QLineEdit("127.0.0.1");
  address_->setObjectName("ListenAddress");
  grid->addWidget(address_, 0, 1);
  grid->addWidget(new QLabel("Listen port"), 1, 0);
  port_ = new QLineEdit("61234");
  port_->setObjectName("ListenPort");
  port_->setMaxLength(79);
  grid->addWidget(port_, 1, 1);
  grid->addWidget(new QLabel("Use 0 to let Windows choose"), 1, 2);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  auto* start = new QPushButton("Start");
  start->setObjectName("Start");
  auto* close = new QPushButton("Close");
  close->setObjectName("Close");
  buttons->addWidget(start);
  buttons->addWidget(close);
  buttons->addStretch();
  layout->addLayout(buttons);

  status_ = new QLabel(" ");
  status_->setObjectName("Status");
  status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  layout->addWidget(status_);

  rows_ = new QTableWidget(kSessionSlots, 3);
  rows_->setObjectName("Sessions");
  rows_->setHorizontalHeaderLabels({"Address", "Port", "Status"});
  QStringList numbers;
  for (int i = 0; i < kSessionSlots; ++i) numbers << QString::number(i);
  rows_->setVerticalHeaderLabels(numbers);
  rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_->horizontalHeader()->setStretchLastSection(true);
  // Each cell gets an item now, because ShowRow writes through item(), which is null for a cell
  // that was never set.
  for (int r = 0; r < kSessionSlots; ++r) {
    for (int c = 0; c < 3; ++c) rows_->setItem(r, c, new QTableWidgetItem);
  }
  layout->addWidget(rows_);

  // The callbacks use rows_ and status_, so both widgets must exist before the server is made.
  ServerCallbacks callbacks;
  callbacks.row = [this](int slot, const SessionRow& row) { ShowRow(slot, row); };
  callbacks.statusLine = [this](std::string_view text) { status_->setText(Q(text)); };
  server_ = std::make_unique<CommandServer>(state_, callbacks);
  // A session made before this opening would be shown "Active"; the
  // server lives with the dialog, so every row starts empty.
  for (int slot = 0; slot < kSessionSlots; ++slot) {
    const SessionRow row = server_->Rows()[static_cast<std::size_t>(slot)];
    if (row.used) ShowRow(slot, {true, row.address, row.port, "Active"});
  }

  connect(start, &QPushButton::clicked, this, [this] { StartServer(); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (CloseServer()) accept();
  });
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, [this] { server_->Poll(0); });
  poll_.start();
}

// The child widgets are deleted later, by the base class, so a callback during Shutdown still
// finds its cells and label.
ServerDialog::~ServerDialog() {
  poll_.stop();
  server_->Shutdown();
}

void ServerDialog::ShowRow(int slot, const SessionRow& row) {
  if (slot < 0 || slot >= kSessionSlots) return;
  rows_->item(slot, 0)->setText(Q(row.address));
  rows_->item(slot, 1)->setText(Q(row.port));
  rows_->item(slot, 2)->setText(Q(row.status));
}

// Shows at most one error for each press, in the order already listening, bad port, failed start.
// An empty text from Start means there is nothing to report.
void ServerDialog::StartServer() {
  if (server_->Listening()) {
    state_.ui.ShowError("Server already started", kStartCaption);
    return;
  }
  const PortInput port = ParsePortInput(port_->text().toStdString());
  if (!port.error.empty()) {
    state_.ui.ShowError(port.error, kStartCaption);
    return;
  }
  const std::string failed = server_->Start(address_->text().trimmed().toStdString(), port.port);
  if (!failed.empty()) state_.ui.ShowError(failed, kStartCaption);
}

bool ServerDialog::CloseServer() {
  // QDialog::closeEvent calls reject while the window is visible, which leads here a second time
  // after the person has agreed. The flag answers that call without a second question.
  if (closing_) return true;
  if (state_.ui.AskOkCancel("This will close any active connections", "Close server", kIdCancel) != kIdOk) {
    return false;
  }
  closing_ = true;
  poll_.stop();
  server_->Shutdown();
  return true;
}

void ServerDialog::closeEvent(QCloseEvent* event) {
  if (CloseServer()) {
    event->accept();
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

// Escape lands here. When the person declines, the base reject is not called and the dialog stays
// open.
void ServerDialog::reject() {
  if (CloseServer()) QDialog::reject();
}

void RunServerDialog(AppState& state, QWidget* parent) {
  ServerDialog dialog(state, parent);
  dialog.exec();
}

}  // namespace kx
