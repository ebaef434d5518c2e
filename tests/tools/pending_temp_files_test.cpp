// Temporary files on record for the signal handlers: threads that record
// files at once never share a slot, and a fatal signal removes every file
// on record, whichever thread recorded it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/daubly-render/interrupt.h"

namespace {

using namespace daubly_render;
namespace fs = std::filesystem;

// Checks the record of temporary files from two sides: an observer follows slots as racing threads
// take and free them, and a forked child dies by a signal with files still on record. Hear may be
// called from several threads at once, so this mutex guards held and sharedSlots; the test reads
// them without it only after joining its threads.
std::mutex heardMutex;
std::map<int, std::string> held;  // slot -> name, as the observer heard of them
int sharedSlots = 0;              // a slot reported taken while it was held

// A null path means the slot was freed. emplace leaves an existing entry alone and reports
// failure, so a slot taken again before it was freed is counted.
void Hear(int slot, const char* path) {
  const std::lock_guard<std::mutex> lock(heardMutex);
  if (path == nullptr) {
    held.erase(slot);
  } else if (!held.emplace(slot, path).second) {
    ++sharedSlots;
  }
}

TEST(PendingTempFiles, ThreadsRecordingAtOnceNeverShareASlot) {
  SetPendingTempObserver(Hear);
  constexpr int kThreads = 8, kRounds = 4000;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &refused] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "/nonexistent/frame-" + std::to_string(t) + "-" + std::to_string(i);
        const int slot = SetPendingTempFile(name.c_str());
        if (slot < 0) {
          ++refused;
          continue;
        }
        ClearPendingTempFile(slot);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  SetPendingTempObserver(nullptr);
  EXPECT_EQ(sharedSlots, 0);
  EXPECT_EQ(refused.load(), 0) << "fewer threads than slots";
  EXPECT_TRUE(held.empty());
}

TEST(PendingTempFiles, AFatalSignalRemovesTheFilesOfEveryThread) {
  char made[] = "/tmp/pending-temps-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string dir = made;
  // The signal has to end a process, so a child takes it and the test survives to look at the
  // directory.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallInterruptHandlers();
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    // No slot is cleared here, so sixteen files are on record when the signal comes, and the
    // threads that recorded them have already ended.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 4; ++i) {
          const std::string path = dir + "/part-" + std::to_string(t) + "-" + std::to_string(i);
          const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
          if (fd < 0 || SetPendingTempFile(path.c_str()) < 0) failed = true;
          if (fd >= 0) ::close(fd);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // _exit skips the exit handlers inherited from the test program. Status 3 means the files
    // could not be prepared, 4 that the process outlived the signal.
    if (failed) ::_exit(3);
    ::raise(SIGHUP);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
      << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_TRUE(fs::is_empty(dir)) << "files left in " << dir;
  fs::remove_all(dir);
}

}  // namespace
