#pragma once
// The error names the FTP messages show ("%s(): %s"): the names of the
// Internet client error codes the program has always reported, and the
// libcurl results that stand for them.
#include <string>
#include <string_view>

namespace kx {

// Internet client error codes the FTP client's failures are told by.
namespace ftp_code {
inline constexpr int kTimeout = 12002;
inline constexpr int kExtendedError = 12003;
inline constexpr int kInternalError = 12004;
inline constexpr int kNameNotResolved = 12007;
inline constexpr int kLoginFailure = 12015;
inline constexpr int kCannotConnect = 12029;
inline constexpr int kConnectionAborted = 12030;
inline constexpr int kConnectionReset = 12031;
inline constexpr int kNoPassiveMode = 12112;
inline constexpr int kSecurityChannelError = 12157;
inline constexpr int kSecInvalidCert = 12169;
}  // namespace ftp_code

inline constexpr const char* kUnknownErrorCode = "Unknown error code";

// The name of code: "TIMEOUT", "ERROR_FTP_DROPPED", "ERROR_HTTP_INVALID_HEADER",
// "EXTENDED_ERROR " followed by lastResponse for the extended error, and
// "Unknown error code" for a code without a name.
std::string FtpErrorName(int code, std::string_view lastResponse = {});

// What failed, as the messages name it: an error code where one fits
// (0 for none) and the client's own text, shown after "Unknown error code"
// when no code fits.
struct FtpFailure {
  int code = 0;
  std::string lastResponse;  // the server's last reply line, for the extended error
  std::string detail;        // the client library's text
};

// "Unknown error code (detail)" for a failure without a code, else the
// code's name.
std::string FtpFailureText(const FtpFailure& failure);

}  // namespace kx
