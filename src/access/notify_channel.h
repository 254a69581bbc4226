#pragma once
// The channel to a controlling program: a local SOCK_SEQPACKET socket the
// controlling program listens on. Each message is one packet:
//   uint32 identifier (little-endian), uint32 text length (little-endian),
//   then the UTF-8 text (no terminating zero).
// A name without "/" lives in $XDG_RUNTIME_DIR/kestrix/notify/, or in
// /tmp/kestrix-<uid>/notify/ when that variable is unset; a name holding "/"
// is the socket's path. Only a listener of our own user id is accepted, so a
// folder someone else prepared cannot catch pilots' flights. docs/notify.md
// describes the protocol for the authors of controlling programs.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "access/notify_sink.h"

namespace kx {

// A notify sink whose packets carry an identifier that is only settled once
// the whole command line is read (SESSION may follow NOTIFY).
class IdentifiedNotifySink : public NotifySink {
 public:
  virtual void SetIdentifier(std::uint32_t identifier) = 0;
};

struct NotifyMessage {
  std::uint32_t identifier = 0;
  std::string text;
  friend bool operator==(const NotifyMessage&, const NotifyMessage&) = default;
};

std::string EncodeNotifyPacket(std::uint32_t identifier, std::string_view text);
// Nothing when the packet is shorter than its header or its length field
// disagrees with the bytes that came.
std::optional<NotifyMessage> DecodeNotifyPacket(std::string_view packet);

// The folder for names without "/" (not created).
std::string NotifyFolder();
// The socket path for a name; with createFolders the folders of the default
// place are made (mode 0700). Empty, with the reason in *error, when the
// path is unusable: a folder that is not ours, open to others, or a symlink,
// or a path too long for a local socket.
std::string NotifySocketPath(std::string_view name, bool createFolders, std::string* error);

class NotifyChannel final : public IdentifiedNotifySink {
 public:
  // Connects to the listener at the name's path. Nothing, with the reason in
  // *error, when no listener answers or it runs as another user than
  // expectedUid (our own effective user id unless a caller says otherwise).
  static std::unique_ptr<NotifyChannel> Connect(std::string_view name, std::string* error);
  static std::unique_ptr<NotifyChannel> Connect(std::string_view name, uid_t expectedUid,
                                                std::string* error);
  ~NotifyChannel() override;
  NotifyChannel(const NotifyChannel&) = delete;
  NotifyChannel& operator=(const NotifyChannel&) = delete;

  void SetIdentifier(std::uint32_t identifier) override;
  // One packet per call, in call order across threads. A listener that went
  // away or stopped reading for several seconds ends the channel: later
  // sends do nothing, so a job is never held up by its observer.
  void Send(std::string_view text) override;
  bool Open() const;
  const std::string& Path() const { return path_; }

 private:
  NotifyChannel(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  mutable std::mutex mutex_;
  int fd_;
  std::uint32_t identifier_ = 0;
  std::string path_;
};

// The controlling program's side, for tests and tools written in C++.
class NotifyListener {
 public:
  // Binds and listens at the name's path (a stale socket there is replaced).
  static std::unique_ptr<NotifyListener> Listen(std::string_view name, std::string* error);
  ~NotifyListener();
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  // Waits up to timeoutMs for a connection and accepts it when its peer is
  // of our user id. False on time-out or a refused peer.
  bool Accept(int timeoutMs);
  // The next message of the accepted connection; nothing on time-out or
  // when the sender closed the connection.
  std::optional<NotifyMessage> Receive(int timeoutMs);
  const std::string& Path() const { return path_; }

 private:
  NotifyListener(int fd, std::string path) : listenFd_(fd), path_(std::move(path)) {}
  int listenFd_;
  int connFd_ = -1;
  std::string path_;
};

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> PeerUid(int fd);

}  // namespace kx
