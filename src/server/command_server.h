#pragma once
// The command server: a TCP listener and up to ten sessions, each taking
// "$Kestrix ..." commands from its client and running one read-track job
// on its own port, whose status, product, track list and error texts go
// back to that client (every message ends with a NUL).
//
// One thread drives it (the user interface thread in the desktop program,
// the serve loop in kestrix-cli) through Poll; all socket work and every
// change of the session table happens there, under the session lock. Job
// threads only send on their own session's socket (one send at a time per
// session) and, when their job ends, mark the session and wake the loop,
// which then shuts the connection down and releases the session: no
// thread but the loop ever closes a socket.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "access/job_control.h"
#include "server/network_command.h"

namespace kx {

struct AppState;
class ServerSession;
class SessionJobUi;

inline constexpr int kSessionSlots = 10;
inline constexpr int kDefaultServerPort = 61234;
inline constexpr std::string_view kNewConnectionRejected =
    "$Kestrix Error New connection\r\nConnection not accepted";

// What the dialog shows of a slot.
struct SessionRow {
  bool used = false;     // a session holds the slot
  std::string address;   // "%d.%d.%d.%d" of the client
  std::string port;      // "%d"
  std::string status;    // "Waiting for command", "Executing command", "Halting", "Closed" ...
};

struct ServerCallbacks {
  // A slot's row changed (called on the loop's thread, outside the lock).
  std::function<void(int slot, const SessionRow& row)> row;
  // The status line ("Listening on port %d", "accept() returned %s" ...).
  std::function<void(std::string_view text)> statusLine;
  // One line of the log of each session's commands and outcome; also
  // called from a session's job thread (a box its job would have shown).
  std::function<void(std::string_view line)> log;
};

class CommandServer {
 public:
  // Jobs are built and started through state.jobs with the settings of the
  // moment a command arrives; nothing a job downloads is kept.
  CommandServer(AppState& state, ServerCallbacks callbacks);
  // Shutdown.
  ~CommandServer();
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // Listens on address (IPv4, "127.0.0.1" unless told otherwise) and port
  // (0: the system chooses). Empty on success (the status line then says
  // "Listening on port %d"), else the text of the failure: "Server already
  // started", "bind() returned WSAEADDRINUSE" ...
  std::string Start(std::string_view address, int port);
  bool Listening() const;
  int Port() const;  // the port bound, 0 while not listening

  // Handles whatever the sockets and the ending jobs have, waiting up to
  // timeoutMs (0: not at all, negative: until something happens) when
  // there is nothing. extraFd, when not negative, is watched too (the
  // serve loop's signal pipe): true when it is readable.
  bool Poll(int timeoutMs, int extraFd = -1);
  // Makes a Poll that waits return (any thread).
  void Wake();

  // Stops listening; sessions that run a job have it aborted (they close
  // when it ends), the others are closed and released.
  void Close();
  // Close, then waits (polling) until every session's job has ended and
  // every session is released; a job that will not end within wait is cut
  // loose. True when all ended.
  bool Shutdown(std::chrono::milliseconds wait = std::chrono::seconds(30));

  int SessionCount() const;
  int RunningJobCount() const;
  std::array<SessionRow, kSessionSlots> Rows() const;

  // How long a send may wait for a client that does not read before the
  // session's job is aborted.
  void SetSendTimeout(std::chrono::milliseconds timeout) { sendTimeout_ = timeout; }

 private:
  struct RowChange {
    int slot;
    SessionRow row;
  };

  void Accept(std::vector<RowChange>& changes);
  void Reject(int fd, std::string_view reason);
  void Read(ServerSession& session, std::vector<RowChange>& changes);
  void EndSession(ServerSession& session, std::string_view text, std::vector<RowChange>& changes);
  void Release(ServerSession& session, std::string_view text, std::vector<RowChange>& changes);
  void Execute(ServerSession& session, std::string_view text, std::vector<RowChange>& changes);
  std::string StartJob(ServerSession& session, const NetworkCommand& command);
  void ReapEndedJobs(std::vector<RowChange>& changes);
  void SetStatus(ServerSession& session, std::string_view text, std::vector<RowChange>& changes);
  void Emit(const std::vector<RowChange>& changes);
  void Status(std::string_view text);
  void Log(const ServerSession& session, std::string_view text);
  void CloseListener();

  AppState& state_;
  ServerCallbacks callbacks_;
  std::shared_ptr<SessionJobUi> jobUi_;
  std::atomic<int> jobsBusy_{0};
  std::atomic<int> jobsFailed_{0};
  std::shared_ptr<JobHost> jobHost_;
  std::chrono::milliseconds sendTimeout_{std::chrono::seconds(10)};

  mutable std::mutex sessionLock_;
  std::array<std::shared_ptr<ServerSession>, kSessionSlots> slots_;
  std::array<SessionRow, kSessionSlots> rows_;
  int listenFd_ = -1;
  int port_ = 0;
  int wakeFd_ = -1;  // an eventfd
};

}  // namespace kx
