#pragma once
// "Send track with FTP" without its window: the "&Send file" sequence with
// its messages and the settings it remembers, and the "&Get file name"
// chooser with its rules. The Qt dialog and kestrix-cli --ftp-send both
// run these; the password is used for the one attempt and kept nowhere.
#include <string>

#include "net/ftp_client.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

class FormatRegistry;

inline constexpr const char* kFtpCaption = "Send track with FTP";
inline constexpr const char* kFtpChooserTitle = "Select track for FTP";

// How many characters each field of the dialog reads.
inline constexpr int kFtpServerChars = 192;
inline constexpr int kFtpRemoteNameChars = 199;
inline constexpr int kFtpUserIdChars = 199;
inline constexpr int kFtpPasswordChars = 199;
inline constexpr int kFtpLocalFileChars = 260;

// The dialog's fields as typed.
struct FtpForm {
  std::string server;
  std::string remoteName;
  std::string userId;
  std::string password;
  bool passive = false;
  std::string localFile;
};

// What the client is given beyond the form: a test's trust anchor and
// time limit.
struct FtpSendOptions {
  std::string caFile{};
  int timeoutSeconds = 60;
};

enum class FtpSendOutcome {
  StayOpen,  // no local file name: the dialog stays for it
  Sent,      // "File sent"
  Failed,    // one error box; the dialog closes
};

// "&Send file": each step in its order, the settings of the passive box,
// the server's host, a non-empty user id and the remote name stored as it
// reaches them, one box for the outcome.
FtpSendOutcome SendFtpFile(const FtpForm& form, Settings& settings, Ui& ui, const FtpSendOptions& options = {});

// "&Get file name": the chooser over the track import formats, starting in
// FtpLocalFolder with the stored type; the path for the local file name
// field (empty when the chooser was cancelled). A typed entry adds its
// extension to a name without one; the folder and the type are stored
// unless the name was too long for that.
std::string ChooseFtpLocalFile(Ui& ui, Settings& settings, const FormatRegistry& registry);

// The first count characters of a UTF-8 text.
std::string FirstCharacters(std::string_view text, int count);

}  // namespace kx
