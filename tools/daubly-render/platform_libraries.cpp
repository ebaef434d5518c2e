#include "tools/daubly-render/platform_libraries.h"

#include <dlfcn.h>

#include "platform/host/support/host_support_testing.h"
#include "platform/vexil/vexil_tool.h"
#include "protocol/quor/quor_entry.h"

namespace daubly_render {
namespace {

struct Functions {
  decltype(&HostSupportNewHostHandle) newHostHandle = nullptr;
  decltype(&HostSupportFreeHandle) freeHandle = nullptr;
  decltype(&HostSupportHandleSize) handleSize = nullptr;
  decltype(&HostSupportSetNewHandleFailure) setNewHandleFailure = nullptr;
  decltype(&VexilSetFillObserver) setFillObserver = nullptr;
  decltype(&VexilCopyImage) copyImage = nullptr;
  decltype(&VexilSetFillCapacity) setFillCapacity = nullptr;
  decltype(&VexilPortSetPolygon) setPolygon = nullptr;
  decltype(&VexilSetFillThreadsBehind) setFillThreadsBehind = nullptr;
  decltype(&QuorGetLookupProc) getLookupProc = nullptr;
};
Functions bound;

template <typename F>
bool Find(void* module, const char* name, F* function, std::string* error) {
  dlerror();
  *function = reinterpret_cast<F>(dlsym(module, name));
  if (*function) return true;
  *error = std::string("the plug-in's libraries lack ") + name;
  return false;
}

}  // namespace

bool BindPlatformLibraries(void* module, std::string* error) {
  Functions f;
  if (!Find(module, "HostSupportNewHostHandle", &f.newHostHandle, error) ||
      !Find(module, "HostSupportFreeHandle", &f.freeHandle, error) ||
      !Find(module, "HostSupportHandleSize", &f.handleSize, error) ||
      !Find(module, "HostSupportSetNewHandleFailure", &f.setNewHandleFailure, error) ||
      !Find(module, "VexilSetFillObserver", &f.setFillObserver, error) ||
      !Find(module, "VexilCopyImage", &f.copyImage, error) ||
      !Find(module, "VexilSetFillCapacity", &f.setFillCapacity, error) ||
      !Find(module, "VexilPortSetPolygon", &f.setPolygon, error) ||
      !Find(module, "VexilSetFillThreadsBehind", &f.setFillThreadsBehind, error) ||
      !Find(module, "QuorGetLookupProc", &f.getLookupProc, error))
    return false;
  bound = f;
  return true;
}

void SetFillObserver(VexilFillObserver observer, void* user) { bound.setFillObserver(observer, user); }

}  // namespace daubly_render

// The support library's functions that the host driver calls, forwarded to
// the instance the plug-in uses: it keeps the table of live handles, so host
// and plug-in must share it; the binding library's entry, which --check's
// own readers and the replay start the graphics library with; and the
// graphics library's image copy, fill capacity and priority and one-call
// outlines, which the replay's frames use. The executable exports
// nothing, so the plug-in never binds to these.
extern "C" {
Quor_T_NMT::LookupProc QuorGetLookupProc(void) { return daubly_render::bound.getLookupProc(); }
int32_t VexilCopyImage(void* to, void* from) { return daubly_render::bound.copyImage(to, from); }
void VexilSetFillCapacity(int32_t threads, int32_t threadsOnOneImage, int32_t queuedFills) {
  daubly_render::bound.setFillCapacity(threads, threadsOnOneImage, queuedFills);
}
void VexilPortSetPolygon(void* port, const float* xy, uint32_t count) { daubly_render::bound.setPolygon(port, xy, count); }
void VexilSetFillThreadsBehind(int32_t steps) { daubly_render::bound.setFillThreadsBehind(steps); }
Handle HostSupportNewHostHandle(int32_t size) { return daubly_render::bound.newHostHandle(size); }
void HostSupportFreeHandle(Handle h) { daubly_render::bound.freeHandle(h); }
int32_t HostSupportHandleSize(Handle h) { return daubly_render::bound.handleSize(h); }
void HostSupportSetNewHandleFailure(int32_t failures) { daubly_render::bound.setNewHandleFailure(failures); }
}
