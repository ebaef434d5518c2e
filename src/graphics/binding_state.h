// The process-wide state of the binding: what Bootstrap fetched, the count
// that is the generation of every procedure table, and the marker that static
// initialisation writes.
#pragma once

#include <cstdint>

#include "src/graphics/binding.h"
#include "src/graphics/errors.h"

namespace Quor_T_NMT {

struct BindingState {
  LookupProc lookupProc;  // null while not started
  void* registerProcAddress;
  void* reportError;
  void* unregisterInterface;
  void* getUnregisterCountAddr;
  void* isMultiThreaded;
  const uint32_t* unregisterCount;  // set by a bootstrap; survives Shutdown
  bool throwOnMissing;
  int32_t primaryOffset;
  uint32_t initMarker;  // 13 once static initialisation has run
};

extern BindingState binding;

inline constexpr uint32_t kInitMarker = 13;

// The binding library's core errors 0 and 1, held while started. Their storage
// is never destroyed: nothing may call the library at unload.
CQuorError& CoreError(int index);

}  // namespace Quor_T_NMT
