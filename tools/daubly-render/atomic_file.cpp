#include "tools/daubly-render/atomic_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/daubly-render/interrupt.h"

namespace daubly_render {
namespace {

namespace fs = std::filesystem;

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::string Reason(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Makes the rename itself durable; a failure here loses nothing already
// visible, so it is not reported.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string DirectoryOf(const std::string& path) {
  const std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A socket's file is not opened but connected to.
int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  fs::path current(path);
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current.string();
}

OutputKind ClassifyOutput(const std::string& target, std::string* error) {
  if (target == kStandardStream) return OutputKind::stream;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return OutputKind::directory;
    return S_ISREG(st.st_mode) ? OutputKind::replaced : OutputKind::stream;
  }
  // Missing, or a link to something missing: the file is made.
  if (errno == ENOENT) return OutputKind::replaced;
  if (error) *error = Reason("cannot look at", target);
  return OutputKind::unreachable;
}

int AnonymousFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = dir + "/daubly-render.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& target, std::string* error, bool needsSeek) {
  Discard();
  target_ = target;
  isStream_ = false;
  switch (ClassifyOutput(target, error)) {
    case OutputKind::replaced: return OpenReplaced(error);
    case OutputKind::stream: return OpenStream(needsSeek, error);
    case OutputKind::directory:
      *error = "is a directory";
      return false;
    case OutputKind::unreachable: return false;
  }
  return false;
}

bool AtomicFile::OpenReplaced(std::string* error) {
  replaced_ = ResolveLinks(target_);
  const fs::path path(replaced_);
  const std::string dir = DirectoryOf(replaced_);
  temp_ = dir + "/." + path.filename().string() + ".XXXXXX";

  // A file that exists is replaced only where it could be written in place,
  // and its successor keeps its owner and permissions: a private file stays
  // private, a read-only one is not replaced.
  struct stat existing;
  const bool exists = ::stat(replaced_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (exists && ::faccessat(AT_FDCWD, replaced_.c_str(), W_OK, AT_EACCESS) != 0) {
    *error = Reason("cannot write", replaced_);
    temp_.clear();
    return false;
  }

  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back('\0');
  // Made and put on record as one step: a signal that came between them
  // would leave the file behind.
  const int fd = MakePendingTempFile(name.data(), O_CLOEXEC, &pendingSlot_);
  if (fd < 0) {
    *error = Reason("cannot create a file in", dir);
    temp_.clear();
    return false;
  }
  temp_ = name.data();

  if (exists) {
    // Only root may give the file away; others keep it as theirs.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    }
    ::fchmod(fd, existing.st_mode & 0777);
  } else {
    // mkstemp makes the file private; a new file gets the usual 0666 & ~umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }

  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    *error = Reason("cannot write", temp_);
    ::close(fd);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::OpenStream(bool needsSeek, std::string* error) {
  isStream_ = true;
  int fd;
  if (target_ == kStandardStream) {
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);  // closing it leaves fd 1 open
    // Standard output that the caller closed is held without access (main.cpp).
    if (fd >= 0 && (::fcntl(fd, F_GETFL) & O_PATH) != 0) {
      ::close(fd);
      fd = -1;
      errno = EBADF;
    }
  } else {
    struct stat st;
    fd = ::stat(target_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)
             ? ConnectSocket(target_)
             : ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = Reason("cannot write", target_ == kStandardStream ? "standard output" : target_);
    return false;
  }
  if (needsSeek) {
    streamFd_ = fd;
    fd = AnonymousFile();
    if (fd < 0) {
      *error = Reason("cannot make a temporary file for", target_);
      return false;
    }
  }
  stream_ = ::fdopen(fd, needsSeek ? "w+b" : "wb");
  if (!stream_) {
    *error = Reason("cannot write", target_);
    ::close(fd);
    return false;
  }
  return true;
}

int AtomicFile::Descriptor() const { return stream_ ? ::fileno(stream_) : -1; }

bool AtomicFile::Commit(std::string* error) {
  if (!stream_) {
    *error = "no output file is open";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (ok && isStream_ && streamFd_ >= 0) {
    // Pour the spooled file out in order.
    const int fd = ::fileno(stream_);
    std::vector<char> buffer(1 << 16);
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      at += n;
      if (!WriteAll(streamFd_, buffer.data(), size_t(n))) {
        ok = false;
        break;
      }
    }
  }
  if (ok && !isStream_ && ::fsync(::fileno(stream_)) != 0) ok = false;
  if (!ok) *error = Reason("cannot write", target_);
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (ok && !closed) {
    *error = Reason("cannot write", target_);
    ok = false;
  }
  if (isStream_) {
    Discard();
    return ok;
  }
  if (ok && ::rename(temp_.c_str(), replaced_.c_str()) != 0) {
    *error = Reason("cannot rename into", replaced_);
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  ClearPendingTempFile(pendingSlot_);
  pendingSlot_ = -1;
  temp_.clear();
  SyncDirectory(DirectoryOf(replaced_));
  return true;
}

void AtomicFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (streamFd_ >= 0) {
    ::close(streamFd_);
    streamFd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    ClearPendingTempFile(pendingSlot_);
    pendingSlot_ = -1;
    temp_.clear();
  }
}

}  // namespace daubly_render
