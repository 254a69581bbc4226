/*
 * Turns the words of a command line into one FTP upload and an exit code. The arguments are parsed
 * first, then the password is looked up, and only with both in hand does the form go to
 * SendFtpFile, along with a scratch set of settings and a Ui that prints boxes as lines. A refused
 * run therefore ends before any sending starts, and code 2 cannot come from the sequence itself.
 */
#include "net/ftp_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "net/ftp_send.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr int kSent = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

constexpr char kUsage[] =
    "usage: kestrix-cli --ftp-send FILE --server HOST[:PORT] --user NAME --remote NAME [--passive]";

// The sequence's boxes as lines: the outcome on out, failures on err. It
// asks nothing: the sequence has no questions.
class FtpCommandUi final : public Ui {
 public:
  FtpCommandUi(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  void SetStatusLine(std::string_view) override {}
  void SetProductLine(std::string_view) override {}

 protected:
  // Info text goes out bare; any other kind gets its caption in front. Either stream may be null,
  // and its lines are then dropped.
  void PresentBox(BoxKind kind, const std::string& text, const std::string& caption) override {
    if (kind == BoxKind::Info) {
      if (out_) std::fprintf(out_, "%s\n", text.c_str());
    } else if (err_) {
      std::fprintf(err_, "%s: %s\n", caption.c_str(), text.c_str());
    }
  }
  // Should a question come up all the same, the caller's own keepAnswer is returned, and the
  // pickers below report nothing chosen, so no box waits for input.
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keepAnswer) override {
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest&) override { return {}; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  std::FILE* out_;
  std::FILE* err_;
};

struct Arguments {
  FtpForm form;
  // These flags record that an option was seen, so an empty value still counts as given and a
  // repeated option can be refused.
  bool server = false;
  bool user = false;
  bool remote = false;
  bool passwordGiven = false;  // refused: see the header
};

std::optional<Arguments> Parse(const std::vector<std::string>& args) {
  Arguments a;
  bool file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Takes the word after the option and moves i past it, so the loop does not read it again. The
    // word is taken as it stands, even if it starts with "--". Fails at the end of the list or on
    // a repeated option.
    auto value = [&](std::string& into, bool& seen) {
      if (i + 1 >= args.size() || seen) return false;
      into = args[++i];
      seen = true;
      return true;
    };
    if (word == "--passive") {
      a.form.passive = true;
    } else if (word == "--server") {
      if (!value(a.form.server, a.server)) return std::nullopt;
    } else if (word == "--user") {
      if (!value(a.form.userId, a.user)) return std::nullopt;
    } else if (word == "--remote") {
      if (!value(a.form.remoteName, a.remote)) return std::nullopt;
    } else if (word.rfind("--pass", 0) == 0) {
      // The test comes after "--passive", which shares the prefix. Returning at once lets the
      // caller explain this refusal even while other arguments are missing.
      a.passwordGiven = true;
      return a;
    } else if (word.rfind("--", 0) == 0 || file) {
      // An unknown option, or a second file name.
      return std::nullopt;
    } else {
      a.form.localFile = word;
      file = true;
    }
  }
  if (!file || !a.server || !a.user || !a.remote) return std::nullopt;
  return a;
}

// One line of in, without its line end; nothing at the end of input. On a
// terminal the typed characters are not shown.
std::optional<std::string> ReadPasswordLine(std::FILE* in, std::FILE* err) {
  if (!in) return std::nullopt;
  const int fd = ::fileno(in);
  termios saved{};
  const bool terminal = fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    if (err) std::fputs("FTP password: ", err);
  }
  std::string line;
  // Tells an empty line, which is an empty password, from end of input, which is none. Text
  // without a final newline still counts.
  bool any = false;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    if (err) std::fputs("\n", err);
  }
  if (!any) return std::nullopt;
  // A line ending in CR LF leaves the CR behind: "abc\r\n" gives "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string FtpSendHelpText() {
  return "  --ftp-send FILE --server HOST[:PORT] --user NAME --remote NAME [--passive]\n"
         "             send a file to an FTP server (port 21 unless given; passive\n"
         "             mode with --passive, else active) as the window's \"Send\n"
         "             track with FTP\" does; TLS is used where the server offers\n"
         "             it and required with ftps://HOST. The password is read from\n"
         "             the environment variable KESTRIX_FTP_PASSWORD, else from\n"
         "             one line of standard input, never from the command line.\n"
         "             Prints \"File sent\"; exit code 0 sent, 1 failed, 2 refused.\n"
         "             The FTP settings of the window are left as they are\n";
}

int RunFtpSendCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::optional<Arguments> parsed = Parse(args);
  if (parsed && parsed->passwordGiven) {
    if (err) {
      std::fprintf(err, "kestrix-cli: the password is not taken from the command line: set %s or give it on "
                        "standard input\n",
                   kFtpPasswordVariable);
    }
    return kRefused;
  }
  if (!parsed) {
    if (err) std::fprintf(err, "kestrix-cli: %s\n", kUsage);
    return kRefused;
  }
  FtpForm& form = parsed->form;
  // A variable that is set but empty counts as an empty password, and in is then not read.
  if (const char* password = std::getenv(kFtpPasswordVariable)) {
    form.password = password;
  } else if (std::optional<std::string> line = ReadPasswordLine(in, err)) {
    form.password = std::move(*line);
  } else {
    if (err) std::fprintf(err, "kestrix-cli: no password: set %s or give it on standard input\n", kFtpPasswordVariable);
    return kRefused;
  }
  // Starts from the defaults and is dropped on return, so it carries nothing from one run to the
  // next.
  Settings scratch = Settings::Defaults();
  FtpCommandUi ui(out, err);
  const FtpSendOutcome outcome = SendFtpFile(form, scratch, ui);
  return outcome == FtpSendOutcome::Sent ? kSent : kFailed;
}

}  // namespace kx
