#include "src/host/exception_state.h"

#if defined(_WIN32)
#  include <cstdlib>
#  include <exception>

namespace {

// Far more than the runtime's state of a thread (a few pointers) and the
// table it indexes through; a heap that cannot give this much cannot give
// those either.
constexpr std::size_t kHeadroom = 4096;

}  // namespace

bool ThreadReadyForExceptions() noexcept {
  void* volatile headroom = std::malloc(kHeadroom);
  if (headroom == nullptr) return false;
  std::free(headroom);
  // Reads the thread's exception state, which makes it where it is missing
  // (the call is pure: its result must be used to be made at all).
  volatile int uncaught = std::uncaught_exceptions();
  (void)uncaught;
  return true;
}

#else

bool ThreadReadyForExceptions() noexcept { return true; }

#endif
