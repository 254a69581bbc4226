// "Send track with FTP" without its window, against a local FTP server:
// the file arrives whole and byte for byte in passive and active mode, each
// failure names its step and error, the settings change as far as the
// sequence got, TLS protects the password where the server offers it (and
// certificates are checked), and the password is never shown.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "formats/file_formats.h"
#include "net/ftp_errors.h"
#include "net/ftp_send.h"
#include "net/ftp_test_server.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using ftptest::LocalFtpServer;
using ftptest::ReadAll;

// Calls SendFtpFile and ChooseFtpLocalFile directly, with a ScriptedUi in place of the windows and
// a real local server at the other end. A send test fills an FtpForm, sends it, and then compares
// three things: the message box, the settings the call changed, and the server's files and event
// log. The settings begin with recognisable stored values, so a field left alone can be told from
// one overwritten. Two table tests cover the parsing of the server field and the names of the
// error codes, and the chooser tests answer the file dialog from a queue.
const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// A real flight with every byte value after it: a text-mode transfer would
// change the line ends and a lossy one the high bytes.
std::string WriteFlightWithBinaryTail(const std::string& folder) {
  // The flight comes first and the tail after it, so the file holds ordinary text lines as well as
  // bytes that no text has.
  std::string bytes = ReadAll(kFlight);
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // Line feed before carriage return, with a lone carriage return as the very last byte, so a
  // conversion of line ends at the end of the file would show too.
  bytes += "\n\r\n\r";
  const std::string path = folder + "/flight.igc";
  // The unnamed stream is flushed and closed at the end of this statement, before anyone opens the
  // path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Settings and ui live as long as one test, so what one send stores or shows is still there at the
// next. Tests that send more than once clear the records in between and, where it matters, put the
// stored values back.
class FtpSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    local_ = ftptest::MakeTempDir("kx-ftp-local");
    settings = Settings::Defaults();
    settings.FtpUserId = "stored user";
    settings.FtpRemoteName = "stored.igc";
    settings.FtpAddress = "stored.example.org";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(local_, ec);
  }
  // Gives a form that succeeds against the server, for a test to spoil in one place. It rewrites
  // the same local file on each call and leaves the transfer mode to the test.
  FtpForm Form(const LocalFtpServer& server, const std::string& remote = "sent.igc") {
    FtpForm f;
    f.server = server.Address();
    f.remoteName = remote;
    f.userId = ftptest::kUser;
    f.password = ftptest::kPassword;
    f.localFile = WriteFlightWithBinaryTail(local_);
    return f;
  }
  // The one box of an attempt.
  ScriptedUi::Record OnlyBox() const {
    // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value. With
    // no box at all an empty record is returned, so the caller's comparisons fail instead of
    // reading the front of an empty list.
    const auto boxes = ui.Boxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? ScriptedUi::Record{} : boxes.front();
  }
  void ExpectPasswordNeverShown() const {
    for (const auto& r : ui.Records()) EXPECT_EQ(r.text.find(ftptest::kPassword), std::string::npos) << r.text;
  }
  // The default leaves a slow machine plenty of time; the test of the silent server passes 1
  // second, as it has to wait the limit out.
  FtpSendOptions Options(int timeout = 60) const {
    FtpSendOptions o;
    o.timeoutSeconds = timeout;
    return o;
  }

  std::string local_;
  Settings settings;
  ScriptedUi ui;
};

// Without a valid port the result is 21, for the ftps prefix as well, which only sets requireTls.
// A port must lie in 1 to 65535, so 0 and 65536 are left in the host text. "::1" is an address as
// a whole and not a host with port 1; brackets are what lets an IPv6 address carry a port.
TEST(FtpServerField, HostPortAndPrefixes) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool tls;
  };
  const Case cases[] = {
      {"ftp.example.org", "ftp.example.org", 21, false},
      {"http://ftp.example.org", "ftp.example.org", 21, false},
      {"ftp.example.org:2121", "ftp.example.org", 2121, false},
      {"http://ftp.example.org:2121", "ftp.example.org", 2121, false},
      {"ftps://ftp.example.org", "ftp.example.org", 21, true},
      {"ftps://ftp.example.org:990", "ftp.example.org", 990, true},
      {"[::1]:2121", "::1", 2121, false},
      {"[::1]", "::1", 21, false},
      {"::1", "::1", 21, false},
      // Not a port: the whole text stays the host, which will not resolve.
      {"ftp.example.org:ftp", "ftp.example.org:ftp", 21, false},
      {"ftp.example.org:0", "ftp.example.org:0", 21, false},
      {"ftp.example.org:65536", "ftp.example.org:65536", 21, false},
      {"ftp.example.org:", "ftp.example.org:", 21, false},
  };
  for (const Case& c : cases) {
    const FtpServer s = ParseFtpServer(c.text);
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
    EXPECT_EQ(s.requireTls, c.tls) << c.text;
  }
}

// The unknown codes sit mostly right beside known ones, at the edges of the gaps: 12034 has a
// name, 12035 has none, 12036 has one again. An entry that slipped by one place would therefore
// fail here.
TEST(FtpErrorNames, TheTableOfCodes) {
  const std::pair<int, const char*> cases[] = {
      {12001, "OUT_OF_HANDLES"},
      {12002, "TIMEOUT"},
      {12007, "NAME_NOT_RESOLVED"},
      {12015, "LOGIN_FAILURE"},
      {12029, "CANNOT_CONNECT"},
      {12032, "FORCE_RETRY"},
      {12034, "NEED_UI"},
      {12035, "Unknown error code"},
      {12036, "HANDLE_EXISTS"},
      {12050, "RETRY_DIALOG"},
      {12051, "Unknown error code"},
      {12053, "INSERT_CDROM"},
      {12054, "Unknown error code"},
      {12109, "Unknown error code"},
      {12110, "ERROR_FTP_TRANSFER_IN_PROGRESS"},
      {12112, "ERROR_FTP_NO_PASSIVE_MODE"},
      {12113, "Unknown error code"},
      {12130, "ERROR_GOPHER_PROTOCOL_ERROR"},
      {12138, "ERROR_GOPHER_UNKNOWN_LOCATOR"},
      {12139, "Unknown error code"},
      {12150, "ERROR_HTTP_HEADER_NOT_FOUND"},
      {12156, "ERROR_HTTP_REDIRECT_FAILED"},
      {12157, "SECURITY_CHANNEL_ERROR"},
      {12159, "TCPIP_NOT_INSTALLED"},
      {12160, "ERROR_HTTP_NOT_REDIRECTED"},
      {12162, "ERROR_HTTP_COOKIE_DECLINED"},
      {12163, "DISCONNECTED"},
      {12167, "UNABLE_TO_DOWNLOAD_SCRIPT"},
      {12168, "ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION"},
      {12169, "SEC_INVALID_CERT"},
      {12171, "FAILED_DUETOSECURITYCHECK"},
      {12172, "Unknown error code"},
      {0, "Unknown error code"},
      {12000, "Unknown error code"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(FtpErrorName(code), name) << code;
  // Code 12003 is the one that carries the server's own reply, appended after the name.
  EXPECT_EQ(FtpErrorName(12003, "530 Login incorrect."), "EXTENDED_ERROR 530 Login incorrect.");
  // The detail in the third place is shown only where the code has no name: 0 gives "Unknown error
  // code (Couldn't connect)", while 12015 gives LOGIN_FAILURE and drops "Access denied".
  EXPECT_EQ(FtpFailureText({0, "", "Couldn't connect"}), "Unknown error code (Couldn't connect)");
  EXPECT_EQ(FtpFailureText({12015, "", "Access denied"}), "LOGIN_FAILURE");
}

// Both modes run against one server, with a remote name each, so the second transfer cannot pass
// on the file the first one left.
TEST_F(FtpSendTest, TheFileArrivesWholeInPassiveAndActiveMode) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // OnlyBox expects exactly one box, so the box of the previous mode has to go first.
    ui.ClearRecords();
    FtpForm form = Form(server, passive ? "passive.igc" : "active.igc");
    form.passive = passive;
    // The fields are trimmed as they are read, the password is not.
    form.server = "  " + form.server + " ";
    form.userId = std::string(" ") + ftptest::kUser + "  ";
    EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Sent) << ui.Boxes().front().text;
    const auto box = OnlyBox();
    EXPECT_EQ(box.kind, "info");
    EXPECT_EQ(box.text, "File sent");
    EXPECT_EQ(box.caption, "Send track with FTP");
    EXPECT_EQ(ReadAll(server.Home() + "/" + form.remoteName), ReadAll(form.localFile));
    // The mode is stored as a number, 1 for passive and 0 for active. The address and user id
    // below are expected without the blanks added above.
    EXPECT_EQ(settings.FtpPassiveMode, passive ? 1 : 0);
    EXPECT_EQ(settings.FtpAddress, server.Address());
    EXPECT_EQ(settings.FtpUserId, ftptest::kUser);
    EXPECT_EQ(settings.FtpRemoteName, form.remoteName);
  }
  // The log covers both transfers, so it must hold the commands of either mode.
  const std::string events = server.Events();
  EXPECT_NE(events.find("TYPE"), std::string::npos);
  // The passive and the active form of the data connection.
  EXPECT_NE(events.find("EPSV"), std::string::npos) << events;
  EXPECT_NE(events.find("EPRT"), std::string::npos) << events;
  ExpectPasswordNeverShown();
}

TEST_F(FtpSendTest, TheHttpPrefixConnectsToTheHostAfterIt) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  // The name has a folder, blanks, a letter outside ASCII and a '#', which would start the
  // fragment if it went into a URL unescaped. Each must reach the server unchanged.
  FtpForm form = Form(server, "folder name/ä flight #1.igc");
  // The send does not create folders on the server; the "no such folder" case below gets a 550 for
  // one that is missing.
  std::filesystem::create_directories(server.Home() + "/folder name");
  form.server = "http://" + server.Address();
  form.passive = true;
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Sent) << ui.Boxes().front().text;
  EXPECT_EQ(ReadAll(server.Home() + "/folder name/ä flight #1.igc"), ReadAll(form.localFile));
  // The host with its port, without the prefix.
  EXPECT_EQ(settings.FtpAddress, server.Address());
}

// The expectations fix the order of the sequence: the mode and address are stored, the connection
// is checked, the user id and remote name are stored, then come the login and the put. A failed
// check therefore leaves the old user id and remote name, while a failed login or put finds the
// new ones already stored.
TEST_F(FtpSendTest, EachFailureNamesItsStepAndKeepsTheSettingsItReached) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string refused = "127.0.0.1:" + std::to_string(ftptest::UnusedPort());
  struct Case {
    std::string name;
    std::string server;
    std::string user;
    std::string password;
    std::string remote;
    std::string message;
    bool userStored;  // the user id and remote name were reached
  };
  // The prefix before the colon names the step that failed: InternetCheckConnection for a port
  // nobody listens on or a name that does not resolve, InternetConnect for the login, FtpPutFile
  // for the file. The top-level domain .invalid is reserved and never resolves, so that case does
  // not depend on the network.
  const std::vector<Case> cases = {
      {"wrong password", server.Address(), ftptest::kUser, "not it", "x.igc", "InternetConnect(): LOGIN_FAILURE", true},
      {"unknown user", server.Address(), "nobody", ftptest::kPassword, "x.igc", "InternetConnect(): LOGIN_FAILURE",
       true},
      {"refused", refused, ftptest::kUser, ftptest::kPassword, "x.igc", "InternetCheckConnection(): CANNOT_CONNECT",
       false},
      {"http form refused", "http://" + refused, ftptest::kUser, ftptest::kPassword, "x.igc",
       "InternetCheckConnection(): CANNOT_CONNECT", false},
      {"no such host", "no-such-host.invalid", ftptest::kUser, ftptest::kPassword, "x.igc",
       "InternetCheckConnection(): NAME_NOT_RESOLVED", false},
      // The server's own reply where it refuses the file.
      {"may not write", server.Address(), ftptest::kReader, ftptest::kReaderPassword, "x.igc",
       "FtpPutFile(): EXTENDED_ERROR 550 Not enough privileges.", true},
      {"no such folder", server.Address(), ftptest::kUser, ftptest::kPassword, "missing/x.igc",
       "FtpPutFile(): EXTENDED_ERROR 550 No such file or directory.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.ClearRecords();
    // An earlier case may have overwritten these three; without the reset, "stored user" could not
    // prove that a later case left the field alone.
    settings.FtpUserId = "stored user";
    settings.FtpRemoteName = "stored.igc";
    settings.FtpAddress = "stored.example.org";
    FtpForm form = Form(server, c.remote);
    form.server = c.server;
    form.userId = c.user;
    form.password = c.password;
    form.passive = true;
    EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
    const auto box = OnlyBox();
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.caption, "Send track with FTP");
    EXPECT_EQ(settings.FtpAddress, c.server.rfind("http://", 0) == 0 ? c.server.substr(7) : c.server);
    EXPECT_EQ(settings.FtpUserId, c.userStored ? c.user : "stored user");
    EXPECT_EQ(settings.FtpRemoteName, c.userStored ? c.remote : "stored.igc");
    EXPECT_EQ(settings.FtpPassiveMode, 1);
  }
  // None of the refused logins and puts may leave a file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/x.igc"));
  ExpectPasswordNeverShown();
}

// Blanks are trimmed to nothing, and that empty name goes to the server; the stored user does not
// stand in for it. The remote name is stored all the same, since the sequence got past the
// connection check.
TEST_F(FtpSendTest, AnEmptyUserIdIsSentEmptyAndLeavesTheStoredOne) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  FtpForm form = Form(server);
  form.userId = "   ";
  form.passive = true;
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
  EXPECT_EQ(OnlyBox().text, "InternetConnect(): LOGIN_FAILURE");
  EXPECT_EQ(settings.FtpUserId, "stored user");
  EXPECT_EQ(settings.FtpRemoteName, "sent.igc");
  // The line feed in the pattern makes sure that nothing follows "arg="; without it, any user name
  // would match.
  EXPECT_NE(server.Events().find("USER tls=0 arg=\n"), std::string::npos) << server.Events();
}

// Goes through the checks in their order: the local file name, then the server name, and the file
// itself only when it is put.
TEST_F(FtpSendTest, MissingNamesAndAMissingLocalFile) {
  FtpForm form;
  form.server = "127.0.0.1";
  form.passive = true;
  // The opposite of the form's mode, so that storing it too early would show.
  settings.FtpPassiveMode = 0;
  // No local file name: the dialog stays and nothing is stored.
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::StayOpen);
  auto box = OnlyBox();
  EXPECT_EQ(box.text, "Missing local file name");
  EXPECT_EQ(box.caption, "Send file");
  EXPECT_EQ(settings.FtpPassiveMode, 0);

  ui.ClearRecords();
  form.localFile = "/nowhere/flight.igc";
  form.server = "   ";
  // The local file does not exist, yet the complaint is about the server name, because the file is
  // not looked at this early. The mode has been stored by now, the address has not.
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
  box = OnlyBox();
  EXPECT_EQ(box.text, "Missing server name");
  EXPECT_EQ(box.caption, "Send track with FTP");
  EXPECT_EQ(settings.FtpPassiveMode, 1);
  EXPECT_EQ(settings.FtpAddress, "stored.example.org");

  // A local file that cannot be read fails the put, after the login.
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  ui.ClearRecords();
  form = Form(server);
  form.localFile = local_ + "/not-there.igc";
  form.passive = true;
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
  // The system's error has no code in the table, so its text appears in parentheses after the
  // unknown name.
  EXPECT_EQ(OnlyBox().text, "FtpPutFile(): Unknown error code (No such file or directory)");
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/sent.igc"));
  // A folder opens but cannot be read: no empty file on the server either.
  for (const bool passive : {true, false}) {
    ui.ClearRecords();
    form.localFile = local_;
    form.passive = passive;
    // Opening a folder for reading succeeds and only the first read fails, which has to be noticed
    // before the server creates the remote file. Both modes are tried, as each sets up its data
    // connection differently.
    EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
    EXPECT_EQ(OnlyBox().text, "FtpPutFile(): Unknown error code (Is a directory)");
    EXPECT_FALSE(std::filesystem::exists(server.Home() + "/sent.igc"));
  }
}

// The kernel completes connections for a listening socket without an accept, so the connection
// check passes and the wait begins at the server's greeting. That is why the message names
// InternetConnect and not InternetCheckConnection.
TEST_F(FtpSendTest, AServerThatNeverAnswersTimesOut) {
  // Connections are taken by the kernel and never served.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is still 0, which lets the kernel pick a free one; getsockname below
  // reads back which it was.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  FtpForm form;
  form.server = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  form.userId = ftptest::kUser;
  form.password = ftptest::kPassword;
  form.remoteName = "x.igc";
  form.localFile = WriteFlightWithBinaryTail(local_);
  // One second is the whole limit, so the test ends soon.
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options(1)), FtpSendOutcome::Failed);
  EXPECT_EQ(OnlyBox().text, "InternetConnect(): TIMEOUT");
  ::close(fd);
}

// The address has no ftps prefix: TLS is used here because the server offers it. The server's own
// authority is passed as caFile, without which its certificate would be rejected, as the next test
// shows.
TEST_F(FtpSendTest, ThePasswordGoesOverTlsWhereTheServerOffersIt) {
  LocalFtpServer server(true);
  ASSERT_TRUE(server.Ready()) << server.Log();
  FtpSendOptions options = Options();
  options.caFile = server.CaFile();
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    ui.ClearRecords();
    FtpForm form = Form(server, passive ? "passive.igc" : "active.igc");
    form.passive = passive;
    EXPECT_EQ(SendFtpFile(form, settings, ui, options), FtpSendOutcome::Sent) << ui.Boxes().front().text;
    EXPECT_EQ(ReadAll(server.Home() + "/" + form.remoteName), ReadAll(form.localFile));
  }
  const std::string events = server.Events();
  // The log notes for each command whether it came over TLS. Only AUTH, which asks for the
  // encryption, may come in the clear; the user name and the password must both follow it.
  EXPECT_EQ(events.find("PASS tls=0"), std::string::npos) << events;
  EXPECT_EQ(events.find("USER tls=0"), std::string::npos) << events;
  EXPECT_NE(events.find("AUTH tls=0"), std::string::npos) << events;
  EXPECT_NE(events.find("PASS tls=1"), std::string::npos) << events;
  // The passive data connection is protected as well.
  EXPECT_NE(events.find("PROT tls=1"), std::string::npos) << events;
  ExpectPasswordNeverShown();
}

// The same kind of server, but without caFile, so its certificate has no known issuer. The login
// must stop there and not fall back to an unencrypted one, hence no PASS in the log at all.
TEST_F(FtpSendTest, AnUntrustedCertificateStopsTheLoginBeforeThePassword) {
  LocalFtpServer server(true);
  ASSERT_TRUE(server.Ready()) << server.Log();
  FtpForm form = Form(server);
  form.passive = true;
  EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
  EXPECT_EQ(OnlyBox().text, "InternetConnect(): SEC_INVALID_CERT");
  EXPECT_EQ(server.Events().find("PASS"), std::string::npos) << server.Events();
}

// The reverse of the offered case: the prefix demands TLS from a server that has none, so the send
// has to fail where a plain address would have gone on unencrypted.
TEST_F(FtpSendTest, FtpsRequiresTlsAndSendsNoPasswordWithoutIt) {
  LocalFtpServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    ui.ClearRecords();
    FtpForm form = Form(server);
    form.server = "ftps://" + server.Address();
    form.passive = passive;
    EXPECT_EQ(SendFtpFile(form, settings, ui, Options()), FtpSendOutcome::Failed);
    const std::string text = OnlyBox().text;
    // Only the start is compared, as the detail in the parentheses is not fixed by this test.
    EXPECT_EQ(text.rfind("InternetConnect(): Unknown error code (", 0), 0u) << text;
    // Kept with its prefix, so the next send requires TLS again.
    EXPECT_EQ(settings.FtpAddress, "ftps://" + server.Address());
  }
  // Checked after both modes, so neither may have sent the password.
  EXPECT_EQ(server.Events().find("PASS"), std::string::npos) << server.Events();
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/sent.igc"));
}

// Needs no server. Each test queues the answer of the file dialog before it calls
// ChooseFtpLocalFile, then looks at the returned field text, the request the dialog got and the
// settings. The filters are built here from the same formats, so expected positions are computed
// and not written as numbers.
class FtpChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings::Defaults();
    settings.FtpLocalFolder = "/flights/start";
  }
  // Stands for a confirmed dialog with one file. Positions count from 1, so firstFilter is true
  // for position 1 alone.
  FileDialogResult Chosen(std::string path, int position) {
    FileDialogResult r;
    r.path = std::move(path);
    r.filterIndex = position;
    r.firstFilter = position == 1;
    r.paths = {r.path};
    return r;
  }
  Settings settings;
  ScriptedUi ui;
  const FormatFilters filters = ImportFilters(ProgramFormats());
};

TEST_F(FtpChooserTest, TheImportFiltersWithTheStoredTypeAndFolder) {
  // Nine types in two variants each, with their own extension and with all files. The next test
  // halves this number to step from one variant to the other.
  ASSERT_EQ(filters.filters.size(), 18u);
  settings.FtpLocalFileExt = 8;
  // No value means the dialog was cancelled, for which the chooser returns an empty text.
  ui.QueueFile(std::nullopt);
  EXPECT_EQ(ChooseFtpLocalFile(ui, settings, ProgramFormats()), "");
  const FileDialogRequest asked = ui.LastFileRequest();
  EXPECT_EQ(asked.title, "Select track for FTP");
  EXPECT_EQ(asked.folder, "/flights/start");
  ASSERT_EQ(asked.filters.size(), filters.filters.size());
  for (std::size_t i = 0; i < asked.filters.size(); ++i) EXPECT_EQ(asked.filters[i].label, filters.filters[i].label);
  EXPECT_EQ(asked.filterIndex, filters.PositionOf(8, true));
  // A stored type outside 1 to 9 counts as 1.
  for (const int stored : {0, 10, -3}) {
    // The values are the nearest ones outside the range on both sides and a negative one.
    settings.FtpLocalFileExt = stored;
    ui.QueueFile(std::nullopt);
    ChooseFtpLocalFile(ui, settings, ProgramFormats());
    EXPECT_EQ(ui.LastFileRequest().filterIndex, filters.PositionOf(1, true)) << stored;
  }
}

TEST_F(FtpChooserTest, AChoiceStoresFolderAndTypeAndTypedEntriesAddTheirExtension) {
  const int gpx = filters.PositionOf(8, true);
  // With 18 filters this is 9, the distance from an entry to the all-files variant of the same
  // type.
  const int all = static_cast<int>(filters.filters.size()) / 2;
  const std::string gpxExtension = filters.FormatAt(gpx)->extension;
  struct Case {
    std::string path;
    int position;
    std::string field;
    int storedType;
  };
  // The extension is added only to a name that has none, so "flight.igc" stays as it is under the
  // GPX entry. Position 99 matches no entry: it stores type 1 and adds nothing.
  const std::vector<Case> cases = {
      {"/a/b/flight", gpx, "/a/b/flight" + gpxExtension, 8},
      {"/a/b/flight.igc", gpx, "/a/b/flight.igc", 8},
      // The all-files variant of the GPX entry stores type 8 and adds nothing.
      {"/a/c/flight", gpx + all, "/a/c/flight", 8},
      {"/a/d/flight", 99, "/a/d/flight", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.position));
    // None of the cases expects 3, so a type that was not stored would be noticed.
    settings.FtpLocalFileExt = 3;
    ui.QueueFile(Chosen(c.path, c.position));
    EXPECT_EQ(ChooseFtpLocalFile(ui, settings, ProgramFormats()), c.field);
    EXPECT_EQ(settings.FtpLocalFileExt, c.storedType);
    // The folder is the path up to its last slash, without the slash: "/a/b/flight" stores "/a/b".
    EXPECT_EQ(settings.FtpLocalFolder, c.path.substr(0, c.path.rfind('/')));
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

// The path is 266 characters long, 6 for "/long/" and 260 for the name. The GPX entry is chosen
// and the name has no extension, yet none is added, because the length is refused first.
TEST_F(FtpChooserTest, ATooLongNameGoesIntoTheFieldAsChosenAndStoresNothing) {
  const std::string name = "/long/" + std::string(260, 'n');
  settings.FtpLocalFileExt = 3;
  ui.QueueFile(Chosen(name, filters.PositionOf(8, true)));
  EXPECT_EQ(ChooseFtpLocalFile(ui, settings, ProgramFormats()), name);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes().front().text, "Too long file name");
  EXPECT_EQ(ui.Boxes().front().caption, "Error opening file");
  // The folder and type from before the call are still there, so the next dialog opens where the
  // last accepted choice left it.
  EXPECT_EQ(settings.FtpLocalFolder, "/flights/start");
  EXPECT_EQ(settings.FtpLocalFileExt, 3);
}

}  // namespace
}  // namespace kx
