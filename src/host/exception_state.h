// Making sure that an exception can be raised on the calling thread before
// the plug-in does any work on it.
#pragma once

// True when this thread can raise and catch exceptions without the C++
// runtime allocating anything more.
//
// The Windows build's runtime keeps each thread's exception state in
// emulated thread-local storage, made the first time the thread raises an
// exception, and it aborts the whole process when that allocation fails. The
// first exception of a thread is very often std::bad_alloc when the address
// space runs out, so the state is made here, at the top of every call, while
// a refusal can still be answered with out-of-memory. Elsewhere this is
// always true.
bool ThreadReadyForExceptions() noexcept;
