// Interrupts as a polite request to stop.
//
// The first SIGINT (or SIGTERM) only sets a flag, which the host's cancel
// check reports to the plug-in; the render then ends with "cancelled" and
// writes nothing. A second one of the same signal removes the temporary
// output file, if one exists, and ends the process at once by the signal's
// default action.
#pragma once

namespace daubly_render {

void InstallInterruptHandlers();
bool CancelRequested();

// The temporary file that a second interrupt must not leave behind.
// The name is copied; at most one is pending at a time.
void SetPendingTempFile(const char* path);
void ClearPendingTempFile();

}  // namespace daubly_render
