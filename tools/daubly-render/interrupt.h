// Signals as a request to stop, and the temporary files they must not leave.
//
// SIGINT and SIGTERM are a polite request: the first only sets a flag, which
// the host's cancel check reports to the plug-in; the render then ends with
// "cancelled" and writes nothing. A second one of the same signal removes the
// temporary output file, if one exists, and ends the process at once by the
// signal's default action. Every other terminating signal that a process can
// catch (kFatalSignals: a closed terminal, Ctrl-\, a reader gone away, timers,
// limits) removes the temporary file at once and ends the process by that
// signal, so that its caller sees what ended it.
//
// A process that runs workers defers them all instead (DeferSignals): each is
// counted as a request to cancel and passed on to the workers, and the first
// of the fatal ones ends the process by EndBySignal once the workers are done
// and the run has tidied up after itself.
#pragma once

#include <csignal>

namespace daubly_render {

// The signals caught beside SIGINT and SIGTERM.
inline constexpr int kFatalSignals[] = {SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                                        SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                        SIGIO,   SIGPWR,    SIGSTKFLT};

void InstallInterruptHandlers();
bool CancelRequested();

void DeferSignals();
// Signals taken so far (in deferred mode), and the first fatal one, 0 if none.
int SignalsTaken();
int FatalSignalTaken();
// Ends the process by `signo` as its default action would.
[[noreturn]] void EndBySignal(int signo);

// The temporary files that a signal must not leave behind, up to
// kPendingTempFiles at a time, made on any threads. The name is copied; the
// result is the slot to clear again, -1 when none is free or the name is
// too long.
inline constexpr int kPendingTempFiles = 32;
int SetPendingTempFile(const char* path);
void ClearPendingTempFile(int slot);
// mkostemp(name, flags) and the new file put on record (its slot in *slot,
// -1 if none), as one step that no signal on any thread comes between: a
// handler that removes the files waits for a file being made, and once one
// has begun removing them no file is made any more. errno as mkostemp sets it.
int MakePendingTempFile(char* name, int flags, int* slot);

// Told of each slot as it is set (the name) and cleared (nullptr): a worker
// passes them on to its parent, which removes what a worker that ended
// without tidying up left behind.
using PendingTempObserver = void (*)(int slot, const char* path);
void SetPendingTempObserver(PendingTempObserver observer);

}  // namespace daubly_render
