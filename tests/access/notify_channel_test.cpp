/*
 * Exercises the local notification channel over Unix sockets: how a packet is laid out, where the
 * socket lives and which folders and peers are refused, then messages between a real listener and
 * channel. A connected test goes through Listen, Connect and Accept before it sends and receives.
 * RuntimeDir gives a test its own folder, so the name "ctl" can be used again and again. Refusals
 * come back as an empty path or a null pointer with the reason in the error string, which the
 * tests search for its telling words.
 */
#include "access/notify_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace kx {
namespace {

// Points XDG_RUNTIME_DIR at a fresh private folder for one test.
class RuntimeDir {
 public:
  // mkdtemp overwrites the X's in place, so the template has to be a writable array. The old value
  // is copied before setenv, which may invalidate the pointer that getenv returned.
  RuntimeDir() {
    char tmpl[] = "/tmp/kx-notify-XXXXXX";
    path_ = mkdtemp(tmpl);
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old) old_ = old;
    hadOld_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  // hadOld_ tells a variable that was unset from one that was empty, and each is put back as it
  // was. The folder goes last, with any socket left in it.
  ~RuntimeDir() {
    if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(NotifyPacket, LittleEndianHeaderThenText) {
  const std::string p = EncodeNotifyPacket(0x01020304u, "ab");
  // The number goes out lowest byte first, 04 03 02 01, then the length 2 as four bytes, then the
  // text: 8 + 2 = 10. The explicit 10 keeps the zero bytes, and the literal is split because
  // "\x00ab" would be read as one hex escape.
  EXPECT_EQ(p, std::string("\x04\x03\x02\x01\x02\x00\x00\x00" "ab", 10));
  EXPECT_EQ(DecodeNotifyPacket(p), (NotifyMessage{0x01020304u, "ab"}));
  EXPECT_EQ(DecodeNotifyPacket(EncodeNotifyPacket(7, "")), (NotifyMessage{7, ""}));
  EXPECT_EQ(DecodeNotifyPacket(p.substr(0, 9)), std::nullopt);  // length says 2, 1 came
  // Three bytes can't hold the 8-byte header.
  EXPECT_EQ(DecodeNotifyPacket("\x01\x02\x03"), std::nullopt);
}

TEST(NotifySocketPath, DefaultPlacesAndPaths) {
  {
    RuntimeDir rt;
    std::string error;
    // With true, the missing folders are made, and the checks below want both levels closed to
    // group and others.
    EXPECT_EQ(NotifySocketPath("ctl", true, &error), rt.path() + "/kestrix/notify/ctl") << error;
    struct stat st {};
    ASSERT_EQ(stat((rt.path() + "/kestrix/notify").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((rt.path() + "/kestrix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A name holding "/" is the path itself.
    EXPECT_EQ(NotifySocketPath("/run/ctl.sock", true, &error), "/run/ctl.sock");
    EXPECT_EQ(NotifySocketPath("./ctl", false, &error), "./ctl");
  }
  {
    RuntimeDir rt;
    // The fallback goes by the effective user's number. RuntimeDir is still needed here, as its
    // destructor restores the variable.
    unsetenv("XDG_RUNTIME_DIR");
    std::string error;
    EXPECT_EQ(NotifySocketPath("ctl", false, &error),
              "/tmp/kestrix-" + std::to_string(geteuid()) + "/notify/ctl");
  }
  {
    std::string error;
    // 121 characters don't fit the socket address, whose path field has 108 bytes on Linux.
    EXPECT_EQ(NotifySocketPath("/" + std::string(120, 'x'), false, &error), "");
    EXPECT_NE(error.find("too long"), std::string::npos);
  }
}

TEST(NotifySocketPath, RefusesAFolderOthersCanChange) {
  RuntimeDir rt;
  const std::string kestrix = rt.path() + "/kestrix";
  ASSERT_EQ(mkdir(kestrix.c_str(), 0700), 0);
  // A separate chmod, because the umask would strip write bits from the mode given to mkdir.
  ASSERT_EQ(chmod(kestrix.c_str(), 0777), 0);
  std::string error;
  EXPECT_EQ(NotifySocketPath("ctl", true, &error), "");
  EXPECT_NE(error.find("writable by other users"), std::string::npos) << error;
  // Connecting goes through the same folder check, so it fails before any socket is tried.
  EXPECT_EQ(NotifyChannel::Connect("ctl", &error), nullptr);

  // A symlink in its place, even to a private folder, is refused too.
  ASSERT_EQ(rmdir(kestrix.c_str()), 0);
  const std::string elsewhere = rt.path() + "/elsewhere";
  // The target itself would pass, so only the link can be the reason for the refusal.
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), kestrix.c_str()), 0);
  EXPECT_EQ(NotifySocketPath("ctl", true, &error), "");
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(NotifyChannel, RoundTripThroughAListener) {
  RuntimeDir rt;
  std::string error;
  auto listener = NotifyListener::Listen("ctl", &error);
  ASSERT_NE(listener, nullptr) << error;
  auto channel = NotifyChannel::Connect("ctl", &error);
  ASSERT_NE(channel, nullptr) << error;
  EXPECT_EQ(channel->Path(), rt.path() + "/kestrix/notify/ctl");
  // Connect succeeds before this because the connection waits in the listener's queue until it is
  // accepted.
  ASSERT_TRUE(listener->Accept(2000));

  channel->SetIdentifier(7);
  channel->Send("Transfer started");
  channel->Send("Pilot J\xC3\xB6rg");  // UTF-8 as it is
  channel->Send("");
  // Applies from the next message on; the three sent before still arrive with 7. The largest
  // 32-bit value checks that no byte of it is lost or taken as a sign.
  channel->SetIdentifier(0xFFFFFFFFu);
  // Far longer than the others, yet it must arrive as one message.
  channel->Send(std::string(5000, 'x'));
  EXPECT_EQ(listener->Receive(2000), (NotifyMessage{7, "Transfer started"}));
  EXPECT_EQ(listener->Receive(2000), (NotifyMessage{7, "Pilot J\xC3\xB6rg"}));
  EXPECT_EQ(listener->Receive(2000), (NotifyMessage{7, ""}));
  EXPECT_EQ(listener->Receive(2000), (NotifyMessage{0xFFFFFFFFu, std::string(5000, 'x')}));
}

TEST(NotifyChannel, NoListenerIsAnErrorNotACrash) {
  RuntimeDir rt;
  std::string error;
  EXPECT_EQ(NotifyChannel::Connect("nobody", &error), nullptr);
  EXPECT_NE(error.find(rt.path() + "/kestrix/notify/nobody"), std::string::npos) << error;
}

TEST(NotifyChannel, MessagesKeepTheirOrderAcrossThreads) {
  RuntimeDir rt;
  std::string error;
  auto listener = NotifyListener::Listen("ctl", &error);
  ASSERT_NE(listener, nullptr) << error;
  auto channel = NotifyChannel::Connect("ctl", &error);
  ASSERT_NE(channel, nullptr) << error;
  ASSERT_TRUE(listener->Accept(2000));

  // Two job threads at once: each one's messages arrive whole and in order.
  constexpr int kEach = 300;
  auto sender = [&](char who) {
    for (int i = 0; i < kEach; ++i) channel->Send(std::string(1, who) + " " + std::to_string(i));
  };
  std::thread a(sender, 'A');
  std::thread b(sender, 'B');
  // The number expected next from each thread. The two streams may mix in any way, but "A 5" has
  // to come after "A 4".
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  for (int n = 0; n < 2 * kEach; ++n) {
    auto m = listener->Receive(5000);
    ASSERT_TRUE(m) << "after " << n << " messages";
    // The shortest message, such as "A 0", has three characters.
    ASSERT_GE(m->text.size(), 3u);
    const char who = m->text[0];
    ASSERT_TRUE(who == 'A' || who == 'B') << m->text;
    EXPECT_EQ(m->text, std::string(1, who) + " " + std::to_string(next[who]++));
  }
  a.join();
  b.join();

  // A message sent after another thread's send returned arrives after it.
  std::atomic<bool> firstSent{false};
  // firstSent is set only after Send has returned, and the second thread spins until then, so the
  // order of the two sends is certain and the arrivals must match it.
  std::thread first([&] {
    channel->Send("Transfer completed");
    firstSent = true;
  });
  std::thread second([&] {
    while (!firstSent) std::this_thread::yield();
    channel->Send("Bye");
  });
  first.join();
  second.join();
  EXPECT_EQ(listener->Receive(2000)->text, "Transfer completed");
  EXPECT_EQ(listener->Receive(2000)->text, "Bye");
}

TEST(NotifyChannel, ListenerGoneEndsTheChannelQuietly) {
  RuntimeDir rt;
  std::string error;
  auto listener = NotifyListener::Listen("ctl", &error);
  ASSERT_NE(listener, nullptr) << error;
  auto channel = NotifyChannel::Connect("ctl", &error);
  ASSERT_NE(channel, nullptr) << error;
  ASSERT_TRUE(listener->Accept(2000));
  listener.reset();
  // Writing to a closed peer can raise SIGPIPE, which by default would end the test program; the
  // channel has to take the failure quietly and report itself closed.
  channel->Send("Progress 1/?");
  channel->Send("Progress 2/?");
  EXPECT_FALSE(channel->Open());
}

TEST(NotifyChannel, RefusesAListenerOfAnotherUser) {
  RuntimeDir rt;
  std::string error;
  auto listener = NotifyListener::Listen("ctl", &error);
  ASSERT_NE(listener, nullptr) << error;
  // The listener is ours; a channel expecting another user must refuse it.
  EXPECT_EQ(NotifyChannel::Connect("ctl", geteuid() + 1, &error), nullptr);
  EXPECT_NE(error.find("runs as user " + std::to_string(geteuid())), std::string::npos) << error;
  EXPECT_NE(NotifyChannel::Connect("ctl", geteuid(), &error), nullptr) << error;
}

TEST(NotifyChannel, RefusesARealForeignListener) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  char tmpl[] = "/tmp/kx-foreign-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // mkdtemp makes the folder for its owner only, and the child needs to create its socket there
  // after giving up root.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string path = dir + "/ctl";
  // The child reports on ready that it listens; the parent tells it on done that it may leave.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The group is dropped before the user, since without root the group could no longer be changed.
  // Each failing step has its own exit code, 3 to 5.
  if (child == 0) {
    // Only plain system calls between fork and _exit.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) _exit(4);
    char c = 'r';
    // Sent only after listen, so the parent's Connect is sure to find a listener.
    if (write(ready[1], &c, 1) != 1) _exit(5);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read below
  // return 0 instead of hanging.
  close(ready[1]);
  close(done[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the foreign listener did not start";
  std::string error;
  // The path holds a "/", so it is used as it stands and the peer's user is what gets it refused.
  EXPECT_EQ(NotifyChannel::Connect(path, &error), nullptr);
  EXPECT_NE(error.find("runs as user 65534"), std::string::npos) << error;
  c = 'd';
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // Collects the child; status 0 confirms that it got through each step and was still waiting when
  // told to go.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(done[1]);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kx
