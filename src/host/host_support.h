// What the plug-in imports by name from the host's plug-in support library.
#pragma once

#include <cstdint>

#include "src/host/plugin_protocol.h"

#if defined(_WIN32)
#  define DAUBLY_HOST_IMPORT __declspec(dllimport)
#else
#  define DAUBLY_HOST_IMPORT
#endif

extern "C" {
DAUBLY_HOST_IMPORT Handle NewHandle(int32_t size);
DAUBLY_HOST_IMPORT void HostDisposeHandle(HandleProcs* procs, Handle h);
DAUBLY_HOST_IMPORT Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc proc);
DAUBLY_HOST_IMPORT Boolean WarnHostBufferProcsAvailable(void* bufferProcs);
}
