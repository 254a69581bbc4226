#include "core/files.h"


#include <fcntl.h>
#include <sys/mman.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kx {

namespace {

constexpr char kTemporaryPattern[] = "/.kestrix-XXXXXX";

// Writes data to a new temporary file beside path; returns its name or sets err.
std::string WriteTemporary(const std::string& path, std::string_view data, int* err) {
  std::string tmpl = FolderOfPath(path) + kTemporaryPattern;
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *err = errno;
    return {};
  }
  std::size_t done = 0;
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
  if (::fsync(fd) != 0 || ::fchmod(fd, 0644) != 0) {
    *err = errno;
    ::close(fd);
    ::unlink(name.data());
    return {};
  }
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
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  std::string out;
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

int WriteFileReplacing(const std::string& path, std::string_view data) {
  int err = 0;
  const std::string tmp = WriteTemporary(path, data, &err);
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
  const std::string tmp = WriteTemporary(path, data, &err);
  if (err) return err;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  err = errno;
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
  return ::stat(path.c_str(), &st) == 0;
}

int CheckFolderTakesNewFile(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  std::string tmpl = (dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir) + kTemporaryPattern;
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(name.data());
  return 0;
}

std::string SystemErrorText(int err) {
  char buf[256];
  // The GNU form returns its text, which need not be in buf.
  return strerror_r(err, buf, sizeof buf);
}

void AdviseHugePages(void* data, std::size_t size) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t end = (at + size) & ~(kHugePageSize - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace kx
