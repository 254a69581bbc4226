#pragma once
// kestrix-cli --ftp-send FILE --server HOST[:PORT] --user NAME --remote NAME
// [--passive]: the "&Send file" sequence without a window, for a station
// that hands its saved flights on by itself. The password comes from the
// environment (KESTRIX_FTP_PASSWORD) or one line of standard input, never
// from the command line, where every user of the machine could read it.
// The settings are read for nothing and changed in nothing: each run says
// all it needs, and the window's FTP fields stay as the person left them.
#include <cstdio>
#include <string>
#include <vector>

namespace kx {

inline constexpr const char* kFtpPasswordVariable = "KESTRIX_FTP_PASSWORD";

// args are the words after "--ftp-send". "File sent" goes to out; a
// failure as "Caption: text" to err. in gives the password when the
// environment does not (with the echo off on a terminal). 0 sent, 1 failed,
// 2 the arguments were refused.
int RunFtpSendCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

// The lines of --help.
std::string FtpSendHelpText();

}  // namespace kx
