#include "tools/daubly-render/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace daubly_render {
namespace {

volatile sig_atomic_t cancelRequested = 0;
volatile sig_atomic_t interruptCount = 0;
volatile sig_atomic_t terminateCount = 0;
volatile sig_atomic_t deferred = 0;
volatile sig_atomic_t signalsTaken = 0;
volatile sig_atomic_t fatalSignal = 0;

// Read by the handler: it may only look at a name while its slot is set.
// Several at a time: a time-lapse keeps its video open while it writes each
// frame, and files may be made on several threads at once.
struct PendingTemp {
  char name[4096];
  std::atomic<bool> set{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
PendingTemp pendingTemps[kPendingTempFiles];
PendingTempObserver tempObserver = nullptr;
// Slots are claimed and given back under it, each with its report to the
// observer, so that two threads never take one slot and the observer hears
// of a slot's uses in their order.
std::mutex slotsMutex;
// Files being made and recorded now, and whether a handler has begun to
// remove the recorded ones (MakePendingTempFile).
std::atomic<int> tempsBeingMade{0};
std::atomic<bool> removingTemps{false};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void RemoveAndDie(int signo) {
  removingTemps.store(true);
  while (tempsBeingMade.load() != 0) {
  }
  for (const PendingTemp& pending : pendingTemps)
    if (pending.set.load(std::memory_order_acquire)) ::unlink(pending.name);
  ::signal(signo, SIG_DFL);
  ::raise(signo);  // delivered when the handler returns: the signal is blocked in it
}

void OnSignal(int signo) {
  const bool polite = signo == SIGINT || signo == SIGTERM;
  if (deferred) {
    cancelRequested = 1;
    if (!polite && fatalSignal == 0) fatalSignal = signo;
    signalsTaken = signalsTaken + 1;
    return;
  }
  if (!polite) {
    RemoveAndDie(signo);
    return;
  }
  volatile sig_atomic_t& count = signo == SIGINT ? interruptCount : terminateCount;
  if (count == 0) {
    count = 1;
    cancelRequested = 1;
    return;
  }
  RemoveAndDie(signo);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  auto install = [&](int signo) {
    struct sigaction previous;
    // A signal that the caller ignores (nohup, a shell's background job)
    // stays ignored.
    if (::sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    ::sigaction(signo, &action, nullptr);
  };
  install(SIGINT);
  install(SIGTERM);
  for (int signo : kFatalSignals) install(signo);
}

bool CancelRequested() { return cancelRequested != 0; }

void DeferSignals() { deferred = 1; }
int SignalsTaken() { return signalsTaken; }
int FatalSignalTaken() { return fatalSignal; }

void EndBySignal(int signo) {
  ::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);  // a signal whose default action does not end the process
}

int SetPendingTempFile(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= sizeof pendingTemps[0].name) return -1;
  const std::lock_guard<std::mutex> lock(slotsMutex);
  for (int slot = 0; slot < kPendingTempFiles; ++slot) {
    PendingTemp& pending = pendingTemps[slot];
    if (pending.set.load(std::memory_order_relaxed)) continue;
    std::memcpy(pending.name, path, n + 1);
    pending.set.store(true, std::memory_order_release);  // the name is complete before the flag
    if (tempObserver) tempObserver(slot, path);
    return slot;
  }
  return -1;
}

int MakePendingTempFile(char* name, int flags, int* slot) {
  // Blocked here, a signal runs its handler on another thread, which waits
  // for this file to be on record before it removes the files.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  tempsBeingMade.fetch_add(1);
  if (removingTemps.load()) {
    for (;;) ::pause();  // the process is ending by a signal
  }
  const int fd = ::mkostemp(name, flags);
  const int madeErrno = errno;
  *slot = fd >= 0 ? SetPendingTempFile(name) : -1;
  tempsBeingMade.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = madeErrno;
  return fd;
}

void ClearPendingTempFile(int slot) {
  if (slot < 0 || slot >= kPendingTempFiles) return;
  const std::lock_guard<std::mutex> lock(slotsMutex);
  pendingTemps[slot].set.store(false, std::memory_order_release);
  if (tempObserver) tempObserver(slot, nullptr);
}

void SetPendingTempObserver(PendingTempObserver observer) { tempObserver = observer; }

}  // namespace daubly_render
