// Counted objects and the container interface.
#include <cstddef>

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

int32_t PrimaryOffset() { return static_cast<int32_t>(offsetof(Object, primaryInstance)); }

extern "C" void* QuorUnimplementedProc(void) { return nullptr; }

// The signature is interned, so the stored pointer outlives the caller's string; a null one stays
// null.
ObjectClass::ObjectClass(const char* signature, void (*destroy)(Object*), const void* kind)
    : signature_(signature ? Intern(signature) : nullptr), destroy_(destroy), kind_(kind) {}

// Every slot below slotCount gets an entry, the stub where no procedure is given: with four slots
// and procedures for 0 and 2, slots 1 and 3 answer null when called. If a slot is listed twice,
// the later procedure wins.
void ObjectClass::AddInterface(const Quor_T_NMT::InterfaceNames& names,
                               std::initializer_list<SlotProcedure> procedures) {
  for (uint32_t i = 0; i < names.slotCount; ++i) {
    void* procedure = reinterpret_cast<void*>(&QuorUnimplementedProc);
    for (const SlotProcedure& own : procedures)
      if (own.slot == i) procedure = own.procedure;
    methods_[{names.pairs[i].method, names.pairs[i].proc}] = procedure;
  }
}

// Null means the pair of names was never added; a declared but unimplemented slot yields the stub
// instead.
void* ObjectClass::FindMethod(std::string_view method, std::string_view proc) const {
  auto found = methods_.find(std::pair<std::string_view, std::string_view>(method, proc));
  return found == methods_.end() ? nullptr : found->second;
}

// The creator owns the first reference. Only the address of the class is kept, so the class must
// outlive its objects.
void InitObject(Object* object, const ObjectClass& objectClass) {
  object->objectClass = &objectClass;
  object->refCount = 1;
  object->primaryInstance = object;
  object->signature = objectClass.signature();
  ++counters().liveObjects;
}

void* AddRefObject(Object* object) {
  if (!object) return nullptr;
  ++object->refCount;
  return object;
}

// Going from 2 to 1 only lowers the count; going from 1 to 0 destroys the object, which must not
// be touched afterwards. A count already at zero or below is recorded as an over-release and left
// as it is.
void ReleaseObject(Object* object) {
  if (!object) return;
  if (object->refCount <= 0) {
    ++counters().overReleases;
    return;
  }
  if (--object->refCount == 0) {
    --counters().liveObjects;
    object->objectClass->Destroy(object);
  }
}

namespace {

extern "C" void* QuorAddRefContainer(void* object) {
  ++counters().containerAddRefs;
  // A null result means that no reference was taken, so the caller has none to release; the call
  // is counted above either way.
  if (!object || !Allowed(faults().addRefSuccesses)) return nullptr;
  return AddRefObject(static_cast<Object*>(object));
}

extern "C" int32_t QuorReleaseContainer(void* object) {
  ++counters().containerReleases;
  ReleaseObject(static_cast<Object*>(object));
  return 0;
}

// The return value is an error that the caller must release, or null; the procedure comes back
// through outProc. An unknown or hidden method is no error: both are null, so callers must check
// outProc as well.
extern "C" void* QuorGetMethod(void** outProc, void* object, void* methodAtom, void* procAtom,
                               int32_t /*optional*/) {
  ++counters().getMethodCalls;
  // Cleared first, so that no early return leaves a stale procedure behind.
  if (outProc) *outProc = nullptr;
  if (!outProc || !object || !methodAtom || !procAtom)
    return NewErrorObject("invalid GetMethod arguments", "Quor", 2);
  const std::string_view method = AtomText(methodAtom);
  const std::string_view proc = AtomText(procAtom);
  const Faults& state = faults();
  // Tested before IsHidden, so a procedure that is both failing and hidden reports the error.
  if (!state.failingMethodProc.empty() && proc == state.failingMethodProc)
    return NewErrorObject("GetMethod failed", state.failingMethodComponent.c_str(),
                          state.failingMethodId);
  if (IsHidden(proc)) return nullptr;
  *outProc = static_cast<Object*>(object)->objectClass->FindMethod(method, proc);
  return nullptr;
}

extern "C" int32_t QuorGetOffsetToPrimaryInstance() { return PrimaryOffset(); }

}  // namespace

void RegisterContainerInterface() {
  using namespace Quor_T_NMT;
  RegisterInterface(kContainerInterface,
                    {{ContainerSlot::AddRef, reinterpret_cast<void*>(&QuorAddRefContainer)},
                     {ContainerSlot::Release, reinterpret_cast<void*>(&QuorReleaseContainer)},
                     {ContainerSlot::GetMethod, reinterpret_cast<void*>(&QuorGetMethod)},
                     {ContainerSlot::GetOffsetToPrimaryInstance,
                      reinterpret_cast<void*>(&QuorGetOffsetToPrimaryInstance)}});
}

}  // namespace quor
