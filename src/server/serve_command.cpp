/*
 * Runs the command server in a terminal process until a stop signal arrives. RunServe checks the
 * arguments, builds the state with a headless user interface, installs the signal handlers and
 * then polls the server. A signal only puts a byte in a pipe that Poll watches, so the shutdown
 * itself runs as ordinary code. The objects live on RunServe's stack and go in reverse order: the
 * server first, while the state it refers to still exists.
 */
#include "server/serve_command.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "server/command_server.h"
#include "state/app_state.h"
#include "ui/headless_loop.h"
#include "ui/headless_ui.h"
#include "ui/settings_store.h"

namespace kx {

namespace {

constexpr int kExitRefused = 2;

int g_signalPipe = -1;

// Does only what is allowed in a signal handler, and restores errno because the interrupted code
// may be about to read it. If the pipe is full the write fails without blocking, and the bytes
// already there keep it readable.
void OnStopSignal(int) {
  const int saved = errno;
  const char c = 's';
  [[maybe_unused]] ssize_t n = write(g_signalPipe, &c, 1);
  errno = saved;
}

// SIGINT and SIGTERM write to a pipe the serve loop watches, for as long
// as this lives.
class StopSignals {
 public:
  StopSignals() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Set before the handlers are installed, so a signal arriving right away finds a valid
    // descriptor.
    g_signalPipe = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    if (fds_[0] < 0) return;
    // The old handlers return before the pipe is closed; otherwise a late signal would write to a
    // closed or reused descriptor.
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    g_signalPipe = -1;
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace

int RunServe(const std::vector<std::string>& args, std::FILE* err) {
  std::string address = "127.0.0.1";
  std::string portText = std::to_string(kDefaultServerPort);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--listen") {
      const std::string value = i + 1 < args.size() ? args[++i] : std::string();
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos) {
        std::fprintf(err, "kestrix-cli --serve: --listen wants ADDRESS:PORT (given: \"%s\")\n", value.c_str());
        return kExitRefused;
      }
      address = value.substr(0, colon);
      portText = value.substr(colon + 1);
    } else {
      std::fprintf(err, "kestrix-cli --serve: unknown argument %s (usage: --serve [--listen ADDRESS:PORT])\n",
                   args[i].c_str());
      return kExitRefused;
    }
  }
  const PortInput port = ParsePortInput(portText);
  if (!port.error.empty()) {
    std::fprintf(err, "kestrix-cli --serve: %s\n", port.error.c_str());
    return kExitRefused;
  }

  HeadlessStreams streams = HeadlessStreams::ForFiles(nullptr, err);
  HeadlessUi ui(streams);
  SystemClock clock;
  HeadlessLoop loop;
  AppState state(ui, clock, &loop);
  SettingsStore(SettingsPaths::FromEnvironment()).Load(state.settings, ui);

  StopSignals signals;
  if (signals.fd() < 0) {
    std::fprintf(err, "kestrix-cli --serve: %s\n", std::strerror(errno));
    return kExitRefused;
  }
  ServerCallbacks callbacks;
  callbacks.log = [err](std::string_view line) {
    std::fprintf(err, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(err);
  };
  CommandServer server(state, callbacks);
  const std::string failed = server.Start(address, port.port);
  if (!failed.empty()) {
    std::fprintf(err, "kestrix-cli --serve: %s\n", failed.c_str());
    return kExitRefused;
  }
  // Nothing reads the pipe, so a signal that came before this loop still ends it.
  while (!server.Poll(-1, signals.fd())) {
  }
  std::fprintf(err, "Stopping: sessions' jobs aborted\n");
  std::fflush(err);
  server.Shutdown();
  return 0;
}

}  // namespace kx
