// The host's plug-in support library: the four functions a plug-in imports
// from it by name. The plug-in and the stand-in library (which exports them)
// both declare them from here.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"

#if defined(_WIN32)
#  if defined(HOST_SUPPORT_BUILDING)
#    define HOST_SUPPORT_API __declspec(dllexport)
#  else
#    define HOST_SUPPORT_API __declspec(dllimport)
#  endif
#else
#  define HOST_SUPPORT_API __attribute__((visibility("default")))
#endif

extern "C" {
HOST_SUPPORT_API Handle NewHandle(int32_t size);
HOST_SUPPORT_API void HostDisposeHandle(HandleProcs* procs, Handle h);
HOST_SUPPORT_API Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc proc);
HOST_SUPPORT_API Boolean WarnHostBufferProcsAvailable(void* bufferProcs);
}
