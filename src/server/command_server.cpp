/*
 * Serves track downloads to TCP clients: takes IPv4 connections into a fixed set of slots,
 * collects NUL-ended commands, and runs each accepted download as a job on its own thread. Poll
 * drives it all, in the order accept, read, reap; the job threads reach their session through
 * Send, JobEnded and TrackChoice, and an eventfd wakes the loop when a job ends. sessionLock_
 * guards the listener, the slots and the display rows, and row changes are gathered under it and
 * emitted after it is released. A session without a job is released at once, while one with a job
 * is first told to stop and released when its thread has been joined.
 */
#include "server/command_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "access/serial_link.h"
#include "state/app_state.h"
#include "ui/ui.h"

namespace kx {

namespace {

// Counts the closing NUL, hence 99 in the text below: 99 characters and their NUL fill the buffer
// exactly, while a 100th character takes the NUL's place and the command is refused.
constexpr std::size_t kCommandBufferSize = 100;
constexpr std::string_view kCommandTooLongText = "Command longer than 99 characters";
constexpr std::size_t kReceiveSize = 200;
constexpr int kListenBacklog = 20;
// Slots are numbered 0 to 254; a track number names slot n - 1.
constexpr std::uint32_t kHighestTrackNumber = 255;

// Puts the error's name in place of the first "%s"; a text without one comes back as it is.
std::string WithName(std::string_view text, int errnum) {
  std::string out(text);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, SocketErrorName(errnum));
  return out;
}

// The device a port name opens, by its real path where it exists, so two
// names of one device (COM3 and the path it maps to, a by-id link and its
// target) count as one port.
std::string DeviceKey(const std::string& portName, const Settings& settings) {
  std::string device = ResolvePortName(portName, PortMapOf(settings));
  // A name that maps to no device serves as its own key, so two sessions giving the same unmapped
  // name still collide.
  if (device.empty()) return portName;
  char real[PATH_MAX];
  if (realpath(device.c_str(), real) != nullptr) return real;
  return device;
}

// A terminal device, never another file: the job would otherwise write
// instrument commands into whatever the client named.
bool IsTerminalDevice(const std::string& path) {
  // stat follows links, so a by-id link is judged by its target. The type is checked before the
  // open so that regular files and pipes are not opened at all.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
  // keeps open from waiting for a carrier signal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  // Character devices that are not terminals, such as /dev/null, pass the stat check and fail
  // here.
  const bool terminal = tcgetattr(fd, &t) == 0;
  close(fd);
  return terminal;
}

// Reads whatever the client still had on its way, so that closing does
// not reset the connection under the last texts it has not read yet.
void Drain(int fd) {
  char buf[512];
  // At most 64 reads of 512 bytes, 32768 in all, so a client that keeps sending cannot hold the
  // caller here. An empty queue, a closed peer or an error ends it sooner.
  for (int i = 0; i < 64; ++i) {
    if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) break;
  }
}

// Sends all of data or returns false. The time-out covers the whole text, not each piece, and on
// false a first part may already have gone out.
bool SendAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would by default end the process.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Less than a whole millisecond left counts as none. A time-out of 0 still gets one attempt,
      // because send comes before this check.
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      // The result needs no look: after a time-out the loop tries once more and then finds no time
      // left, and a socket error comes back from the next send.
      poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// The jobs of sessions have nobody to ask: a question takes the answer that
// keeps what exists, a choice only a person may make is answered "no
// person", and boxes go to the log. Their texts reach the client through
// the session already.
class SessionJobUi final : public Ui {
 public:
  explicit SessionJobUi(std::function<void(std::string_view)> log) : log_(std::move(log)) {}
  void SetStatusLine(std::string_view) override {}
  void SetProductLine(std::string_view) override {}

 protected:
  void PresentBox(BoxKind, const std::string& text, const std::string& caption) override {
    if (log_) log_(caption + ": " + text);
  }
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keepAnswer) override {
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest& request) override {
    if (request.needsPerson) return {ChoiceRequest::kNoPerson};
    return {};
  }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  std::function<void(std::string_view)> log_;
};

// One client connection and the job it may run. The loop owns the plain fields; what a job thread
// also touches is atomic or guarded, wake_ by wakeMutex_, broken_ and jobForSends_ by sendMutex_.
class ServerSession final : public JobSession {
 public:
  // Takes over fd, which CommandServer::Release closes. The address and port are in host byte
  // order.
  ServerSession(int slot, int fd, std::uint32_t address, std::uint16_t port, std::function<void()> wake,
                std::chrono::milliseconds sendTimeout)
      : slot(slot), fd(fd), peerAddress(address), peerPort(port), wake_(std::move(wake)), sendTimeout_(sendTimeout) {}

  // Any thread; the NUL goes with the text. A client that stops reading
  // for the send time-out aborts the job instead of holding it forever.
  void Send(std::string_view message) override {
    // Held through the whole send, so a job's text and the loop's error message cannot mix on the
    // wire.
    std::lock_guard lock(sendMutex_);
    if (broken_ || fd < 0) return;
    std::string data(message);
    data.push_back('\0');
    if (!SendAll(fd, data, sendTimeout_)) {
      // Part of a text may be out without its NUL, so later texts are dropped until AttachJob
      // clears the mark. Only the job is stopped here; the loop releases the session after joining
      // the thread.
      broken_ = true;
      if (const std::shared_ptr<AccessJob> j = jobForSends_) j->abort.store(1);
    }
  }
  void JobEnded() override {
    // The flag goes up before the wake: in the other order the loop could wake, find no ended job
    // and go back to sleep until its time-out.
    jobEnded.store(true);
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }
  // The server is going away under a job that did not end.
  void CutLoose() {
    // JobEnded calls wake_ under the same mutex, so once this returns no call into the server is
    // under way and none can follow.
    std::lock_guard lock(wakeMutex_);
    wake_ = nullptr;
  }
  int TrackChoice() const override { return trackChoice.load(); }

  // True from the thread's start until ReapEndedJobs joins it, so a job that has ended but is not
  // yet reaped still counts as running.
  bool JobRunning() const { return thread.joinable(); }
  std::string Name() const { return "Session " + std::to_string(slot) + " (" + DottedAddress(peerAddress) + ":" +
                                    std::to_string(peerPort) + ")"; }
  // Keeps the job twice: the loop reads job without a lock, while Send, on whatever thread, reads
  // jobForSends_ under sendMutex_.
  void AttachJob(std::shared_ptr<AccessJob> j) {
    std::lock_guard lock(sendMutex_);
    job = j;
    jobForSends_ = std::move(j);
    broken_ = false;
  }
  void DetachJob() {
    std::lock_guard lock(sendMutex_);
    jobForSends_.reset();
    job.reset();
  }

  const int slot;
  int fd;  // changed by the loop only, once no job runs
  const std::uint32_t peerAddress;
  const std::uint16_t peerPort;
  std::string buffer;  // the command being received
  bool peerGone = false;  // closed or failed while the job ran: nothing more is read

  std::shared_ptr<AccessJob> job;
  std::thread thread;
  std::string portKey;  // the device of the running job ("usb" for Garmin USB)
  // -1 while no job is attached.
  int protocolId = -1;
  // Set on the job's thread and read by ReapEndedJobs; StartJob clears it before the thread
  // starts.
  std::atomic<bool> jobEnded{false};
  // The chosen track's slot, 0 to 254, or -1 while the client has chosen none.
  std::atomic<int> trackChoice{-1};

 private:
  std::mutex wakeMutex_;
  std::function<void()> wake_;
  std::chrono::milliseconds sendTimeout_;
  std::mutex sendMutex_;
  bool broken_ = false;
  std::shared_ptr<AccessJob> jobForSends_;
};

CommandServer::CommandServer(AppState& state, ServerCallbacks callbacks)
    : state_(state), callbacks_(std::move(callbacks)) {
  // The callback captures this server, so a job that outlives it must first be cut off from the
  // interface, as Shutdown does.
  jobUi_ = std::make_shared<SessionJobUi>([this](std::string_view line) {
    if (callbacks_.log) callbacks_.log(line);
  });
  // Built on a reference to *jobUi_, which therefore has to exist first.
  jobHost_ = std::make_shared<JobHost>(*jobUi_, jobsBusy_, jobsFailed_);
  // Non-blocking, so the read in Poll cannot hang. If creation fails the descriptor is negative:
  // Wake then does nothing and poll skips the entry.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int i = 0; i < kSessionSlots; ++i) rows_[static_cast<std::size_t>(i)] = {};
}

CommandServer::~CommandServer() {
  // Comes before the close because Shutdown still polls wakeFd_ and ending jobs still write to it.
  Shutdown();
  if (wakeFd_ >= 0) close(wakeFd_);
}

// May be called from any thread. The eventfd adds up the writes, so several wakes before the next
// Poll cost one pass; a write fails for a full counter only when the descriptor is readable
// already.
void CommandServer::Wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

bool CommandServer::Listening() const {
  std::lock_guard lock(sessionLock_);
  return listenFd_ >= 0;
}

int CommandServer::Port() const {
  std::lock_guard lock(sessionLock_);
  return port_;
}

int CommandServer::SessionCount() const {
  std::lock_guard lock(sessionLock_);
  int n = 0;
  for (const auto& s : slots_) n += s != nullptr;
  return n;
}

int CommandServer::RunningJobCount() const {
  std::lock_guard lock(sessionLock_);
  int n = 0;
  for (const auto& s : slots_) n += s && s->JobRunning();
  return n;
}

std::array<SessionRow, kSessionSlots> CommandServer::Rows() const {
  std::lock_guard lock(sessionLock_);
  return rows_;
}

void CommandServer::Status(std::string_view text) {
  if (callbacks_.statusLine) callbacks_.statusLine(text);
  if (callbacks_.log) callbacks_.log(text);
}

void CommandServer::Log(const ServerSession& session, std::string_view text) {
  if (callbacks_.log) callbacks_.log(session.Name() + ": " + std::string(text));
}

// Called once sessionLock_ is released, so a row callback can ask for Rows() or the counts without
// meeting a lock held by its own caller.
void CommandServer::Emit(const std::vector<RowChange>& changes) {
  if (!callbacks_.row) return;
  for (const RowChange& c : changes) callbacks_.row(c.slot, c.row);
}

// The caller holds sessionLock_. Each change carries a copy of the row, so two changes in one
// pass, such as "Executing command" and then "Closed", are both reported as they were.
void CommandServer::SetStatus(ServerSession& session, std::string_view text, std::vector<RowChange>& changes) {
  SessionRow& row = rows_[static_cast<std::size_t>(session.slot)];
  row.status = std::string(text);
  changes.push_back({session.slot, row});
  Log(session, text);
}

// Returns an empty string on success, otherwise the text to show. An empty address listens on the
// loopback only, and port 0 lets the system pick a free port.
std::string CommandServer::Start(std::string_view address, int port) {
  {
    std::lock_guard lock(sessionLock_);
    if (listenFd_ >= 0) return "Server already started";
  }
  if (port < 0 || port > 65535) return "Port out of range";
  in_addr bindAddress{};
  const std::string addressText(address.empty() ? std::string_view("127.0.0.1") : address);
  if (inet_pton(AF_INET, addressText.c_str(), &bindAddress) != 1) return "Bad listen address";

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return WithName("socket() returned %s", errno);
  const auto failWith = [fd](std::string_view text) {
    // Saved before close, which may overwrite errno.
    const int e = errno;
    close(fd);
    return WithName(text, e);
  };
  const int on = 1;
  // Lets the server bind its port again while connections of an earlier run are still in
  // TIME_WAIT.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failWith("setsockopt() returned %s");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr = bindAddress;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return failWith("bind() returned %s");
  socklen_t len = sizeof sa;
  // Reads back the port really bound, which differs from the one asked for when that was 0.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return failWith("getsockname() returned %s");
  if (listen(fd, kListenBacklog) != 0) return failWith("listen() returned %s");
  const int bound = ntohs(sa.sin_port);
  {
    std::lock_guard lock(sessionLock_);
    listenFd_ = fd;
    port_ = bound;
  }
  Status("Listening on port " + std::to_string(bound));
  return {};
}

// The caller holds sessionLock_. Harmless without a listener; port 0 then stands for not
// listening.
void CommandServer::CloseListener() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  port_ = 0;
}

// One pass of the loop: copies what to watch under the lock, waits without it so other threads can
// query the server, then handles events under it again. Returns true when extraFd can be read or
// has hung up.
bool CommandServer::Poll(int timeoutMs, int extraFd) {
  std::vector<pollfd> fds;
  // Shared pointers keep these sessions alive through the unlocked wait, even if another thread's
  // Close releases them.
  std::vector<std::shared_ptr<ServerSession>> polled;
  int listenFd;
  {
    std::lock_guard lock(sessionLock_);
    listenFd = listenFd_;
    for (const auto& s : slots_) {
      // A session whose peer has gone is left out: its socket would stay ready, and the loop would
      // spin until the job ended.
      if (s && !s->peerGone && s->fd >= 0) polled.push_back(s);
    }
  }
  // The places are fixed: wake, extra, listener, then sessions, so polled[i] belongs to fds[i +
  // 3]. poll ignores negative descriptors, so an absent listener or extraFd keeps its place
  // without effect.
  fds.push_back({wakeFd_, POLLIN, 0});
  fds.push_back({extraFd, POLLIN, 0});
  fds.push_back({listenFd, POLLIN, 0});
  for (const auto& s : polled) fds.push_back({s->fd, POLLIN, 0});
  int ready;
  do {
    // A signal restarts the wait with the full time-out.
    ready = poll(fds.data(), fds.size(), timeoutMs);
  } while (ready < 0 && errno == EINTR);

  if (fds[0].revents & POLLIN) {
    std::uint64_t count;
    // Reading sets the counter back to 0; left unread, it would make each later poll return at
    // once.
    [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  }
  std::vector<RowChange> changes;
  {
    std::lock_guard lock(sessionLock_);
    // The listener may have been closed or replaced during the wait; the events belong to the
    // descriptor that was polled.
    if (listenFd >= 0 && listenFd == listenFd_ && fds[2].revents != 0) {
      if (fds[2].revents & (POLLERR | POLLNVAL)) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(listenFd_, SOL_SOCKET, SO_ERROR, &err, &len);
        CloseListener();
        if (callbacks_.statusLine) callbacks_.statusLine(WithName("Listening socket returned %s", err));
      } else if (fds[2].revents & POLLIN) {
        Accept(changes);
      }
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      ServerSession& s = *polled[i];
      if (slots_[static_cast<std::size_t>(s.slot)].get() != &s) continue;  // released meanwhile
      const short ev = fds[i + 3].revents;
      if (ev == 0) continue;
      // Hang-ups and socket errors go to Read as well, where recv delivers any last bytes first
      // and then tells a clean close from a failure.
      if (ev & POLLNVAL) {
        EndSession(s, "Terminated (WSAAsync error)", changes);
      } else {
        Read(s, changes);
      }
    }
    // Runs on each pass, also after a time-out, so an ended job is found even without a wake.
    ReapEndedJobs(changes);
  }
  Emit(changes);
  return extraFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0;
}

// Takes one connection a pass; others wait in the backlog, and poll reports the listener again.
// The caller holds sessionLock_.
void CommandServer::Accept(std::vector<RowChange>& changes) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // Non-blocking, because a client can vanish between poll and accept; EAGAIN then just means
  // there is nothing to take.
  const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && callbacks_.statusLine) {
      callbacks_.statusLine(WithName("accept() returned %s", errno));
    }
    return;
  }
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) {
    if (callbacks_.statusLine) callbacks_.statusLine(WithName("getpeername() returned %s", errno));
    Reject(fd, {});
    return;
  }
  const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
  const std::uint16_t port = ntohs(peer.sin_port);
  const std::string who = DottedAddress(address) + ":" + std::to_string(port);
  // Checked before a slot is sought, so a refused address takes none and hears the reason even
  // when all are in use.
  if (!PeerAllowed(address, state_.settings.ServerAllow)) {
    if (callbacks_.log) callbacks_.log("Connection from " + who + " refused: not in ServerAllow");
    Reject(fd, "Address " + DottedAddress(address) + " is not allowed (ServerAllow)");
    return;
  }
  int slot = -1;
  for (int i = 0; i < kSessionSlots; ++i) {
    if (!slots_[static_cast<std::size_t>(i)]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if (callbacks_.log) callbacks_.log("Connection from " + who + " refused: all sessions in use");
    Reject(fd, {});
    return;
  }
  auto session = std::make_shared<ServerSession>(slot, fd, address, port, [this] { Wake(); }, sendTimeout_);
  slots_[static_cast<std::size_t>(slot)] = session;
  // The row of a released session keeps its old address and last status for display, so everything
  // in it is set anew here.
  SessionRow& row = rows_[static_cast<std::size_t>(slot)];
  row.used = true;
  row.address = DottedAddress(address);
  row.port = std::to_string(port);
  row.status.clear();
  SetStatus(*session, "Waiting for command", changes);
}

// Takes over fd and closes it. The text goes out as one NUL-ended message, the reason on its
// second line, and a client that does not read holds the caller for up to a second.
void CommandServer::Reject(int fd, std::string_view reason) {
  std::string text(kNewConnectionRejected);
  if (!reason.empty()) text.append("\n").append(reason);
  text.push_back('\0');
  SendAll(fd, text, std::chrono::milliseconds(1000));
  shutdown(fd, SHUT_RDWR);
  Drain(fd);
  close(fd);
}

// Does one recv a pass. The bytes may hold several commands or a piece of one; an unfinished piece
// stays in session.buffer for the next pass.
void CommandServer::Read(ServerSession& session, std::vector<RowChange>& changes) {
  char data[kReceiveSize];
  const ssize_t n = recv(session.fd, data, sizeof data, MSG_DONTWAIT);
  if (n == 0) {
    EndSession(session, "Connection gracefully closed", changes);
    return;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    EndSession(session, "Terminated (recv() error)", changes);
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const char c = data[i];
    // Once full, the buffer takes no more and the rest is skipped up to a newline or NUL. Of 120
    // characters and a NUL, 100 are stored, 20 are dropped, and the NUL empties the buffer and
    // sends the error.
    if (session.buffer.size() < kCommandBufferSize) {
      session.buffer.push_back(c);
      if (c == '\0') {
        std::string command = std::move(session.buffer);
        // A moved-from string has no specified content, so it is emptied before the next command
        // is collected.
        session.buffer.clear();
        command.pop_back();
        Execute(session, command, changes);
        // A command may have ended the session (a send that failed).
        if (slots_[static_cast<std::size_t>(session.slot)].get() != &session) return;
      }
    } else if (c == '\n') {
      // A newline also ends the skipping, but without an answer; collection starts afresh at the
      // next character.
      session.buffer.clear();
    } else if (c == '\0') {
      // The end of a command that did not fit: a client waiting for the
      // answer to it must hear that it was not taken.
      session.buffer.clear();
      Log(session, "error: " + std::string(kCommandTooLongText));
      std::string message = "$Kestrix Error ";
      message.append(kDecodeCaption).append("\n").append(kCommandTooLongText);
      session.Send(message);
      if (slots_[static_cast<std::size_t>(session.slot)].get() != &session) return;
    }
  }
}

// A running job may still be sending through this session, so its socket and slot stay until
// ReapEndedJobs has joined the thread. Until then the row reads "Halting".
void CommandServer::EndSession(ServerSession& session, std::string_view text, std::vector<RowChange>& changes) {
  if (session.JobRunning()) {
    session.peerGone = true;
    if (session.job) session.job->abort.store(1);
    SetStatus(session, "Halting", changes);
    return;
  }
  Release(session, text, changes);
}

void CommandServer::Release(ServerSession& session, std::string_view text, std::vector<RowChange>& changes) {
  // Clearing the slot may drop the last other reference, and session is still used below.
  const std::shared_ptr<ServerSession> keep = slots_[static_cast<std::size_t>(session.slot)];
  if (session.fd >= 0) {
    shutdown(session.fd, SHUT_RDWR);
    Drain(session.fd);
    close(session.fd);
    // Send checks for a negative descriptor, so a late text cannot go to a number the system has
    // since given to another connection.
    session.fd = -1;
  }
  slots_[static_cast<std::size_t>(session.slot)].reset();
  SessionRow& row = rows_[static_cast<std::size_t>(session.slot)];
  row.used = false;
  row.status = std::string(text);
  changes.push_back({session.slot, row});
  Log(session, text);
}

// With a job running, only an abort or a track choice has an effect and other valid commands get
// no answer; without one, the command is taken as a request to start a job. Errors go to both the
// log and the client.
void CommandServer::Execute(ServerSession& session, std::string_view text, std::vector<RowChange>& changes) {
  Log(session, "command " + std::string(text));
  const DecodedNetworkCommand decoded = DecodeNetworkCommand(text);
  std::string error = decoded.error;
  const NetworkCommand& c = decoded.command;
  if (error.empty() && session.JobRunning()) {
    // Track 0 means stop, like abort 1. Taking it here also keeps the subtraction below from
    // giving -1, which stands for no choice.
    if ((c.abort && *c.abort == 1) || (c.track && *c.track == 0)) {
      if (session.job) session.job->abort.store(1);
      Log(session, "job told to stop");
    } else if (c.track) {
      if (*c.track > kHighestTrackNumber) {
        error = "Track number " + std::to_string(*c.track) + " is above 255";
      } else {
        // Track 1 gives slot 0 and track 255 gives slot 254; 256 has been refused above.
        session.trackChoice.store(static_cast<int>(*c.track) - 1);
        Log(session, "track " + std::to_string(*c.track) + " chosen");
      }
    }
  } else if (error.empty()) {
    error = StartJob(session, c);
    if (error.empty()) SetStatus(session, "Executing command", changes);
  }
  if (!error.empty()) {
    Log(session, "error: " + error);
    std::string message = "$Kestrix Error ";
    message.append(kDecodeCaption).append("\n").append(error);
    session.Send(message);
  }
}

// Returns an empty string once the job runs, otherwise the error for the client. The checks come
// before any change to the session, so a refused command leaves it ready for another. The caller
// holds sessionLock_, which keeps the port checks valid until the thread has started.
std::string CommandServer::StartJob(ServerSession& session, const NetworkCommand& c) {
  if (!c.protocolId) return "Missing GPS protocol";
  const int protocolId = *c.protocolId;
  const Settings settings = state_.settings;
  std::string portName;
  std::string key;
  if (protocolId == kProtocolGarminUsb) {
    for (const auto& other : slots_) {
      // The key does not tell one USB device from another, so one session at a time may use Garmin
      // USB.
      if (other && other.get() != &session && other->JobRunning() && other->protocolId == kProtocolGarminUsb) {
        return "USB port is used by another session";
      }
    }
    key = "usb";
  } else {
    // A path wins over a COM number when the command gives both.
    if (c.portPath) {
      if (c.portPath->empty() || c.portPath->front() != '/') return "Missing/bad COM port";
      portName = *c.portPath;
    } else {
      if (!c.com || *c.com < 1) return "Missing/bad COM port";
      // Windows naming: 9 gives COM9, while 10 gives \\.\COM10, the form Windows needs for
      // two-digit ports.
      portName = (*c.com < 10 ? "COM" : "\\\\.\\COM") + std::to_string(*c.com);
    }
    key = DeviceKey(portName, settings);
    for (const auto& other : slots_) {
      // Compares devices rather than the names given, so COM3 and the path it maps to are seen as
      // the same port.
      if (other && other.get() != &session && other->JobRunning() && other->portKey == key) {
        return "COM port is used by another session";
      }
    }
  }
  if (protocolId != kProtocolGarminSerial && protocolId != kProtocolGarminUsb && protocolId != kProtocolFlytec &&
      protocolId != kProtocolFlymaster) {
    return "GPS protocol not supported";
  }
  const JobRoutine routine = state_.jobs.Routine(kReadTrack, protocolId);
  if (routine == nullptr) return "GPS protocol not supported";
  // Only a path sent by the client is tested; a COM number reaches a device through the port map
  // in the settings.
  if (c.portPath && !IsTerminalDevice(*c.portPath)) return "Not a serial port: " + *c.portPath;

  // Assigning to a std::thread that is still joinable would terminate the program.
  if (session.thread.joinable()) session.thread.join();  // an ended job's last instructions
  JobRequest request;
  request.accessType = kReadTrack;
  request.protocolId = protocolId;
  request.value = 0;
  request.options.garminPowerOff = state_.garminPowerOff;
  request.options.garminUsbCheckWaypoints = state_.garminUsbCheckWaypoints;
  std::shared_ptr<AccessJob> job;
  try {
    job = state_.jobs.NewJob(settings, nullptr, std::move(request));
  } catch (const std::exception&) {
    return "Thread not started";
  }
  job->host = jobHost_;
  job->trace = std::make_shared<DebugTrace>();
  job->notify = nullptr;
  job->portName = portName;
  const std::shared_ptr<ServerSession> self = slots_[static_cast<std::size_t>(session.slot)];
  job->session = self;
  // All of this is set before the thread starts, because the job may send, ask for the track or
  // end at once. Clearing jobEnded afterwards could wipe out an end already reported, and the job
  // would not be reaped.
  session.protocolId = protocolId;
  session.portKey = key;
  session.trackChoice.store(-1);
  session.jobEnded.store(false);
  session.AttachJob(job);
  try {
    session.thread = JobControl::RunDetachedJob(job, routine, {});
  } catch (const std::exception&) {
    // Takes back what was attached above, so the session stays connected and can try again.
    job->session.reset();
    session.DetachJob();
    session.portKey.clear();
    session.protocolId = -1;
    return "Thread not started";
  }
  return {};
}

// Joins finished jobs and closes their connections, so a client connects anew for its next
// download. The caller holds sessionLock_.
void CommandServer::ReapEndedJobs(std::vector<RowChange>& changes) {
  for (const auto& s : slots_) {
    if (!s || !s->JobRunning() || !s->jobEnded.load()) continue;
    // The job has been released and only returns from its thread now.
    s->thread.join();
    // Read after the join, when the job's thread can no longer write it, and before DetachJob
    // drops the job. A negative result is a failure; 0 or more counts as downloaded.
    const int result = s->job ? s->job->result : -1;
    if (s->job) s->job->session.reset();
    s->DetachJob();
    s->portKey.clear();
    s->protocolId = -1;
    Log(*s, result < 0 ? "job ended: failed (" + std::to_string(result) + ")"
                       : "job ended: downloaded (" + std::to_string(result) + ")");
    // Empties the slot that s refers to, so s must not be used after this.
    Release(*s, "Closed", changes);
  }
}

// Stops listening and releases idle sessions at once, but does not wait for jobs: they are told to
// stop, and later Poll passes reap them.
void CommandServer::Close() {
  std::vector<RowChange> changes;
  {
    std::lock_guard lock(sessionLock_);
    CloseListener();
    for (const auto& s : slots_) {
      if (!s) continue;
      if (s->JobRunning()) {
        if (s->job) s->job->abort.store(1);
        s->peerGone = true;
        SetStatus(*s, "Halting", changes);
      } else {
        Release(*s, "Closed", changes);
      }
    }
  }
  Emit(changes);
}

// Returns true if all sessions ended within the wait. It runs Poll itself, since jobs are reaped
// nowhere else, so it belongs on the loop's thread.
bool CommandServer::Shutdown(std::chrono::milliseconds wait) {
  Close();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (SessionCount() > 0 && std::chrono::steady_clock::now() < deadline) Poll(100);
  if (SessionCount() == 0) return true;
  // A job that does not end keeps its session, job and trace; it only loses
  // the way to the user interface.
  jobHost_->CutLoose(std::chrono::milliseconds(0));
  std::lock_guard lock(sessionLock_);
  for (auto& s : slots_) {
    if (!s) continue;
    // Done before the thread is let go, because wake_ points into this server, which may be
    // destroyed next.
    s->CutLoose();
    // Destroying a joinable std::thread would terminate the program, and joining could wait
    // forever on a job that ignores its abort.
    if (s->thread.joinable()) s->thread.detach();
    s.reset();
  }
  return false;
}

}  // namespace kx
