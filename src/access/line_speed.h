#pragma once
// Any speed on a terminal, standard or not (instruments use 128000 baud).
// The kernel interface for that clashes with <termios.h>, so it lives in
// its own file behind these two calls.
namespace kx {

// Sets input and output speed of the open terminal fd. 0 or an errno.
int SetLineSpeed(int fd, int baud);
// The output speed of the terminal fd, or -1 (errno set). On a
// pseudo-terminal's master this reads the other side's speed.
int GetLineSpeed(int fd);

}  // namespace kx
