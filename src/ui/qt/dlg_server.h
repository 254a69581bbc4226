#pragma once
// "Server": the command server while the dialog is open. The listen
// address (loopback unless changed) and port, Start and Close, a status
// line and one row per session slot with the client's address, port and
// what its session is doing. The user interface thread drives the server
// from a timer; closing asks first and ends every session.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <memory>

namespace kx {

struct AppState;
class CommandServer;
struct SessionRow;

class ServerDialog final : public QDialog {
 public:
  ServerDialog(AppState& state, QWidget* parent);
  ~ServerDialog() override;

  // The buttons.
  void StartServer();
  // Asks "This will close any active connections"; true when closed.
  bool CloseServer();

  CommandServer& server() { return *server_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ShowRow(int slot, const SessionRow& row);

  AppState& state_;
  std::unique_ptr<CommandServer> server_;
  QLineEdit* address_;
  QLineEdit* port_;
  QLabel* status_;
  QTableWidget* rows_;
  QTimer poll_;
  bool closing_ = false;
};

// The dialog from the Misc menu's "&Server" (which the menu keeps
// disabled): runs it until it is closed.
void RunServerDialog(AppState& state, QWidget* parent);

}  // namespace kx
