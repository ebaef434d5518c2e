// Documents no painting app writes, each imported whole through the module:
// every one ends with its defined result, and none leaves anything behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tests/reliability/import_harness.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string Float(float f) {
  char bytes[4];
  std::memcpy(bytes, &f, 4);  // both targets are little-endian
  return std::string(bytes, 4);
}

std::string Record(char opcode, float x, float y) { return std::string(1, opcode) + Float(x) + Float(y); }

// A red brush of diameter 20 and full opacity, in text and in records.
const std::string kTextBrush = "c 255 0 0\nd 20\no 1\n";
const std::string kBinaryBrush = std::string("BUAD\x01\xff\x00\x00", 8) + "\x02" + Float(20.0f) + "\x03" +
                                 Float(1.0f);

// Bytes of a fixed xorshift sequence: the same "random" document everywhere.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// NULs after a number, after a letter and as a first character: each ends
// the scan of its line there.
const char kWithNuls[] = "c 255 0 0\0 junk\nd\0 9\nd 20\no 1\n\0f 1 1\nf 100\0 100\np 200 200\n";

enum class Paint { Blank, Painted, Either };

struct DocumentCase {
  const char* kind;
  std::string bytes;
  Paint paint;
};

TEST_F(ImportTest, BadDocumentsEndInSuccessAndLeaveNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string longLine(300, 'x');
  const std::string longestLine(255, 'x');
  const DocumentCase cases[] = {
      {"empty", "", Paint::Blank},
      {"text cut inside its last number", kTextBrush + "f 100 100\np 200 2", Paint::Painted},
      {"binary record cut inside its payload", kBinaryBrush + Record(4, 100, 100) + std::string("\x05\x00\x00", 3), Paint::Painted},
      {"binary magic cut short", "BUA", Paint::Blank},
      {"random bytes as text", RandomBytes(65536, 1), Paint::Either},
      {"random bytes as binary", "BUAD" + RandomBytes(65536, 2), Paint::Either},
      {"non-finite numbers in text",
       kTextBrush + "f nan nan\np inf -inf\nd nan\nf 100 100\np 200 200\nd inf\np 300 300\no nan\ns nan\n",
       Paint::Either},
      {"non-finite numbers in records",
       kBinaryBrush + Record(4, nan, nan) + Record(5, inf, -inf) + "\x02" + Float(nan) + Record(4, 100, 100) +
           Record(5, 200, 200) + "\x02" + Float(inf) + Record(5, 300, 300) + "\x03" + Float(nan),
       Paint::Either},
      {"huge counts", kTextBrush + "f 100 100\np 120 120\ns 2000000000\ns 2147483647\nc 2147483647 -2147483648 99999999999\n",
       Paint::Painted},
      {"huge coordinates in text",
       kTextBrush + "f 1e30 1e30\np -1e30 1e30\np 3.4e38 -3.4e38\nf 100 100\np 10000000 10000000\np 100 100\n",
       Paint::Either},
      {"huge coordinates in records",
       kBinaryBrush + Record(4, 3.4e38f, -3.4e38f) + Record(5, -1e30f, 1e30f) + Record(4, 100, 100) +
           Record(5, 1e7f, -1e7f) + Record(5, 100, 100),
       Paint::Either},
      {"zero and negative diameters",
       "c 255 0 0\no 1\nd 0\nf 100 100\np 200 200\nd -20\nf 300 300\np 400 400\nd -0\nf 500 500\np 600 600\n",
       Paint::Blank},
      {"a diameter below 1/16", "c 255 0 0\no 1\nd 0.05\nf 100 100\np 200 200\np 300 100\n", Paint::Blank},
      {"zero and negative diameters in records",
       std::string("BUAD") + "\x03" + Float(1.0f) + "\x02" + Float(0.0f) + Record(4, 100, 100) + Record(5, 200, 200) +
           "\x02" + Float(-20.0f) + Record(4, 300, 300) + Record(5, 400, 400),
       Paint::Blank},
      // The reading ends at a line of more than 255 characters: the stroke
      // behind it is never read. One of 255 is read like any other.
      {"over-long line", kTextBrush + longLine + "\nf 100 100\np 200 200\n", Paint::Blank},
      {"longest line", kTextBrush + longestLine + "\nf 100 100\np 200 200\n", Paint::Painted},
      {"NUL bytes", std::string(kWithNuls, sizeof kWithNuls - 1), Paint::Painted},
  };
  for (const DocumentCase& c : cases) {
    const std::string path = WriteDocument("document", c.bytes);
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(path));
    EXPECT_EQ(outcome.continueResult, resultNoError) << c.kind;
    EXPECT_TRUE(outcome.delivered) << c.kind;
    EXPECT_EQ(outcome.finishResult, resultNoError) << c.kind;
    if (c.paint != Paint::Either) {
      EXPECT_EQ(Painted(outcome.image), c.paint == Paint::Painted) << c.kind;
    }
    ExpectNothingLeftBehind(c.kind);
  }
}

TEST_F(ImportTest, DocumentsThatCannotBeOpenedAreBadRequests) {
  const std::string folder = TemporaryFolder();
  struct {
    const char* kind;
    std::string path;
  } cases[] = {
      {"missing file", folder + "/no-such-document.txt"},
      {"directory", folder},
      {"path through a file", WriteDocument("plain.txt", "d 20\n") + "/child.txt"},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(c.path));
    EXPECT_EQ(outcome.continueResult, resultBadRequest) << c.kind;
    EXPECT_FALSE(outcome.delivered) << c.kind;
    EXPECT_EQ(outcome.advanceStateCalls, 0) << c.kind;
    EXPECT_TRUE(outcome.progress.empty()) << c.kind;
    EXPECT_EQ(outcome.finishResult, resultNoError) << c.kind;
    ExpectNothingLeftBehind(c.kind);
  }
}

#ifdef _WIN32
TEST_F(ImportTest, DocumentHeldWithoutSharingIsABadRequest) {
  const std::string path = WriteDocument("locked.txt", kTextBrush + "f 100 100\n");
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(path));
  CloseHandle(held);
  EXPECT_EQ(outcome.continueResult, resultBadRequest);
  EXPECT_FALSE(outcome.delivered);
  ExpectNothingLeftBehind("locked file");
}
#else
// Runs `check` where the process cannot read `path`: here, unless root's
// override of file permissions would read it anyway; then in a child that
// first gives up root for the unprivileged user "nobody" (uid and gid
// 65534). The child's gtest failures come back as its exit status.
template <typename Check>
void WithoutReadPermission(const std::string& path, Check check) {
  if (access(path.c_str(), R_OK) != 0) {
    check();
    return;
  }
  ASSERT_EQ(geteuid(), 0u) << "readable without read permission, yet not root";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    if (access(path.c_str(), R_OK) == 0) _exit(4);
    check();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child ended by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not give up root (setgid/setuid to 65534)";
  EXPECT_NE(WEXITSTATUS(status), 4) << "the unprivileged child still reads the file";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the import without read permission failed its checks";
}

TEST_F(ImportTest, UnreadableDocuments) {
  // Without read permission the file does not open.
  const std::string path = WriteDocument("unreadable.txt", kTextBrush + "f 100 100\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The harness's own files are written now: an unprivileged child cannot
  // write into this process's folder.
  ExpectNothingLeftBehind("before the unreadable document");
  WithoutReadPermission(path, [&] {
    const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest(path));
    EXPECT_EQ(outcome.continueResult, resultBadRequest);
    EXPECT_FALSE(outcome.delivered);
    ExpectNothingLeftBehind("no read permission");
  });
  // A file that opens but whose every read fails: read as a document that
  // ends at once.
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), SmallRequest("/proc/self/mem"));
  EXPECT_EQ(outcome.continueResult, resultNoError);
  ASSERT_TRUE(outcome.delivered);
  EXPECT_FALSE(Painted(outcome.image));
  ExpectNothingLeftBehind("reads fail");
}
#endif

}  // namespace
