// C signatures of the library procedures the runtime calls, and the one way
// it calls a slot. A slot that holds no procedure (no bootstrap has ever
// filled it) is not called: the call yields a zero result, so that the
// runtime stays defined before the binding has ever been started.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Quor_T_NMT {

extern "C" {
// core
using GetUnregisterCountAddrProc = uint32_t* (*)();
// container
using ContainerAddRefProc = void* (*)(void* object);
using ContainerReleaseProc = int32_t (*)(void* object);
using GetMethodProc = void* (*)(void** outProc, void* object, void* methodAtom, void* procAtom,
                                int32_t optional);
using GetOffsetToPrimaryInstanceProc = int32_t (*)();
// error
using NewErrorProc = void* (*)(const char* message, const char* component, int32_t a,
                               int32_t b, int32_t c);
using GetCoreErrorProc = void* (*)(uint32_t code);
using ErrorAddRefProc = void (*)(void* error);
using ErrorReleaseProc = void (*)(void* error);
using ErrorGetAtomProc = void* (*)(void* error);
using ErrorGetIDProc = int32_t (*)(void* error);
// string
using NewStringAtomProc = void* (*)(const char* text);
using DeleteStringAtomProc = void (*)(void* atom);
using GetCStringProc = const char* (*)(void* atom);
using StringAddRefProc = void (*)(void* atom);
// memory
using MemAllocProc = void* (*)(uint32_t size);
using MemFreeProc = void (*)(void* block);
// graphics factories: each returns an error object or null
using NewBaseColorSpaceProc = void* (*)(void** outSpace, uint32_t family, uint32_t flags);
using NewAllocProc = void* (*)(void** outImage, void* space, const int32_t* bounds, uint32_t bits,
                               uint32_t a, uint32_t b, uint32_t c, uint32_t d, void* dictionary,
                               uint32_t e);
using NewImagePortProc = void* (*)(void* image, void** outError);  // returns the port
using NewConstantServerProc = void* (*)(void** outPaint, void* space, const float* components);
// port
using PortOptionsProc = void (*)(void* port, int32_t a, int32_t b);
using PortProc = void (*)(void* port);  // NewPath, ClosePath
using PortPointProc = void (*)(void* port, float x, float y);
using SetAlphaProc = void (*)(void* port, float alpha, int32_t flags);
using SetBlendingModeProc = void (*)(void* port, int32_t mode);
using SetColorServerProc = void (*)(void* port, void* paint, int32_t a, int32_t b);
using FillProc = void* (*)(void* port);  // error object or null
using SetMatrixProc = void (*)(void* port, const float* matrix);
using GetImageProc = void* (*)(void* port, void** outImage, int32_t a, int32_t b, void** outExtra);
using PeekBaseAddrProc = void* (*)(void* image);
}

template <typename Fn, typename... Args>
inline auto CallSlot(void* slot, Args&&... args) {
  using Result = std::invoke_result_t<Fn, Args...>;
  if (!slot) {
    if constexpr (std::is_void_v<Result>) return;
    else return Result{};
  }
  return reinterpret_cast<Fn>(slot)(std::forward<Args>(args)...);
}

}  // namespace Quor_T_NMT
