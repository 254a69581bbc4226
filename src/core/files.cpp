/*
 * Reads whole files and writes them by way of a temporary in the target folder. Both writers go
 * through WriteTemporary, which sweeps out leftovers, then writes, syncs, sets the mode and
 * closes; after that the file is moved to its final name. The temporary's name carries boot id,
 * pid namespace and pid, which ParseTemporaryName takes apart and OwnerIsGone compares with this
 * process's own, so template and parser must change together. Failures travel as errno values,
 * saved before a cleanup call can overwrite them.
 */
#include "core/files.h"


#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kx {

namespace {

constexpr std::string_view kTemporaryPrefix = ".kestrix-";
constexpr std::string_view kTemporarySuffix = ".kestrix-tmp";
constexpr int kUniqueLength = 6;  // mkstemps' XXXXXX
constexpr std::int64_t kForeignTemporaryAgeSeconds = 24 * 60 * 60;

// Which kernel and which pid namespace a pid belongs to. A pid alone would
// not do: a station on another machine sharing the folder, or in another
// container on this one, has pids of its own that mean nothing here.
struct OwnerSpace {
  std::string boot;   // the first characters of the kernel's boot id
  std::string pidNs;  // the pid namespace's inode
  // When false, OwnerIsGone reports no owner as gone and only age makes a temporary stale.
  bool known = false;
};

std::string FirstLine(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return {};
  std::string text(buf, static_cast<std::size_t>(n));
  return text.substr(0, text.find('\n'));
}

OwnerSpace ReadOwnerSpace() {
  OwnerSpace space;
  // Keeping hex digits alone means no '-' enters a part that ParseTemporaryName later splits at
  // dashes.
  for (char c : FirstLine("/proc/sys/kernel/random/boot_id")) {
    if (std::isxdigit(static_cast<unsigned char>(c))) space.boot += c;
    if (space.boot.size() == 8) break;
  }
  char link[64];
  // readlink adds no terminator, so n bounds the text. From "pid:[4026531836]" the digits
  // 4026531836 are kept.
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  if (n > 0) {
    for (char c : std::string_view(link, static_cast<std::size_t>(n)))
      if (c >= '0' && c <= '9') space.pidNs += c;
  }
  space.known = space.boot.size() == 8 && !space.pidNs.empty();
  if (!space.known) {
    space.boot = "0";
    space.pidNs = "0";
  }
  return space;
}

const OwnerSpace& ThisOwnerSpace() {
  // Read from /proc once, even when threads arrive together. The pid is not kept here, since a
  // forked child has another.
  static const OwnerSpace space = ReadOwnerSpace();
  return space;
}

// ".kestrix-<boot>-<pidns>-<pid>-XXXXXX.kestrix-tmp" in folder: hidden,
// with an extension no reader or folder scan takes for a result, and naming
// its owner so that a later run can tell whether the owner is gone.
std::string TemporaryTemplate(const std::string& folder) {
  const OwnerSpace& space = ThisOwnerSpace();
  std::string t = folder;
  // back() needs a non-empty string; an empty folder means the current one.
  if (t.empty()) t = ".";
  if (t.back() != '/') t += '/';
  t += kTemporaryPrefix;
  t += space.boot + "-" + space.pidNs + "-" + std::to_string(::getpid()) + "-";
  t.append(kUniqueLength, 'X');
  t += kTemporarySuffix;
  return t;
}

int MakeTemporary(const std::string& folder, std::vector<char>& name) {
  const std::string tmpl = TemporaryTemplate(folder);
  // mkostemps overwrites the X's in place, so it needs a writable, terminated buffer; name then
  // holds the path created, which the caller must rename or unlink.
  name.assign(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  return mkostemps(name.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
}

struct TemporaryOwner {
  std::string boot;
  std::string pidNs;
  long pid = 0;
};

std::optional<TemporaryOwner> ParseTemporaryName(std::string_view name) {
  // Must come first: for a name shorter than the suffix the subtraction below would wrap and
  // substr would throw.
  if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size()) return std::nullopt;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return std::nullopt;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return std::nullopt;
  std::string_view rest = name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() -
                                                                   kTemporarySuffix.size());
  std::string_view parts[4];
  // Splits at the first three dashes: "1a2b3c4d-4026531836-812-Ab3xYz" gives boot 1a2b3c4d,
  // namespace 4026531836, pid 812 and the six unique characters.
  for (int i = 0; i < 3; ++i) {
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
  }
  parts[3] = rest;
  if (parts[3].size() != kUniqueLength) return std::nullopt;
  TemporaryOwner owner;
  owner.boot = std::string(parts[0]);
  owner.pidNs = std::string(parts[1]);
  // Nine digits, at most 999999999, fit both the sum and the later cast to pid_t.
  if (parts[2].empty() || parts[2].size() > 9) return std::nullopt;
  for (char c : parts[2]) {
    if (c < '0' || c > '9') return std::nullopt;
    owner.pid = owner.pid * 10 + (c - '0');
  }
  return owner;
}

bool OwnerIsGone(const TemporaryOwner& owner) {
  const OwnerSpace& space = ThisOwnerSpace();
  if (!space.known || owner.boot != space.boot || owner.pidNs != space.pidNs) return false;
  // kill() takes zero and negative numbers as process groups, not as one process.
  if (owner.pid <= 0) return false;
  // Signal 0 delivers nothing and only tests. EPERM means the process exists under another user,
  // so ESRCH alone counts as gone. A reused pid looks alive until the age limit applies.
  return ::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH;
}

// Writes data to a new temporary file beside path; returns its name or sets err.
std::string WriteTemporary(const std::string& path, std::string_view data, unsigned mode, int* err) {
  // Same folder as the target, because rename cannot cross file systems.
  const std::string folder = FolderOfPath(path);
  RemoveStaleTemporaries(folder);
  std::vector<char> name;
  const int fd = MakeTemporary(folder, name);
  if (fd < 0) {
    *err = errno;
    return {};
  }
  std::size_t done = 0;
  // A write may take only part of the data; done carries the position forward, and an interrupted
  // call is repeated.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      ::close(fd);
      ::unlink(name.data());
      return {};
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents. fchmod sets the exact bits, untouched by the umask.
  if (::fsync(fd) != 0 || ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    *err = errno;
    ::close(fd);
    ::unlink(name.data());
    return {};
  }
  // close can still report a failed write, so the file is not handed on before it succeeds.
  if (::close(fd) != 0) {
    *err = errno;
    ::unlink(name.data());
    return {};
  }
  *err = 0;
  return std::string(name.data());
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  // "a/b.igc" gives "a", "/b.igc" gives "/", and "b.igc" gives ".".
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Linux lets a folder be opened for reading, so it is turned away here. errno is set after
  // close, which may change it.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  std::string out;
  // Only a hint: the size may be 0 for files under /proc or change meanwhile, so the loop reads
  // until read returns 0.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      errno = e;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

int WriteFileReplacing(const std::string& path, std::string_view data, unsigned mode) {
  int err = 0;
  const std::string tmp = WriteTemporary(path, data, mode, &err);
  if (err) return err;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return err;
  }
  return 0;
}

int WriteFileNew(const std::string& path, std::string_view data) {
  int err = 0;
  const std::string tmp = WriteTemporary(path, data, 0644, &err);
  if (err) return err;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  err = errno;
  // The file system or the kernel lacks the flag. Other errors, EEXIST among them, are final.
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the no-replace rename: link() also refuses an
    // existing name, atomically.
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return 0;
    }
    err = errno;
  }
  ::unlink(tmp.c_str());
  return err;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Follows symbolic links, so a dangling one counts as absent, as does a path that stat may not
  // reach; a folder counts as existing.
  return ::stat(path.c_str(), &st) == 0;
}

int CheckFolderTakesNewFile(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  std::vector<char> name;
  const int fd = MakeTemporary(dir, name);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(name.data());
  return 0;
}

bool IsTemporaryFileName(std::string_view name) { return ParseTemporaryName(name).has_value(); }

int RemoveStaleTemporaries(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  // Owned by d and closed with it, so it needs no close of its own.
  const int dfd = ::dirfd(d);
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const auto owner = ParseTemporaryName(e->d_name);
    if (!owner) continue;
    struct stat st {};
    // Links and folders that happen to bear such a name are passed over.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A foreign owner cannot be asked; a day without a change outlasts any write.
    const bool stale = OwnerIsGone(*owner) || now - static_cast<std::int64_t>(st.st_mtime) > kForeignTemporaryAgeSeconds;
    // A file that another process removed first makes unlinkat fail and is not counted.
    if (stale && ::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::string SystemErrorText(int err) {
  char buf[256];
  // The GNU form returns its text, which need not be in buf.
  return strerror_r(err, buf, sizeof buf);
}

void AdviseHugePages(void* data, std::size_t size) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down to 2 MiB: 0x500000 bytes at 0x300000 give 0x400000 to
  // 0x800000, two pages. A small buffer can put end below begin, where the unsigned difference
  // would wrap, hence the test.
  const std::uintptr_t begin = (at + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t end = (at + size) & ~(kHugePageSize - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace kx
