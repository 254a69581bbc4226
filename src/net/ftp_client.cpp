#include "net/ftp_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kx {

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A port from 1 to 65535, or 0.
int PortOf(std::string_view digits) {
  if (!AllDigits(digits) || digits.size() > 5) return 0;
  int port = 0;
  for (char c : digits) port = port * 10 + (c - '0');
  return port >= 1 && port <= 65535 ? port : 0;
}

// The URL form of a host: an IPv6 address goes in brackets.
std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string ServerUrl(const FtpServer& server) {
  return "ftp://" + UrlHost(server.host) + ":" + std::to_string(server.port) + "/";
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The failure's code where one fits. Login refusals are the login failure;
// a command the server refused with a reply of its own (the file's folder
// or the file itself not allowed, a greeting that turns the client away)
// is the extended error with that reply.
int CodeOf(CURLcode result, bool haveReply) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ftp_code::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return ftp_code::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return ftp_code::kTimeout;
    case CURLE_LOGIN_DENIED:
      return ftp_code::kLoginFailure;
    case CURLE_FTP_WEIRD_PASV_REPLY:
      return ftp_code::kNoPassiveMode;
    case CURLE_SSL_CONNECT_ERROR:
      return ftp_code::kSecurityChannelError;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ftp_code::kSecInvalidCert;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_QUOTE_ERROR:
      return haveReply ? ftp_code::kExtendedError : 0;
    default:
      return 0;
  }
}

}  // namespace

FtpServer ParseFtpServer(std::string_view text) {
  FtpServer server;
  constexpr std::string_view kHttp = "http://";
  constexpr std::string_view kFtps = "ftps://";
  if (text.substr(0, kHttp.size()) == kHttp) {
    text.remove_prefix(kHttp.size());
  } else if (text.substr(0, kFtps.size()) == kFtps) {
    text.remove_prefix(kFtps.size());
    server.requireTls = true;
  }
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = text.substr(close + 1);
      const int port = rest.size() > 1 && rest.front() == ':' ? PortOf(rest.substr(1)) : 0;
      if (rest.empty() || port != 0) {
        server.host = std::string(text.substr(1, close - 1));
        if (port != 0) server.port = port;
        return server;
      }
    }
  }
  const auto colon = text.rfind(':');
  // One colon only: more are an IPv6 address without a port.
  if (colon != std::string_view::npos && text.find(':') == colon) {
    if (const int port = PortOf(text.substr(colon + 1)); port != 0) {
      server.host = std::string(text.substr(0, colon));
      server.port = port;
      return server;
    }
  }
  server.host = std::string(text);
  return server;
}

std::string FtpAddressSetting(std::string_view text) {
  constexpr std::string_view kHttp = "http://";
  if (text.substr(0, kHttp.size()) == kHttp) text.remove_prefix(kHttp.size());
  return std::string(text);
}

FtpFailure CheckFtpConnection(const std::string& host, int port, int timeoutSeconds) {
  FtpFailure failure;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    failure.code = ftp_code::kNameNotResolved;
    return failure;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n == 1) {
          int error = 0;
          socklen_t len = sizeof error;
          connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        break;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (!connected) failure.code = ftp_code::kCannotConnect;
  return failure;
}

struct FtpClient::Impl {
  CURL* curl = nullptr;
  std::string lastReply;
  std::FILE* file = nullptr;
  CURLcode lastResult = CURLE_OK;
  int readErrno = 0;  // the local file's read error that stopped a put
  long tlsLevel = CURLUSESSL_TRY;
  bool tlsOptional = true;  // the control-only level stands for a try

  // The login goes encrypted wherever the server offers it, and only so
  // when the field asked for "ftps://"; the file too, except where the
  // library cannot protect an active data connection (7.88 never starts
  // TLS on one; 8.1 does): there only the control connection is protected,
  // with a plain retry for a server that offers no TLS.
  void ChooseTls(const FtpPutRequest& request) {
    const bool activeDataTls = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080100;
    tlsOptional = !request.server.requireTls;
    if (request.passive || activeDataTls) {
      tlsLevel = request.server.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY;
    } else {
      tlsLevel = CURLUSESSL_CONTROL;
    }
  }

  ~Impl() {
    if (file) std::fclose(file);
    if (curl) curl_easy_cleanup(curl);
  }

  // The server's replies come through the header callback; the last line
  // is the text of the extended error.
  static size_t OnReply(char* data, size_t size, size_t count, void* self) {
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<Impl*>(self)->lastReply = std::move(line);
    return n;
  }

  static size_t OnRead(char* buffer, size_t size, size_t count, void* self) {
    Impl* impl = static_cast<Impl*>(self);
    errno = 0;
    const size_t n = std::fread(buffer, 1, size * count, impl->file);
    if (n == 0 && std::ferror(impl->file)) {
      impl->readErrno = errno != 0 ? errno : EIO;
      return CURL_READFUNC_ABORT;
    }
    return n;
  }

  // Everything but the URL and what the step does.
  void Configure(const FtpPutRequest& request) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrix");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
    // Active mode: the server connects back to the address of the control
    // connection.
    curl_easy_setopt(curl, CURLOPT_FTPPORT, request.passive ? nullptr : "-");
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, tlsLevel);
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    const long timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 60;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  }

  FtpFailure Perform() {
    lastReply.clear();
    const CURLcode result = curl_easy_perform(curl);
    lastResult = result;
    FtpFailure failure;
    if (result == CURLE_OK) return failure;
    failure.code = CodeOf(result, !lastReply.empty());
    failure.lastResponse = lastReply;
    // The library's text for the result itself: its error buffer keeps the
    // first complaint of a transfer, which need not be what ended it.
    if (result == CURLE_ABORTED_BY_CALLBACK && readErrno != 0) {
      failure.detail = std::strerror(readErrno);
    } else if (const char* text = curl_easy_strerror(result); text && *text) {
      failure.detail = text;
    } else {
      failure.detail = "error " + std::to_string(result);
    }
    return failure;
  }
};

FtpClient::FtpClient() : impl_(std::make_unique<Impl>()) {}
FtpClient::~FtpClient() = default;

FtpFailure FtpClient::Open() {
  GlobalInit();
  impl_->curl = curl_easy_init();
  FtpFailure failure;
  if (!impl_->curl) {
    failure.code = ftp_code::kInternalError;
    failure.detail = "the FTP client could not start";
  }
  return failure;
}

FtpFailure FtpClient::Connect(const FtpPutRequest& request) {
  if (!impl_->curl) return {ftp_code::kInternalError, "", ""};
  impl_->ChooseTls(request);
  impl_->Configure(request);
  // The login folder alone, without a transfer: the connection stays open
  // for the put.
  const std::string url = ServerUrl(request.server);
  curl_easy_setopt(impl_->curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L);
  FtpFailure failure = impl_->Perform();
  if (impl_->lastResult == CURLE_USE_SSL_FAILED && impl_->tlsLevel == CURLUSESSL_CONTROL && impl_->tlsOptional) {
    // The server offers no TLS: as the try would, go on without it.
    impl_->tlsLevel = CURLUSESSL_NONE;
    curl_easy_setopt(impl_->curl, CURLOPT_USE_SSL, impl_->tlsLevel);
    curl_easy_setopt(impl_->curl, CURLOPT_FRESH_CONNECT, 1L);
    failure = impl_->Perform();
    curl_easy_setopt(impl_->curl, CURLOPT_FRESH_CONNECT, 0L);
  }
  return failure;
}

FtpFailure FtpClient::Put(const FtpPutRequest& request) {
  if (!impl_->curl) return {ftp_code::kInternalError, "", ""};
  FtpFailure failure;
  // A file that cannot be read is found out before the server makes the
  // remote one.
  impl_->file = std::fopen(request.localPath.c_str(), "rb");
  if (!impl_->file) {
    failure.detail = std::strerror(errno);
    return failure;
  }
  struct stat st {};
  const int statError = ::fstat(::fileno(impl_->file), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (statError != 0) {
    std::fclose(impl_->file);
    impl_->file = nullptr;
    failure.detail = std::strerror(statError);
    return failure;
  }
  impl_->readErrno = 0;
  std::string url = ServerUrl(request.server);
  std::string_view remote = request.remoteName;
  if (!remote.empty() && remote.front() == '/') {
    url += "%2F";
    remote.remove_prefix(1);
  }
  // Each part of the remote path as it is named, whatever its characters.
  for (std::size_t start = 0;;) {
    const std::size_t slash = remote.find('/', start);
    const std::string_view part = remote.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (char* escaped = curl_easy_escape(impl_->curl, part.data(), static_cast<int>(part.size()))) {
      url += escaped;
      curl_free(escaped);
    }
    if (slash == std::string_view::npos) break;
    url += '/';
    start = slash + 1;
  }
  curl_easy_setopt(impl_->curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(impl_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(impl_->curl, CURLOPT_READFUNCTION, &Impl::OnRead);
  curl_easy_setopt(impl_->curl, CURLOPT_READDATA, impl_.get());
  failure = impl_->Perform();
  std::fclose(impl_->file);
  impl_->file = nullptr;
  return failure;
}

}  // namespace kx
