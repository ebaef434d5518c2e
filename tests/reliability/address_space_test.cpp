// Paint that never dries, imported until the address space runs out for real:
// the import ends with out-of-memory, releases everything, and the next
// import succeeds. A program of its own, because in the Windows build the
// first exception that a thread raises in the module must be this one: the
// runtime makes the thread's exception state only then (and used to abort
// the host when that allocation failed).
//
// The space is made scarce at the stroke's start, not by the size of the
// document: under Wine the test reserves all but a little of the 32-bit
// address space; natively it lowers RLIMIT_AS to the process's size plus the
// same little. The document is a single stroke without a step, so every dab
// stays wet until the end.
#include <cstdio>
#include <optional>
#include <vector>

#include "tests/reliability/import_harness.h"
#include "tests/support/never_dries.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/resource.h>
#  include <unistd.h>
#endif

namespace {

// Room left for wet paint once the stroke has started: tens of thousands of
// dabs fit in it, the whole stroke does not.
constexpr std::size_t kHeadroom = std::size_t{48} << 20;

#ifdef _WIN32

// Reserves all free address space but one hole of `headroom` bytes (kept
// aside first, so that it is one piece), largest pieces first. Returns what
// it holds.
std::vector<void*> ReserveAllBut(std::size_t headroom) {
  std::vector<void*> held;
  held.reserve(1 << 16);
  void* hole = VirtualAlloc(nullptr, headroom, MEM_RESERVE, PAGE_NOACCESS);
  for (std::size_t size = std::size_t{1} << 30; size >= (std::size_t{64} << 10); size /= 2) {
    while (held.size() < held.capacity()) {
      void* piece = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
      if (piece == nullptr) break;
      held.push_back(piece);
    }
  }
  if (hole != nullptr) VirtualFree(hole, 0, MEM_RELEASE);
  return held;
}

class ScarceAddressSpace {
 public:
  explicit ScarceAddressSpace(std::size_t headroom) : held_(ReserveAllBut(headroom)) {}
  ~ScarceAddressSpace() { Release(); }
  void Release() {
    for (void* piece : held_) VirtualFree(piece, 0, MEM_RELEASE);
    held_.clear();
  }
  bool Ready() const { return !held_.empty(); }

 private:
  std::vector<void*> held_;
};

#else

// The address space this process uses now, in bytes.
std::size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

class ScarceAddressSpace {
 public:
  explicit ScarceAddressSpace(std::size_t headroom) {
    if (getrlimit(RLIMIT_AS, &saved_) != 0) return;
    const std::size_t inUse = AddressSpaceInUse();
    if (inUse == 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(inUse + headroom);
    if (saved_.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved_.rlim_max) return;
    ready_ = setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~ScarceAddressSpace() { Release(); }
  void Release() {
    if (ready_) setrlimit(RLIMIT_AS, &saved_);
    ready_ = false;
  }
  bool Ready() const { return ready_; }

 private:
  rlimit saved_{};
  bool ready_ = false;
};

#endif

#if defined(__SANITIZE_ADDRESS__)
#  define DAUBLY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define DAUBLY_ADDRESS_SANITIZER 1
#  endif
#endif

TEST_F(ImportTest, WetPaintBeyondTheAddressSpaceIsOutOfMemoryAndLeavesNothing) {
#if defined(DAUBLY_ADDRESS_SANITIZER) && !defined(_WIN32)
  GTEST_SKIP() << "NOT RUN under AddressSanitizer: its shadow memory takes terabytes of "
                  "address space, so RLIMIT_AS cannot be lowered to exhaust it; the release "
                  "build and the Windows build under Wine run this test";
#endif
  // About 8 MB: far more wet paint than the headroom holds.
  const std::string path = WriteDocument("never-dries.txt", NeverDryingStroke(500000));
  host::ImportRequest request = SmallRequest(path);
  request.rows = 768;
  request.columns = 1024;

  // The space becomes scarce at the stroke's start, once the image, the maps
  // and the layers are made: what runs out is the room for wet paint.
  std::optional<ScarceAddressSpace> scarce;
  request.onProgress = [&](int32_t, int32_t) {
    if (!scarce) scarce.emplace(kHeadroom);
  };
  const host::ImportOutcome outcome = host::RunImport(LoadedEntry(), request);
  const bool wasScarce = scarce && scarce->Ready();
  scarce.reset();
  ASSERT_TRUE(wasScarce) << "the address space could not be made scarce";
  EXPECT_EQ(outcome.continueResult, resultOutOfMemory);
  EXPECT_FALSE(outcome.delivered);
  EXPECT_EQ(outcome.finishResult, resultNoError);
  ExpectNothingLeftBehind("address space exhausted by wet paint");
}

}  // namespace
