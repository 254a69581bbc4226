/*
 * Sends one local file by FTP and picks that file, with no window of its own. SendFtpFile cuts the
 * form's fields to length, checks the connection, then opens, connects and puts through one
 * FtpClient, and the first failing step ends the run with an error box. Settings are written along
 * the way, so a failed attempt still leaves behind what it had reached. ChooseFtpLocalFile shares
 * only those settings with it.
 */
#include "net/ftp_send.h"

#include <algorithm>

#include "core/utf8.h"
#include "devices/common/field_text.h"
#include "formats/file_formats.h"
#include "ui/file_dialogs.h"

namespace kx {

namespace {

constexpr const char* kSendFileCaption = "Send file";
constexpr int kCheckSeconds = 30;

void Fail(Ui& ui, const char* step, const FtpFailure& failure) {
  ui.ShowError(std::string(step) + "(): " + FtpFailureText(failure), kFtpCaption);
}

}  // namespace

// Counts UTF-8 sequences, not bytes, so a cut doesn't split a character: two characters of "aéb"
// move i from 0 to 1 to 3 and return the three bytes of "aé". A count of zero or less gives an
// empty string.
std::string FirstCharacters(std::string_view text, int count) {
  std::size_t i = 0;
  for (int n = 0; n < count && i < text.size(); ++n) {
    const std::size_t len = Utf8SequenceLength(text, i);
    // A reported length of 0 still advances one byte and counts as one character.
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

FtpSendOutcome SendFtpFile(const FtpForm& form, Settings& settings, Ui& ui, const FtpSendOptions& options) {
  FtpPutRequest request;
  request.localPath = FirstCharacters(form.localFile, kFtpLocalFileChars);
  if (request.localPath.empty()) {
    ui.ShowError("Missing local file name", kSendFileCaption);
    return FtpSendOutcome::StayOpen;
  }
  settings.FtpPassiveMode = form.passive ? 1 : 0;
  request.passive = form.passive;

  const std::string serverText = TrimFieldText(FirstCharacters(form.server, kFtpServerChars));
  if (serverText.empty()) {
    ui.ShowError("Missing server name", kFtpCaption);
    return FtpSendOutcome::Failed;
  }
  request.server = ParseFtpServer(serverText);
  // What was typed, less the web prefix: a port or "ftps://" must still be
  // there the next time the dialog opens.
  settings.FtpAddress = FtpAddressSetting(serverText);

  // The shorter limit wins: the default 60 seconds gives a check of 30, while a timeout of 10
  // gives 10.
  if (FtpFailure f = CheckFtpConnection(request.server.host, request.server.port,
                                        std::min(kCheckSeconds, options.timeoutSeconds));
      f.code != 0) {
    Fail(ui, "InternetCheckConnection", f);
    return FtpSendOutcome::Failed;
  }

  FtpClient client;
  // A failure may carry text with a zero code, so both are tested here and in the two steps below.
  if (FtpFailure f = client.Open(); f.code != 0 || !f.detail.empty()) {
    Fail(ui, "InternetOpen", f);
    return FtpSendOutcome::Failed;
  }

  request.user = TrimFieldText(FirstCharacters(form.userId, kFtpUserIdChars));
  // A blank user id leaves the remembered one alone, whereas an empty remote name overwrites its
  // setting.
  if (!request.user.empty()) settings.FtpUserId = request.user;
  // The password is taken as typed: a blank it begins or ends with, or two
  // within it, are as much a part of it as any other character.
  request.password = FirstCharacters(form.password, kFtpPasswordChars);
  request.remoteName = FirstCharacters(form.remoteName, kFtpRemoteNameChars);
  settings.FtpRemoteName = request.remoteName;
  request.caFile = options.caFile;
  request.timeoutSeconds = options.timeoutSeconds;

  if (FtpFailure f = client.Connect(request); f.code != 0 || !f.detail.empty()) {
    Fail(ui, "InternetConnect", f);
    return FtpSendOutcome::Failed;
  }
  if (FtpFailure f = client.Put(request); f.code != 0 || !f.detail.empty()) {
    Fail(ui, "FtpPutFile", f);
    return FtpSendOutcome::Failed;
  }
  ui.ShowInfo("File sent", kFtpCaption);
  return FtpSendOutcome::Sent;
}

std::string ChooseFtpLocalFile(Ui& ui, Settings& settings, const FormatRegistry& registry) {
  const FormatFilters filters = ImportFilters(registry);
  FileDialogRequest request;
  request.title = kFtpChooserTitle;
  request.filters = filters.filters;
  // A stored type outside 1 to kImportIndexCount falls back to 1 before it is looked up.
  const int stored = settings.FtpLocalFileExt >= 1 && settings.FtpLocalFileExt <= kImportIndexCount
                         ? settings.FtpLocalFileExt
                         : 1;
  request.filterIndex = filters.PositionOf(stored, true);
  request.folder = settings.FtpLocalFolder;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return {};
  std::string path = chosen->path;
  const int count = static_cast<int>(filters.filters.size());
  // Filter positions count from 1; one outside the list leaves format null, which skips the
  // extension rule and stores type 1.
  const bool listed = chosen->filterIndex >= 1 && chosen->filterIndex <= count;
  const FileFormat* format = listed ? filters.FormatAt(chosen->filterIndex) : nullptr;
  // A nonzero result returns before either setting is touched.
  if (format && filters.FirstGroup(chosen->filterIndex) && ApplyExtensionRule(ui, path, format->extension) != 0) {
    return path;
  }
  if (std::string folder = FolderOfPath(path); !folder.empty()) settings.FtpLocalFolder = std::move(folder);
  settings.FtpLocalFileExt = format ? format->importIndex : 1;
  return path;
}

}  // namespace kx
