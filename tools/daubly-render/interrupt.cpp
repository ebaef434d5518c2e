#include "tools/daubly-render/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace daubly_render {
namespace {

volatile sig_atomic_t cancelRequested = 0;
volatile sig_atomic_t interruptCount = 0;
volatile sig_atomic_t terminateCount = 0;

// Read by the handler: it may only look at the name while pendingTemp is 1.
char pendingTempName[4096];
volatile sig_atomic_t pendingTemp = 0;

void OnSignal(int signo) {
  volatile sig_atomic_t& count = signo == SIGINT ? interruptCount : terminateCount;
  if (count == 0) {
    count = 1;
    cancelRequested = 1;
    return;
  }
  if (pendingTemp) ::unlink(pendingTempName);
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool CancelRequested() { return cancelRequested != 0; }

void SetPendingTempFile(const char* path) {
  pendingTemp = 0;
  const size_t n = std::strlen(path);
  if (n >= sizeof pendingTempName) return;
  std::memcpy(pendingTempName, path, n + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is complete before the flag
  pendingTemp = 1;
}

void ClearPendingTempFile() { pendingTemp = 0; }

}  // namespace daubly_render
