// What the output path names decides how it is written: a regular file is
// replaced whole, a link is written through, a FIFO, a device or a socket is
// streamed into and stays what it is, a directory is refused, and a document
// is never its own output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStroke = "c 0 0 255\nd 30\no 1\nf 300 300\np 300 600\np 310 700\n";

mode_t TypeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Drains a descriptor on a thread of its own until told to stop, so that a
// writer never blocks and a tool that never writes cannot hang the test.
class Drain {
 public:
  // `accept`: fd is a listening socket; the first connection is read.
  Drain(int fd, bool accept) : fd_(fd) {
    thread_ = std::thread([this, accept] {
      int from = accept ? -1 : fd_;
      for (;;) {
        const bool last = done_;
        pollfd p{accept && from < 0 ? fd_ : from, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          if (accept && from < 0) {
            from = ::accept(fd_, nullptr, nullptr);
            continue;
          }
          char buffer[65536];
          const ssize_t n = ::read(from, buffer, sizeof buffer);
          if (n > 0) {
            data_.append(buffer, size_t(n));
            continue;
          }
        }
        if (last) break;
      }
      if (accept && from >= 0) ::close(from);
    });
  }
  std::string Finish() {
    done_ = true;
    thread_.join();
    return data_;
  }

 private:
  int fd_;
  std::atomic<bool> done_{false};
  std::string data_;
  std::thread thread_;
};

TEST(OutputTargets, LinksAreWrittenThroughAndStayLinks) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kStroke);
  fs::create_directories(dir / "elsewhere");
  WriteFile(dir / "elsewhere/real.png", "old contents");
  fs::create_symlink("elsewhere/real.png", dir / "link.png");
  fs::create_symlink("link.png", dir / "chain.png");         // a link to a link
  fs::create_symlink("elsewhere/new.png", dir / "dangling.png");  // to a file not there yet

  for (const char* name : {"link.png", "chain.png", "dangling.png"}) {
    SCOPED_TRACE(name);
    const Exit e = RunTool({"-o", name, "doc.txt"}, dir.Path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(TypeOf(dir / name), S_IFLNK);
  }
  EXPECT_TRUE(ReadPng(dir / "elsewhere/real.png"));
  EXPECT_TRUE(ReadPng(dir / "elsewhere/new.png"));
  EXPECT_EQ(ReadFile(dir / "elsewhere/real.png"), ReadFile(dir / "elsewhere/new.png"));
  // No temporary file stayed on either side.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"chain.png", "dangling.png", "doc.txt", "elsewhere", "link.png"}));
  EXPECT_EQ(ScratchDir::ListOf(dir / "elsewhere"), (std::vector<std::string>{"new.png", "real.png"}));
}

// A FIFO's reader gets the image (TIFF too, which is written with seeks), and
// the FIFO is still a FIFO afterwards.
TEST(OutputTargets, FifoIsWrittenAsAStream) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kStroke);
  ASSERT_EQ(RunTool({"-o", "file.png", "doc.txt"}, dir.Path()).status, 0);
  ASSERT_EQ(RunTool({"-o", "file.tiff", "doc.txt"}, dir.Path()).status, 0);
  for (const char* name : {"fifo.png", "fifo.tiff"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
    const int reader = ::open((dir / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Drain drain(reader, false);
    const Exit e = RunTool({"-o", name, "doc.txt"}, dir.Path());
    const std::string received = drain.Finish();
    ::close(reader);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(TypeOf(dir / name), S_IFIFO);
    const std::string file = std::string("file") + fs::path(name).extension().string();
    EXPECT_EQ(received, ReadFile(dir / file));
  }
}

TEST(OutputTargets, SocketAndDeviceAreWrittenToNotReplaced) {
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kStroke);
  ASSERT_EQ(RunTool({"-o", "file.png", "doc.txt"}, dir.Path()).status, 0);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "out.sock";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  Drain drain(listener, true);
  const Exit e = RunTool({"--format", "png", "-o", "out.sock", "doc.txt"}, dir.Path());
  const std::string received = drain.Finish();
  ::close(listener);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(TypeOf(socketPath), S_IFSOCK);
  EXPECT_EQ(received, ReadFile(dir / "file.png"));

  // A link to this process's standard output, as /dev/stdout is.
  fs::create_symlink("/proc/self/fd/1", dir / "stdout.png");
  const Exit out = RunTool({"-o", "stdout.png", "doc.txt"}, dir.Path());
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, ReadFile(dir / "file.png"));
  EXPECT_EQ(TypeOf(dir / "stdout.png"), S_IFLNK);

  // A character device of our own (the null device's numbers), where the
  // process may make one.
  std::vector<std::string> names{"doc.txt", "file.png", "out.sock", "stdout.png"};
  if (::mknod((dir / "null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const Exit dev = RunTool({"-o", "null.png", "doc.txt"}, dir.Path());
    EXPECT_EQ(dev.status, 0) << dev.err;
    EXPECT_EQ(TypeOf(dir / "null.png"), S_IFCHR);
    names.insert(names.begin() + 2, "null.png");
  }
  EXPECT_EQ(dir.List(), names);
}

// A device that takes no byte (a full disk): every format fails with the
// system's reason, not only its library's "write error".
TEST(OutputTargets, FullDeviceSaysWhy) {
  if (TypeOf("/dev/full") != S_IFCHR) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  WriteFile(dir / "doc.txt", kStroke);
  for (const char* format : {"png", "tiff", "pam", "svg"}) {
    SCOPED_TRACE(format);
    const Exit e = RunTool({"--format", format, "-o", "/dev/full", "doc.txt"}, dir.Path());
    EXPECT_EQ(e.status, 5) << e.err;
    EXPECT_NE(e.err.find("/dev/full: cannot write"), std::string::npos) << e.err;
    EXPECT_NE(e.err.find(std::strerror(ENOSPC)), std::string::npos) << e.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.txt"}));
}

TEST(OutputTargets, DirectoryIsRefused) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", kStroke);
  WriteFile(dir / "b.txt", kStroke);
  fs::create_directories(dir / "out/a.png");
  const Exit e = RunTool({"-o", "out", "a.txt", "b.txt"}, dir.Path());
  EXPECT_EQ(e.status, 5) << e.err;
  EXPECT_NE(e.err.find("out/a.png: is a directory"), std::string::npos) << e.err;
  EXPECT_EQ(TypeOf(dir / "out/a.png"), S_IFDIR);
  EXPECT_TRUE(ReadPng(dir / "out/b.png"));
}

TEST(OutputTargets, DocumentIsNeverItsOwnOutput) {
  ScratchDir dir;
  // A document whose name ends in .png, and links of both kinds to one.
  WriteFile(dir / "art.png", kStroke);
  WriteFile(dir / "doc.txt", kStroke);
  ASSERT_EQ(::link((dir / "doc.txt").c_str(), (dir / "hard.png").c_str()), 0);
  fs::create_symlink("doc.txt", dir / "soft.png");
  fs::create_directories(dir / "sub");
  const std::vector<std::string> before = dir.List();
  const char* cases[] = {
      "\"$TOOL\" art.png",
      "\"$TOOL\" -o art.png art.png",
      "\"$TOOL\" --format png -o doc.txt doc.txt",
      "\"$TOOL\" --format png -o sub/../doc.txt doc.txt",
      "\"$TOOL\" -o hard.png doc.txt",
      "\"$TOOL\" -o soft.png doc.txt",
      "\"$TOOL\" -o . doc.txt art.png",
      // The document read from standard input, redirected from the output.
      "\"$TOOL\" - -o art.png < art.png",
      "\"$TOOL\" - -o soft.png < hard.png",
  };
  for (const char* script : cases) {
    SCOPED_TRACE(script);
    const Exit e = RunShell(script, dir.Path());
    EXPECT_EQ(e.status, 2) << e.err;
    EXPECT_NE(e.err.find("would destroy the document"), std::string::npos) << e.err;
    EXPECT_EQ(ReadFile(dir / "art.png"), kStroke);
    EXPECT_EQ(ReadFile(dir / "doc.txt"), kStroke);
    EXPECT_EQ(dir.List(), before);
  }
}

}  // namespace
}  // namespace tool_test
