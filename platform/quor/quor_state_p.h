// Faults and counters of the stand-in binding library, shared by its files.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/quor/quor_testing.h"

namespace quor {

struct Faults {
  std::set<std::string, std::less<>> hiddenProcs;
  int32_t allocSuccesses = -1;  // -1: never fail
  int32_t atomSuccesses = -1;
  int32_t addRefSuccesses = -1;
  int32_t objectSuccesses = -1;
  bool entryYieldsNull = false;
  QuorTestingLookupHook lookupHook = nullptr;
  void* lookupHookUser = nullptr;
  std::string failingMethodProc;
  std::string failingMethodComponent;
  int32_t failingMethodId = 0;
};

Faults& faults();
QuorTestingCounters& counters();

// Consumes one success of a fault budget; false once it is spent.
inline bool Allowed(int32_t& successes) {
  if (successes < 0) return true;
  if (successes == 0) return false;
  --successes;
  return true;
}

// Each part of the library registers its interfaces.
void RegisterContainerInterface();
void RegisterErrorInterface();
void RegisterStringInterface();
void RegisterMemoryInterface();
void RegisterCoreProcedures();

// The lookup function the entry yields.
extern "C" void* QuorLookup(const char* interfaceName, const char* methodName,
                            const char* procName);

}  // namespace quor
