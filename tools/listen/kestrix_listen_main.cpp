// kestrix-listen: listens on a notify socket and prints each message that
// one run of kestrix-cli sends, as "identifier text", until that run ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/notify_channel.h"

namespace {

const char* const kUsage =
    "usage: kestrix-listen NAME [--wait SECONDS]\n"
    "\n"
    "Listens where kestrix-cli /NOTIFY=NAME sends its messages (a NAME without\n"
    "\"/\" in $XDG_RUNTIME_DIR/kestrix/notify/, else the socket's path). The first\n"
    "line on standard output is the socket's path; then one line per message,\n"
    "\"identifier text\", until the sender ends. Gives up when no sender comes\n"
    "within SECONDS (default 120): exit code 1.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  long waitSeconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
      char* end = nullptr;
      waitSeconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || waitSeconds <= 0 || waitSeconds > 86400) {
        std::fprintf(stderr, "kestrix-listen: bad --wait value %s\n", argv[i]);
        return 2;
      }
    } else if (name.empty() && argv[i][0] != '-') {
      name = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (name.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string why;
  auto listener = kx::NotifyListener::Listen(name, &why);
  if (!listener) {
    std::fprintf(stderr, "kestrix-listen: cannot listen at %s: %s\n", name.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s\n", listener->Path().c_str());
  std::fflush(stdout);
  if (!listener->Accept(static_cast<int>(waitSeconds * 1000))) {
    std::fprintf(stderr, "kestrix-listen: no sender within %ld s\n", waitSeconds);
    return 1;
  }
  // A message comes at least every few seconds while a job runs; an hour of
  // silence means the sender is gone without closing.
  while (auto message = listener->Receive(3600 * 1000)) {
    std::printf("%u %s\n", message->identifier, message->text.c_str());
    std::fflush(stdout);
  }
  return 0;
}
