/*
 * Keeps the binding library's one set of injected faults and one set of counters, and exports the
 * C functions that tests use to change and read them. A setter only records a fault; it takes
 * effect when library code next consults the record, as QuorLookup does for hidden names and the
 * hook.
 */
#include "platform/quor/quor_testing.h"

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

Faults& faults() {
  static Faults state;
  return state;
}

QuorTestingCounters& counters() {
  static QuorTestingCounters state{};
  return state;
}

// Each call spends a success, so ask once per object: with a budget of 2, two calls answer true
// and later ones false.
bool NewObjectAllowed() { return Allowed(faults().objectSuccesses); }

}  // namespace quor

using quor::faults;

extern "C" {

void QuorTestingGetCounters(QuorTestingCounters* out) {
  if (out) *out = quor::counters();
}

// A fresh Faults brings back the member defaults, so budgets return to -1 (unlimited), not 0,
// which would refuse at once.
void QuorTestingReset(void) { faults() = quor::Faults(); }

void QuorTestingHideProc(const char* procName) {
  if (procName) faults().hiddenProcs.insert(procName);
}

void QuorTestingFailAllocAfter(int32_t successes) { faults().allocSuccesses = successes; }
void QuorTestingFailStringAtomsAfter(int32_t successes) { faults().atomSuccesses = successes; }
void QuorTestingRefuseAddRefAfter(int32_t successes) { faults().addRefSuccesses = successes; }
void QuorTestingFailObjectsAfter(int32_t successes) { faults().objectSuccesses = successes; }
void QuorTestingSetEntryYieldsNull(int32_t yieldsNull) { faults().entryYieldsNull = yieldsNull != 0; }

void QuorTestingSetLookupHook(QuorTestingLookupHook hook, void* user) {
  faults().lookupHook = hook;
  faults().lookupHookUser = user;
}

void QuorTestingFailGetMethod(const char* procName, const char* component, int32_t id) {
  faults().failingMethodProc = procName ? procName : "";
  faults().failingMethodComponent = component ? component : "";
  faults().failingMethodId = id;
}

int32_t QuorTestingRefCount(void* object) {
  return object ? static_cast<quor::Object*>(object)->refCount : 0;
}

void* QuorTestingNewError(const char* message, const char* component, int32_t id) {
  return quor::NewErrorObject(message, component, id);
}

void* QuorTestingNewObjectWithoutSignature(void) {
  // Static because objects keep a pointer to their class.
  static const quor::ObjectClass unsigned_class(
      nullptr, [](quor::Object* object) { delete object; });
  auto* object = new quor::Object();
  quor::InitObject(object, unsigned_class);
  return object;
}

}  // extern "C"
