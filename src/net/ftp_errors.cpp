/*
 * Turns a failure's numeric code into the name shown in messages. Codes 12001 to 12053 are looked
 * up by position in a dense table, and the scattered later ones by a linear search through pairs.
 * FtpFailureText builds on FtpErrorName and adds the client's own detail only when no name was
 * found. Both work on constant tables and keep no state between calls.
 */
#include "net/ftp_errors.h"

#include <array>
#include <utility>

namespace kx {

namespace {

// Codes 12001 to 12053, without their ERROR_INTERNET_ prefix; the two
// codes that have no name are empty.
constexpr std::array<const char*, 53> kInternetNames = {
    "OUT_OF_HANDLES",           "TIMEOUT",
    "EXTENDED_ERROR",           "INTERNAL_ERROR",
    "INVALID_URL",              "UNRECOGNIZED_SCHEME",
    "NAME_NOT_RESOLVED",        "PROTOCOL_NOT_FOUND",
    "INVALID_OPTION",           "BAD_OPTION_LENGTH",
    "OPTION_NOT_SETTABLE",      "SHUTDOWN",
    "INCORRECT_USER_NAME",      "INCORRECT_PASSWORD",
    "LOGIN_FAILURE",            "INVALID_OPERATION",
    "OPERATION_CANCELLED",      "INCORRECT_HANDLE_TYPE",
    "INCORRECT_HANDLE_STATE",   "NOT_PROXY_REQUEST",
    "REGISTRY_VALUE_NOT_FOUND", "BAD_REGISTRY_PARAMETER",
    "NO_DIRECT_ACCESS",         "NO_CONTEXT",
    "NO_CALLBACK",              "REQUEST_PENDING",
    "INCORRECT_FORMAT",         "ITEM_NOT_FOUND",
    "CANNOT_CONNECT",           "CONNECTION_ABORTED",
    "CONNECTION_RESET",         "FORCE_RETRY",
    "INVALID_PROXY_REQUEST",    "NEED_UI",
    "",                         "HANDLE_EXISTS",
    "SEC_CERT_DATE_INVALID",    "SEC_CERT_CN_INVALID",
    "HTTP_TO_HTTPS_ON_REDIR",   "HTTPS_TO_HTTP_ON_REDIR",
    "MIXED_SECURITY",           "CHG_POST_IS_NON_SECURE",
    "POST_IS_NON_SECURE",       "CLIENT_AUTH_CERT_NEEDED",
    "INVALID_CA",               "CLIENT_AUTH_NOT_SETUP",
    "ASYNC_THREAD_FAILED",      "REDIRECT_SCHEME_CHANGE",
    "DIALOG_PENDING",           "RETRY_DIALOG",
    "",                         "HTTPS_HTTP_SUBMIT_REDIR",
    "INSERT_CDROM",
};

// The later codes, with the names they are shown by.
constexpr std::pair<int, const char*> kLaterNames[] = {
    {12110, "ERROR_FTP_TRANSFER_IN_PROGRESS"},
    {12111, "ERROR_FTP_DROPPED"},
    {12112, "ERROR_FTP_NO_PASSIVE_MODE"},
    {12130, "ERROR_GOPHER_PROTOCOL_ERROR"},
    {12131, "ERROR_GOPHER_NOT_FILE"},
    {12132, "ERROR_GOPHER_DATA_ERROR"},
    {12133, "ERROR_GOPHER_END_OF_DATA"},
    {12134, "ERROR_GOPHER_INVALID_LOCATOR"},
    {12135, "ERROR_GOPHER_INCORRECT_LOCATOR_TYPE"},
    {12136, "ERROR_GOPHER_NOT_GOPHER_PLUS"},
    {12137, "ERROR_GOPHER_ATTRIBUTE_NOT_FOUND"},
    {12138, "ERROR_GOPHER_UNKNOWN_LOCATOR"},
    {12150, "ERROR_HTTP_HEADER_NOT_FOUND"},
    {12151, "ERROR_HTTP_DOWNLEVEL_SERVER"},
    {12152, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
    {12153, "ERROR_HTTP_INVALID_HEADER"},
    {12154, "ERROR_HTTP_INVALID_QUERY_REQUEST"},
    {12155, "ERROR_HTTP_HEADER_ALREADY_EXISTS"},
    {12156, "ERROR_HTTP_REDIRECT_FAILED"},
    {12157, "SECURITY_CHANNEL_ERROR"},
    {12158, "UNABLE_TO_CACHE_FILE"},
    {12159, "TCPIP_NOT_INSTALLED"},
    {12160, "ERROR_HTTP_NOT_REDIRECTED"},
    {12161, "ERROR_HTTP_COOKIE_NEEDS_CONFIRMATION"},
    {12162, "ERROR_HTTP_COOKIE_DECLINED"},
    {12163, "DISCONNECTED"},
    {12164, "SERVER_UNREACHABLE"},
    {12165, "PROXY_SERVER_UNREACHABLE"},
    {12166, "BAD_AUTO_PROXY_SCRIPT"},
    {12167, "UNABLE_TO_DOWNLOAD_SCRIPT"},
    {12168, "ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION"},
    {12169, "SEC_INVALID_CERT"},
    {12170, "SEC_CERT_REVOKED"},
    {12171, "FAILED_DUETOSECURITYCHECK"},
};

}  // namespace

std::string FtpErrorName(int code, std::string_view lastResponse) {
  // This must come before the table, whose entry for 12003 would give the name without the
  // server's reply. With an empty reply the result still ends in a space.
  if (code == ftp_code::kExtendedError) return "EXTENDED_ERROR " + std::string(lastResponse);
  if (code >= 12001 && code <= 12053) {
    // The position is the code less 12001, so 12007 reads entry 6, "NAME_NOT_RESOLVED". An entry
    // added or removed in the middle would shift the names of all codes after it.
    const char* name = kInternetNames[static_cast<std::size_t>(code - 12001)];
    // The empty entries are 12035 and 12051; they end here, without a search of the later names.
    return *name ? name : kUnknownErrorCode;
  }
  for (const auto& [c, name] : kLaterNames)
    if (c == code) return name;
  // Code 0, which stands for no fitting code, also arrives here.
  return kUnknownErrorCode;
}

std::string FtpFailureText(const FtpFailure& failure) {
  const std::string name = FtpErrorName(failure.code, failure.lastResponse);
  // The comparison is of text, since name is a std::string. A named code drops the detail: a
  // timeout shows just "TIMEOUT", while code 0 with the detail "Permission denied" gives "Unknown
  // error code (Permission denied)".
  if (name != kUnknownErrorCode || failure.detail.empty()) return name;
  return name + " (" + failure.detail + ")";
}

}  // namespace kx
