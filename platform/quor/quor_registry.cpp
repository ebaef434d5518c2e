// The registry behind lookupProc: procedures by (interface, method, proc)
// name. Names nobody registered resolve to null, so that a misspelled name
// fails loudly on the asking side. Also the binding library's core
// procedures, among them the unregister count that is the generation of
// every procedure table.
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/quor/quor_runtime.h"
#include "platform/quor/quor_state_p.h"

namespace quor {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;
using KeyView = std::tuple<std::string_view, std::string_view, std::string_view>;

// Keys compared as views, so that a lookup allocates nothing and cannot fail
// for want of memory.
struct KeyLess {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return KeyView(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           KeyView(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  }
};

std::map<Key, void*, KeyLess>& Registry() {
  static auto* registry = new std::map<Key, void*, KeyLess>();
  return *registry;
}

// Never 0: a table's recorded generation starts at 0.
uint32_t unregisterCount = 1;

void BumpCount() {
  if (++unregisterCount == 0) unregisterCount = 1;
}

extern "C" int32_t QuorRegisterProcAddress(const char* interfaceName, const char* methodName,
                                           const char* procName, void* procedure) {
  if (!interfaceName || !methodName || !procName || !procedure) return 0;
  RegisterProcedure(interfaceName, methodName, procName, procedure);
  return 1;
}

extern "C" int32_t QuorReportError(void*) { return 0; }

// Interfaces are never withdrawn here; asking only moves the generation on.
extern "C" int32_t QuorUnregisterInterface(const char*) {
  BumpCount();
  return 1;
}

extern "C" uint32_t* QuorGetUnregisterCountAddr() { return &unregisterCount; }

extern "C" int32_t QuorIsMultiThreaded() { return 0; }

}  // namespace

void RegisterProcedure(const char* interfaceName, const char* methodName, const char* procName,
                       void* procedure) {
  Registry()[Key(interfaceName, methodName, procName)] = procedure;
}

void RegisterInterface(const Quor_T_NMT::InterfaceNames& names,
                       std::initializer_list<SlotProcedure> procedures) {
  for (uint32_t i = 0; i < names.slotCount; ++i) {
    void* procedure = reinterpret_cast<void*>(&QuorUnimplementedProc);
    for (const SlotProcedure& own : procedures)
      if (own.slot == i) procedure = own.procedure;
    RegisterProcedure(names.name, names.pairs[i].method, names.pairs[i].proc, procedure);
  }
}

bool IsHidden(std::string_view procName) {
  const auto& hidden = faults().hiddenProcs;
  return !hidden.empty() && hidden.find(procName) != hidden.end();
}

void RegisterCoreProcedures() {
  const char* core = Quor_T_NMT::kCoreInterfaceName;
  void* const procedures[] = {reinterpret_cast<void*>(&QuorRegisterProcAddress),
                              reinterpret_cast<void*>(&QuorReportError),
                              reinterpret_cast<void*>(&QuorUnregisterInterface),
                              reinterpret_cast<void*>(&QuorGetUnregisterCountAddr),
                              reinterpret_cast<void*>(&QuorIsMultiThreaded)};
  for (int i = 0; i < 5; ++i) {
    const char* name = Quor_T_NMT::kCoreProcNames[i];
    RegisterProcedure(core, name, name, procedures[i]);
  }
}

extern "C" void* QuorLookup(const char* interfaceName, const char* methodName,
                            const char* procName) {
  ++counters().lookups;
  const Faults& state = faults();
  if (state.lookupHook) state.lookupHook(state.lookupHookUser, interfaceName, methodName, procName);
  if (!interfaceName || !methodName || !procName || IsHidden(procName)) return nullptr;
  const auto& registry = Registry();
  auto found = registry.find(KeyView(interfaceName, methodName, procName));
  return found == registry.end() ? nullptr : found->second;
}

}  // namespace quor

extern "C" void QuorTestingBumpUnregisterCount(void) { quor::BumpCount(); }
