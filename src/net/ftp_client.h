#pragma once
// The FTP client of "Send track with FTP" on libcurl: the server field read
// as host and port, the connection check, and one put in the three steps
// the messages name (open the session, log in, put the file). The password
// goes to the library only: nothing here stores, logs or shows it.
#include <memory>
#include <string>
#include <string_view>

#include "net/ftp_errors.h"

namespace kx {

inline constexpr int kFtpDefaultPort = 21;

// What the server field names once "http://" is gone: the host, the port
// of "host:port" (21 without one) and whether "ftps://" asked for TLS.
struct FtpServer {
  std::string host;
  int port = kFtpDefaultPort;
  bool requireTls = false;
};
// text as typed (trimmed). A "host:port" whose port is not a number from 1
// to 65535 keeps the whole text as the host; "[v6 address]:port" is the
// form for an IPv6 address with a port.
FtpServer ParseFtpServer(std::string_view text);
// What the FtpAddress setting keeps of a server text: the text without a
// leading "http://" (a port and "ftps://" stay).
std::string FtpAddressSetting(std::string_view text);

// The host resolves and a connection to the port is accepted within
// timeoutSeconds: code 0; else NAME_NOT_RESOLVED or CANNOT_CONNECT.
FtpFailure CheckFtpConnection(const std::string& host, int port, int timeoutSeconds);

struct FtpPutRequest {
  FtpServer server;
  std::string user;
  std::string password;
  bool passive = false;
  std::string localPath;
  std::string remoteName;  // relative to the login folder; a leading "/" is from the root
  // Certificates to trust in place of the system's (a test's own
  // authority); empty: the system's. Checks are never turned off.
  std::string caFile{};
  // How long a connection, a reply or a stalled transfer may take.
  int timeoutSeconds = 60;
};

// One FTP session, its steps in the order the messages name them. Each
// step answers code 0 when it went well. Closing the object closes the
// connection and the session.
class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Starts the client library's session.
  FtpFailure Open();
  // Connects and logs in: binary transfers, passive or active mode, TLS
  // tried (required for "ftps://"), certificates checked.
  FtpFailure Connect(const FtpPutRequest& request);
  // Sends the local file whole to the remote name.
  FtpFailure Put(const FtpPutRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
