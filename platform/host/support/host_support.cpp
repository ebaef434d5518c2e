#include "platform/host/support/host_support_testing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/exception_state.h"

namespace {

// A fresh handle's bytes are this value, not zero, so that a plug-in relying
// on zeroed memory shows up in tests.
constexpr unsigned char kFreshByte = 0xA5;

struct HandleTable {
  std::mutex mutex;
  // master pointer cell -> size; the cell itself is what the handle points to
  std::unordered_map<char**, int32_t> live;
  int32_t failuresLeft = 0;
  int32_t newHandleCalls = 0;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives every static user
  return *table;
}

Handle Allocate(int32_t size) {
  if (size < 0) return nullptr;
  // The table below may raise std::bad_alloc, caught here.
  platform::MakeThreadExceptionState();
  char** cell = static_cast<char**>(std::malloc(sizeof(char*)));
  if (cell == nullptr) return nullptr;
  // One byte at least, so that the master pointer of an empty handle is
  // still a distinct non-null block.
  char* bytes = static_cast<char*>(std::malloc(size > 0 ? size_t(size) : 1));
  if (bytes == nullptr) {
    std::free(cell);
    return nullptr;
  }
  std::memset(bytes, kFreshByte, size > 0 ? size_t(size) : 1);
  *cell = bytes;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  try {
    table.live.emplace(cell, size);
  } catch (const std::bad_alloc&) {
    std::free(bytes);
    std::free(cell);
    return nullptr;
  }
  return cell;
}

}  // namespace

extern "C" {

Handle NewHandle(int32_t size) {
  HandleTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    ++table.newHandleCalls;
    if (table.failuresLeft > 0) {
      --table.failuresLeft;
      return nullptr;
    }
  }
  return Allocate(size);
}

void HostDisposeHandle(HandleProcs* procs, Handle h) {
  if (h == nullptr) return;
  if (procs != nullptr && procs->disposeProc != nullptr) {
    procs->disposeProc(h);
    return;
  }
  HostSupportFreeHandle(h);
}

Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc proc) { return proc != nullptr; }

Boolean WarnHostBufferProcsAvailable(void* bufferProcs) { return bufferProcs != nullptr; }

void HostSupportSetNewHandleFailure(int32_t failuresToInject) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.failuresLeft = failuresToInject > 0 ? failuresToInject : 0;
}

int32_t HostSupportNewHandleFailuresLeft(void) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.failuresLeft;
}

int32_t HostSupportNewHandleCalls(void) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.newHandleCalls;
}

Handle HostSupportNewHostHandle(int32_t size) { return Allocate(size); }

void HostSupportFreeHandle(Handle h) {
  if (h == nullptr) return;
  HandleTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.live.find(h);
    if (it == table.live.end()) {
      std::fprintf(stderr, "HostSupport: disposing of %p, which is no live handle\n",
                   static_cast<void*>(h));
      std::fflush(stderr);
      std::abort();
    }
    table.live.erase(it);
  }
  std::free(*h);
  std::free(h);
}

int32_t HostSupportHandleSize(Handle h) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.live.find(h);
  return it == table.live.end() ? -1 : it->second;
}

int32_t HostSupportLiveHandles(void) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return int32_t(table.live.size());
}

}  // extern "C"
