// The command line of an unattended run, as a controlling program writes
// it. Nothing outside the parser is reached: the notify listener is a sink
// that takes every message, no file exists, and a pilot list named by
// COMP_FS reads as one pilot.
#include <cerrno>

#include "access/notify_channel.h"
#include "automation/command_line.h"
#include "fuzz_support.h"

namespace {

class NullNotify final : public kx::IdentifiedNotifySink {
 public:
  void SetIdentifier(std::uint32_t) override {}
  void Send(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kx::ScriptedUi ui;
  kx::FixedClock clock(1718452800);
  kx::CommandLineEnv env(ui, clock);
  env.connectNotify = [](const std::string& name, std::string* error) -> std::shared_ptr<kx::IdentifiedNotifySink> {
    if (name.empty()) {
      *error = "nobody listens";
      return nullptr;
    }
    return std::make_shared<NullNotify>();
  };
  env.runConversion = [](const kx::CommandLineJob&, kx::Ui&) { return 0; };
  env.isExistingFile = [](const std::string&) { return false; };
  env.readFile = [](const std::string& path) -> std::optional<std::string> {
    if (path == "pilots.csv") return std::string("Anna Berg,12,1234\r\n");
    errno = ENOENT;
    return std::nullopt;
  };
  (void)kx::ParseCommandLine(kx::fuzz::AsText(data, size), env);
  return 0;
}
