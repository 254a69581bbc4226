/*
 * Carries text messages between processes over a local packet socket, with code for both ends.
 * Connecting and listening turn a name into a path by the same rules, and each end compares the
 * peer's user id with the one it expects before it keeps the connection. A send packs identifier
 * and text into one packet under a mutex; a receive sizes its buffer from the waiting packet and
 * decodes it. A failed send closes the descriptor and sets it to -1, which later calls read as the
 * end of the channel.
 */
#include "access/notify_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kx {

namespace {

// How long a send may wait for a listener that does not read. Long enough
// for a busy controlling program, short enough that a hung one does not
// stall a download past its instrument's silence limits for long.
constexpr int kSendTimeoutSeconds = 5;

// Shifting makes the result independent of the host's byte order: 258 (0x0102) is written as 02 01
// 00 00.
void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Needs at least four bytes in the view. It goes from the last byte to the first, so 02 01 00 00
// gives 258; the cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over
// the higher bits.
std::uint32_t GetLe32(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  return v;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Makes (or accepts) a folder that only we can change: a directory, not a
// symlink, owned by our user and not writable by group or others.
bool EnsurePrivateFolder(const std::string& path, std::string* error) {
  // A folder that already exists is let through here and judged by the checks below. mkdir makes
  // only the last part of a path, so the parent must be there first.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, "cannot create " + path + ": " + ErrnoText(errno));
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symlink to a folder fails the directory test that comes
  // next.
  if (::lstat(path.c_str(), &st) != 0) {
    SetError(error, "cannot inspect " + path + ": " + ErrnoText(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetError(error, path + " is not a folder");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    SetError(error, path + " belongs to another user");
    return false;
  }
  // 022 covers the write bits of group and others: mode 0755 passes, 0775 is refused.
  if ((st.st_mode & 022) != 0) {
    SetError(error, path + " is writable by other users");
    return false;
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // The comparison is >= because one byte must stay for the terminating zero, which the memset has
  // already put there. With the 108 bytes of Linux, the longest path accepted is 107.
  if (path.size() >= sizeof(addr->sun_path)) {
    SetError(error, "socket path too long: " + path);
    return false;
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Waits for fd to become readable; false on time-out or error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    // A signal restarts the wait with the full timeoutMs, so frequent signals can stretch it. A
    // hang-up also counts as ready; the accept or recv that follows finds out what happened.
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

std::string EncodeNotifyPacket(std::uint32_t identifier, std::string_view text) {
  std::string out;
  out.reserve(8 + text.size());
  PutLe32(out, identifier);
  PutLe32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
  return out;
}

std::optional<NotifyMessage> DecodeNotifyPacket(std::string_view packet) {
  // Tested first so that the size - 8 below cannot wrap. Exactly 8 bytes with a length of 0 is a
  // valid message with empty text.
  if (packet.size() < 8) return std::nullopt;
  const std::uint32_t length = GetLe32(packet.substr(4, 4));
  if (length != packet.size() - 8) return std::nullopt;
  return NotifyMessage{GetLe32(packet.substr(0, 4)), std::string(packet.substr(8))};
}

std::string NotifyFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A variable that is set but empty is treated like an unset one.
  if (runtime && *runtime) return std::string(runtime) + "/kestrix/notify";
  return "/tmp/kestrix-" + std::to_string(::geteuid()) + "/notify";
}

std::string NotifySocketPath(std::string_view name, bool createFolders, std::string* error) {
  if (name.empty()) {
    SetError(error, "empty notify name");
    return {};
  }
  std::string path;
  if (name.find('/') != std::string_view::npos) {
    path = std::string(name);
  } else {
    const std::string folder = NotifyFolder();
    if (createFolders) {
      // Outer folder first, then the inner one: for /run/user/1000/kestrix/notify the parent is
      // /run/user/1000/kestrix. /run/user/1000 itself is neither made nor checked.
      const std::string parent = folder.substr(0, folder.rfind('/'));
      if (!EnsurePrivateFolder(parent, error) || !EnsurePrivateFolder(folder, error)) return {};
    }
    path = folder + "/" + std::string(name);
  }
  sockaddr_un addr;
  // Only the length test matters here; the address is thrown away, and callers fill their own from
  // the returned path.
  if (!FillAddress(path, &addr, error)) return {};
  return path;
}

// On Linux these are the ids in effect when the peer called connect or listen, so a later change
// of user does not show.
std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
    return std::nullopt;
  }
  return cred.uid;
}

std::unique_ptr<NotifyChannel> NotifyChannel::Connect(std::string_view name, std::string* error) {
  return Connect(name, ::geteuid(), error);
}

std::unique_ptr<NotifyChannel> NotifyChannel::Connect(std::string_view name, uid_t expectedUid,
                                                      std::string* error) {
  // The connecting side asks for the folders too, because that is what runs the ownership and mode
  // checks before a socket inside them is used.
  const std::string path = NotifySocketPath(name, true, error);
  if (path.empty()) return nullptr;
  sockaddr_un addr;
  if (!FillAddress(path, &addr, error)) return nullptr;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, "cannot create a socket: " + ErrnoText(errno));
    return nullptr;
  }
  // Bounds both a connect to a listener with a full backlog and each send.
  timeval tv{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    SetError(error, "cannot connect to " + path + ": " + ErrnoText(errno));
    ::close(fd);
    return nullptr;
  }
  // The peer is checked before a channel object exists, so no message can reach a listener with an
  // unexpected user id.
  const auto peer = PeerUid(fd);
  if (!peer) {
    SetError(error, "cannot learn who listens at " + path);
    ::close(fd);
    return nullptr;
  }
  if (*peer != expectedUid) {
    SetError(error, "the listener at " + path + " runs as user " + std::to_string(*peer) +
                        ", not as user " + std::to_string(expectedUid));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NotifyChannel>(new NotifyChannel(fd, path));
}

NotifyChannel::~NotifyChannel() {
  if (fd_ >= 0) ::close(fd_);
}

void NotifyChannel::SetIdentifier(std::uint32_t identifier) {
  std::lock_guard lock(mutex_);
  identifier_ = identifier;
}

bool NotifyChannel::Open() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

void NotifyChannel::Send(std::string_view text) {
  // Held through the whole send, which keeps packets in order; other callers of this object's
  // locking methods may therefore wait as long as the send does.
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  const std::string packet = EncodeNotifyPacket(identifier_, text);
  for (;;) {
    // MSG_NOSIGNAL makes a vanished listener an error return; otherwise SIGPIPE would by default
    // end the program.
    const ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(packet.size())) return;
    if (n < 0 && errno == EINTR) continue;
    // Gone, hung or refusing: a message lost in the middle would leave the
    // listener with a wrong picture, so nothing more is sent at all.
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

std::unique_ptr<NotifyListener> NotifyListener::Listen(std::string_view name, std::string* error) {
  const std::string path = NotifySocketPath(name, true, error);
  if (path.empty()) return nullptr;
  sockaddr_un addr;
  if (!FillAddress(path, &addr, error)) return nullptr;
  struct stat st {};
  // bind fails while the path exists, so a socket found there is removed first. Any other kind of
  // file is left alone and makes the bind fail.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, "cannot create a socket: " + ErrnoText(errno));
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
    SetError(error, "cannot listen at " + path + ": " + ErrnoText(errno));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NotifyListener>(new NotifyListener(fd, path));
}

NotifyListener::~NotifyListener() {
  if (connFd_ >= 0) ::close(connFd_);
  ::close(listenFd_);
  ::unlink(path_.c_str());
}

bool NotifyListener::Accept(int timeoutMs) {
  if (!WaitReadable(listenFd_, timeoutMs)) return false;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  const auto peer = PeerUid(fd);
  if (!peer || *peer != ::geteuid()) {
    ::close(fd);
    return false;
  }
  // The earlier connection is dropped only now, after the new peer has passed, so a refused peer
  // does not disturb it.
  if (connFd_ >= 0) ::close(connFd_);
  connFd_ = fd;
  return true;
}

std::optional<NotifyMessage> NotifyListener::Receive(int timeoutMs) {
  if (connFd_ < 0 || !WaitReadable(connFd_, timeoutMs)) return std::nullopt;
  // A peek with MSG_TRUNC tells the whole packet's size.
  const ssize_t size = ::recv(connFd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  // An encoded packet has at least its 8 header bytes, so a size of 0 can be taken as a closed
  // connection.
  if (size <= 0) return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  // This read removes the packet from the queue. The buffer must hold all of it, since a packet
  // socket discards whatever does not fit.
  const ssize_t n = ::recv(connFd_, buffer.data(), buffer.size(), 0);
  if (n != size) return std::nullopt;
  return DecodeNotifyPacket(std::string_view(buffer.data(), buffer.size()));
}

}  // namespace kx
