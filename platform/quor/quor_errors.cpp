// Error objects and the error interface. An error holds one reference on each
// of its message and component atoms; the atoms handed out by GetErrorMessage
// and GetComponent are the error's, not the caller's.
#include <new>

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

namespace {

struct ErrorObject : Object {
  void* message;
  void* component;
  int32_t id;
};

constexpr char kErrorKind = 0;

const ObjectClass& ErrorClass() {
  static const ObjectClass errorClass(
      "QuorError",
      [](Object* object) {
        auto* error = static_cast<ErrorObject*>(object);
        DeleteAtom(error->message);
        DeleteAtom(error->component);
        delete error;
      },
      &kErrorKind);
  return errorClass;
}

// An error must be made even while atoms are made to fail. Null when the
// text cannot be interned.
void* AtomIgnoringFaults(const char* text) noexcept {
  const int32_t saved = faults().atomSuccesses;
  faults().atomSuccesses = -1;
  void* atom = nullptr;
  try {
    atom = NewAtom(text ? text : "");
  } catch (const std::bad_alloc&) {
  }
  faults().atomSuccesses = saved;
  return atom;
}

ErrorObject* MakeError(const char* message, const char* component, int32_t id) noexcept {
  auto* error = new (std::nothrow) ErrorObject();
  if (!error) return nullptr;
  error->message = AtomIgnoringFaults(message);
  error->component = error->message ? AtomIgnoringFaults(component) : nullptr;
  if (!error->component) {
    DeleteAtom(error->message);
    delete error;
    return nullptr;
  }
  InitObject(error, ErrorClass());
  error->id = id;
  return error;
}

// The library's core errors, each kept alive by one reference of its own.
Object* CoreError(uint32_t code) {
  static Object* const none = MakeError("No error", "Quor", 0);
  static Object* const outOfMemory = MakeError("Out of memory", "Tarn", 1);
  if (code == 0) return none;
  if (code == 1) return outOfMemory;
  return nullptr;
}

ErrorObject* AsError(void* error) { return ObjectOfKind<ErrorObject>(error, &kErrorKind); }

extern "C" void* QuorNewError(const char* message, const char* component, int32_t a, int32_t,
                              int32_t) {
  return NewErrorObject(message, component, a);
}

extern "C" void* QuorGetCoreError(uint32_t code) { return AddRefObject(CoreError(code)); }

extern "C" void QuorErrorAddRef(void* error) {
  ++counters().errorAddRefs;
  AddRefObject(static_cast<Object*>(error));
}

extern "C" void QuorErrorRelease(void* error) {
  ++counters().errorReleases;
  ReleaseObject(static_cast<Object*>(error));
}

extern "C" void* QuorErrorGetMessage(void* error) {
  ErrorObject* object = AsError(error);
  return object ? object->message : nullptr;
}

extern "C" void* QuorErrorGetComponent(void* error) {
  ErrorObject* object = AsError(error);
  return object ? object->component : nullptr;
}

extern "C" int32_t QuorErrorGetID(void* error) {
  ErrorObject* object = AsError(error);
  return object ? object->id : 0;
}

}  // namespace

Object* NewErrorObject(const char* message, const char* component, int32_t id) noexcept {
  if (ErrorObject* error = MakeError(message, component, id)) return error;
  // No memory for the error itself: what is wrong is that memory ran out.
  return static_cast<Object*>(AddRefObject(CoreError(1)));
}

void RegisterErrorInterface() {
  using namespace Quor_T_NMT;
  CoreError(0);
  RegisterInterface(kErrorInterface,
                    {{ErrorSlot::NewError, reinterpret_cast<void*>(&QuorNewError)},
                     {ErrorSlot::GetCoreError, reinterpret_cast<void*>(&QuorGetCoreError)},
                     {ErrorSlot::AddRef, reinterpret_cast<void*>(&QuorErrorAddRef)},
                     {ErrorSlot::Release, reinterpret_cast<void*>(&QuorErrorRelease)},
                     {ErrorSlot::GetErrorMessage, reinterpret_cast<void*>(&QuorErrorGetMessage)},
                     {ErrorSlot::GetComponent, reinterpret_cast<void*>(&QuorErrorGetComponent)},
                     {ErrorSlot::GetID, reinterpret_cast<void*>(&QuorErrorGetID)}});
}

}  // namespace quor
