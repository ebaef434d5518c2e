// For the stand-ins' own modules: making the calling thread's exception state
// before a call that may raise and catch std::bad_alloc inside the module.
//
// Each Windows module links its own C++ runtime, which keeps a thread's
// exception state in emulated thread-local storage, made the first time the
// thread raises an exception in that module, and aborts the process when
// that allocation fails. The first exception is often std::bad_alloc, just
// when memory has run out; so each module makes the state at a call that
// comes before the work. Elsewhere the state is real thread-local storage
// and this does next to nothing.
#pragma once

#include <exception>

namespace platform {

inline void MakeThreadExceptionState() noexcept {
  // std::uncaught_exceptions is pure: only a kept result makes the call.
  volatile int uncaught = std::uncaught_exceptions();
  (void)uncaught;
}

}  // namespace platform
