#include <new>

#include "src/graphics/binding.h"
#include "src/graphics/binding_state.h"
#include "src/graphics/errors.h"
#include "src/graphics/instance_tables.h"
#include "src/graphics/lazy_terminate.h"
#include "src/graphics/procedure_tables.h"
#include "src/graphics/proc_types.h"

namespace Quor_T_NMT {

BindingState binding;
no_construct_double_linked_list<LazyTerminate> lazyList;

LazyTerminate::LazyTerminate() noexcept { lazyList.LinkAtHead(this); }
LazyTerminate::~LazyTerminate() { lazyList.Unlink(this); }

namespace {

extern "C" int32_t QuorNoOpRelease(void*) { return 0; }
extern "C" void QuorNoOpErrorCount(void*) {}

// Storage for the core errors that is never destroyed: their destructors
// would call the library at unload.
alignas(CQuorError) unsigned char coreErrorStorage[2][sizeof(CQuorError)];

// Static initialisation: the marker, the do-nothing release procedures that
// hold their slots until the tables are loaded, and the core errors' storage.
// Runs before the lazily terminated objects below link themselves in.
struct StaticInitialisation {
  StaticInitialisation() noexcept {
    binding.initMarker = kInitMarker;
    containerTable.slots[ContainerSlot::Release] = reinterpret_cast<void*>(&QuorNoOpRelease);
    errorTable.slots[ErrorSlot::AddRef] = reinterpret_cast<void*>(&QuorNoOpErrorCount);
    errorTable.slots[ErrorSlot::Release] = reinterpret_cast<void*>(&QuorNoOpErrorCount);
    ::new (coreErrorStorage[0]) CQuorError();
    ::new (coreErrorStorage[1]) CQuorError();
  }
} staticInitialisation;

// A bootstrap that does not end started leaves the binding not started, so
// that the next Bootstrap tries again instead of reporting success.
void AbandonBootstrap() noexcept {
  CoreError(0) = CQuorError();
  CoreError(1) = CQuorError();
  binding.lookupProc = nullptr;
}

bool RunBootstrap(LookupProc lookup) {
  void** const core[] = {&binding.registerProcAddress, &binding.reportError,
                         &binding.unregisterInterface, &binding.getUnregisterCountAddr,
                         &binding.isMultiThreaded};
  bool allFound = true;
  for (int i = 0; i < 5; ++i) {
    *core[i] = lookup(kCoreInterfaceName, kCoreProcNames[i], kCoreProcNames[i]);
    allFound = allFound && *core[i];
  }
  if (!allFound) return false;

  binding.unregisterCount =
      reinterpret_cast<GetUnregisterCountAddrProc>(binding.getUnregisterCountAddr)();
  binding.throwOnMissing = false;
  if (binding.initMarker != kInitMarker) return false;

  if (!GetInterface(containerTable)) RaiseQuorError("Missing Interface", "Quor");
  binding.primaryOffset = CallSlot<GetOffsetToPrimaryInstanceProc>(
      containerTable.slots[ContainerSlot::GetOffsetToPrimaryInstance]);

  if (!GetInterface(errorTable)) return false;
  CoreError(0) = CQuorError(uint32_t{0});
  CoreError(1) = CQuorError(uint32_t{1});
  if (!CoreError(0).ErrorObject()) return false;

  if (!GetInterface(stringTable)) return false;
  if (!GetInterface(memoryTable)) RaiseQuorError("Missing Interface", "Quor");
  binding.throwOnMissing = true;

  // A failed Initialize is a binding that cannot start, the library's own
  // refusals (BadAllocation among them) included; only the plug-in's memory
  // running out goes on as out-of-memory, once the objects met are
  // terminated all the same.
  for (LazyTerminate* object = lazyList.head; object; object = object->next) {
    bool initialised;
    bool outOfMemory = false;
    try {
      initialised = object->Initialize();
    } catch (const BadAllocation&) {
      initialised = false;
    } catch (const std::bad_alloc&) {
      initialised = false;
      outOfMemory = true;
    } catch (...) {
      initialised = false;
    }
    if (!initialised) {
      for (LazyTerminate* met = lazyList.head; met != object; met = met->next) met->Terminate();
      if (outOfMemory) throw std::bad_alloc();
      return false;
    }
  }
  return true;
}

}  // namespace

// Registered in this order, each at the head of lazyList.
CVexilGStatePortTerminate vexilGStatePortTerminate;
CVexilPortTerminate vexilPortTerminate;
Vexil_CCO_keys vexilCCOKeys;

CQuorError& CoreError(int index) {
  return *std::launder(reinterpret_cast<CQuorError*>(coreErrorStorage[index]));
}

bool Bootstrap(LookupProc lookup) {
  if (binding.lookupProc) return true;
  if (!lookup) return false;
  binding.lookupProc = lookup;
  bool started;
  try {
    started = RunBootstrap(lookup);
  } catch (...) {
    AbandonBootstrap();
    throw;
  }
  if (!started) AbandonBootstrap();
  return started;
}

void Shutdown() {
  if (!binding.lookupProc) return;
  for (LazyTerminate* object = lazyList.head; object; object = object->next) object->Terminate();
  CoreError(0) = CQuorError();
  CoreError(1) = CQuorError();
  binding.lookupProc = nullptr;
}

}  // namespace Quor_T_NMT
