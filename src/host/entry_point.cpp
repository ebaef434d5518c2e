// The plug-in's one exported function. The globals live in a host handle
// between calls; each call works on a copy and writes it back, also when a
// handler fails with an exception, which never reaches the host.
#include <cstring>
#include <new>

#include "protocol/host/host_support.h"
#include "protocol/host/plugin_protocol.h"
#include "src/host/exception_state.h"
#include "src/host/plugin_globals.h"
#include "src/host/selectors.h"

#if defined(_WIN32)
#  define DAUBLY_EXPORT __declspec(dllexport)
#else
#  define DAUBLY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" DAUBLY_EXPORT void ENTRYPOINT(int16_t selector, ParamBlock* paramBlock, intptr_t* data,
                                         int16_t* result) {
  // Out of memory before anything is done: nothing to undo.
  if (!ThreadReadyForExceptions()) {
    *result = resultOutOfMemory;
    return;
  }
  ImportGlobals globals;
  if (*data == 0) {
    globals = DefaultGlobals();
    Handle handle = NewHandle(int32_t(sizeof(ImportGlobals)));
    if (handle == nullptr || *handle == nullptr) {
      *result = resultOutOfMemory;
      return;
    }
    *data = reinterpret_cast<intptr_t>(handle);
    std::memcpy(*handle, &globals, sizeof(ImportGlobals));
  }
  Handle handle = reinterpret_cast<Handle>(*data);
  std::memcpy(&globals, *handle, sizeof(ImportGlobals));

  globals.paramBlock = paramBlock;
  globals.result = resultNoError;
  try {
    DispatchSelector(selector, globals);
  } catch (const std::bad_alloc&) {
    globals.result = resultOutOfMemory;
  } catch (...) {
    globals.result = resultInternalError;
  }
  *result = globals.result;
  std::memcpy(*handle, &globals, sizeof(ImportGlobals));
}
