#include "tools/daubly-render/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/daubly-render/interrupt.h"

namespace daubly_render {
namespace {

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

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& target, std::string* error) {
  Discard();
  target_ = target;
  const std::filesystem::path path(target);
  std::string dir = path.parent_path().string();
  if (dir.empty()) dir = ".";
  temp_ = dir + "/." + path.filename().string() + ".XXXXXX";

  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot create a file in", dir);
    temp_.clear();
    return false;
  }
  temp_ = name.data();
  SetPendingTempFile(temp_.c_str());

  // mkstemp makes the file private; the result gets the usual 0666 & ~umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    *error = Reason("cannot write", temp_);
    ::close(fd);
    Discard();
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
  if (ok && ::fsync(::fileno(stream_)) != 0) ok = false;
  if (!ok) *error = Reason("cannot write", target_);
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (ok && !closed) {
    *error = Reason("cannot write", target_);
    ok = false;
  }
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = Reason("cannot rename into", target_);
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  ClearPendingTempFile();
  temp_.clear();
  const std::string dir = std::filesystem::path(target_).parent_path().string();
  SyncDirectory(dir.empty() ? "." : dir);
  return true;
}

void AtomicFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    ClearPendingTempFile();
    temp_.clear();
  }
}

}  // namespace daubly_render
