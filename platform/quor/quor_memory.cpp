// The memory interface: plain heap blocks, counted so that tests see leaks.
#include <cstdlib>

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

namespace {

extern "C" void* QuorMemAlloc(uint32_t size) {
  if (!Allowed(faults().allocSuccesses)) return nullptr;
  void* block = std::malloc(size ? size : 1);
  if (block) ++counters().liveBlocks;
  return block;
}

extern "C" void QuorMemFree(void* block) {
  if (!block) return;
  --counters().liveBlocks;
  std::free(block);
}

}  // namespace

void RegisterMemoryInterface() {
  using namespace Quor_T_NMT;
  RegisterInterface(kMemoryInterface, {{MemorySlot::Alloc, reinterpret_cast<void*>(&QuorMemAlloc)},
                                       {MemorySlot::Free, reinterpret_cast<void*>(&QuorMemFree)}});
}

}  // namespace quor
