// The host's plug-in support library as this stand-in provides it: the four
// functions a plug-in imports by name (protocol/host/host_support.h), plus
// controls that let tests make the library misbehave and see what became of
// the handles.
//
// A handle is a pointer to a master pointer to `size` bytes. The library
// keeps every live handle in a table, so disposing of a handle twice or of
// something that is no handle stops the process with a message instead of
// corrupting memory.
#pragma once

#include <cstdint>

#include "protocol/host/host_support.h"

extern "C" {

// Controls for tests and the host stand-in.

// The next `failuresToInject` calls of NewHandle return null (0 or less:
// none fail).
HOST_SUPPORT_API void HostSupportSetNewHandleFailure(int32_t failuresToInject);
HOST_SUPPORT_API int32_t HostSupportNewHandleFailuresLeft(void);
// Calls of NewHandle so far, failed ones included.
HOST_SUPPORT_API int32_t HostSupportNewHandleCalls(void);

// The host's own allocation (descriptors, the handle procedures' newProc):
// never affected by injected failures. Null only for a negative size or when
// memory runs out.
HOST_SUPPORT_API Handle HostSupportNewHostHandle(int32_t size);
// Frees a handle made by either allocation; null is ignored.
HOST_SUPPORT_API void HostSupportFreeHandle(Handle h);
// The size a live handle was made with, -1 for anything else.
HOST_SUPPORT_API int32_t HostSupportHandleSize(Handle h);
// Handles made and not yet freed.
HOST_SUPPORT_API int32_t HostSupportLiveHandles(void);

}  // extern "C"
